#!/usr/bin/env python3
"""Runs one end-to-end case of menusql and checks every byte it leaves behind.

    run_case.py [--launcher=WORD]... [--platform=posix|windows] [--keep] TOOL CASE_DIR

The case folder format is described in README.md beside this file. Exit status: 0 when the case
passes, 1 when it fails, 77 when it does not apply to the platform (CTest reports it as skipped).
"""

import argparse
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
STAMP = b"@STAMP@"
STAMP_DIGITS = re.compile(rb"[0-9]{14}")
STDIN_MODES = ("file", "pipe", "closed", "failing", "terminal", "cmd", "console")
WORK = b"@WORK@"
DEFAULT_TIMEOUT = 60
OPTIONS = {"stdin": (str, list), "stack_limit_kib": int, "timeout_seconds": (int, float), "platforms": list,
           "file_size_limit_bytes": int, "user": str, "locale": str, "in_temporary_folder": bool,
           "started_from_cmd": bool}


class CaseFailure(Exception):
    pass


def shown(data):
    """Bytes as readable text: UTF-8 where it is well formed, escapes for everything else."""
    text = data.decode("utf-8", "backslashreplace")
    return "".join(c if c.isprintable() or c == "\n" else repr(c)[1:-1] for c in text)


def difference(what, expected, actual):
    at = next((i for i, (e, a) in enumerate(zip(expected, actual)) if e != a), min(len(expected), len(actual)))
    return (f"{what} differs at byte {at} (expected {len(expected)} bytes, got {len(actual)})\n"
            f"--- expected\n{shown(expected)}\n--- actual\n{shown(actual)}\n--- end")


def read_options(case):
    path = os.path.join(case, "case.json")
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        options = json.load(f)
    for key, value in options.items():
        if key not in OPTIONS or not isinstance(value, OPTIONS[key]):
            raise CaseFailure(f"case.json: unknown option or wrong type: {key!r}")
    return options


def expectation(case, name, platform):
    """The expectation file NAME, or NAME.PLATFORM where the platform has its own."""
    for candidate in (f"{name}.{platform}", name):
        path = os.path.join(case, candidate)
        if os.path.exists(path):
            return path
    return None


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def stdin_variants(case, platform):
    """(name, path or None) for each standard input the case is run with."""
    path = expectation(case, "stdin", platform) or os.path.join(case, "stdin")
    if os.path.isdir(path):
        names = sorted(os.listdir(path))
        if not names:
            raise CaseFailure("stdin/ holds no input")
        return [(name, os.path.join(path, name)) for name in names]
    return [("", path if os.path.exists(path) else None)]


