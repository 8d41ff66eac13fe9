#!/usr/bin/env python3
"""Runs scripts that the built menusql writes against SQLite, PostgreSQL and MariaDB and checks the rows.

  db_test.py pg-start --state FILE        create and start the throwaway PostgreSQL cluster
  db_test.py pg-stop --state FILE         stop it and remove it
  db_test.py mariadb-start --state FILE   create and start the throwaway MariaDB server
  db_test.py mariadb-stop --state FILE    stop it and remove it
  db_test.py run --engine sqlite|postgresql|mariadb --case NAME --tool MENUSQL [--state FILE]
             [--launcher WORD]... [--stand-in MARIADB_STAND_IN.exe]

With --launcher, the tool is a Windows program run through it (Wine); with --stand-in too, the
MariaDB cases also run the guide's line for cmd in Wine's cmd, the stand-in in the client's place.

The expected rows come from menu_reference, a second reading of each menu file that shares no code
with the tool. Each case gets a database of its own, so that cases may run side by side.
"""

import argparse
import collections
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import engines
import mariadb_server
import menu_gen
import pg_cluster
from menu_reference import expected_rows, read_menu_tree

MENUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "menus")
SUCCESS = re.compile(r"写入文件成功: (out/\d{14}\.sql)\n\Z")


def say(text):
    print(text, flush=True)


def run_menusql(tool, menu, menu_type, directory):
    """Runs the tool in a fresh working directory below `directory` as a person would.

    Gives the working directory, the script's path relative to it (out/<time stamp>.sql) and the
    script's bytes.
    """
    cwd = tempfile.mkdtemp(prefix=f"type{menu_type}-", dir=directory)
    with open(os.path.join(cwd, "menu.json"), "wb") as f:
        f.write(menu)
    done = subprocess.run(tool, cwd=cwd, input=f"{menu_type}\nmenu.json\n".encode(),
                          capture_output=True, timeout=300)
    stdout = done.stdout.decode("utf-8", errors="replace")
    written = SUCCESS.search(stdout)
    if done.returncode != 0 or written is None:
        raise AssertionError(f"menusql (type {menu_type}) exited {done.returncode}; it printed:\n{stdout}")
    script = written.group(1)
    if os.listdir(os.path.join(cwd, "out")) != [os.path.basename(script)]:
        raise AssertionError(f"out/ should hold only {script}: {os.listdir(os.path.join(cwd, 'out'))}")
    with open(os.path.join(cwd, script), "rb") as f:
        return cwd, script, f.read()


def load(engine, cwd, script, load_script=None):
    """Loads the script by the README's command, or by `load_script`; it must run cleanly."""
    done = (load_script or engine.load)(script, cwd)
    if done is None:  # the library, which raises on an error
        return
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"{engine.name} could not run {script} (status {done.returncode}):\n"
                             f"{done.stderr.decode(errors='replace')[:4000]}")


def insert_rows(engine, rows):
    """Puts rows into the table directly, as rows left from before the script."""
    engine.execute("".join(f"INSERT INTO FUNCMENULIST ({engines.COLUMNS}) "
                           f"VALUES ('{r[0]}', '{r[1]}', {r[2]}, {r[3]}, NULL, '', {r[6]}, '', '');\n" for r in rows))


def _row_text(row):
    return json.dumps(row, ensure_ascii=False)


def assert_same_rows(actual, expected, what):
    """The two lists hold the same rows, each as often: one row per emitted node, no other."""
    have, want = collections.Counter(actual), collections.Counter(expected)
    if have == want:
        return
    missing = list((want - have).elements())[:5]
    extra = list((have - want).elements())[:5]
    raise AssertionError(f"{what}: {len(actual)} rows, {len(expected)} expected\n"
                         + "".join(f"  missing:    {_row_text(r)}\n" for r in missing)
                         + "".join(f"  unexpected: {_row_text(r)}\n" for r in extra))


