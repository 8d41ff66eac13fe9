# A shape error at level 5000 under the mobile walk, which takes no label for a null title.
from generators import PROMPTS, chain_menu, write

write("files/menu.json", chain_menu(5000, last='"rulekey": "n5000", "title": null, "label": "L"'))
write("stdin", "3\nmenu.json\n")
write("stdout", PROMPTS + "菜单结构错误：$" + "[0].children" * 4999 + "[0].title 应为文本，实际为null")
write("status", "1\n")
