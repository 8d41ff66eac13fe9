"""The two database engines of the suite, each driven by its own command-line client.

Scripts are loaded exactly as README.md's "Running the script" tells users to load them, so the
suite proves those commands too. Rows are read back in a form that keeps every value exact: the
sqlite3 module for SQLite, JSON arrays from psql for PostgreSQL.
"""

import json
import os
import shutil
import sqlite3
import subprocess

from pg_cluster import load_state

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


def _where(menu_type):
    return "" if menu_type is None else f" WHERE MENUTYPE = {int(menu_type)}"


class SQLite:
    """A database file in `directory`, loaded through the sqlite3 shell."""

    name = "SQLite"

    def __init__(self, directory):
        self.client = _client("sqlite3")
        self.path = os.path.join(directory, "menu.db")
        self.execute(SCHEMA)

    def load(self, script, cwd, atomic=True):
        """Runs the script file (a path relative to `cwd`); gives the finished process."""
        if atomic:  # the README's command: all of it or, after the first error, nothing
            return subprocess.run([self.client, "-bail", self.path, "BEGIN", f".read {script}", "COMMIT"],
                                  cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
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


class PostgreSQL:
    """A database of its own, named `database`, in the suite's throwaway cluster."""

    name = "PostgreSQL"

    def __init__(self, state_path, database):
        state = load_state(state_path)
        self.client = _client("psql", state["bin"])
        self.connection = ["-h", state["socket"], "-U", state["user"]]
        # The script is UTF-8 whatever the caller's locale says.
        self.env = {**os.environ, "PGCLIENTENCODING": "UTF8"}
        self.database = database
        self._psql("postgres", ["-c", f'DROP DATABASE IF EXISTS "{database}"', "-c",
                                f'CREATE DATABASE "{database}" TEMPLATE template0 ENCODING \'UTF8\''])
        self.execute(SCHEMA)

    def _run(self, database, args, cwd=None):
        command = [self.client, "-X", "-q", *self.connection, "-d", database, *args]
        return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.env, timeout=600)

    def _psql(self, database, args):
        done = self._run(database, ["-v", "ON_ERROR_STOP=1", *args])
        if done.returncode != 0:
            raise AssertionError(f"psql {args} failed:\n{done.stderr.decode(errors='replace')}")
        return done.stdout

    def load(self, script, cwd, atomic=True):
        """Runs the script file (a path relative to `cwd`); gives the finished process."""
        if atomic:  # the README's command: one transaction that the first error rolls back
            args = ["-v", "ON_ERROR_STOP=1", "-1", "-f", script]
        else:  # plain psql -f: statement by statement, going on after an error
            args = ["-f", script]
        return self._run(self.database, args, cwd=cwd)

    @staticmethod
    def as_loaded(row):
        """psql stores every value as the script writes it."""
        return row

    load_exactly = None  # the README's command already is exact

    def execute(self, sql):
        self._psql(self.database, ["-c", sql])

    def rows(self, menu_type=None):
        out = self._psql(self.database, ["-A", "-t", "-c",
                                         f"SELECT json_build_array({COLUMNS}) FROM FUNCMENULIST{_where(menu_type)}"])
        # One JSON array a line; split on LF alone, as texts may hold U+2028 and the like.
        return [tuple(json.loads(line)) for line in out.decode("utf-8").split("\n") if line]