def digest(rows):
    """A checksum of every value of every row, independent of the order in which rows come."""
    h = hashlib.sha256()
    for line in sorted(_row_text(r) for r in rows):
        h.update(line.encode("utf-8"))
        h.update(b"\n")
    return h.hexdigest()


# Hand-written values for rows of the fixtures, so that the reference reading is itself checked
# where a mistake would be shared: the worked examples, quoting and the U+FFFD rules. Each code
# must have exactly one row with these columns; codes mapped to None must have no row.
_COLUMN = {"name": 1, "level": 2, "parent": 4, "sort": 6, "remark": 8}
SPOT_CHECKS = {
    "walk-pc.json": {
        "sys": {"name": "System", "level": 1, "parent": None, "sort": 2, "remark": ""},
        "sys_add": {"name": "Add", "level": 2, "parent": "sys", "sort": 1, "remark": ""},
        "sys_role": {"name": "Roles", "level": 2, "parent": "sys", "sort": 2, "remark": "r"},
        "log": {"name": "Log", "level": 1, "parent": None, "sort": 3, "remark": ""},
        "sys_user": None, "hidden": None, "under empty": None, "hidden2": None, "dup": None,
        "title null": {"name": "From label"},
        "title empty": {"name": ""},
        "dup last": {"name": "Last", "sort": 5},
        "tenth": {"name": "L10", "sort": 10},
        "d12": {"level": 12, "parent": "d11", "sort": 1},
    },
    "walk-mobile.json": {
        "sys": {"name": "System", "level": 1, "parent": None, "sort": 2, "remark": ""},
        "sys_user": {"name": "Users", "level": 2, "parent": "sys", "sort": 1, "remark": ""},
        "sys_role": {"name": "Roles", "level": 2, "parent": "sys", "sort": 2, "remark": "r"},
        "log": {"name": "Log", "level": 1, "parent": None, "sort": 3, "remark": ""},
        "sys_add": None, "hidden": None, "under empty": None,
        "dup": {"name": "Last", "remark": ""},
        "tenth": {"sort": 10},
        "d12": {"level": 12, "parent": "d11"},
    },
    "quoting.json": {
        "oneil": {"name": "O'Neil", "remark": "it's 'quoted' ''twice'' '"},
        "child of it's": {"parent": "it's", "level": 2},
        "''": {"parent": "'", "level": 4},
        "dq": {"name": 'say "hi" "', "remark": '""'},
        "bs": {"name": "C:\\menus\\new\\", "remark": "ends in a backslash\\"},
        "under bs\\": {"parent": "bs\\"},
        "pct": {"name": "100% %s %d %n %% %1$s"},
        "lines": {"name": "first line\nsecond line", "remark": "crlf\r\nlf\ntab\t\n"},
        "cjk": {"name": "系统管理"},
        "emoji": {"name": "\U0001F600 \U0001F355"},
        "lone": {"name": "\ufffd lone high, \ufffd lone low, \ufffdA, \ufffd\U0001F600"},
        "sql": {"name": "'); DROP TABLE FUNCMENULIST; --", "remark": "'; DELETE FROM FUNCMENULIST WHERE '1'='1"},
        "x'); DROP TABLE FUNCMENULIST; --": {"parent": "sql"},
        "café": {"name": "café escaped, café raw"},
    },
    "ill-formed-utf8.json": {
        "bad\ufffd": {"name": "cut \ufffd\ufffd sequence",
                      "remark": "surrogate \ufffd\ufffd\ufffd, overlong \ufffd\ufffd, too big "
                                "\ufffd\ufffd\ufffd\ufffd, lone tail \ufffd, old \ufffd\ufffd"},
        "child": {"name": "\ufffd\ufffd\ufffd cut emoji", "parent": "bad\ufffd"},
    },
}

# Menu file, and the terminal types whose scripts are made from it.
FIXTURES = [("walk-pc.json", (4, 5)), ("walk-mobile.json", (3,)), ("quoting.json", (3, 4, 5)),
            ("ill-formed-utf8.json", (3, 4, 5))]


