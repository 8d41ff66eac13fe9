"""Writers for cases too large or too regular to commit; a case's generate.py calls them."""

import os

PROMPTS = "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n请输入菜单JSON文件地址:\n正在处理，请稍等……\n"
COLUMNS = "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, ICONAME, REMARK)\n"
HEADER_3 = "-- 权限控制\n-- 说明：MENUTYPE = 3 为手机专用的终端权限\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=3;\n\n"
HEADER_4 = "-- 权限控制\n-- 说明：MENUTYPE = 4 为PC大宗专用的终端权限\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=4;\n\n"
HEADERS = {3: HEADER_3, 4: HEADER_4}


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def chain_menu(levels, last=None):
    """A menu file (for either walk) whose one node at each level holds the next as its only child;
    LAST, when given, replaces the members of the deepest node."""
    nodes = [f'{{"rulekey": "n{k}", "title": "第{k}级", "isshow": true' for k in range(1, levels + 1)]
    if last is not None:
        nodes[-1] = "{" + last
    return "[" + ', "children": ['.join(nodes) + "}]" * levels + "\n"


def chain_script(levels, menu_type=4):
    rows = []
    for k in range(1, levels + 1):
        parent = "NULL" if k == 1 else f"'n{k - 1}'"
        rows.append(COLUMNS + f"VALUES('n{k}', '第{k}级', {k}, {menu_type}, {parent}, '', 1, '', '');\n")
    return HEADERS[menu_type] + "".join(rows) + "\n"


def write_chain_case(levels, succeeds, menu_type=4):
    """A chain of LEVELS nested nodes: the script when it succeeds, else the reader's depth failure."""
    write("stdin", f"{menu_type}\nmenu.json\n")
    write("files/menu.json", chain_menu(levels))
    if succeeds:
        write("script.sql", chain_script(levels, menu_type))
        write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
    else:
        write("stdout", PROMPTS + "Json解码失败，错误：invalid character '[' exceeded max depth")


def mixed_nesting(depth):
    """A value DEPTH lists and objects deep, of both kinds: every third one is an object."""
    kinds = ["{" if k % 3 == 2 else "[" for k in range(depth)]
    opening = "".join('{"k": ' if kind == "{" else "[" for kind in kinds[:-1])
    innermost = "{}" if kinds[-1] == "{" else "[]"
    closing = "".join("}" if kind == "{" else "]" for kind in reversed(kinds[:-1]))
    return opening + innermost + closing


def deep_node_menu(depth):
    """A menu of one node that holds, under a key no walk reads, a value DEPTH lists and objects
    deep; with the top-level list and the node, DEPTH + 2 stand open at once."""
    return '[{"rulekey": "deep", "title": "深", "isshow": true, "x": ' + mixed_nesting(depth) + "}]\n"


def script_names_around_now(seconds=120):
    """out/<stamp>.sql for every local second from one before now to SECONDS after: whichever
    second a run that starts now writes in."""
    import time

    now = int(time.time())
    return [time.strftime("out/%Y%m%d%H%M%S.sql", time.localtime(t)) for t in range(now - 1, now + seconds + 1)]


def write_planted_case(plant, seconds=3):
    """A one-node type-4 menu, and PLANT(path) called for the script names of the current second and
    the SECONDS after it (and the one before, for a slow start): the run must leave each as it is and
    write its script at the first free second after them."""
    write("files/menu.json", '[{"rulekey": "a", "title": "A", "isshow": true}]\n')
    os.makedirs("files/out", exist_ok=True)
    for name in script_names_around_now(seconds):
        plant(os.path.join("files", name))
    write("stdin", "4\nmenu.json\n")
    write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
    write("script.sql", HEADER_4 + COLUMNS + "VALUES('a', 'A', 1, 4, NULL, '', 1, '', '');\n\n")


def write_long_answer_case():
    """A first answer of 100 MiB without a blank or a line end: it is the whole input, so the path
    is empty and cannot be opened."""
    write("stdin", "3" * (100 * 1024 * 1024))
    write("stdout", PROMPTS + "文件读取失败，错误：open : No such file or directory")
    write("stdout.wine", PROMPTS + "文件读取失败，错误：open : File not found.")
