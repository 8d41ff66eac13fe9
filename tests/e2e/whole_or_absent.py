#!/usr/bin/env python3
"""Repeated and timed runs of menusql that check that every script reaches out/ whole or not at all,
under a name of its own.

    whole_or_absent.py [--sanitized] [--seed N] TOOL interruption|concurrency|clock-boundary|taken-names|scratch|
                                                     folder|limits|exact-fit

interruption    runs on a menu whose script is large are sent SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                SIGALRM and SIGKILL at seeded moments over the whole run, with the unnamed scratch
                file and with a named one (O_TMPFILE refused by a preloaded shim); afterwards out/
                holds the scripts planted before, unchanged, and at most the run's own complete
                script, which its success message names (or, after SIGKILL between the publish and
                the message, names none); a SIGKILL'd named run's scratch file is removed by the next
                run
concurrency     three runs back to back, twenty runs at once with different menus (also on the named
                path), and two runs at once many times (one of them failing its write every other
                time): each successful run's message names a file of its own that holds its script
clock-boundary  runs started just after a second boundary are named after that second
taken-names     a folder, a link to a private file, a FIFO and a read-only file at the names of the
                current and the next seconds: all untouched, the script at the first free second
scratch         leftover scratch names under a new pid namespace (the run is pid 1), and /proc hidden
                (also with linking by descriptor refused): whole scripts all the same
folder          no step that publishes without replacing (a preloaded shim refuses O_TMPFILE,
                RENAME_NOREPLACE and links): three runs at once publish three scripts; out/ moved away
                and made again during a run (named and unnamed, with and without SIGTERM): nothing is
                left in either; another program holding out/'s lock, and a run stopped at a seeded
                moment among thousands of stale scratch files, hold no run up; the scratch file of a
                run killed under umask 0777 as nobody is removed by that user's next run, and
                another user's that cannot be opened stays (as root, with setpriv)
limits          a reservation that a small file system cannot hold (as root: a tmpfs mounted here,
                watched through statvfs), and running out of memory under `ulimit -v` at a scan of
                limits (skipped with --sanitized, whose shadow memory needs more address space than
                any such limit)
exact-fit       on ext4 images with 1 KiB and 4 KiB blocks (loop mounts) and a tmpfs, as root: the
                script whose room (data and the blocks that map it) is the free space exactly, and one
                a block smaller, are written whole; one a block larger, and one whose data alone
                fills the free space, fail without the free space ever falling

Exit status 0 when every check holds, 1 when one fails, 77 when the part cannot run here.
Standard input, signals and limits are as a user's shell gives them, but for the limit a part
is about. The named-scratch runs preload no_tmpfile_shim.c, built here with the system's C compiler.
"""

import argparse
import hashlib
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
PROMPTS = "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n请输入菜单JSON文件地址:\n正在处理，请稍等……\n".encode()
SUCCESS = re.compile(r"写入文件成功: (out/[0-9]{14}\.sql)\n".encode())
WRITE_FAILURE = r"文件写入失败，错误：write out/[0-9]{14}\.sql: ".encode()
OUT_OF_MEMORY = "内存不足，无法生成脚本。".encode()
SCRATCH_NAME = re.compile(r"\.menusql-[0-9a-f]{16}\.tmp")
# A line of a sanitizer's runtime, which begins with its process number between double equals signs.
SANITIZER_LINE = re.compile(rb"==([0-9]+)==[^\n]*\n?")
HERE = os.path.dirname(os.path.abspath(__file__))


class CheckFailure(Exception):
    pass


def wide_menu(path, key_bytes, children):
    """One node whose rulekey is KEY_BYTES long, over CHILDREN children: every child's row repeats
    the parent code, so the script is about CHILDREN * KEY_BYTES long while the menu stays small."""
    kids = ",".join(f'{{"rulekey": "c{i}", "title": "子{i}", "isshow": true}}' for i in range(children))
    with open(path, "w", encoding="utf-8") as f:
        f.write(f'[{{"rulekey": "{"k" * key_bytes}", "title": "父", "isshow": true, "children": [{kids}]}}]\n')


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def build_shim(scratch):
    """The preloaded library that refuses O_TMPFILE or linking by descriptor (no_tmpfile_shim.c), or
    None where no C compiler is at hand."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        return None
    shim = os.path.join(scratch, "no_tmpfile_shim.so")
    built = subprocess.run([compiler, "-shared", "-fPIC", "-o", shim, os.path.join(HERE, "no_tmpfile_shim.c"), "-ldl"])
    return shim if built.returncode == 0 else None


def shim_env(shim, mode):
    """The environment of a run whose system lacks MODE ("tmpfile" or "link"), through SHIM."""
    if not shim or not mode:
        return None
    # A sanitizer's runtime would refuse to start behind a preloaded library.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return dict(os.environ, LD_PRELOAD=shim, MENUSQL_SHIM=mode, ASAN_OPTIONS=asan)


def start(tool, work, answers, preexec=None, env=None, command=None):
    """Starts a run in WORK with the ANSWERS as its standard input, a file as `< answers` gives it."""
    with tempfile.TemporaryFile() as stdin:
        stdin.write(answers)
        stdin.seek(0)
        return subprocess.Popen((command or []) + [tool], cwd=work, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec, env=env)


def finish(process, timeout=120):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise CheckFailure("a run did not end")
    return process.returncode, out, err


def run(tool, work, answers, preexec=None, env=None, command=None):
    return finish(start(tool, work, answers, preexec, env, command))


def succeeded(what, result):
    """The path that a successful run's message names; a failure unless the run succeeded."""
    status, out, err = result
    found = SUCCESS.fullmatch(out[len(PROMPTS):]) if out.startswith(PROMPTS) else None
    if status != 0 or err or not found:
        raise CheckFailure(f"{what}: status {status}, output {out!r}, error {err!r}")
    return found.group(1).decode()