def read_fixture(name):
    with open(os.path.join(MENUS, name), "rb") as f:
        return f.read()


def spot_check(rows, checks, what):
    for code, columns in checks.items():
        found = [r for r in rows if r[0] == code]
        if columns is None:
            if found:
                raise AssertionError(f"{what}: {code!r} should have no row: {found}")
            continue
        if len(found) != 1:
            raise AssertionError(f"{what}: {code!r} should have exactly one row: {found}")
        for column, value in columns.items():
            if found[0][_COLUMN[column]] != value:
                raise AssertionError(f"{what}: {code!r} has {column} {found[0][_COLUMN[column]]!r}, not {value!r}")


def case_rows(engine, tool, directory):
    """Every fixture, under each type: one exact row per emitted node and no other row of the type."""
    ways = [(way, load_script, engine.as_loaded) for way, load_script in engine.commands]
    if engine.load_exactly:
        ways.append(("the library", engine.load_exactly, lambda row: row))
    for name, types in FIXTURES:
        menu = read_fixture(name)
        tree = read_menu_tree(menu)
        for menu_type in types:
            cwd, script, _ = run_menusql(tool, menu, menu_type, directory)
            expected = expected_rows(tree, menu_type)
            # Each way replaces the rows that the one before left.
            for way, load_script, as_loaded in ways:
                load(engine, cwd, script, load_script)
                rows = engine.rows(menu_type)
                what = f"{name}, type {menu_type}, through {way}"
                wanted = [as_loaded(r) for r in expected]
                assert_same_rows(rows, wanted, what)
                if wanted == expected:  # the hand-written values are the menu file's own
                    spot_check(rows, SPOT_CHECKS[name], what)
                say(f"{what}: {len(rows)} rows as expected")


def case_rerun(engine, tool, directory):
    """A script replaces the rows of its own type, however often it runs, and touches no other type."""
    stale = [(f"stale{t}", "Left from before", 1, t, None, "", 1, "", "") for t in (3, 4, 5)]
    insert_rows(engine, stale)
    menu = read_fixture("quoting.json")
    tree = read_menu_tree(menu)
    scripts = {t: run_menusql(tool, menu, t, directory) for t in (3, 4, 5)}

    def expected(menu_type):
        return [engine.as_loaded(r) for r in expected_rows(tree, menu_type)]

    for menu_type in (3, 5):
        cwd, script, _ = scripts[menu_type]
        load(engine, cwd, script)
        assert_same_rows(engine.rows(menu_type), expected(menu_type), f"type {menu_type} after its script")
    before = {t: engine.rows(t) for t in (3, 5)}
    assert_same_rows(engine.rows(4), [stale[1]], "type 4 before its script")

    cwd, script, _ = scripts[4]
    for run in ("first", "second"):
        load(engine, cwd, script)
        assert_same_rows(engine.rows(4), expected(4), f"type 4 after its {run} run")
        for t in (3, 5):
            assert_same_rows(engine.rows(t), before[t], f"type {t} after the type 4 script's {run} run")
        say(f"type 4 script, {run} run: {len(engine.rows(4))} rows of type 4, types 3 and 5 unchanged")
    assert_same_rows(engine.rows(), before[3] + before[5] + expected(4), "the whole table")


def case_large(engine, tool, directory):
    """Generated trees of both shapes with over 100,000 rows each load exactly, side by side."""
    digests = {}
    for menu_type, pc_shape, seed in ((3, False, 20240303), (4, True, 20240304)):
        started = time.monotonic()
        menu, nodes = menu_gen.generate(pc_shape, seed, min_rows=100_000)
        cwd, script, text = run_menusql(tool, menu, menu_type, directory)
        generated = time.monotonic()
        load(engine, cwd, script)
        loaded = time.monotonic()
        expected = [engine.as_loaded(r) for r in expected_rows(read_menu_tree(menu), menu_type)]
        if len(expected) < 100_000:
            raise AssertionError(f"the generated tree has only {len(expected)} rows")
        rows = engine.rows(menu_type)
        digests[menu_type] = digest(expected)
        if len(rows) != len(expected) or digest(rows) != digests[menu_type]:
            assert_same_rows(rows, expected, f"generated tree, type {menu_type}")
        say(f"type {menu_type}: {nodes} nodes, {len(menu) >> 10} KiB of JSON, {len(text) >> 10} KiB of SQL, "
            f"{len(rows)} rows, sha256 {digests[menu_type][:16]}; menusql and file {generated - started:.1f} s, "
            f"load {loaded - generated:.1f} s, check {time.monotonic() - loaded:.1f} s")
    if digest(engine.rows(3)) != digests[3]:
        raise AssertionError("the type 4 script changed the rows of type 3")


