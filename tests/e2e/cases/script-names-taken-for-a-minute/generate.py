# Folders stand at the script's names for two minutes ahead: the run moves on from second to second
# for a minute, then fails with the cause EEXIST and the last name it formed. No folder is touched,
# and the new file made beside them is gone (the working directory holds nothing new).
import os

from generators import PROMPTS, script_names_around_now, write

write("files/menu.json", '[{"rulekey": "a", "title": "A", "isshow": true}]\n')
for name in script_names_around_now(120):
    os.makedirs(os.path.join("files", name))
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "文件写入失败，错误：rename out/@STAMP@.sql: File exists")
write("status", "1\n")
write("stdout.wine", PROMPTS + "文件写入失败，错误：rename out/@STAMP@.sql: File already exists.")
