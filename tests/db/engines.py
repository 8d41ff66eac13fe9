"""The three database engines of the suite, each driven by its own command-line client.

Scripts are loaded exactly as README.md's "Loading the script safely" and the Windows users' guide
(docs/使用说明.txt) tell users to load them, so the suite proves those commands too; each engine
checks that both documents still give the commands it runs. Rows are read back in a form that keeps
every value exact: the sqlite3 module for SQLite, JSON arrays from psql for PostgreSQL, hexadecimal
texts from mariadb.
"""

import json
import os
import re
import shlex
import shutil
import sqlite3
import subprocess

import mariadb_server
import pg_cluster

COLUMNS = "RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, ICONAME, REMARK"

# The nine columns, NOT NULL but for PARENTCODE, so that an empty text written as NULL (or the
# other way round) cannot pass unnoticed; no key, so that a duplicate row shows.
SCHEMA = """CREATE TABLE FUNCMENULIST (
  RESOURCECODE VARCHAR(2000) NOT NULL,
  RESOURCENAME VARCHAR(2000) NOT NULL,
  RESOURCELEVEL INTEGER NOT NULL,
  MENUTYPE INTEGER NOT NULL,
  PARENTCODE VARCHAR(2000),
  URL VARCHAR(2000) NOT NULL,
  SORT INTEGER NOT NULL,
  ICONAME VARCHAR(2000) NOT NULL,
  REMARK VARCHAR(2000) NOT NULL
);
"""


def _client(name, bin_dir=None):
    path = os.path.join(bin_dir, name) if bin_dir else shutil.which(name)
    if not path or not os.path.exists(path):
        raise SystemExit(f"{name} not found: run tools/install-deps.sh")
    return path


# The script as the documents name it; the guide, written for cmd, gives psql its Windows path.
SCRIPT = "out/20240303090507.sql"
GUIDE_SCRIPT = "out\\20240303090507.sql"
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "使用说明.txt")

# The commands for SQLite and PostgreSQL as users are told to type them; the suite runs these very
# words, with its own database file or connection in place of the documents' database.
SQLITE_COMMAND = f'sqlite3 -bail menu.db "BEGIN" ".read {SCRIPT}" "COMMIT"'
PSQL_COMMAND = f"psql -v ON_ERROR_STOP=1 --single-transaction -f {SCRIPT} DBNAME"


def _psql_options(script):
    """The options of the documented psql command, for this script; the database comes apart."""
    return [word.replace(SCRIPT, script) for word in shlex.split(PSQL_COMMAND)[1:-1]]


