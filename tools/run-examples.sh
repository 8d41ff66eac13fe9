#!/usr/bin/env bash
# Builds the tool and runs it on the sample menu files, once per terminal type. Runs within the
# same second get names of their own: each later one moves on to the next free second.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --workflow --preset release
for answers in "3 examples/menu-mobile.json" "4 examples/menu-pc-bulk.json" "5 examples/menu-pc-duct.json"; do
  set -- $answers
  printf '%s\n%s\n' "$1" "$2" | build/release/menusql
done
ls -l out
