#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
#   install-deps.sh           the tool and its tests on this machine
#   install-deps.sh windows   also the Windows build: mingw-w64 (posix threads, which GoogleTest
#                             needs), GoogleTest's sources to build with it, and Wine to run it
#   install-deps.sh [windows] PACKAGE...   and these packages besides (the benchmark's tools)
set -euo pipefail
# sqlite3, postgresql, mariadb-server and mariadb-client: the clients and the servers that the
# database tests in tests/db run.
# clang and its runtimes (libFuzzer, the sanitizers) serve the fuzz preset; valgrind replays the
# fuzz seeds; clang-tidy runs the tidy preset, and clang-format applies .clang-format. libfaketime
# stops or sets back the clock of the end-to-end clock tests (tests/e2e/wall_clock.py).
# e2fsprogs, mount and util-linux make and mount the ext4 images of the end-to-end free-space test,
# run a run as another user (setpriv) and hold a lock as another program would (flock).
packages=(g++ cmake make libgtest-dev libgmock-dev python3 sqlite3 postgresql mariadb-server mariadb-client
          clang libclang-rt-14-dev valgrind clang-tidy clang-format libfaketime e2fsprogs mount util-linux)
if [ "${1:-}" = windows ]; then
  # locales: localedef, with which the end-to-end runner makes zh_CN.UTF-8 for the cases that run
  # Wine in a Chinese locale (ANSI code page 936).
  packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64 locales)
  shift
fi
packages+=("$@")
missing=()
# A package removed with its configuration kept still answers dpkg -s, so ask for its state.
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  # CI has no terminal to answer a package's configuration questions.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
