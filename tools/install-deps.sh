#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and any more named as arguments,
# when any is missing.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libgmock-dev python3 "$@")
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
