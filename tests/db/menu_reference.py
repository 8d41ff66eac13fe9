"""The rows that a menu file should put into FUNCMENULIST, worked out without the tool.

An independent second reading of the menu file and of the two walks, so that the database suite
checks the tool's scripts against what the tree says rather than against the tool's own code.
Python's json module does the grammar; what it does differently from the tool is mended here:
every byte outside a well-formed UTF-8 sequence and every lone surrogate escape becomes U+FFFD.
"""

import json
import re

REPLACEMENT = "\ufffd"
_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


class ShapeError(Exception):
    """The tree breaks the menu file's shape rules; the tool writes no script for it."""


def _sequence_length(data, i):
    """Length of the well-formed UTF-8 sequence at data[i], or 0 if there is none."""
    lead = data[i]
    if lead < 0x80:
        return 1
    if 0xC2 <= lead <= 0xDF:
        tails = [(0x80, 0xBF)]
    elif lead == 0xE0:
        tails = [(0xA0, 0xBF), (0x80, 0xBF)]
    elif 0xE1 <= lead <= 0xEC or 0xEE <= lead <= 0xEF:
        tails = [(0x80, 0xBF)] * 2
    elif lead == 0xED:
        tails = [(0x80, 0x9F), (0x80, 0xBF)]
    elif lead == 0xF0:
        tails = [(0x90, 0xBF), (0x80, 0xBF), (0x80, 0xBF)]
    elif 0xF1 <= lead <= 0xF3:
        tails = [(0x80, 0xBF)] * 3
    elif lead == 0xF4:
        tails = [(0x80, 0x8F), (0x80, 0xBF), (0x80, 0xBF)]
    else:
        return 0
    for k, (low, high) in enumerate(tails, start=1):
        if i + k >= len(data) or not low <= data[i + k] <= high:
            return 0
    return 1 + len(tails)


def decode_utf8_per_byte(data):
    """UTF-8 text in which each byte that is not part of a well-formed sequence gives one U+FFFD.

    Python's own "replace" gives one U+FFFD per maximal ill-formed subpart (E2 82 gives one), the
    tool one per byte (E2 82 gives two), so the slow path is done by hand.
    """
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        pass
    out = []
    i = 0
    while i < len(data):
        n = _sequence_length(data, i)
        if n == 0:
            out.append(REPLACEMENT)
            i += 1
        else:
            out.append(data[i : i + n].decode("utf-8"))
            i += n
    return "".join(out)


def mend_text(text):
    """The text as the tool holds it: Python keeps lone surrogate escapes, the tool gives U+FFFD."""
    return _LONE_SURROGATE.sub(REPLACEMENT, text)


def _menu_object(pairs):
    # Keys with lone surrogates are mended before the last-wins rule, as the tool compares them.
    return {mend_text(key): value for key, value in pairs}


def read_menu_tree(data):
    """The menu tree of a menu file's bytes: its first JSON value, a list (None counts as empty)."""
    text = decode_utf8_per_byte(data)
    start = len(text) - len(text.lstrip(" \t\r\n"))
    value, _ = json.JSONDecoder(object_pairs_hook=_menu_object).raw_decode(text, start)
    if value is None:
        return []
    if not isinstance(value, list):
        raise ShapeError("the first value is not a list")
    return value


_ABSENT = object()


def _text(node, key, where, allow_null=False):
    value = node.get(key, _ABSENT)
    if value is None and allow_null:
        return ""
    if value is _ABSENT and allow_null:
        return ""
    if not isinstance(value, str):
        raise ShapeError(f"{where}.{key} is not text")
    return mend_text(value)


def _sublist(node, key, where):
    value = node.get(key)
    if value is not None and not isinstance(value, list):
        raise ShapeError(f"{where}.{key} is not a list")
    return value or []


def expected_rows(tree, menu_type):
    """The FUNCMENULIST rows, in walk order, that the script of `menu_type` (3, 4 or 5) inserts.

    A row is (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT,
    ICONAME, REMARK) with None for NULL. Iterative, so that deep trees need no deep Python stack.
    """
    pc_walk = menu_type in (4, 5)
    sublist_keys = ("auth", "children") if pc_walk else ("children",)
    rows = []
    # Each entry: the rest of one list, its parent code, its level and its path for messages.
    stack = [(iter(enumerate(tree, start=1)), "", 1, "$")]
    while stack:
        items, parent_code, level, path = stack[-1]
        step = next(items, None)
        if step is None:
            stack.pop()
            continue
        position, node = step
        where = f"{path}[{position - 1}]"
        if not isinstance(node, dict):
            raise ShapeError(f"{where} is not an object")
        shown = True
        if pc_walk:
            isshow = node.get("isshow", False)
            if type(isshow) is not bool:
                raise ShapeError(f"{where}.isshow is not a boolean")
            shown = isshow
        if "rulekey" not in node or node["rulekey"] == "" or not shown:
            continue
        code = _text(node, "rulekey", where)
        remark = _text(node, "remark", where, allow_null=True)
        if pc_walk and node.get("title") is None:
            name = _text(node, "label", where)
        else:
            name = _text(node, "title", where)
        rows.append((code, name, level, menu_type, parent_code or None, "", position, "", remark))
        # Pushed in reverse so that the first sub-list is walked first.
        for key in reversed(sublist_keys):
            children = _sublist(node, key, where)
            if children:
                stack.append((iter(enumerate(children, start=1)), code, level + 1, f"{where}.{key}"))
    return rows
