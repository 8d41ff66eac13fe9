#!/usr/bin/env python3
"""Repeated and timed runs of menusql that check that a script reaches out/ whole or not at all.

    whole_or_absent.py [--sanitized] [--seed N] TOOL interruption|concurrency|clock-boundary|limits

interruption    runs on a menu whose script is large are sent SIGINT, SIGTERM, SIGHUP and SIGKILL
                at seeded moments over the whole run; afterwards out/ holds only complete scripts,
                and a complete script of the same second placed there before is unchanged or
                replaced by the complete new one
concurrency     two runs started together in one directory, many times: the file is always one of
                the two complete scripts, and a run whose write fails never removes the other's
clock-boundary  runs started just after a second boundary are named after that second
limits          a reservation that a small file system cannot hold (as root: a tmpfs mounted here),
                and running out of memory under `ulimit -v` (skipped with --sanitized, whose
                shadow memory needs more address space than any such limit)

Exit status 0 when every check holds, 1 when one fails, 77 when the part cannot run here.
Standard input, signals and limits are as a user's shell gives them, but for the limit a part
is about.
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
import time

SKIPPED = 77
PROMPTS = "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n请输入菜单JSON文件地址:\n正在处理，请稍等……\n".encode()
SUCCESS = re.compile(r"写入文件成功: (out/[0-9]{14}\.sql)\n".encode())
WRITE_FAILURE = r"文件写入失败，错误：write out/[0-9]{14}\.sql: ".encode()
OUT_OF_MEMORY = "内存不足，无法生成脚本。".encode()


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


def start(tool, work, answers, preexec=None):
    """Starts a run in WORK with the ANSWERS as its standard input, a file as `< answers` gives it."""
    with tempfile.TemporaryFile() as stdin:
        stdin.write(answers)
        stdin.seek(0)
        return subprocess.Popen([tool], cwd=work, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=preexec)


def finish(process, timeout=120):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise CheckFailure("a run did not end")
    return process.returncode, out, err


def run(tool, work, answers, preexec=None):
    return finish(start(tool, work, answers, preexec))


def complete_script(tool, scratch, menu, menu_type):
    """The digest of the script of a run that is left alone; the script is kept as MENU.sql."""
    work = tempfile.mkdtemp(dir=scratch)
    status, out, err = run(tool, work, f"{menu_type}\n{menu}\n".encode())
    found = SUCCESS.fullmatch(out[len(PROMPTS):])
    if status != 0 or err or not found:
        raise CheckFailure(f"a plain run failed: status {status}, output {out!r}, error {err!r}")
    os.replace(os.path.join(work, found.group(1).decode()), menu + ".sql")
    shutil.rmtree(work)
    return digest(menu + ".sql")


def names_around_now(before=1, after=5):
    now = int(time.time())
    return [time.strftime("%Y%m%d%H%M%S.sql", time.localtime(t)) for t in range(now - before, now + after + 1)]


def interruption(tool, scratch, rng, sanitized):
    menu = os.path.join(scratch, "wide.json")
    wide_menu(menu, 64 * 1024, 2000)  # a script of about 128 MiB
    small = os.path.join(scratch, "small.json")
    wide_menu(small, 16, 3)
    answers = f"4\n{menu}\n".encode()
    new_digest = complete_script(tool, scratch, menu, 4)
    os.remove(menu + ".sql")
    earlier_digest = complete_script(tool, scratch, small, 3)

    # How long a whole run takes here, so that the moments spread over all of it.
    durations = []
    for _ in range(3):
        work = tempfile.mkdtemp(dir=scratch)
        began = time.monotonic()
        run(tool, work, answers)
        durations.append(time.monotonic() - began)
        shutil.rmtree(work)
    whole = sorted(durations)[1]

    trials = 12 if sanitized else 30
    ended_by_signal = 0
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
        for trial in range(trials):
            work = tempfile.mkdtemp(dir=scratch)
            os.mkdir(os.path.join(work, "out"))
            planted = names_around_now(after=int(whole) + 5)
            for name in planted:
                shutil.copyfile(small + ".sql", os.path.join(work, "out", name))
            delay = rng.uniform(0, whole * 1.1)
            process = start(tool, work, answers)
            time.sleep(delay)
            process.send_signal(signal_number)
            out, err = process.communicate(timeout=120)
            if process.returncode not in (0, -signal_number):
                raise CheckFailure(f"{signal_number.name} after {delay:.4f} s: status {process.returncode}, {err!r}")
            ended_by_signal += process.returncode != 0
            for name in sorted(os.listdir(os.path.join(work, "out"))):
                found = digest(os.path.join(work, "out", name))
                allowed = {new_digest} | ({earlier_digest} if name in planted else set())
                if found not in allowed:
                    raise CheckFailure(f"{signal_number.name} after {delay:.4f} s (status {process.returncode}): "
                                       f"out/{name} is no complete script")
            shutil.rmtree(work)
    print(f"interruption: {4 * trials} runs of about {whole:.3f} s, {ended_by_signal} ended by the signal; "
          "out/ held only complete scripts")


def concurrency(tool, scratch, rng, sanitized):
    menus = {}
    for menu_type, children in ((3, 200), (4, 300)):
        menus[menu_type] = os.path.join(scratch, f"menu{menu_type}.json")
        wide_menu(menus[menu_type], 8 * 1024, children)  # scripts of 1.6 and 2.4 MiB
    digests = {t: complete_script(tool, scratch, m, t) for t, m in menus.items()}
    answers = {t: f"{t}\n{m}\n".encode() for t, m in menus.items()}

    def file_size_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

    trials = 40 if sanitized else 150
    same_second = 0
    for trial in range(trials):
        # Every other trial, the type-3 run cannot write its script (a file size limit): it must fail
        # alone, and leave the other run's script where it is.
        failing = trial % 2 == 1
        work = tempfile.mkdtemp(dir=scratch)
        order = [3, 4] if rng.random() < 0.5 else [4, 3]
        processes = {t: start(tool, work, answers[t], file_size_limit if failing and t == 3 else None)
                     for t in order}
        results = {t: finish(p) for t, p in processes.items()}
        stamps = {}
        for t, (status, out, err) in results.items():
            if err:
                raise CheckFailure(f"trial {trial}: standard error {err!r}")
            if failing and t == 3:
                if status != 1 or not re.fullmatch(WRITE_FAILURE + rb"File too large",
                                                   out[len(PROMPTS):]):
                    raise CheckFailure(f"trial {trial}: the limited run ended with {status}, {out!r}")
                continue
            found = SUCCESS.fullmatch(out[len(PROMPTS):])
            if status != 0 or not found:
                raise CheckFailure(f"trial {trial}: type {t} ended with {status}, {out!r}")
            stamps[t] = found.group(1).decode()
        names = sorted(os.listdir(os.path.join(work, "out")))
        if names != sorted(set(os.path.basename(s) for s in stamps.values())):
            raise CheckFailure(f"trial {trial}: out/ holds {names}, the runs wrote {stamps}")
        same_second += len(stamps) == 2 and stamps[3] == stamps[4]
        for t, stamp in stamps.items():
            found = digest(os.path.join(work, stamp))
            # Of the same second, the later rename wins; either script is whole.
            allowed = set(digests.values()) if len(set(stamps.values())) == 1 else {digests[t]}
            if found not in allowed:
                raise CheckFailure(f"trial {trial}: {stamp} is neither run's complete script")
        shutil.rmtree(work)
    print(f"concurrency: {trials} pairs ({same_second} of two successful runs in one second), every file whole")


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


def expect_nothing_written(what, result, work, expected_out):
    status, out, err = result
    if (status, out, err) != (1, expected_out, b""):
        raise CheckFailure(f"{what}: status {status}, output {out!r}, error {err!r}")
    left = [os.path.join(parent, name) for parent, dirs, files in os.walk(work) for name in dirs + files]
    if left:
        raise CheckFailure(f"{what}: left {left}")


def limits(tool, scratch, rng, sanitized):
    ran = []
    # A file system too small for the script: the reservation fails at once, and nothing is left.
    mount_point = tempfile.mkdtemp(dir=scratch)
    mounted = os.geteuid() == 0 and subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount_point], stderr=subprocess.DEVNULL).returncode == 0
    if mounted:
        try:
            menu = os.path.join(scratch, "two-mib.json")
            wide_menu(menu, 8 * 1024, 256)
            os.mkdir(os.path.join(mount_point, "out"))
            status, out, err = run(tool, mount_point, f"4\n{menu}\n".encode())
            tail = out[len(PROMPTS):]
            if (status, err) != (1, b"") or not re.fullmatch(
                    WRITE_FAILURE + rb"No space left on device", tail):
                raise CheckFailure(f"a full file system: status {status}, output {out!r}, error {err!r}")
            if os.listdir(os.path.join(mount_point, "out")):
                raise CheckFailure(f"a full file system: left {os.listdir(os.path.join(mount_point, 'out'))}")
            ran.append("a reservation beyond a 1 MiB tmpfs")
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
        if (status, err) != (1, b"") or not re.fullmatch(
                WRITE_FAILURE + rb"File too large", out[len(PROMPTS):]):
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
    print("limits: " + "; ".join(ran) if ran else "limits: nothing could run here")
    return 0 if ran else SKIPPED


PARTS = {"interruption": interruption, "concurrency": concurrency, "clock-boundary": clock_boundary,
         "limits": limits}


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