def complete_script(tool, scratch, menu, menu_type):
    """The digest of the script of a run that is left alone; the script is kept as MENU.sql."""
    work = tempfile.mkdtemp(dir=scratch)
    name = succeeded("a plain run", run(tool, work, f"{menu_type}\n{menu}\n".encode()))
    os.replace(os.path.join(work, name), menu + ".sql")
    shutil.rmtree(work)
    return digest(menu + ".sql")


def names_around_now(before=1, after=5):
    now = int(time.time())
    return [time.strftime("%Y%m%d%H%M%S.sql", time.localtime(t)) for t in range(now - before, now + after + 1)]


def own_scripts(what, work, before, results, digests):
    """Checks that out/ holds what stood there BEFORE (name -> digest), unchanged, and besides it
    exactly the files that the successful RESULTS name, each holding the script of DIGESTS (one per
    result) and none named twice."""
    names = sorted(os.listdir(os.path.join(work, "out")))
    published = [succeeded(f"{what}, run {i}", r)[4:] for i, r in enumerate(results)]
    if len(set(published)) != len(published):
        raise CheckFailure(f"{what}: two runs named the same file: {published}")
    if names != sorted(list(before) + published):
        raise CheckFailure(f"{what}: out/ holds {names}; before it held {sorted(before)}, the runs wrote {published}")
    for name, expected in list(before.items()) + list(zip(published, digests)):
        if digest(os.path.join(work, "out", name)) != expected:
            raise CheckFailure(f"{what}: out/{name} is not the script it should be")


def interruption(tool, scratch, rng, sanitized):
    menu = os.path.join(scratch, "wide.json")
    wide_menu(menu, 64 * 1024, 2000)  # a script of about 128 MiB
    small = os.path.join(scratch, "small.json")
    wide_menu(small, 16, 3)
    answers = f"4\n{menu}\n".encode()
    new_digest = complete_script(tool, scratch, menu, 4)
    os.remove(menu + ".sql")
    earlier_digest = complete_script(tool, scratch, small, 3)
    shim = build_shim(scratch)
    modes = [None] + (["tmpfile"] if shim else [])
    if not shim:
        print("interruption: no C compiler for the shim; the named scratch file is not tried")

    # How long a whole run takes here, so that the moments spread over all of it.
    durations = []
    for _ in range(3):
        work = tempfile.mkdtemp(dir=scratch)
        began = time.monotonic()
        run(tool, work, answers)
        durations.append(time.monotonic() - began)
        shutil.rmtree(work)
    whole = sorted(durations)[1]

    def no_core():
        # As a user's shell has it by default: SIGQUIT would otherwise leave a core file behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    trials = 8 if sanitized else 20
    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM, signal.SIGKILL)
    ended_by_signal = announced_then_ended = reclaimed = killed_unannounced = 0
    for mode in modes:
        env = shim_env(shim, mode)
        for signal_number in signals:
            for trial in range(trials):
                work = tempfile.mkdtemp(dir=scratch)
                os.mkdir(os.path.join(work, "out"))
                # Now and then an earlier script stands at the name of this second and the next: the
                # run moves on past them and leaves them as they are.
                planted = names_around_now(before=0, after=1) if trial % 5 == 4 else []
                for name in planted:
                    shutil.copyfile(small + ".sql", os.path.join(work, "out", name))
                delay = rng.uniform(0, whole * 1.1 + (1 if planted else 0))
                what = f"{signal_number.name} after {delay:.4f} s ({mode or 'unnamed'})"
                process = start(tool, work, answers, no_core, env)
                time.sleep(delay)
                process.send_signal(signal_number)
                status, out, err = finish(process)
                if sanitized and status == -signal.SIGKILL:
                    # A SIGKILL that lands while the leak checker stops the threads at exit leaves the
                    # checker's tracer, a process of its own, to report the thread it lost. Those are
                    # the sanitizer's words; the tool's own process must still say nothing.
                    err = SANITIZER_LINE.sub(lambda line: b"" if int(line[1]) != process.pid else line[0], err)
                if status not in (0, -signal_number) or err:
                    raise CheckFailure(f"{what}: status {status}, {out!r}, {err!r}")
                ended_by_signal += status != 0
                found = SUCCESS.fullmatch(out[len(PROMPTS):])
                announced_then_ended += bool(found) and status != 0
                names = set(os.listdir(os.path.join(work, "out")))
                left = {n for n in names if SCRATCH_NAME.fullmatch(n)}
                if left and (signal_number != signal.SIGKILL or not mode or len(left) > 1):
                    raise CheckFailure(f"{what}: left the scratch file {left}")
                expected = set(planted) | ({found.group(1).decode()[4:]} if found else set())
                # SIGKILL cannot be held back: between the publish and its message it leaves the
                # run's own complete script without the message that would name it.
                unannounced = names - left - expected
                if (signal_number == signal.SIGKILL and not found and len(unannounced) == 1
                        and re.fullmatch(r"[0-9]{14}\.sql", next(iter(unannounced)))):
                    expected |= unannounced
                    killed_unannounced += 1
                if names - left != expected:
                    raise CheckFailure(f"{what} (status {status}, output {out!r}): out/ holds {sorted(names)}")
                for name in sorted(expected):
                    if digest(os.path.join(work, "out", name)) != (earlier_digest if name in planted else new_digest):
                        raise CheckFailure(f"{what}: out/{name} is not the complete script it should be")
                if left:
                    # What SIGKILL left is no live run's: the next run removes it.
                    succeeded(f"{what}, the next run", run(tool, work, f"3\n{small}\n".encode(), env=env))
                    if any(SCRATCH_NAME.fullmatch(n) for n in os.listdir(os.path.join(work, "out"))):
                        raise CheckFailure(f"{what}: the next run left the stale scratch file")
                    reclaimed += 1
                shutil.rmtree(work)
    print(f"interruption: {len(modes) * len(signals) * trials} runs of about {whole:.3f} s, {ended_by_signal} "
          f"ended by the signal ({announced_then_ended} after their success message, {killed_unannounced} killed "
          f"between the publish and its message); {reclaimed} scratch files "
          "left by SIGKILL, each removed by the next run; out/ held only complete scripts of their own")


