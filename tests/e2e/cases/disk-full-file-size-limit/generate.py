# The disk fills during the write: a file size limit of 4 KiB (SIGXFSZ ignored) stops a script of
# some 10 KiB part way. The failure is reported, the status is 1, and no partly written script is
# left behind: one that begins with DELETE would lose every row of the terminal type if it ran.
import os

from generators import PROMPTS, chain_menu, write

write("files/menu.json", chain_menu(50))
os.makedirs("files/out")
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "文件写入失败，错误：write out/@STAMP@.sql: File too large")
write("status", "1\n")
