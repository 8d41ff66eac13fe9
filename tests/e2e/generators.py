"""Writers for cases too large or too regular to commit; a case's generate.py calls them."""

import os

PROMPTS = "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n请输入菜单JSON文件地址:\n正在处理，请稍等……\n"
COLUMNS = "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, ICONAME, REMARK)\n"
HEADER_4 = "-- 权限控制\n-- 说明：MENUTYPE = 4 为PC大宗专用的终端权限\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=4;\n\n"


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def chain_menu(levels):
    """A type 4 menu file whose one node at each level holds the next as its only child."""
    nodes = [f'{{"rulekey": "n{k}", "title": "第{k}级", "isshow": true' for k in range(1, levels + 1)]
    return "[" + ', "children": ['.join(nodes) + "}]" * levels + "\n"


def chain_script(levels):
    rows = []
    for k in range(1, levels + 1):
        parent = "NULL" if k == 1 else f"'n{k - 1}'"
        rows.append(COLUMNS + f"VALUES('n{k}', '第{k}级', {k}, 4, {parent}, '', 1, '', '');\n")
    return HEADER_4 + "".join(rows) + "\n"


def write_chain_case(levels, succeeds):
    """A chain of LEVELS nested nodes: the script when it succeeds, else the reader's depth failure."""
    write("stdin", "4\nmenu.json\n")
    write("files/menu.json", chain_menu(levels))
    if succeeds:
        write("script.sql", chain_script(levels))
        write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
    else:
        write("stdout", PROMPTS + "Json解码失败，错误：invalid character '[' exceeded max depth")