def numbered_menus(scratch, count, key_bytes=1024, children=50):
    """COUNT menus that differ from each other, of about KEY_BYTES * CHILDREN bytes of script."""
    menus = []
    for number in range(count):
        menus.append(os.path.join(scratch, f"menu-{number}.json"))
        wide_menu(menus[-1], key_bytes + number, children)
    return menus


def concurrency(tool, scratch, rng, sanitized):
    # Back to back: the natural batch for the three terminal types, within a second or two.
    menus = numbered_menus(scratch, 3)
    digests = [complete_script(tool, scratch, m, t) for m, t in zip(menus, (3, 4, 5))]
    work = tempfile.mkdtemp(dir=scratch)
    results = [run(tool, work, f"{t}\n{m}\n".encode()) for m, t in zip(menus, (3, 4, 5))]
    own_scripts("three runs back to back", work, {}, results, digests)
    shutil.rmtree(work)

    # Twenty at once, each with a menu of its own, on the unnamed and on the named path.
    shim = build_shim(scratch)
    menus = numbered_menus(scratch, 20)
    digests = [complete_script(tool, scratch, m, 4) for m in menus]
    for mode in [None] + (["tmpfile"] if shim else []):
        work = tempfile.mkdtemp(dir=scratch)
        processes = [start(tool, work, f"4\n{m}\n".encode(), env=shim_env(shim, mode)) for m in menus]
        results = [finish(p) for p in processes]
        own_scripts(f"twenty runs at once ({mode or 'unnamed'})", work, {}, results, digests)
        shutil.rmtree(work)

    menus = {}
    for menu_type, children in ((3, 200), (4, 300)):
        menus[menu_type] = os.path.join(scratch, f"menu{menu_type}.json")
        wide_menu(menus[menu_type], 8 * 1024, children)  # scripts of 1.6 and 2.4 MiB
    digests = {t: complete_script(tool, scratch, m, t) for t, m in menus.items()}
    answers = {t: f"{t}\n{m}\n".encode() for t, m in menus.items()}

    def file_size_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

    trials = 40 if sanitized else 150
    for trial in range(trials):
        # Every other trial, the type-3 run cannot write its script (a file size limit): it must fail
        # alone, and leave the other run's script where it is.
        failing = trial % 2 == 1
        work = tempfile.mkdtemp(dir=scratch)
        order = [3, 4] if rng.random() < 0.5 else [4, 3]
        processes = {t: start(tool, work, answers[t], file_size_limit if failing and t == 3 else None)
                     for t in order}
        results = {t: finish(p) for t, p in processes.items()}
        if failing:
            status, out, err = results.pop(3)
            if (status, err) != (1, b"") or not re.fullmatch(WRITE_FAILURE + rb"File too large", out[len(PROMPTS):]):
                raise CheckFailure(f"trial {trial}: the limited run ended with {status}, {out!r}, {err!r}")
        own_scripts(f"trial {trial}", work, {}, list(results.values()), [digests[t] for t in results])
        shutil.rmtree(work)
    print(f"concurrency: three runs back to back and twenty at once ({1 + bool(shim)} ways), and {trials} pairs "
          "at once: every run's message named a file of its own, holding its script")


def clock_boundary(tool, scratch, rng, sanitized):
    menu = os.path.join(scratch, "small.json")
    wide_menu(menu, 16, 1)
    answers = f"3\n{menu}\n".encode()
    boundaries = 6
    for _ in range(boundaries):
        # Up to just before the next second by sleeping, then by watching the clock.
        time.sleep(max(0.0, 1 - time.time() % 1 - 0.002))
        second = int(time.time())
        while int(time.time()) == second:
            pass
        began = time.time()
        work = tempfile.mkdtemp(dir=scratch)
        status, out, err = run(tool, work, answers)
        found = SUCCESS.fullmatch(out[len(PROMPTS):])
        if status != 0 or err or not found:
            raise CheckFailure(f"status {status}, output {out!r}")
        first = time.strftime("%Y%m%d%H%M%S", time.localtime(int(began)))
        stamp = found.group(1).decode()[4:18]
        if stamp < first:
            raise CheckFailure(f"a run started {began % 1 * 1000:.2f} ms into {first} was named {stamp}")
        shutil.rmtree(work)
    print(f"clock-boundary: {boundaries} runs started just after a second boundary, each named after it")


