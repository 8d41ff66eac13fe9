#!/usr/bin/env bash
# Builds menusql and passes every test suite; this is the test command of README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --workflow --preset ci