def snapshot(root):
    """Every entry under ROOT: relative path -> kind, with size and modification time for files."""
    entries = {}
    for parent, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(parent, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            info = os.lstat(full)
            if os.path.islink(full):
                entries[rel] = ("link", os.readlink(full))
            elif os.path.isdir(full):
                entries[rel] = ("dir",)
            else:
                entries[rel] = ("file", info.st_size, info.st_mtime_ns)
    return entries


def local_stamp(seconds):
    return time.strftime("%Y%m%d%H%M%S", time.localtime(seconds)).encode()


def match_stdout(expected, actual, is_pattern=False):
    """Compares standard output; each @STAMP@ stands for the same 14 digits. Returns them or None.
    A pattern (stdout.re) is a Python regular expression that the whole output must match."""
    if is_pattern:
        if not re.fullmatch(expected, actual, re.DOTALL):
            raise CaseFailure(f"standard output does not match the pattern\n--- pattern\n{shown(expected)}\n"
                              f"--- actual\n{shown(actual)}\n--- end")
        return None
    pieces = expected.split(STAMP)
    if len(pieces) == 1:
        if actual != expected:
            raise CaseFailure(difference("standard output", expected, actual))
        return None
    pattern = re.escape(pieces[0]) + rb"(?P<stamp>[0-9]{14})"
    pattern += b"".join(rb"(?P=stamp)" * (i > 0) + re.escape(p) for i, p in enumerate(pieces[1:]))
    found = re.fullmatch(pattern, actual, re.DOTALL)
    if not found:
        # Shown with the first time stamp of the output in place, so that the offset points at the fault.
        guess = STAMP_DIGITS.search(actual)
        raise CaseFailure(difference("standard output", expected.replace(STAMP, guess.group() if guess else STAMP),
                                     actual))
    return found.group("stamp")


def switches_user(options, platform):
    """Whether the tool runs as the case's other user: only a runner that is root can switch, and
    any other runner is unprivileged already."""
    return bool(options.get("user")) and platform == "posix" and os.geteuid() == 0


def run_on_terminal(command, work, keys, timeout, platform, env=None):
    """Runs the tool with a pseudo-terminal as standard input (standard output stays a pipe), and
    types the keys once its first prompt has appeared, as a person at the terminal would. Nothing
    more is typed after them: a tool that reads again waits until the timeout."""
    import pty
    import termios

    master, slave = pty.openpty()
    # Ctrl+Z and Ctrl+C reach the program as keys, as at a Windows console, instead of standing for
    # the terminal's job control, which would swallow them; Ctrl+D ends a line of input either way.
    attributes = termios.tcgetattr(slave)
    attributes[3] &= ~termios.ISIG
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    started = time.time()
    process = subprocess.Popen(command, cwd=work, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env)
    os.close(slave)
    # What the terminal shows (the keys' echo, and under Wine the console's own drawing) is read
    # and dropped, so that its buffer never fills.
    def drain():
        while True:
            try:
                if not os.read(master, 4096):
                    return
            except OSError:
                return
    threading.Thread(target=drain, daemon=True).start()
    out = b""
    try:
        deadline = started + timeout
        while b"\n" not in out and time.time() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.time()))
            if not ready:
                break
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            out += chunk
        # Wine's console takes the terminal out of its line editing only when the program first
        # reads from it; keys typed before then would be edited as a line (Enter turned into a line
        # feed) before the console sees them.
        while platform == "wine" and termios.tcgetattr(master)[3] & termios.ICANON and time.time() < deadline:
            time.sleep(0.05)
        os.write(master, keys)
        try:
            rest, err = process.communicate(timeout=max(0.0, deadline - time.time()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise CaseFailure(f"no end after {timeout} seconds: the tool waits for more typing")
    finally:
        os.close(master)
    return process.returncode, out + rest, err, started, time.time()


# What Wine's console sends to a terminal besides the text: the window's title, the cursor hidden
# and shown around each piece it draws, and a blank drawn as "erase to the end of the line" and a
# move one to the right.
CONSOLE_DRAWING = re.compile(rb"\x1b\][^\x07]*\x07|\x1b\[(\?25[lh]|K|[0-9]*C)")


def console_text(drawn):
    """The text that a console drew on a terminal, as the lines that it shows."""
    def text_of(found):
        code = found.group(1) or b""
        return b" " * int(code[:-1] or b"1") if code.endswith(b"C") else b""

    text = CONSOLE_DRAWING.sub(text_of, drawn).replace(b"\r\r\n", b"\n").replace(b"\r\n", b"\n")
    if b"\x1b" in text or b"\r" in text:
        raise CaseFailure(f"the console drew something other than lines of text:\n{shown(drawn)}")
    return text


def run_on_console(command, work, keys, timeout, env=None, from_cmd=False):
    """Runs the tool on a console of its own, standard input and output both, as Explorer starts a
    program that is double-clicked: under Wine a pseudo-terminal is that console. The keys are
    typed once the first prompt has appeared, and the output is the text that the console shows,
    typed keys included. The terminal is wide enough that no line wraps. From cmd, cmd is started
    on that console instead, and the tool's path is typed into it before the keys, `exit` after."""
    import fcntl
    import pty
    import struct
    import termios

    if from_cmd:
        *launcher, tool = command
        command = [*launcher, "cmd"]
        keys = f'"{windows_path(tool)}"\r'.encode() + keys + b"exit\r"
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 2000, 0, 0))
    attributes = termios.tcgetattr(slave)
    attributes[3] &= ~termios.ISIG
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    started = time.time()
    process = subprocess.Popen(command, cwd=work, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env)
    os.close(slave)
    drawn = b""
    typed = False
    deadline = started + timeout
    try:
        while time.time() < deadline:
            # Wine's console takes the terminal out of its line editing when the program first
            # reads from it; the keys are typed then, after the first prompt.
            if not typed and b"\n" in drawn and not termios.tcgetattr(master)[3] & termios.ICANON:
                os.write(master, keys)
                typed = True
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # every end of the terminal is closed: the tool and its console are gone
                break
            if not chunk:
                break
            drawn += chunk
        else:
            process.kill()
            process.communicate()
            raise CaseFailure(f"no end after {timeout} seconds; the console shows:\n{shown(drawn)}")
        _, err = process.communicate(timeout=max(1.0, deadline - time.time()))
    finally:
        os.close(master)
    return process.returncode, console_text(drawn), err, started, time.time()


