# A shape error at level 5000, the deepest a node can stand: the node has neither title nor label.
# The message names the whole path; nothing is written.
from generators import PROMPTS, chain_menu, write

write("files/menu.json", chain_menu(5000, last='"rulekey": "n5000", "title": null, "isshow": true'))
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "菜单结构错误：$" + "[0].children" * 4999 + "[0].label 缺失")
write("status", "1\n")
