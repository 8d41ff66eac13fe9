# A menu path of 300 characters, beyond Windows' classic MAX_PATH of 260 even before the working
# directory is put in front of it.
from generators import COLUMNS, HEADERS, PROMPTS, write

folders = [f"{k}{'长' * 5}{'d' * 52}" for k in range(1, 5)]  # 58 characters each
path = "/".join(folders) + "/" + "m" * (300 - len("/".join(folders)) - 1 - len(".json")) + ".json"
assert len(path) == 300
menu = '[{"rulekey": "deep-path", "title": "长路径", "remark": "", "children": null}]\n'
write("files/" + path, menu)
write("stdin", "3\n" + path + "\n")
write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
write("script.sql", HEADERS[3] + COLUMNS + "VALUES('deep-path', '长路径', 1, 3, NULL, '', 1, '', '');\n\n")