def windows_path(path):
    """A path of this host as Wine's programs name it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_in_cmd(command, work, stdin_path, timeout, env=None):
    """Types `TOOL < stdin > output` into Wine's cmd in the working directory, so that the tool
    reads the file that cmd's `<` opened. The output goes to a file beside the working directory,
    written by the tool itself, and cmd's own prompts are dropped."""
    *launcher, tool = command
    beside = os.path.dirname(work)
    output = os.path.join(beside, "cmd-output")
    typed = os.path.join(beside, "typed-into-cmd")
    stdin_path = stdin_path or os.devnull
    with open(typed, "wb") as f:
        # A file, not a pipe: cmd reads typed lines ahead and gives back only what a file can take.
        f.write(f'"{windows_path(tool)}" < "{windows_path(stdin_path)}" > "{windows_path(output)}"\r\n'
                f"exit %ERRORLEVEL%\r\n".encode())
    started = time.time()
    with open(typed, "rb") as lines:
        try:
            done = subprocess.run([*launcher, "cmd"], cwd=work, stdin=lines, capture_output=True, timeout=timeout,
                                  env=env)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"no end after {timeout} seconds") from None
    ended = time.time()
    out = read_bytes(output) if os.path.exists(output) else b""
    for path in (output, typed):
        if os.path.exists(path):
            os.remove(path)
    return done.returncode, out, done.stderr, started, ended


def run_tool(command, work, stdin_path, mode, options, platform, stack_scale=1, env=None):
    # A Windows program's stack size is fixed in the executable, whatever starts it.
    limit = options.get("stack_limit_kib") if platform == "posix" else None
    if limit:
        limit *= stack_scale
    file_limit = options.get("file_size_limit_bytes") if platform == "posix" else None
    preexec = None
    if limit or file_limit is not None or mode == "closed":
        import resource

        def preexec():
            if limit:
                resource.setrlimit(resource.RLIMIT_STACK, (limit * 1024, limit * 1024))
            if file_limit is not None:
                # SIGXFSZ stays at its default, as in a user's shell (subprocess restores it): the
                # tool itself must keep the limit from ending it.
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
            if mode == "closed":
                os.close(0)

    timeout = options.get("timeout_seconds", DEFAULT_TIMEOUT)
    if mode == "cmd":
        return run_in_cmd(command, work, stdin_path, timeout, env)
    if mode == "terminal":
        return run_on_terminal(command, work, read_bytes(stdin_path) if stdin_path else b"", timeout, platform, env)
    if mode == "console":
        return run_on_console(command, work, read_bytes(stdin_path) if stdin_path else b"", timeout, env,
                              options.get("started_from_cmd", False))
    data = b""
    if stdin_path and mode != "file":
        data = read_bytes(stdin_path)
    stdin = subprocess.PIPE if mode == "pipe" else subprocess.DEVNULL
    account = {}
    if switches_user(options, platform):
        import pwd

        entry = pwd.getpwnam(options["user"])
        account = {"user": entry.pw_uid, "group": entry.pw_gid, "extra_groups": []}
    with open(stdin_path or os.devnull, "rb") as source:
        if mode == "file":
            stdin = source
        elif mode == "failing":
            # A directory opens for reading, and every read from it fails (EISDIR).
            stdin = os.open(work, os.O_RDONLY)
        started = time.time()
        process = subprocess.Popen(command, cwd=work, stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=preexec, env=env, **account)
        try:
            out, err = process.communicate(data if mode == "pipe" else None,
                                           timeout=options.get("timeout_seconds", DEFAULT_TIMEOUT))
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise CaseFailure(f"no end after {options.get('timeout_seconds', DEFAULT_TIMEOUT)} seconds")
        finally:
            if mode == "failing":
                os.close(stdin)
        ended = time.time()
    return process.returncode, out, err, started, ended


