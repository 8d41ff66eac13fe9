#!/usr/bin/env python3
"""Runs of menusql under a wall clock that does not behave, given by libfaketime (Debian's
libfaketime package), preloaded.

    wall_clock.py [--sanitized] TOOL standing-still|set-back

standing-still  the clock stands at 2027-06-01 12:00:00, as a broken clock or `faketime` with a fixed
                time does (libfaketime stops the monotonic clock with it): a first run writes
                out/20270601120000.sql, and a second run in the same folder, whose name stays taken,
                fails with `File exists` after a minute of real time, having slept rather than spun
set-back        the clock is set back two seconds once the run has begun, with the names of the start
                second and the next one taken: the script is named after a later second than both,
                never after one before the run began

Exit status 0 when every check holds, 1 when one fails, 77 when the part cannot run here (with
--sanitized: a sanitizer's runtime must be the first library loaded, before any preloaded one).
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
PROMPTS = "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n请输入菜单JSON文件地址:\n正在处理，请稍等……\n".encode()
FIRST_PROMPT = "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n".encode()
MENU = '[{"rulekey": "k", "title": "菜单", "isshow": true}]\n'
ANSWERS = b"4\nmenu.json\n"
# A minute of names taken, measured as the tool measures it; the rest is room for a busy machine.
LONGEST_WAIT_SECONDS = 60
SLACK_SECONDS = 30
# Sleeping costs next to nothing; spinning for the minute costs the minute.
MOST_PROCESSOR_SECONDS = 1.0


class CheckFailure(Exception):
    pass


def faketime_library():
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + glob.glob("/usr/lib/faketime/libfaketime.so.1"))
    if not found:
        raise CheckFailure("libfaketime.so.1 is not installed (tools/install-deps.sh installs it)")
    return found[0]


def faked_environment(**settings):
    environment = dict(os.environ, LD_PRELOAD=faketime_library(), TZ="UTC0", **settings)
    return environment


def start(tool, work, environment):
    return subprocess.Popen([tool], cwd=work, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish(process, answers=ANSWERS):
    """Sends the answers, waits for the end: the status, the output, the error output, the real time
    and the processor time (user and system) that the run took."""
    began = time.monotonic()
    process.stdin.write(answers)
    process.stdin.close()
    out = process.stdout.read()
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, out, err, time.monotonic() - began, usage.ru_utime + usage.ru_stime


def entries(work):
    return sorted(os.listdir(os.path.join(work, "out")))


def standing_still(tool, work):
    environment = faked_environment(FAKETIME="2027-06-01 12:00:00")
    status, out, err, _, _ = finish(start(tool, work, environment))
    expected = PROMPTS + "写入文件成功: out/20270601120000.sql\n".encode()
    if (status, out, err) != (0, expected, b""):
        raise CheckFailure(f"first run: status {status}, output {out!r}, errors {err!r}")
    with open(os.path.join(work, "out", "20270601120000.sql"), "rb") as f:
        first_script = f.read()

    status, out, err, wall, processor = finish(start(tool, work, environment))
    expected = PROMPTS + "文件写入失败，错误：rename out/20270601120000.sql: File exists".encode()
    if (status, out, err) != (1, expected, b""):
        raise CheckFailure(f"second run: status {status}, output {out!r}, errors {err!r}")
    if not LONGEST_WAIT_SECONDS - 1 <= wall <= LONGEST_WAIT_SECONDS + SLACK_SECONDS:
        raise CheckFailure(f"the second run ended after {wall:.1f} s of real time, not after a minute")
    if processor > MOST_PROCESSOR_SECONDS:
        raise CheckFailure(f"the second run used {processor:.2f} s of processor time while it waited")
    with open(os.path.join(work, "out", "20270601120000.sql"), "rb") as f:
        if f.read() != first_script or entries(work) != ["20270601120000.sql"]:
            raise CheckFailure(f"out/ after the second run: {entries(work)}, the first script changed or not")
    print(f"standing-still: the second run failed after {wall:.1f} s with {processor:.3f} s of processor time")


def set_back(tool, work):
    # libfaketime reads the time from this file at every reading of the clock: the clock starts at
    # 10:00:00 and runs, and is set back once the first prompt shows that the run has begun.
    clock_file = os.path.join(work, "clock")
    with open(clock_file, "w") as f:
        f.write("@2027-06-01 10:00:00\n")
    taken = ["20270601100000.sql", "20270601100001.sql"]
    for name in taken:
        with open(os.path.join(work, "out", name), "w") as f:
            f.write("taken\n")
    environment = faked_environment(FAKETIME_TIMESTAMP_FILE=clock_file, FAKETIME_NO_CACHE="1")
    process = start(tool, work, environment)
    if process.stdout.read(len(FIRST_PROMPT)) != FIRST_PROMPT:
        raise CheckFailure("no first prompt")
    with open(clock_file, "w") as f:
        f.write("@2027-06-01 09:59:58\n")
    status, out, err, _, _ = finish(process)
    found = re.fullmatch(r"写入文件成功: (out/([0-9]{14})\.sql)\n".encode(), out[len(PROMPTS) - len(FIRST_PROMPT):])
    if status != 0 or err or not found:
        raise CheckFailure(f"status {status}, output {FIRST_PROMPT + out!r}, errors {err!r}")
    stamp = found.group(2).decode()
    # The run began at 10:00:00 (10:00:01 on a slow start); the names of both are taken.
    if stamp != "20270601100002":
        raise CheckFailure(f"a run begun at 10:00:00 or 10:00:01, its clock set back to 09:59:58, named {stamp}")
    for name in taken:
        with open(os.path.join(work, "out", name)) as f:
            if f.read() != "taken\n":
                raise CheckFailure(f"out/{name} was changed")
    print(f"set-back: the script is out/{stamp}.sql, after the taken names of the start second and the next")


PARTS = {"standing-still": standing_still, "set-back": set_back}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("tool")
    parser.add_argument("part", choices=PARTS)
    args = parser.parse_args()
    if args.sanitized:
        print("skipped: a sanitizer's runtime must be loaded before libfaketime")
        return SKIPPED
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "out"))
        with open(os.path.join(work, "menu.json"), "w", encoding="utf-8") as f:
            f.write(MENU)
        try:
            PARTS[args.part](tool, work)
        except CheckFailure as failure:
            print(f"{args.part}: {failure}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
