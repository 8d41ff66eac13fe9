# 10000 lists and objects open at once, of both kinds: the most the reader allows. The walk skips
# the deep value, which hangs under a key it does not read.
from generators import COLUMNS, HEADER_3, PROMPTS, deep_node_menu, write

write("files/menu.json", deep_node_menu(10000 - 2))
write("stdin", "3\nmenu.json\n")
write("script.sql", HEADER_3 + COLUMNS + "VALUES('deep', '深', 1, 3, NULL, '', 1, '', '');\n\n")
write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