def check_run(case, platform, work, before, result, work_as_named=None):
    status, out, err, started, ended = result
    if status < 0:
        raise CaseFailure(f"killed by signal {-status}; standard output:\n{shown(out)}")
    if err:
        raise CaseFailure(f"standard error is not empty:\n{shown(err)}")

    stdout_path = expectation(case, "stdout", platform)
    pattern_path = expectation(case, "stdout.re", platform)
    if stdout_path is None and pattern_path is None:
        raise CaseFailure("the case has no stdout file")
    expected = read_bytes(stdout_path or pattern_path)
    if WORK in expected:
        named = work_as_named(work).encode()
        expected = expected.replace(WORK, re.escape(named) if stdout_path is None else named)
    stamp = match_stdout(expected, out, is_pattern=stdout_path is None)

    status_path = expectation(case, "status", platform)
    expected_status = int(read_bytes(status_path)) if status_path else 0
    if status != expected_status:
        raise CaseFailure(f"expected status {expected_status}, got {status}")

    after = snapshot(work)
    script_path = expectation(case, "script.sql", platform)
    made = {}
    if script_path:
        # Always new: nothing that stood at a name before (a script, a link, a FIFO) is replaced.
        scripts = [p for p in after if re.fullmatch(r"out/[0-9]{14}\.sql", p) and p not in before]
        if len(scripts) != 1:
            raise CaseFailure(f"expected one new script out/<14 digits>.sql, found {scripts}")
        name = scripts[0].encode()[4:18]
        if stamp is not None and name != stamp:
            raise CaseFailure(f"standard output names {stamp.decode()}, the script is {scripts[0]}")
        stamp = name
        made[scripts[0]] = after[scripts[0]]
        if "out" not in before:
            made["out"] = ("dir",)
        script = read_bytes(os.path.join(work, scripts[0]))
        if script != read_bytes(script_path):
            raise CaseFailure(difference(scripts[0], read_bytes(script_path), script))
    if after != {**before, **made}:
        changes = sorted(set(after.items()) ^ set(before.items()) ^ set(made.items()))
        raise CaseFailure(f"unexpected change in the working directory: {changes}")

    if stamp is not None:
        first, last = local_stamp(int(started)), local_stamp(ended)
        if not first <= stamp <= last:
            raise CaseFailure(f"time stamp {stamp.decode()} lies outside the run ({first.decode()} to "
                              f"{last.decode()})")


def cache_home():
    return os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")


