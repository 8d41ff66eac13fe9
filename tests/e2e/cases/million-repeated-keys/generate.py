# One node whose "title" stands 1,000,000 times: the last one names it. Every lookup of a key
# passes all the members once, so the run stays linear in the file's size.
from generators import COLUMNS, HEADER_4, PROMPTS, write

titles = ", ".join(f'"title": "t{k}"' for k in range(1_000_000))
write("files/menu.json", '[{"rulekey": "k", "isshow": true, ' + titles + "}]\n")
write("stdin", "4\nmenu.json\n")
write("script.sql", HEADER_4 + COLUMNS + "VALUES('k', 't999999', 1, 4, NULL, '', 1, '', '');\n\n")
write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
