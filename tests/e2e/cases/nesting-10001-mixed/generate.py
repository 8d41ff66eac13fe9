# One more: the 10001st open bracket, an object's, is the reader's failure.
from generators import PROMPTS, deep_node_menu, write

write("files/menu.json", deep_node_menu(10001 - 2))
write("stdin", "3\nmenu.json\n")
write("stdout", PROMPTS + "Json解码失败，错误：invalid character '{' exceeded max depth")
