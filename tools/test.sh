#!/usr/bin/env bash
# Builds menusql and passes every test suite; this is the test command of README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh windows
cmake --workflow --preset ci
# menusql.exe: cross-compiled, its tests and the end-to-end table run under Wine, then packaged.
cmake --workflow --preset windows