def taken_names(tool, scratch, rng, sanitized):
    menu = os.path.join(scratch, "small.json")
    wide_menu(menu, 16, 2)
    new_digest = complete_script(tool, scratch, menu, 4)
    work = tempfile.mkdtemp(dir=scratch)
    out = os.path.join(work, "out")
    os.mkdir(out)
    with open(os.path.join(work, "private.txt"), "w") as f:
        f.write("not to be overwritten\n")
    os.chmod(os.path.join(work, "private.txt"), 0o600)
    # Just after a second has begun, so that the names planted are those of this second and the next:
    # a folder and a link to a private file, then (in a second directory) a FIFO and a read-only file.
    time.sleep(1 - time.time() % 1 + 0.01)
    began = int(time.time())
    planted = [time.strftime("%Y%m%d%H%M%S.sql", time.localtime(t)) for t in range(began, began + 2)]
    os.makedirs(os.path.join(out, planted[0], "inside"))
    os.symlink("../private.txt", os.path.join(out, planted[1]))
    before = {}
    watched = [os.path.join(out, planted[0]), os.path.join(out, planted[0], "inside"), os.path.join(out, planted[1]),
               os.path.join(work, "private.txt")]
    for full in watched:
        info = os.lstat(full)
        before[full] = (info.st_mode, info.st_size, info.st_mtime_ns, os.readlink(full) if os.path.islink(full) else None)
    name = succeeded("a run past a folder and a link", run(tool, work, f"4\n{menu}\n".encode()))[4:]
    first_free = time.strftime("%Y%m%d%H%M%S.sql", time.localtime(began + 2))
    if name < first_free:
        raise CheckFailure(f"the run took {name}, before the first free second {first_free}")
    for path, seen in before.items():
        info = os.lstat(path)
        if (info.st_mode, info.st_size, info.st_mtime_ns, os.readlink(path) if os.path.islink(path) else None) != seen:
            raise CheckFailure(f"{path} was changed")
    with open(os.path.join(work, "private.txt")) as f:
        if f.read() != "not to be overwritten\n":
            raise CheckFailure("the link's target was written through")
    if digest(os.path.join(out, name)) != new_digest:
        raise CheckFailure(f"out/{name} is not the script")
    shutil.rmtree(work)

    work = tempfile.mkdtemp(dir=scratch)
    out = os.path.join(work, "out")
    os.mkdir(out)
    time.sleep(1 - time.time() % 1 + 0.01)
    began = int(time.time())
    planted = [time.strftime("%Y%m%d%H%M%S.sql", time.localtime(t)) for t in range(began, began + 2)]
    os.mkfifo(os.path.join(out, planted[0]))
    with open(os.path.join(out, planted[1]), "w") as f:
        f.write("-- an earlier script\n")
    os.chmod(os.path.join(out, planted[1]), 0o444)
    name = succeeded("a run past a FIFO and a read-only file", run(tool, work, f"4\n{menu}\n".encode()))[4:]
    if name < time.strftime("%Y%m%d%H%M%S.sql", time.localtime(began + 2)):
        raise CheckFailure(f"the run took {name}, before the first free second")
    if not os.path.exists(os.path.join(out, planted[0])) or not os.path.isfile(os.path.join(out, planted[1])):
        raise CheckFailure("a planted name is gone")
    with open(os.path.join(out, planted[1])) as f:
        if f.read() != "-- an earlier script\n":
            raise CheckFailure("the read-only file was changed")
    if sorted(os.listdir(out)) != sorted(planted + [name]) or digest(os.path.join(out, name)) != new_digest:
        raise CheckFailure(f"out/ holds {sorted(os.listdir(out))}")
    shutil.rmtree(work)
    print("taken-names: a folder, a link to a private file, a FIFO and a read-only file at the names of the "
          "current and the next seconds stayed as they were; each script went to the first free second")


def scratch(tool, scratch_dir, rng, sanitized):
    menu = os.path.join(scratch_dir, "small.json")
    wide_menu(menu, 16, 2)
    new_digest = complete_script(tool, scratch_dir, menu, 4)
    answers = f"4\n{menu}\n".encode()
    ran = []
    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("scratch: needs root and unshare; skipped")
        return SKIPPED

    # A run that is pid 1 of a new pid namespace, as a container's entrypoint is, among leftover
    # scratch names of every kind: others' names, and this tool's own, one of them held.
    work = tempfile.mkdtemp(dir=scratch_dir)
    out = os.path.join(work, "out")
    os.mkdir(out)
    leftovers = [f".{name}.1" for name in names_around_now(after=3)] + [".menusql-0000000000000001.tmp"]
    for name in leftovers:
        with open(os.path.join(out, name), "w") as f:
            f.write("left over")
    held = os.path.join(out, ".menusql-0000000000000002.tmp")
    with open(held, "w") as holder:
        import fcntl

        fcntl.flock(holder, fcntl.LOCK_EX)
        result = run(tool, work, answers, command=["unshare", "--pid", "--fork", "--"])
        if result[0] != 0 and b"unshare" in result[2]:
            print(f"scratch: no new pid namespace here ({result[2]!r}); skipped")
            return SKIPPED
        name = succeeded("pid 1 among leftover scratch names", result)[4:]
    expected = sorted([n for n in leftovers if not SCRATCH_NAME.fullmatch(n)] + [os.path.basename(held), name])
    if sorted(os.listdir(out)) != expected or digest(os.path.join(out, name)) != new_digest:
        raise CheckFailure(f"pid 1 among leftover scratch names: out/ holds {sorted(os.listdir(out))}")
    shutil.rmtree(work)
    ran.append("a run as pid 1 among leftover scratch names")

    # /proc hidden, as in a chroot or a minimal container: by descriptor, and (with the shim) with
    # that refused too, when the unnamed file is written again under a name. Not with sanitizers,
    # whose runtime reads its options and the process's threads from /proc and fails without it.
    if sanitized:
        print("scratch: /proc is not hidden from a sanitized build")
        print("scratch: " + "; ".join(ran))
        return 0
    shim = build_shim(scratch_dir)
    for mode in [None] + (["link"] if shim else []):
        work = tempfile.mkdtemp(dir=scratch_dir)
        hidden = ["unshare", "--mount", "--", "sh", "-c", 'mount -t tmpfs none /proc && exec "$0"']
        result = run(tool, work, answers, env=shim_env(shim, mode), command=hidden)
        if result[0] != 0 and result[2] and not result[1]:
            print(f"scratch: /proc cannot be hidden here ({result[2]!r}); skipped")
            return SKIPPED
        name = succeeded(f"/proc hidden ({mode or 'by descriptor'})", result)[4:]
        if os.listdir(os.path.join(work, "out")) != [name] or digest(os.path.join(work, "out", name)) != new_digest:
            raise CheckFailure(f"/proc hidden: out/ holds {os.listdir(os.path.join(work, 'out'))}")
        shutil.rmtree(work)
    ran.append("/proc hidden" + (", also with linking by descriptor refused" if shim else ""))
    print("scratch: " + "; ".join(ran))