def _nul_menu(second_code):
    """Three top-level nodes; the first one's title holds U+0000 (an escaped \\u0000)."""
    nodes = [{"rulekey": "nul", "title": "x\u0000y", "isshow": True},
             {"rulekey": second_code, "title": "Second", "isshow": True},
             {"rulekey": "last", "title": "Last", "isshow": True}]
    return json.dumps(nodes).encode()


def _script_with_nul(cwd, second_code):
    """The type 4 script of _nul_menu as it would read if the tool wrote the NUL byte through."""
    def literal(text):
        return "'" + text.replace("'", "''") + "'"
    text = "-- 权限控制\n-- 说明：MENUTYPE = 4 为PC大宗专用的终端权限\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=4;\n\n"
    for position, (code, name) in enumerate([("nul", "x\u0000y"), (second_code, "Second"), ("last", "Last")], 1):
        text += ("INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, "
                 f"SORT, ICONAME, REMARK)\nVALUES({literal(code)}, {literal(name)}, 1, 4, NULL, '', {position}, "
                 "'', '');\n\n")
    os.makedirs(os.path.join(cwd, "out"), exist_ok=True)
    script = "out/with-nul.sql"
    with open(os.path.join(cwd, script), "wb") as f:
        f.write(text.encode())
    return script


def _load_observed(load_script, script, cwd):
    done = load_script(script, cwd)
    return done.returncode, done.stderr.decode(errors="replace").strip()


def case_nul(engine, tool, directory):
    """A U+0000 in a menu text: the tool refuses it, and this shows why.

    Both psql and the sqlite3 shell cut a line at a NUL byte. The literal that it stood in stays
    open and ends at the next quote of the script, and from there on the quotes pair up the other
    way round: what was text is read as SQL and what was SQL as text.
    """
    cwd = tempfile.mkdtemp(prefix="nul-", dir=directory)
    with open(os.path.join(cwd, "menu.json"), "wb") as f:
        f.write(_nul_menu("second"))
    done = subprocess.run(tool, cwd=cwd, input=b"4\nmenu.json\n", capture_output=True, timeout=60)
    refusal = "菜单结构错误：$[0].title 不能含有U+0000".encode()
    if done.returncode != 1 or not done.stdout.endswith("正在处理，请稍等……\n".encode() + refusal):
        raise AssertionError(f"menusql should refuse the NUL (status 1): status {done.returncode}, {done.stdout!r}")
    if os.path.exists(os.path.join(cwd, "out")):
        raise AssertionError("menusql made out/ although it refused the menu")
    say(f"{engine.name}: menusql refuses the menu file: {refusal.decode()}")

    keep = ("keep", "Of another type", 1, 3, None, "", 1, "", "")
    old = ("old", "Old", 1, 4, None, "", 1, "", "")
    insert_rows(engine, [keep, old])
    script = _script_with_nul(cwd, "second")

    # The README's command: a syntax error, and nothing of the script stays.
    status, stderr = _load_observed(engine.load, script, cwd)
    if status == 0 or "syntax error" not in stderr:
        raise AssertionError(f"{engine.name}, the README's command: a syntax error expected, got status {status}: "
                             f"{stderr}")
    assert_same_rows(engine.rows(), [keep, old], "after the README's command")
    say(f"{engine.name}, a script with a NUL, the README's command: status {status}, nothing loaded: {stderr}")

    # A plain run: the DELETE and the rows before the NUL go through, the rest of the script is
    # one broken statement; psql even ends with status 0.
    status, stderr = _load_observed(lambda script, cwd: engine.load(script, cwd, atomic=False), script, cwd)
    plain_status = 0 if isinstance(engine, engines.PostgreSQL) else 1
    if status != plain_status or "syntax error" not in stderr:
        raise AssertionError(f"{engine.name}, a plain run: a syntax error and status {plain_status} expected, "
                             f"got status {status}: {stderr}")
    assert_same_rows(engine.rows(), [keep], "after a plain run: no row from the NUL on")
    say(f"{engine.name}, a script with a NUL, a plain run: status {status}, no row of type 4 loaded: {stderr}")

    # With the quotes out of step, the next entry's code is read as SQL: the README's command
    # runs and commits a statement that no menu asked for, here one that deletes every type's rows.
    script = _script_with_nul(cwd, ", 1, 1, NULL, '', 1, '', ''); DELETE FROM FUNCMENULIST; --")
    status, stderr = _load_observed(engine.load, script, cwd)
    if status != 0 or stderr:
        raise AssertionError(f"{engine.name}: the out-of-step script should run: status {status}: {stderr}")
    if [r[0] for r in engine.rows()] != ["last"]:
        raise AssertionError(f"{engine.name}: the out-of-step script should leave only 'last': {engine.rows()}")
    say(f"{engine.name}, a NUL and a crafted code after it: status 0, the row of type 3 deleted too")