def _flattened(path):
    """The document's text with the lines that sh reads as one joined (those ending in a
    backslash or a pipe), and every run of blanks as one space."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"\|\n\s*", "| ", re.sub(r"\\\n\s*", " ", f.read()))
    return re.sub(r"[ \t]+", " ", text)


def _check_documented(documented):
    """Fails unless each (document, command) pair has the command in the document word for word,
    as a line of its own (once sh's joins are made): a word more at either end is another command."""
    for path, command in documented:
        if not re.search(rf"^ ?{re.escape(command)} ?$", _flattened(path), re.MULTILINE):
            raise AssertionError(f"{os.path.normpath(path)} no longer gives the command that the suite runs:\n"
                                 f"{command}")


def _where(menu_type):
    return "" if menu_type is None else f" WHERE MENUTYPE = {int(menu_type)}"


class SQLite:
    """A database file in `directory`, loaded through the sqlite3 shell."""

    name = "SQLite"

    def __init__(self, directory):
        self.client = _client("sqlite3")
        self.path = os.path.join(directory, "menu.db")
        self.execute(SCHEMA)
        self.commands = [("the README's command", self.load)]

    def load(self, script, cwd, atomic=True):
        """Runs the script file (a path relative to `cwd`); gives the finished process."""
        if atomic:  # the README's command: all of it or, after the first error, nothing
            words = [{"sqlite3": self.client, "menu.db": self.path}.get(w, w).replace(SCRIPT, script)
                     for w in shlex.split(SQLITE_COMMAND)]
            return subprocess.run(words, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        # The plain redirection: statement by statement, going on after an error.
        with open(os.path.join(cwd, script), "rb") as stdin:
            return subprocess.run([self.client, self.path], cwd=cwd, stdin=stdin, capture_output=True,
                                  timeout=600)

    @staticmethod
    def as_loaded(row):
        """The row as the shell stores it: its line reader drops the CR of every CR LF, also
        inside a string literal, so a menu text's CR LF arrives as LF."""
        return tuple(v.replace("\r\n", "\n") if isinstance(v, str) else v for v in row)

    def load_exactly(self, script, cwd):
        """Runs the script through the SQLite library itself, in one transaction."""
        with open(os.path.join(cwd, script), "rb") as f:
            text = f.read().decode("utf-8")
        self.execute(f"BEGIN;\n{text}COMMIT;\n")

    def execute(self, sql):
        db = sqlite3.connect(self.path)
        try:
            db.executescript(sql)
        finally:
            db.close()

    def rows(self, menu_type=None):
        db = sqlite3.connect(self.path)
        try:
            return [tuple(r) for r in db.execute(f"SELECT {COLUMNS} FROM FUNCMENULIST{_where(menu_type)}")]
        finally:
            db.close()

    def tables(self):
        db = sqlite3.connect(self.path)
        try:
            return {r[0].lower() for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        finally:
            db.close()

    unsafe_way = None  # SQLite has no backslash escapes to turn on

    @staticmethod
    def check_documented():
        """The command that this engine runs is the one in README.md and the users' guide."""
        _check_documented(((README, SQLITE_COMMAND), (GUIDE, SQLITE_COMMAND)))


class PostgreSQL:
    """A database of its own, named `database`, in the suite's throwaway cluster."""

    name = "PostgreSQL"

    def __init__(self, state_path, database):
        state = pg_cluster.load_state(state_path)
        self.client = _client("psql", state["bin"])
        self.connection = ["-h", state["socket"], "-U", state["user"]]
        # The script is UTF-8 whatever the caller's locale says.
        self.env = {**os.environ, "PGCLIENTENCODING": "UTF8"}
        self.database = database
        self.commands = [("the README's command", self.load)]
        self._psql("postgres", ["-c", f'DROP DATABASE IF EXISTS "{database}"', "-c",
                                f'CREATE DATABASE "{database}" TEMPLATE template0 ENCODING \'UTF8\''])
        self.execute(SCHEMA)

    def _run(self, database, args, cwd=None, env=None):
        command = [self.client, "-X", "-q", *self.connection, "-d", database, *args]
        return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                              env=env or self.env, timeout=600)

    def _psql(self, database, args):
        done = self._run(database, ["-v", "ON_ERROR_STOP=1", *args])
        if done.returncode != 0:
            raise AssertionError(f"psql {args} failed:\n{done.stderr.decode(errors='replace')}")
        return done.stdout

    def load(self, script, cwd, atomic=True):
        """Runs the script file (a path relative to `cwd`); gives the finished process."""
        if atomic:  # the README's command: one transaction that the first error rolls back
            args = _psql_options(script)
        else:  # plain psql -f: statement by statement, going on after an error
            args = ["-f", script]
        return self._run(self.database, args, cwd=cwd)

    # A backslash in a literal is an escape again there, for the server and for psql alike.
    unsafe_way = "the README's command in a session with standard_conforming_strings off"

    def load_unsafe(self, script, cwd):
        env = {**self.env, "PGOPTIONS": "-c standard_conforming_strings=off"}
        return self._run(self.database, _psql_options(script), cwd=cwd, env=env)

    @staticmethod
    def as_loaded(row):
        """psql stores every value as the script writes it."""
        return row

    load_exactly = None  # the README's command already is exact

    @staticmethod
    def check_documented():
        """The command that this engine runs is the one in README.md and the users' guide."""
        _check_documented(((README, PSQL_COMMAND),
                           (GUIDE, PSQL_COMMAND.replace(SCRIPT, GUIDE_SCRIPT).replace(" DBNAME", " 数据库名"))))

    def execute(self, sql):
        self._psql(self.database, ["-c", sql])

    def rows(self, menu_type=None):
        out = self._psql(self.database, ["-A", "-t", "-c",
                                         f"SELECT json_build_array({COLUMNS}) FROM FUNCMENULIST{_where(menu_type)}"])
        # One JSON array a line; split on LF alone, as texts may hold U+2028 and the like.
        return [tuple(json.loads(line)) for line in out.decode("utf-8").split("\n") if line]

    def tables(self):
        out = self._psql(self.database,
                         ["-A", "-t", "-c", "SELECT tablename FROM pg_tables WHERE schemaname = 'public'"])
        return {line.lower() for line in out.decode("utf-8").split("\n") if line}


# The options for mariadb (and MySQL's mysql) in README.md and the users' guide: texts are
# standard SQL literals, with no backslash escapes (the client follows the session's mode when it
# looks for the end of a literal, so it also no longer finds its own backslash commands in one);
# every byte of the script is data (without --binary-mode the client turns each CR LF into LF,
# inside literals too, and runs its commands, `source` among them); and UTF-8 with four-byte
# characters (the client's own guess from the locale is three-byte utf8, or latin1 under LANG=C,
# which garbles every non-ASCII text without an error).
MARIADB_OPTIONS = ("--default-character-set=utf8mb4 --binary-mode "
                   "--init-command=\"SET SESSION sql_mode=CONCAT(@@sql_mode,',NO_BACKSLASH_ESCAPES')\"")

# The two commands as users are told to type them, for a POSIX shell in README.md and for Windows
# cmd in README.md and the guide, with the script and the database as the documents name them.
# Both hand the client the script between START TRANSACTION and COMMIT: batch mode stops at the
# first error, and the transaction left open then ends with the connection, rolled back. (A plain
# `< SCRIPT` has no COMMIT to end on, so autocommit=0 would roll back everything; `source` is off
# under --binary-mode, and without it keeps no CR LF.) cmd has no way to put the three into one
# pipe as they are: Wine's sends a parenthesised block's output to the console, and `type`
# re-encodes the script through the console's code page. So each one-line part is echoed into a
# file of its own, copy /b joins the three byte for byte, and the client reads the joined file.
MARIADB_SH = ("{ echo 'START TRANSACTION;'; cat out/20240303090507.sql; echo 'COMMIT;'; } | mariadb "
              f"{MARIADB_OPTIONS} DBNAME")
MARIADB_CMD = ('echo START TRANSACTION;>"%TEMP%\\menusql-begin.sql" & echo COMMIT;>"%TEMP%\\menusql-commit.sql" & '
               'copy /b "%TEMP%\\menusql-begin.sql" + out\\20240303090507.sql + "%TEMP%\\menusql-commit.sql" '
               '"%TEMP%\\menusql-load.sql" >nul & '
               f'mariadb {MARIADB_OPTIONS} 数据库名 < "%TEMP%\\menusql-load.sql"')
# What the client reads through that line, as Wine's cmd writes it: each echo's text up to the
# `&`, space included, with CR LF, around the script's own bytes.
MARIADB_CMD_BEGIN = b"START TRANSACTION; \r\n"
MARIADB_CMD_END = b"COMMIT; \r\n"

_INTEGER_COLUMNS = ("RESOURCELEVEL", "MENUTYPE", "SORT")


class MariaDB:
    """A database of its own, named `database`, on the suite's throwaway MariaDB server.

    With `wine_cmd` (the launcher that runs Windows programs and the stand-in for the client), the
    guide's line for cmd is run too, by Wine's cmd itself.
    """

    name = "MariaDB"

    def __init__(self, state_path, database, wine_cmd=None):
        state = mariadb_server.load_state(state_path)
        self.client = mariadb_server.program("mariadb")
        # --no-defaults: the documented options alone must do, and no option file may send the
        # suite to another server.
        self.connection = ["--no-defaults", "-S", state["socket"], "-u", "root"]
        self.database = database
        self.wine_cmd = wine_cmd
        self.commands = [("the README's command", self.load)]
        if wine_cmd:
            self.commands.append(("the guide's line in Wine's cmd", self.load_in_cmd))
        self._mariadb(None, f"DROP DATABASE IF EXISTS `{database}`; "
                            f"CREATE DATABASE `{database}` CHARACTER SET utf8mb4")
        self.execute(SCHEMA)

    @staticmethod
    def check_documented():
        """The commands that this engine runs are the ones in README.md and the users' guide."""
        _check_documented(((README, MARIADB_SH), (README, MARIADB_CMD.replace(" 数据库名 ", " DBNAME ")),
                           (GUIDE, MARIADB_CMD)))

    def _run(self, options, stdin, cwd=None):
        return subprocess.run([self.client, *self.connection, *options], cwd=cwd, stdin=stdin,
                              capture_output=True, timeout=600)

    def _mariadb(self, database, sql, options=()):
        done = self._run(["--default-character-set=utf8mb4", *options, *([database] if database else []), "-e", sql],
                         subprocess.DEVNULL)
        if done.returncode != 0:
            raise AssertionError(f"mariadb -e {sql[:200]!r} failed:\n{done.stderr.decode(errors='replace')}")
        return done.stdout

    def _documented(self, command, script):
        """The command with this script, this database and the suite's connection in it."""
        command = command.replace("out/20240303090507.sql", shlex.quote(script))
        command = command.rsplit(" ", 1)[0] + f" {self.database}"
        return command.replace("| mariadb ", f"| {shlex.join([self.client, *self.connection])} ")

    def load(self, script, cwd, atomic=True):
        """Runs the script file (a path relative to `cwd`); gives the finished process."""
        if atomic:  # the README's command, run by sh as it stands there
            return subprocess.run(["sh", "-c", self._documented(MARIADB_SH, script)], cwd=cwd,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        # `mariadb OPTIONS DBNAME < SCRIPT`: statement by statement, each committed.
        with open(os.path.join(cwd, script), "rb") as stdin:
            return self._run([*shlex.split(MARIADB_OPTIONS), self.database], stdin, cwd)

    def load_in_cmd(self, script, cwd):
        """Types the guide's line into Wine's cmd, in the folder that holds out\\, with a stand-in
        for the client that keeps what it is given; checks that it was given the script's exact
        bytes between the two one-line parts and the documented options, and hands those same
        bytes and options to the real client."""
        launcher, stand_in = self.wine_cmd
        shutil.copyfile(stand_in, os.path.join(cwd, "mariadb.exe"))  # cmd looks in the folder first
        line = MARIADB_CMD.replace("out\\20240303090507.sql", script.replace("/", "\\"))
        line = line.replace(" 数据库名 ", f" {self.database} ")
        # The case's own folder for %TEMP%, so that cases that run side by side keep their files apart.
        typed = f"set TEMP=Z:{cwd.replace('/', chr(92))}\r\n{line}\r\nexit\r\n".encode()
        # The lines come from a file, which cmd reads as typed lines: from a pipe, Wine's cmd loses
        # everything after the first line (it reads ahead and cannot give a pipe back what it read).
        with open(os.path.join(cwd, "typed-into-cmd.txt"), "wb") as f:
            f.write(typed)
        # Wine, busy with the other cases that run beside this one, now and then fails to start a
        # program from cmd at all (no file of the stand-in's, and cmd ends with status 0). That is
        # no part of what is tested here, so cmd is given the line again, up to three times; the
        # bytes the stand-in was given are checked as always once it has run.
        attempts = []
        for _ in range(3):
            for name in ("stdin.bin", "arguments.txt"):
                if os.path.exists(os.path.join(cwd, name)):
                    os.remove(os.path.join(cwd, name))
            with open(os.path.join(cwd, "typed-into-cmd.txt"), "rb") as stdin:
                done = subprocess.run([*launcher, "cmd"], cwd=cwd, stdin=stdin, capture_output=True, timeout=600)
            try:
                with open(os.path.join(cwd, "stdin.bin"), "rb") as f:
                    given = f.read()
                with open(os.path.join(cwd, "arguments.txt"), "rb") as f:
                    arguments = f.read().decode("utf-8").split("\0")[:-1]
                break
            except OSError:
                attempts.append(f"status {done.returncode}:\n{done.stdout.decode(errors='replace')}"
                                f"{done.stderr.decode(errors='replace')}")
        else:
            raise AssertionError("Wine's cmd did not start the client, three times:\n" + "\n".join(attempts))
        if attempts:
            print(f"Wine's cmd started the client at attempt {len(attempts) + 1}; before that, {attempts[0]}")
        with open(os.path.join(cwd, script), "rb") as f:
            expected = MARIADB_CMD_BEGIN + f.read() + MARIADB_CMD_END
        if given != expected:
            at = next((i for i, (a, b) in enumerate(zip(given, expected)) if a != b), min(len(given), len(expected)))
            raise AssertionError(f"the client was given {len(given)} bytes, not the {len(expected)} expected; "
                                 f"they differ from byte {at} on: {given[at:at + 60]!r}")
        if arguments != [*shlex.split(MARIADB_OPTIONS), self.database]:
            raise AssertionError(f"the client was given the arguments {arguments}")
        return subprocess.run([self.client, *self.connection, *arguments], cwd=cwd, input=given, capture_output=True,
                              timeout=600)

    unsafe_way = "the plain `mariadb DBNAME < SCRIPT`"

    def load_unsafe(self, script, cwd):
        with open(os.path.join(cwd, script), "rb") as stdin:
            return self._run([self.database], stdin, cwd)

    @staticmethod
    def as_loaded(row):
        """With the README's options mariadb stores every value as the script writes it."""
        return row

    load_exactly = None  # the documented commands already are exact

    def execute(self, sql):
        self._mariadb(self.database, sql)

    def rows(self, menu_type=None):
        # Texts as hexadecimal: the batch output's own escaping of tabs, line breaks and
        # backslashes cannot blur them, and NULL stays apart from every text, the empty one too.
        names = COLUMNS.split(", ")
        hexed = ", ".join(c if c in _INTEGER_COLUMNS else f"HEX({c})" for c in names)
        out = self._mariadb(self.database, f"SELECT {hexed} FROM FUNCMENULIST{_where(menu_type)}", ["-N", "-r", "-B"])

        def value(name, field):
            if field == "NULL":
                return None
            return int(field) if name in _INTEGER_COLUMNS else bytes.fromhex(field).decode("utf-8")

        return [tuple(value(n, f) for n, f in zip(names, line.split("\t")))
                for line in out.decode("ascii").split("\n") if line]

    def tables(self):
        out = self._mariadb(self.database, "SHOW TABLES", ["-N", "-r", "-B"])
        return {line.lower() for line in out.decode("utf-8").split("\n") if line}