def scratch_appears(out, process, besides=()):
    """Waits until a scratch file stands in OUT besides those named, or PROCESS has ended: whether one
    does."""
    while process.poll() is None:
        try:
            if any(SCRATCH_NAME.fullmatch(n) and n not in besides for n in os.listdir(out)):
                return True
        except FileNotFoundError:
            pass
    return False


def unnamed_file_open(out, process):
    """Waits until PROCESS holds an unnamed file in OUT (O_TMPFILE's, shown as OUT/#inode), or has
    ended: whether it does."""
    fds = f"/proc/{process.pid}/fd"
    while process.poll() is None:
        try:
            for fd in os.listdir(fds):
                if os.readlink(os.path.join(fds, fd)).startswith(out + "/#"):
                    return True
        except OSError:
            pass
    return False


def everything_under(path):
    return sorted(os.path.relpath(os.path.join(parent, name), path)
                  for parent, dirs, files in os.walk(path) for name in dirs + files)


def folder(tool, scratch_dir, rng, sanitized):
    """The folder's own faults: no no-replace step, out/ moved during a run, another program's lock
    on out/, a run stopped in the middle, and the scratch file of a run killed under umask 0777."""
    shim = build_shim(scratch_dir)
    if not shim:
        print("folder: no C compiler for the shim; skipped")
        return SKIPPED
    ran, skipped = [], False
    wide = os.path.join(scratch_dir, "wide.json")
    wide_menu(wide, 64 * 1024, 1500)  # a script of about 96 MiB
    menus = numbered_menus(scratch_dir, 3)
    digests = [complete_script(tool, scratch_dir, m, 4) for m in menus]

    # No step that publishes without replacing (FUSE vfat, many SMB mounts): three runs at once
    # publish three scripts under the folder's lock, one a second, and leave nothing else.
    work = tempfile.mkdtemp(dir=scratch_dir)
    processes = [start(tool, work, f"4\n{m}\n".encode(), env=shim_env(shim, "noreplace")) for m in menus]
    own_scripts("three runs at once without a no-replace step", work, {}, [finish(p) for p in processes], digests)
    shutil.rmtree(work)
    ran.append("three runs at once without a no-replace step")

    # out/ moved away and another made in its place while the script is written, on the named and
    # the unnamed path, and then SIGTERM: nothing is left in either folder, and a run that goes on
    # fails with the path it would have published.
    moved_failure = re.compile(r"文件写入失败，错误：rename out/[0-9]{14}\.sql: No such file or directory".encode())
    for mode in ("tmpfile", None):
        for then_signal in (None, signal.SIGTERM):
            for trial in range(3):
                work = tempfile.mkdtemp(dir=scratch_dir)
                out = os.path.join(work, "out")
                os.mkdir(out)
                what = f"out/ moved during a run ({mode or 'unnamed'}, {then_signal.name if then_signal else 'no signal'})"
                process = start(tool, work, f"4\n{wide}\n".encode(), env=shim_env(shim, mode))
                if mode:
                    if not scratch_appears(out, process):
                        raise CheckFailure(f"{what}: no scratch file was seen")
                elif not unnamed_file_open(out, process):
                    raise CheckFailure(f"{what}: no unnamed file was seen")
                os.rename(out, out + ".old")
                os.mkdir(out)
                if then_signal:
                    process.send_signal(then_signal)
                status, stdout, err = finish(process)
                left = everything_under(work)
                if then_signal and status == -then_signal:
                    if left != ["out", "out.old"]:
                        raise CheckFailure(f"{what}: left {left}")
                elif status == 1 and moved_failure.fullmatch(stdout[len(PROMPTS):]) and not err:
                    if left != ["out", "out.old"]:
                        raise CheckFailure(f"{what}: left {left}")
                else:
                    raise CheckFailure(f"{what}: status {status}, output {stdout!r}, error {err!r}")
                shutil.rmtree(work)
    ran.append("out/ moved during 12 runs, half of them ended by SIGTERM")

    # Another program holds out/'s lock for as long as the runs take (`flock out sleep ...`): no run
    # waits for it, on either path, and the stale scratch file of a killed run still goes.
    import fcntl

    work = tempfile.mkdtemp(dir=scratch_dir)
    out = os.path.join(work, "out")
    os.mkdir(out)
    with open(os.path.join(out, ".menusql-00000000000000aa.tmp"), "w") as f:
        f.write("left by a killed run")
    foreign = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(foreign, fcntl.LOCK_EX)
        results = [run(tool, work, f"4\n{m}\n".encode(), env=shim_env(shim, mode))
                   for m, mode in zip(menus[:2], (None, "tmpfile"))]
    finally:
        os.close(foreign)
    own_scripts("runs beside another program's lock on out/", work, {}, results, digests[:2])
    shutil.rmtree(work)
    ran.append("two runs while another program held out/'s lock")

    # A run stopped (SIGSTOP, Ctrl+Z) at any moment, in the middle of its sweep of a large out/ or of
    # its write, holds up no other run: the other one finishes while it stays stopped.
    work = tempfile.mkdtemp(dir=scratch_dir)
    out = os.path.join(work, "out")
    os.mkdir(out)
    for trial in range(4):
        # Stale scratch files that each run judges one by one, so that the sweep takes a while.
        for number in range(5000):
            open(os.path.join(out, f".menusql-{number:016x}.tmp"), "w").close()
        stopped = start(tool, work, f"4\n{menus[0]}\n".encode(), env=shim_env(shim, "tmpfile"))
        time.sleep(rng.uniform(0, 0.1))
        stopped.send_signal(signal.SIGSTOP)
        other = run(tool, work, f"4\n{menus[1]}\n".encode(), env=shim_env(shim, "tmpfile"))
        stopped.send_signal(signal.SIGCONT)
        results = [finish(stopped), other]
        own_scripts(f"a run beside a stopped one (trial {trial})", work, {}, results, digests[:2])
        for name in os.listdir(out):
            os.remove(os.path.join(out, name))
    shutil.rmtree(work)
    ran.append("4 runs beside a run stopped at a seeded moment, among 5,000 stale scratch files")

    # The scratch file of a run killed under umask 0777, by a user who is not root: the next run of
    # that user removes it. One that no run of this user can open (another user's, mode 0000) stays.
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("folder: the killed run of another user needs root and setpriv; that check is skipped")
        skipped = True
    else:
        os.chmod(scratch_dir, 0o755)
        work = tempfile.mkdtemp(dir=scratch_dir)
        os.chmod(work, 0o755)
        out = os.path.join(work, "out")
        os.mkdir(out)
        os.chown(out, 65534, 65534)
        foreign_stale = os.path.join(out, ".menusql-00000000000000bb.tmp")
        with open(foreign_stale, "w") as f:
            f.write("another user's")
        os.chmod(foreign_stale, 0)
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "sh", "-c",
                     'umask 0777 && exec "$0"']
        killed = start(tool, work, f"4\n{wide}\n".encode(), env=shim_env(shim, "tmpfile"), command=as_nobody)
        if not scratch_appears(out, killed, besides=[os.path.basename(foreign_stale)]):
            raise CheckFailure(f"a run as nobody: no scratch file was seen ({finish(killed)!r})")
        killed.kill()
        finish(killed)
        left = [n for n in os.listdir(out) if SCRATCH_NAME.fullmatch(n) and n != os.path.basename(foreign_stale)]
        if len(left) != 1:
            raise CheckFailure(f"a run as nobody, killed: out/ holds {sorted(os.listdir(out))}")
        if os.stat(os.path.join(out, left[0])).st_mode & 0o7777 != 0o600:
            raise CheckFailure(f"a killed run's scratch file has mode {os.stat(os.path.join(out, left[0])).st_mode:o}")
        name = succeeded("the next run as nobody",
                         run(tool, work, f"4\n{menus[0]}\n".encode(), env=shim_env(shim, "tmpfile"),
                             command=as_nobody))[4:]
        if sorted(os.listdir(out)) != sorted([name, os.path.basename(foreign_stale)]):
            raise CheckFailure(f"the next run as nobody: out/ holds {sorted(os.listdir(out))}")
        if os.stat(os.path.join(out, name)).st_mode & 0o7777 != 0 or digest(os.path.join(out, name)) != digests[0]:
            raise CheckFailure("the next run as nobody: its script is not the one it should be, of mode 0000")
        shutil.rmtree(work)
        ran.append("a killed run's scratch file under umask 0777, as nobody, removed by the next run; another "
                   "user's left alone")
    print("folder: " + "; ".join(ran))
    return SKIPPED if skipped else 0


