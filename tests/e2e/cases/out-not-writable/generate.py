# An out directory that the user may not write to (run as an unprivileged user, since root may
# write anywhere): the script cannot be created.
import os

from generators import PROMPTS, write

write("files/menu.json", '[{"rulekey": "a", "title": "A", "isshow": true}]\n')
os.makedirs("files/out")
os.chmod("files/out", 0o555)
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "文件写入失败，错误：open out/@STAMP@.sql: Permission denied")
write("status", "1\n")