# A shell command that a client would run from the script; it can only make this empty file in
# the case's own fresh directory, where every client of the case runs.
TOUCHED = "touched-by-the-client"


def _crafted_menu():
    """Two titles that end in a backslash, where a backslash in a literal is an escape.

    There the backslash takes the closing quote into the text, the quotes pair up the other way
    round, and the remark stands as SQL: the first finishes its row and drops a table, the second
    holds a line that both mariadb and psql run as a shell command (`\\!`). The remarks' quotes
    come out of the tool doubled, which outside a literal is the empty text that the table's
    NOT NULL columns need.
    """
    nodes = [{"rulekey": "drop", "title": "ends in a backslash\\",
              "remark": ", 1, 3, NULL, ', 1, ', '); DROP TABLE victim; -- "},
             {"rulekey": "shell", "title": "C:\\menus\\",
              "remark": f", 1, 3, NULL, ', 2, ', ');\n\\! touch {TOUCHED}\n-- "}]
    return json.dumps(nodes).encode()


def case_crafted(engine, tool, directory):
    """A menu crafted to break out of its literals: the documented commands only ever insert its rows.

    Where the engine can be made to read a backslash as an escape (MariaDB's default mode, the
    PostgreSQL session setting standard_conforming_strings=off), the same script then drops a table
    and runs a shell command, which shows what the README's command prevents.
    """
    menu = _crafted_menu()
    expected = [engine.as_loaded(r) for r in expected_rows(read_menu_tree(menu), 3)]
    cwd, script, _ = run_menusql(tool, menu, 3, directory)
    engine.execute("CREATE TABLE victim (x INTEGER)")
    touched = os.path.join(cwd, TOUCHED)

    for way, load_script in engine.commands:
        load(engine, cwd, script, load_script)
        if "victim" not in engine.tables() or os.path.exists(touched):
            raise AssertionError(f"{engine.name}, {way}: tables {sorted(engine.tables())}, "
                                 f"{TOUCHED} {'made' if os.path.exists(touched) else 'absent'}")
        assert_same_rows(engine.rows(), expected, f"the crafted menu through {way}")
        say(f"{engine.name}, {way}: {len(expected)} rows stored exactly, nothing else happened")

    if engine.unsafe_way is None:
        return
    done = engine.load_unsafe(script, cwd)
    if "victim" in engine.tables() or not os.path.exists(touched):
        raise AssertionError(f"{engine.name}: {engine.unsafe_way} should drop the table and run the shell command; "
                             f"status {done.returncode}, tables {sorted(engine.tables())}, {TOUCHED} "
                             f"{'made' if os.path.exists(touched) else 'absent'}:\n"
                             f"{done.stderr.decode(errors='replace')}")
    say(f"{engine.name}, {engine.unsafe_way}: status {done.returncode}, "
        f"the table dropped and {TOUCHED} made")


