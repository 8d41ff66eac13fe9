"""Large menu files of either shape, made from a fixed seed so that every run loads the same tree.

The trees mix what the walks must tell apart: nodes without a code or with an empty one, hidden PC
nodes, names from `title` or `label`, absent and null remarks, `auth` lists, hidden branches whose
contents the walks must not examine, and texts that stress quoting.
"""

import collections
import json
import random

# Pieces of names and remarks: the quote, the backslash (also at the very end of a value), line
# breaks, printf-like sequences, SQL look-alikes, CJK, emoji and other non-ASCII text.
_PIECES = ["Menu", "菜单", "用户管理", "O'Neil", "''", '"q"', "C:\\dir\\", "\\", "100%", "%s", "%d",
           "\n", "\r\n", "\t", "😀", "🍕", "é", " ", "'); DROP TABLE FUNCMENULIST; --", "--", "/*", ";",
           "\u3000", "\ufffd", "\u2028", ":var", "&x"]
_CODE_PREFIXES = ["m", "O'm", "键", "b\\", "q''", "x y"]


def _text(rng, serial):
    pieces = rng.choices(_PIECES, k=rng.randint(0, 4))
    if rng.random() < 0.5:
        pieces.append(str(serial))
    return "".join(pieces)


def _node(rng, pc_shape, serial):
    """One node, and whether it passes its own emission test (its ancestors aside)."""
    node = {}
    roll = rng.random()
    emitted = roll >= 0.06
    if roll < 0.03:
        pass  # no rulekey
    elif roll < 0.06:
        node["rulekey"] = ""
    else:
        node["rulekey"] = f"{rng.choice(_CODE_PREFIXES)}{serial}"
    if pc_shape:
        show = rng.random()
        if show < 0.06:
            node["isshow"] = False
            emitted = False
            if rng.random() < 0.3:
                node["rulekey"] = rng.choice([None, 7, [], {"k": 1}])  # never read: hidden
        elif show < 0.1:
            emitted = False  # isshow absent
        else:
            node["isshow"] = True
        name = rng.random()
        if name < 0.6:
            node["title"] = _text(rng, serial)
        elif name < 0.75:
            node["title"] = None
            node["label"] = _text(rng, serial)
        elif name < 0.9:
            node["label"] = _text(rng, serial)
        else:
            node["title"] = _text(rng, serial)
            node["label"] = "not used"
    else:
        node["title"] = _text(rng, serial)
        if rng.random() < 0.1:  # keys that only the PC walk reads, with values of any type
            node["isshow"] = rng.choice([False, None, 1, "yes"])
            node["auth"] = rng.choice(["junk", [1, 2], {"a": []}])
            node["label"] = rng.choice([5, None, "label"])
    remark = rng.random()
    if remark < 0.3:
        node["remark"] = _text(rng, serial)
    elif remark < 0.4:
        node["remark"] = None
    if not emitted and rng.random() < 0.3:
        node["title"] = rng.choice([None, 12, ["x"]])  # never examined on a skipped node
    return node, emitted


def generate(pc_shape, seed, min_rows):
    """The JSON bytes of a tree with at least `min_rows` emitted nodes, and its node count.

    Lists are filled breadth first, so the tree is wide; one chain 150 levels deep hangs at its end.
    The lists beneath a node that the walk skips get one level of nodes, never visited.
    """
    rng = random.Random(seed)
    tree = []
    pending = collections.deque([(tree, True)])  # a list to fill, and whether the walk reaches it
    rows = nodes = 0
    while rows < min_rows:
        items, reached = pending.popleft() if pending else (tree, True)
        for _ in range(rng.randint(1, 14)):
            node, emitted = _node(rng, pc_shape, nodes)
            nodes += 1
            items.append(node)
            walked = reached and emitted
            rows += walked
            for key, chance in (("auth", 0.2 if pc_shape else 0.0), ("children", 0.45)):
                if rng.random() < chance:
                    node[key] = []
                    if reached:
                        pending.append((node[key], walked))
    items = tree
    for level in range(1, 151):
        node = {"rulekey": f"deep{level}", "title": f"Level {level}", "isshow": True, "children": []}
        items.append(node)
        items = node["children"]
        nodes += 1
    return json.dumps(tree, ensure_ascii=False).encode("utf-8"), nodes
