#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# The Wine server and the services it starts keep the standard output and error of the program
# that started them open for as long as they live, so a caller that waits for those to close
# (CTest, a pipe, a Python subprocess) would wait seconds, or forever with a persistent server.
# So the server and its services are started here first, detached from every caller's output,
# under a lock so that tests run in parallel start them once; the prefix lives apart from the
# user's own ~/.wine and is made on first use (some seconds).
set -eu
export WINEDEBUG=-all
export WINEPREFIX="${MENUSQL_WINEPREFIX:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/menusql-wine}"
mkdir -p "$WINEPREFIX"
(
  flock 9
  # Exit status 0: no server was running, this call started it (kept for a minute after the
  # last program ends, so that a test run pays for the start once).
  # Neither may inherit the lock (fd 9), or it would stay taken for as long as they live.
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot --init </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