def case_rollback(engine, tool, directory):
    """A statement that fails part way, after the DELETE and a row: each documented command stops
    there with an error and leaves the table as it was."""
    keep = ("keep", "Of another type", 1, 3, None, "", 1, "", "")
    old = ("old", "Old", 1, 4, None, "", 1, "", "")
    insert_rows(engine, [keep, old])
    cwd, script, text = run_menusql(tool, read_fixture("quoting.json"), 4, directory)
    second = text.index(b"INSERT INTO", text.index(b"INSERT INTO") + 1)
    with open(os.path.join(cwd, script), "wb") as f:
        f.write(text[:second] + b"INSERT INTO no_such_table VALUES (1);\n\n" + text[second:])
    for way, load_script in engine.commands:
        status, stderr = _load_observed(load_script, script, cwd)
        if status == 0 or "no_such_table" not in stderr:
            raise AssertionError(f"{engine.name}, {way}: an error about no_such_table expected, got status {status}: "
                                 f"{stderr}")
        assert_same_rows(engine.rows(), [keep, old], f"after {way} stopped")
        say(f"{engine.name}, {way}: status {status}, the table as it was: {stderr.splitlines()[-1]}")


CASES = {"rows": case_rows, "rerun": case_rerun, "large": case_large, "nul": case_nul, "crafted": case_crafted,
         "rollback": case_rollback}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["pg-start", "pg-stop", "mariadb-start", "mariadb-stop", "run"])
    parser.add_argument("--state", help="the file that tells where the PostgreSQL cluster or MariaDB server is")
    parser.add_argument("--engine", choices=["sqlite", "postgresql", "mariadb"])
    parser.add_argument("--case", choices=sorted(CASES))
    parser.add_argument("--tool", help="the menusql executable")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that starts the tool, e.g. --launcher=wine")
    parser.add_argument("--stand-in", help="the Windows program that stands in for mariadb in cmd's line")
    args = parser.parse_args()
    sys.stdout.reconfigure(errors="backslashreplace")  # messages quote menu texts, whatever the locale
    # A timed-out case is ended with SIGTERM: leave through the normal exits, so that temporary
    # directories and a half-started cluster are removed.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(f"stopped by signal {signum}"))

    if args.action == "pg-start":
        state = pg_cluster.start(args.state)
        say(f"PostgreSQL cluster at {state['root']}")
        return
    if args.action == "pg-stop":
        pg_cluster.stop(args.state)
        return
    if args.action == "mariadb-start":
        state = mariadb_server.start(args.state)
        say(f"MariaDB server at {state['root']}")
        return
    if args.action == "mariadb-stop":
        mariadb_server.stop(args.state)
        return
    started = time.monotonic()
    tool = [*args.launcher, os.path.abspath(args.tool)]  # the command that starts it
    with tempfile.TemporaryDirectory(prefix=f"menusql-db-{args.case}-") as directory:
        if args.engine == "sqlite":
            engine = engines.SQLite(directory)
        elif args.engine == "postgresql":
            engine = engines.PostgreSQL(args.state, f"menusql_{args.case}")
        else:
            wine_cmd = (args.launcher, os.path.abspath(args.stand_in)) if args.stand_in else None
            engine = engines.MariaDB(args.state, f"menusql_{args.case}", wine_cmd)
        try:
            if engine.check_documented:
                engine.check_documented()
            CASES[args.case](engine, tool, directory)
        except AssertionError as failure:
            say(f"FAILED: {failure}")
            sys.exit(1)
    say(f"{args.engine} {args.case}: passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
