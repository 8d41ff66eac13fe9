# A read-only script of the same name already stands in a writable out directory (run as an
# unprivileged user): it cannot be truncated, and it is left exactly as it was.
import os

from generators import PROMPTS, script_names_around_now, write

write("files/menu.json", '[{"rulekey": "a", "title": "A", "isshow": true}]\n')
os.makedirs("files/out")
os.chmod("files/out", 0o777)
for name in script_names_around_now():
    write(os.path.join("files", name), "-- an earlier script\n")
    os.chmod(os.path.join("files", name), 0o444)
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "文件写入失败，错误：open out/@STAMP@.sql: Permission denied")
write("status", "1\n")
