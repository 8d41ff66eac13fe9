"""A throwaway PostgreSQL cluster in a temporary directory, reached only through a Unix socket.

Started once for the whole PostgreSQL part of the suite (a CTest fixture) and always stopped and
removed afterwards. initdb refuses to run as root, so under root (as in CI) the server programs run
as the postgres user that Debian's package creates.
"""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

SUPERUSER = "menusql"


def _server_bin_dir():
    """The newest Debian server directory, or the directory of an initdb on PATH."""

    def version(path):
        return [int(n) for n in re.findall(r"\d+", path)]

    candidates = [d for d in glob.glob("/usr/lib/postgresql/*/bin") if os.path.exists(f"{d}/initdb")]
    if candidates:
        return max(candidates, key=version)
    initdb = shutil.which("initdb")
    if initdb is None:
        raise SystemExit("initdb not found: install Debian's postgresql package (tools/install-deps.sh)")
    return os.path.dirname(os.path.realpath(initdb))


def _as_server_user(command):
    if os.geteuid() != 0:
        return command
    return ["runuser", "-u", "postgres", "--", *command]


def _run_quietly(command, log_path):
    # The output goes to a file, never a pipe: pg_ctl's server inherits it and keeps it open, and
    # a reader of a pipe would wait for the server to end.
    with open(log_path, "ab") as log:
        return subprocess.run(_as_server_user(command), stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT).returncode


def _tail(path, lines=40):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def start(state_path):
    """Creates and starts the cluster, and writes where it is to `state_path`."""
    if os.path.exists(state_path):
        stop(state_path)  # left over by an interrupted run
    bin_dir = _server_bin_dir()
    # Under root the postgres user must reach the directory, so not below root's own TMPDIR; and
    # the socket's path has to stay short (about 100 bytes at most).
    root = tempfile.mkdtemp(prefix="menusql-pg-", dir="/tmp" if os.geteuid() == 0 else None)
    state = {"root": root, "bin": bin_dir, "socket": root, "user": SUPERUSER}
    data = f"{root}/data"
    log = f"{root}/commands.log"  # the programs' own output, opened by us
    server_log = f"{root}/server.log"  # created by the server, as its user
    try:
        if os.geteuid() == 0:
            shutil.chown(root, "postgres", "postgres")
        with open(state_path, "w", encoding="utf-8") as f:
            json.dump(state, f)
        if _run_quietly([f"{bin_dir}/initdb", "--no-sync", "-D", data, "-U", SUPERUSER, "-A", "trust",
                         "-E", "UTF8", "--no-locale"], log) != 0:
            raise SystemExit(f"initdb failed:\n{_tail(log)}")
        with open(f"{data}/postgresql.conf", "a", encoding="utf-8") as conf:
            # No TCP at all; durability is worthless for a cluster that lives for one test run.
            conf.write(f"listen_addresses = ''\nunix_socket_directories = '{root}'\n"
                       "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n")
        if _run_quietly([f"{bin_dir}/pg_ctl", "-D", data, "-l", server_log, "-w", "-t", "60", "start"], log) != 0:
            raise SystemExit(f"pg_ctl start failed:\n{_tail(log)}\n{_tail(server_log)}")
    except BaseException:
        if os.path.exists(state_path):
            stop(state_path)
        shutil.rmtree(root, ignore_errors=True)
        raise
    return state


def stop(state_path):
    """Stops the cluster named in `state_path` and removes its directory and the state file."""
    try:
        with open(state_path, encoding="utf-8") as f:
            state = json.load(f)
    except (OSError, ValueError):
        return
    root = state["root"]
    data = f"{root}/data"
    if os.path.exists(f"{data}/postmaster.pid"):
        _run_quietly([f"{state['bin']}/pg_ctl", "-D", data, "-m", "immediate", "-w", "-t", "30", "stop"],
                     f"{root}/commands.log")
        _kill_leftover_server(data)
    shutil.rmtree(root, ignore_errors=True)
    os.remove(state_path)


def _kill_leftover_server(data):
    """Kills the server this cluster started if pg_ctl could not stop it."""
    try:
        with open(f"{data}/postmaster.pid", encoding="utf-8") as f:
            pid = int(f.readline())
    except (OSError, ValueError):
        return
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if data.encode() not in f.read():
                return  # the pid is no longer our server's
    except OSError:
        return
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)


def load_state(state_path):
    with open(state_path, encoding="utf-8") as f:
        return json.load(f)
