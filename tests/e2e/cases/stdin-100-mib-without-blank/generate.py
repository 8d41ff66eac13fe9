# A first answer of 100 MiB without a blank or a line end: it is the whole input, so the path is
# empty and cannot be opened.
from generators import PROMPTS, write

write("stdin", "3" * (100 * 1024 * 1024))
write("stdout", PROMPTS + "文件读取失败，错误：open : No such file or directory")
