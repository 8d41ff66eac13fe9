# A directory at the script's name cannot be replaced by a file: the rename fails, the failure
# names the script's path, and the new file made beside it is gone (the working directory holds
# nothing new).
import os

from generators import PROMPTS, script_names_around_now, write

write("files/menu.json", '[{"rulekey": "a", "title": "A", "isshow": true}]\n')
for name in script_names_around_now():
    os.makedirs(os.path.join("files", name))
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "文件写入失败，错误：rename out/@STAMP@.sql: Is a directory")
write("status", "1\n")
write("stdout.wine", PROMPTS + "文件写入失败，错误：rename out/@STAMP@.sql: Access denied.")