def expect_nothing_written(what, result, work, expected_out):
    status, out, err = result
    if (status, out, err) != (1, expected_out, b""):
        raise CheckFailure(f"{what}: status {status}, output {out!r}, error {err!r}")
    left = [os.path.join(parent, name) for parent, dirs, files in os.walk(work) for name in dirs + files]
    if left:
        raise CheckFailure(f"{what}: left {left}")


def free_space_watched(path, stop, lowest):
    """Polls the free space of PATH's file system until STOP is set; the lowest seen goes to LOWEST."""
    while not stop.is_set():
        space = os.statvfs(path)
        lowest[0] = min(lowest[0], space.f_bavail * space.f_frsize)


def limits(tool, scratch, rng, sanitized):
    ran = []
    # A file system too small for the script: the run fails at once, takes no block meanwhile (other
    # programs' writes would fail), and leaves nothing.
    mount_point = tempfile.mkdtemp(dir=scratch)
    mounted = os.geteuid() == 0 and subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", mount_point], stderr=subprocess.DEVNULL).returncode == 0
    if mounted:
        try:
            # Smaller than the file system, larger than what is left of it: a reservation would take
            # what is left before it failed.
            menu = os.path.join(scratch, "eight-mib.json")
            wide_menu(menu, 8 * 1024, 1000)
            with open(os.path.join(mount_point, "another-program's-file"), "wb") as f:
                f.write(b"x" * (10 << 20))
            os.mkdir(os.path.join(mount_point, "out"))
            space = os.statvfs(mount_point)
            free = space.f_bavail * space.f_frsize
            for _ in range(5):
                stop, lowest = threading.Event(), [free]
                watcher = threading.Thread(target=free_space_watched, args=(mount_point, stop, lowest))
                watcher.start()
                try:
                    status, out, err = run(tool, mount_point, f"4\n{menu}\n".encode())
                finally:
                    stop.set()
                    watcher.join()
                tail = out[len(PROMPTS):]
                if (status, err) != (1, b"") or not re.fullmatch(WRITE_FAILURE + rb"No space left on device", tail):
                    raise CheckFailure(f"a full file system: status {status}, output {out!r}, error {err!r}")
                if os.listdir(os.path.join(mount_point, "out")):
                    raise CheckFailure(f"a full file system: left {os.listdir(os.path.join(mount_point, 'out'))}")
                if lowest[0] < free:
                    raise CheckFailure(f"a full file system: the free space fell from {free} to {lowest[0]} bytes")
            ran.append("a script beyond a 16 MiB tmpfs, with its free space watched")
        finally:
            subprocess.run(["umount", mount_point])
    else:
        print("limits: no tmpfs could be mounted here (needs root); that check is skipped")

    if not sanitized:
        def address_space(limit):
            return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        # The amplification menu: one node with a 1 MiB rulekey over 1,000,000 children asks for a
        # script of about 1 TB. Memory stays small while it is counted and while it is written, so
        # under a limit on memory the run ends with the file size limit, not for want of memory.
        amplifying = os.path.join(scratch, "amplifying.json")
        wide_menu(amplifying, 1 << 20, 1_000_000)

        def memory_and_file_size():
            resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))

        work = tempfile.mkdtemp(dir=scratch)
        os.mkdir(os.path.join(work, "out"))
        status, out, err = run(tool, work, f"4\n{amplifying}\n".encode(), memory_and_file_size)
        # A file system with less than a terabyte free refuses it before the reservation.
        if (status, err) != (1, b"") or not re.fullmatch(
                WRITE_FAILURE + rb"(File too large|No space left on device)", out[len(PROMPTS):]):
            raise CheckFailure(f"the amplification menu: status {status}, output {out!r}, error {err!r}")
        if os.listdir(os.path.join(work, "out")):
            raise CheckFailure("the amplification menu: a file was left")
        shutil.rmtree(work)
        ran.append("the amplification menu under a memory and a file size limit")

        # Out of memory while the menu is read, and while an answer is read.
        work = tempfile.mkdtemp(dir=scratch)
        expect_nothing_written("reading the menu under a memory limit",
                               run(tool, work, f"4\n{amplifying}\n".encode(), address_space(40 << 20)), work,
                               PROMPTS + OUT_OF_MEMORY)
        expect_nothing_written("an answer of 100 MiB under a memory limit",
                               run(tool, work, b"3" * (100 << 20), address_space(40 << 20)), work,
                               PROMPTS.split(b"\n")[0] + b"\n" + OUT_OF_MEMORY)
        shutil.rmtree(work)
        ran.append("running out of memory while reading the menu and an answer")

        # A scan of limits over a menu whose script needs the write buffer: at each, a whole script,
        # or the out-of-memory message and no out/ (the run would have made it).
        menu = os.path.join(scratch, "scan.json")
        wide_menu(menu, 4096, 300)
        whole = complete_script(tool, scratch, menu, 4)
        outcomes = {"script": 0, "out of memory": 0}
        # From the least memory in which the run gets past its answers, where the menu is read, the
        # tree walked and the script written, up 4 MiB in steps of 32 KiB.
        lowest = 2 << 20
        while not run(tool, scratch, f"4\n{menu}\n".encode(), address_space(lowest))[1].startswith(PROMPTS):
            lowest += 64 << 10
            if lowest > 64 << 20:
                raise CheckFailure("no run got past its answers under 64 MiB")
        for limit in range(lowest, lowest + (4 << 20), 32 << 10):
            work = tempfile.mkdtemp(dir=scratch)
            status, out, err = run(tool, work, f"4\n{menu}\n".encode(), address_space(limit))
            if status == 1 and out.endswith(OUT_OF_MEMORY) and not err:
                if os.listdir(work):
                    raise CheckFailure(f"out of memory under {limit} bytes: left {os.listdir(work)}")
                outcomes["out of memory"] += 1
            elif status == 0 and not err:
                name = succeeded(f"under {limit} bytes", (status, out, err))
                if os.listdir(os.path.join(work, "out")) != [name[4:]] or digest(os.path.join(work, name)) != whole:
                    raise CheckFailure(f"under {limit} bytes: out/ holds {os.listdir(os.path.join(work, 'out'))}")
                outcomes["script"] += 1
            else:
                raise CheckFailure(f"under {limit} bytes: status {status}, output {out!r}, error {err!r}")
            shutil.rmtree(work)
        if not outcomes["script"] or not outcomes["out of memory"]:
            raise CheckFailure(f"the scan of memory limits never crossed the line: {outcomes}")
        ran.append(f"a scan of memory limits ({outcomes['out of memory']} out of memory, {outcomes['script']} "
                   "scripts)")
    print("limits: " + "; ".join(ran) if ran else "limits: nothing could run here")
    return 0 if ran else SKIPPED