def locale_environment(name, launcher):
    """The environment that runs the tool in the locale NAME, such as zh_CN.UTF-8. A locale that the
    system lacks (a fresh machine has C alone) is generated once into a cache folder of its own,
    which glibc's LOCPATH points to. Under a launcher (Wine, whose ANSI code page, file name mapping
    and messages follow the locale) the runs get a Wine prefix of their own, so that they never
    switch the locale of the prefix that the other cases share."""
    import fcntl

    env = dict(os.environ, LANG=name, LC_ALL=name)
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if name.lower().replace("utf-8", "utf8") not in listed:
        cache = os.path.join(cache_home(), "menusql-locales")
        os.makedirs(cache, exist_ok=True)
        made = os.path.join(cache, name)
        with open(os.path.join(cache, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(made, "LC_CTYPE")):
                source, _, charmap = name.partition(".")
                partial = made + ".partial"
                shutil.rmtree(partial, ignore_errors=True)
                done = subprocess.run(["localedef", "-i", source, "-f", charmap or "UTF-8", partial],
                                      capture_output=True)
                if not os.path.exists(os.path.join(partial, "LC_CTYPE")):
                    raise CaseFailure(f"localedef could not make {name}: {shown(done.stderr)}")
                shutil.rmtree(made, ignore_errors=True)
                os.rename(partial, made)
        env["LOCPATH"] = cache
    if launcher:
        prefix = os.environ.get("MENUSQL_WINEPREFIX") or os.path.join(cache_home(), "menusql-wine")
        env["MENUSQL_WINEPREFIX"] = f"{prefix}-{name}"
    return env


def launched_output(launcher, arguments, env):
    done = subprocess.run([*launcher, *arguments], stdin=subprocess.DEVNULL, capture_output=True, env=env)
    if done.returncode != 0 or not done.stdout.strip():
        raise CaseFailure(f"{arguments} failed with status {done.returncode}: {shown(done.stderr)}")
    return done.stdout.decode().strip()


def temporary_folder(launcher, env):
    """The folder that the tool takes for temporary files (%TEMP%), as a path of this host."""
    if not launcher:
        return None  # the tool runs here: this process's own
    return launched_output(launcher, ["winepath", "-u", launched_output(launcher, ["cmd", "/c", "echo %TEMP%"], env)],
                           env)


def named_by_tool(launcher, env):
    """How the tool names a path of this host: under Wine, the path that Wine maps it to."""
    if not launcher:
        return os.path.abspath
    return lambda path: launched_output(launcher, ["winepath", "-w", path], env)


def generated_case(case, scratch):
    """The case folder itself, or a copy completed by its generate.py."""
    if not os.path.exists(os.path.join(case, "generate.py")):
        return case
    copy = os.path.join(scratch, "case")
    shutil.copytree(case, copy)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
    done = subprocess.run([sys.executable, "generate.py"], cwd=copy, env=env)
    if done.returncode != 0:
        raise CaseFailure(f"generate.py failed with status {done.returncode}")
    return copy


def run_case(tool, case, launcher, platform, keep, stack_scale=1):
    case = os.path.abspath(case)
    options = read_options(case)
    if platform not in options.get("platforms", [platform]):
        print(f"not a case for {platform}")
        return SKIPPED
    modes = options.get("stdin", "file")
    modes = [modes] if isinstance(modes, str) else modes
    if not modes or any(m not in STDIN_MODES for m in modes):
        raise CaseFailure(f"case.json: stdin must be one or more of {STDIN_MODES}")

    env = locale_environment(options["locale"], launcher) if "locale" in options else None
    parent = temporary_folder(launcher, env) if options.get("in_temporary_folder") else None
    scratch = tempfile.mkdtemp(prefix="menusql-e2e-", dir=parent)
    try:
        original, case = case, generated_case(case, scratch)
        command = launcher + [os.path.abspath(tool)]
        if switches_user(options, platform):
            # The other user must reach the working directories and the tool wherever the build is.
            os.chmod(scratch, 0o755)
            command[-1] = shutil.copy2(command[-1], os.path.join(scratch, os.path.basename(command[-1])))
        files = os.path.join(case, "files")
        # cmd's `<` is Windows' own way of giving a file; elsewhere the file mode stands for it.
        # A console of the tool's own is a pseudo-terminal here, which only Wine presents as one.
        only_on = {"cmd": ("wine", "windows"), "console": ("wine",)}
        modes = [m for m in modes if platform in only_on.get(m, (platform,))]
        runs = [(name, path, mode) for name, path in stdin_variants(case, platform) for mode in modes]
        for number, (name, path, mode) in enumerate(runs):
            work = os.path.join(scratch, f"run{number}")
            if os.path.isdir(files) and case != original and number == len(runs) - 1:
                os.rename(files, work)  # generated files may be large: the last run takes them
            elif os.path.isdir(files):
                shutil.copytree(files, work, symlinks=True)
            else:
                os.mkdir(work)
            way = "given to cmd's <" if mode == "cmd" else f"through a {mode}" * (mode != "file")
            label = " ".join(filter(None, [f"stdin/{name}" if name else "", way]))
            try:
                before = snapshot(work)
                result = run_tool(command, work, path, mode, options, platform, stack_scale, env)
                # Now and then, on a loaded machine, Wine fails to start a program at all: it then
                # prints nothing, not even the first prompt that every run of the tool begins with,
                # and leaves the directory as it was. Such a start is tried again, twice at most.
                for _ in range(2):
                    if not launcher or result[2] or result[1] or snapshot(work) != before:
                        break
                    print(f"the program printed nothing (status {result[0]}): started again")
                    result = run_tool(command, work, path, mode, options, platform, stack_scale, env)
                check_run(case, platform, work, before, result, named_by_tool(launcher, env))
            except CaseFailure as failure:
                raise CaseFailure(f"{label}: {failure}" if label else str(failure)) from None
            print(f"passed {label}".rstrip())
        return 0
    finally:
        if keep:
            print(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that starts the tool, e.g. --launcher=wine")
    parser.add_argument("--platform", default="windows" if os.name == "nt" else "posix",
                        help="picks the expectation files NAME.PLATFORM over NAME")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directories")
    parser.add_argument("--stack-scale", type=int, default=1,
                        help="multiplies stack_limit_kib, for builds whose frames are larger (sanitizers)")
    parser.add_argument("tool")
    parser.add_argument("case")
    args = parser.parse_args()
    try:
        return run_case(args.tool, args.case, args.launcher, args.platform, args.keep, args.stack_scale)
    except CaseFailure as failure:
        print(f"FAILED {os.path.basename(os.path.abspath(args.case))}: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
