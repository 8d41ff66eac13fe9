"""A throwaway MariaDB server in a temporary directory, reached only through a Unix socket.

Started once for the whole MariaDB part of the suite (a CTest fixture) and always stopped and
removed afterwards, like the PostgreSQL cluster. Every program runs with --no-defaults, so that
neither the machine's /etc/mysql nor a ~/.my.cnf can point the suite at a real server.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time


def program(name):
    path = shutil.which(name) or (f"/usr/sbin/{name}" if os.path.exists(f"/usr/sbin/{name}") else None)
    if path is None:
        raise SystemExit(f"{name} not found: install Debian's mariadb-server and mariadb-client "
                         "(tools/install-deps.sh)")
    return path


def _tail(path, lines=40):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def _answers(state):
    """True once the server accepts a connection on its socket."""
    done = subprocess.run([program("mariadb-admin"), "--no-defaults", "-S", state["socket"], "-u", "root",
                           "--connect-timeout=2", "ping"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return done.returncode == 0


def _run_to_end(command, out):
    """Runs a command in a process group of its own and gives its status; when this process is
    stopped first, the whole group goes with it, as mariadb-install-db's bootstrap server would
    otherwise go on writing into a directory that is being removed."""
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True)
    try:
        return child.wait()
    except BaseException:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        raise


def start(state_path):
    """Creates and starts the server, and writes where it is to `state_path`."""
    if os.path.exists(state_path):
        stop(state_path)  # left over by an interrupted run
    # The socket's path has to stay short (about 100 bytes at most).
    root = tempfile.mkdtemp(prefix="menusql-mariadb-", dir="/tmp")
    data = f"{root}/data"
    state = {"root": root, "data": data, "socket": f"{root}/sock"}
    log = f"{root}/commands.log"
    # As root (as in CI) the server must be told to stay root; as anyone else it runs as that user.
    user = ["--user=root"] if os.geteuid() == 0 else []
    try:
        with open(state_path, "w", encoding="utf-8") as f:
            json.dump(state, f)
        with open(log, "ab") as out:
            # Root without a password, reached by name, not by the unix_socket plugin's check of
            # the calling account.
            if _run_to_end([program("mariadb-install-db"), "--no-defaults", f"--datadir={data}", *user,
                            "--auth-root-authentication-method=normal", "--skip-test-db", "--skip-name-resolve"],
                           out) != 0:
                raise SystemExit(f"mariadb-install-db failed:\n{_tail(log)}")
            # The server's output goes to a file, never a pipe: it outlives this process, and CTest
            # would wait for it to close the pipe. Durability is worthless for a server that lives
            # for one test run.
            server = subprocess.Popen([program("mariadbd"), "--no-defaults", f"--datadir={data}",
                              f"--socket={state['socket']}", "--skip-networking", *user,
                              f"--pid-file={root}/pid", f"--log-error={root}/server.log", f"--tmpdir={root}",
                              "--character-set-server=utf8mb4", "--innodb-flush-log-at-trx-commit=0",
                              "--innodb-doublewrite=0"],
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        state["pid"] = server.pid
        with open(state_path, "w", encoding="utf-8") as f:
            json.dump(state, f)
        deadline = time.monotonic() + 60
        while not _answers(state):
            if time.monotonic() > deadline:
                raise SystemExit(f"mariadbd did not start:\n{_tail(log)}\n{_tail(f'{root}/server.log')}")
            time.sleep(0.1)
    except BaseException:
        stop(state_path)
        shutil.rmtree(root, ignore_errors=True)
        raise
    return state


def stop(state_path):
    """Stops the server named in `state_path` and removes its directory and the state file."""
    try:
        with open(state_path, encoding="utf-8") as f:
            state = json.load(f)
    except (OSError, ValueError):
        return
    pid = _server_pid(state)
    if pid is not None:
        # Nothing in it is worth a clean shutdown.
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        for _ in range(200):
            if _server_pid(state) is None:
                break
            time.sleep(0.05)
    shutil.rmtree(state["root"], ignore_errors=True)
    os.remove(state_path)


def _server_pid(state):
    """The pid of the server this fixture started, or None when it is gone."""
    pid = state.get("pid")
    if pid is None:
        return None
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if f"--datadir={state['data']}".encode() not in f.read():
                return None  # ended (a zombie has no command line), or the pid is no longer our server's
    except OSError:
        return None
    return pid


def load_state(state_path):
    with open(state_path, encoding="utf-8") as f:
        return json.load(f)