def space_needed(size, block):
    """The room that the tool counts for a file of SIZE bytes on a file system of BLOCK-byte blocks:
    its data in whole blocks and the blocks of 4-byte numbers that would map them, level on level."""
    blocks = -(-size // block)
    total = blocks
    while blocks > 1:
        blocks = -(-blocks // (block // 4))
        total += blocks
    return total * block


def exact_fit(tool, scratch, rng, sanitized):
    """Scripts that just fit and just do not fit the free space of ext4 with 1 KiB and 4 KiB blocks
    and of a tmpfs: the one that fits is written whole, the one a block larger fails before a block is
    taken (the free space, watched through statvfs, never falls), and so does the script whose data
    alone would fill the free blocks."""
    if os.geteuid() != 0 or not shutil.which("mkfs.ext4"):
        print("exact-fit: needs root and mkfs.ext4 (e2fsprogs) to mount file systems; skipped")
        return SKIPPED
    # The script's length is affine in the length of the one key that it repeats.
    lengths = {}
    for key in (1000, 3000):
        menu = os.path.join(scratch, f"probe-{key}.json")
        wide_menu(menu, key, 1)
        complete_script(tool, scratch, menu, 4)
        lengths[key] = os.path.getsize(menu + ".sql")
    slope = (lengths[3000] - lengths[1000]) // 2000
    base = lengths[1000] - slope * 1000

    def menu_of(size):
        """A menu whose script is SIZE bytes or just less, within its last block, and that script's
        digest."""
        key = (size - base) // slope
        menu = os.path.join(scratch, f"fit-{size}.json")
        wide_menu(menu, key, 1)
        return menu, complete_script(tool, scratch, menu, 4), os.path.getsize(menu + ".sql")

    # 64 MiB of 1 KiB blocks are eight block groups, whose backup superblocks part a file that fills
    # them into more pieces than the file's own record can map: ext4 then needs a block of its own.
    systems = [("ext4, 1 KiB blocks", ["-b", "1024"], 64), ("ext4, 4 KiB blocks", ["-b", "4096"], 64),
               ("tmpfs", None, 16)]
    cases = [("one block less than the free space", -1, True), ("exactly the free space", 0, True),
             ("one block more than the free space", 1, False), ("data alone as large as the free space", None, False)]
    tried = []
    for system, options, mib in systems:
        for what, blocks_over, fits in cases:
            mount_point = tempfile.mkdtemp(dir=scratch)
            image = os.path.join(scratch, "image")
            if options is None:
                command = ["mount", "-t", "tmpfs", "-o", f"size={mib}m", "tmpfs", mount_point]
            else:
                made = subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", *options, image, f"{mib}M"],
                                      capture_output=True)
                if made.returncode != 0:
                    raise CheckFailure(f"mkfs.ext4 failed: {made.stderr!r}")
                command = ["mount", "-o", "loop", image, mount_point]
            mounted = subprocess.run(command, capture_output=True)
            if mounted.returncode != 0:
                print(f"exact-fit: {system} cannot be mounted here ({mounted.stderr!r}); skipped")
                return SKIPPED
            try:
                os.mkdir(os.path.join(mount_point, "out"))
                space = os.statvfs(mount_point)
                free, block = space.f_bavail * space.f_frsize, space.f_frsize
                if blocks_over is None:
                    size = free
                else:
                    # The largest script whose room is the free space and BLOCKS_OVER blocks.
                    target = free + blocks_over * block
                    data = target // block
                    while space_needed(data * block, block) > target:
                        data -= 1
                    if space_needed(data * block, block) != target:
                        # The blocks that map it grow by two here: one data block fewer, and a file
                        # of one block beside it, take up the block left over.
                        with open(os.path.join(mount_point, "another-program's-file"), "wb") as f:
                            f.write(b"x")
                        os.sync()
                        space = os.statvfs(mount_point)
                        free = space.f_bavail * space.f_frsize
                        target = free + blocks_over * block
                        if space_needed(data * block, block) != target:
                            raise CheckFailure(f"{system}: no script takes {target} bytes of room")
                    size = data * block
                menu, expected, length = menu_of(size)
                if not size - block < length <= size:
                    raise CheckFailure(f"{system}: a script of {length} bytes instead of about {size}")
                stop, lowest = threading.Event(), [free]
                watcher = threading.Thread(target=free_space_watched, args=(mount_point, stop, lowest))
                watcher.start()
                try:
                    result = run(tool, mount_point, f"4\n{menu}\n".encode())
                finally:
                    stop.set()
                    watcher.join()
                case = f"{system}, {free} bytes free, a script of {length} bytes ({what})"
                if fits:
                    name = succeeded(case, result)
                    if os.listdir(os.path.join(mount_point, "out")) != [name[4:]] or \
                            digest(os.path.join(mount_point, name)) != expected:
                        raise CheckFailure(f"{case}: out/ holds {os.listdir(os.path.join(mount_point, 'out'))}")
                else:
                    status, out, err = result
                    if (status, err) != (1, b"") or not re.fullmatch(WRITE_FAILURE + rb"No space left on device",
                                                                     out[len(PROMPTS):]):
                        raise CheckFailure(f"{case}: status {status}, output {out!r}, error {err!r}")
                    if os.listdir(os.path.join(mount_point, "out")):
                        raise CheckFailure(f"{case}: left {os.listdir(os.path.join(mount_point, 'out'))}")
                    if lowest[0] < free:
                        raise CheckFailure(f"{case}: the free space fell from {free} to {lowest[0]} bytes")
                os.remove(menu)
                os.remove(menu + ".sql")
            finally:
                subprocess.run(["umount", mount_point])
                if os.path.exists(image):
                    os.remove(image)
        tried.append(system)
    print(f"exact-fit: on {', '.join(tried)}: the script that fits the free space exactly, and one a block "
          "smaller, written whole; one a block larger, and one whose data alone fills the free space, failed "
          "with the free space never lower")
    return 0


PARTS = {"interruption": interruption, "concurrency": concurrency, "clock-boundary": clock_boundary,
         "taken-names": taken_names, "scratch": scratch, "folder": folder, "limits": limits,
         "exact-fit": exact_fit}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sanitized", action="store_true", help="the tool is built with sanitizers")
    parser.add_argument("--seed", type=int, default=9, help="seeds the moments and orders")
    parser.add_argument("tool")
    parser.add_argument("part", choices=sorted(PARTS))
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    scratch = tempfile.mkdtemp(prefix="menusql-whole-")
    try:
        return PARTS[args.part](tool, scratch, random.Random(args.seed), args.sanitized) or 0
    except CheckFailure as failure:
        print(f"FAILED {args.part}: {failure}")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
