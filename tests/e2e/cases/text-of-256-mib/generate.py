# One menu name of 256 MiB (UTF-8 bytes) that begins and ends with a quote and a Chinese
# character: read, quoted and written whole. Written piece by piece: a text of this size costs
# seconds to copy.
import os

from generators import COLUMNS, HEADER_4, PROMPTS, write

middle = b"x" * (256 * 1024 * 1024 - 8)
os.makedirs("files")
with open("files/menu.json", "wb") as f:
    for piece in ['[{"rulekey": "big", "title": "菜\'', middle, '\'单", "isshow": true}]\n']:
        f.write(piece if isinstance(piece, bytes) else piece.encode())
with open("script.sql", "wb") as f:
    # The quotes doubled, as in every string literal of the script.
    for piece in [HEADER_4 + COLUMNS + "VALUES('big', '菜''", middle, "''单', 1, 4, NULL, '', 1, '', '');\n\n"]:
        f.write(piece if isinstance(piece, bytes) else piece.encode())
write("stdin", "4\nmenu.json\n")
write("stdout", PROMPTS + "写入文件成功: out/@STAMP@.sql\n")
