#!/usr/bin/env bash
# Builds menusql and passes every test suite; this is the test command of README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --workflow --preset ci
# The same suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, then every
# fuzz harness for a bounded time (60 seconds each where CI=true); any finding fails the run.
cmake --workflow --preset asan
cmake --workflow --preset fuzz
