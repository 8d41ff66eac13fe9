# A menu file of 1.1 GiB whose first value is a small list: the tool succeeds after reading the
# list, without reading the rest. The rest is a hole in a sparse file, so it costs no disk.
from generators import COLUMNS, HEADER_4, PROMPTS, write

menu = '[{"rulekey": "home", "title": "首页", "isshow": true}]\n'
write("files/menu.json", menu)
with open("files/menu.json", "r+b") as f:
    f.truncate(1100 * 1024 * 1024)
write("stdin", "4\nmenu.json\n")
write("script.sql", HEADER_4 + COLUMNS + "VALUES('home', '首页', 1, 4, NULL, '', 1, '', '');\n\n")
write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
