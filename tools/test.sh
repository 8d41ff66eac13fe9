#!/usr/bin/env bash
# Builds menusql and passes every test suite; this is the test command of README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh windows
# Every C++ file as .clang-format writes it.
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror
cmake --workflow --preset ci
# The static release build, checked to need no shared library, and its Linux package, checked for
# its contents and (as root) run alone in a chroot.
cmake --workflow --preset package
# The same build again under clang-tidy (.clang-tidy): any finding fails the run.
cmake --workflow --preset tidy
# The reader's tests again with its plain scans, which build where SSE2 is missing.
cmake --workflow --preset portable
# The 1 MiB stack bound without optimisation too: the deepest cases against a Debug build.
cmake --preset dev
cmake --build --preset dev --target menusql
ctest --preset dev -L stack
# The same suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, then every
# fuzz harness for a bounded time (60 seconds each where CI=true); any finding fails the run.
cmake --workflow --preset asan
cmake --workflow --preset fuzz
# menusql.exe: cross-compiled, its tests and the end-to-end table run under Wine, then packaged.
cmake --workflow --preset windows
# Said last, where no later output can scroll it away: what was skipped for want of something
# outside the repository, as CMake found at configure time (skipped.txt), and in which builds.
skipped=()
for build in ci portable asan fuzz windows; do
  if [ -f "build/$build/skipped.txt" ]; then skipped+=("$build"); fi
done
echo
if [ ${#skipped[@]} -eq 0 ]; then
  echo "tools/test.sh: every test passed."
else
  echo "tools/test.sh: every test that ran passed, but some were skipped."
  builds="$(printf '%s, ' "${skipped[@]}")"
  echo "Skipped in the builds ${builds%, }: $(cat "build/${skipped[0]}/skipped.txt")"
fi
