# A script name that leads to a full device (/dev/full): every write fails with ENOSPC. The path
# is no regular file, so nothing is removed.
import os

from generators import PROMPTS, script_names_around_now, write

os.makedirs("files/out")
for name in script_names_around_now():
    os.symlink("/dev/full", os.path.join("files", name))
write("files/menu.json", '[{"rulekey": "a", "title": "A", "isshow": true}]\n')
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "文件写入失败，错误：write out/@STAMP@.sql: No space left on device")
write("status", "1\n")
