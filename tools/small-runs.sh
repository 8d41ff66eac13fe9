#!/usr/bin/env bash
# Times the release tool on small runs, what users do most, against the least such a run costs
# (bench/small_run.c): the three examples, a 200-node and a 2,000-node menu, the tool and the C
# program in alternated runs, each run starting without out/. Prints for each menu the medians of
# wall and CPU (user + system) time and the median of the tool's wall and CPU ratios, pair by pair.
# Not part of the tests.
#
#   bash tools/small-runs.sh [--runs N] [--thp-off] [TOOL]
#
#   --runs N     alternated pairs per menu (default 41)
#   --thp-off    transparent huge pages disabled for both programs (bench/bench_run.c); by default
#                they are as the machine sets them
#   TOOL         the program to time (default build/release/menusql, built by its workflow)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
shared="${MENUSQL_BENCH_SHARED:-$repo/../shared/bench}"
runs=41
thp=()
tool=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --thp-off) thp=(--thp-off); shift ;;
    -*) echo "usage: $0 [--runs N] [--thp-off] [TOOL]" >&2; exit 2 ;;
    *) tool="$(realpath "$1")"; shift ;;
  esac
done
if [ -z "$tool" ]; then
  (cd "$repo" && cmake --workflow --preset release >/dev/null)
  tool="$repo/build/release/menusql"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/bench_run" "$repo/bench/bench_run.c"
gcc -O2 -Wall -o "$work/small_run" "$repo/bench/small_run.c"
# Seed 1: under seed 7 the one top node of 200 is hidden, and the PC script is all but empty.
python3 "$shared/gen_menu.py" "$work/menu-200.json" 200 --seed 1
python3 "$shared/gen_menu.py" "$work/menu-2000.json" 2000 --seed 7
mkdir "$work/run"
cd "$work/run"

# median FILE COLUMN...: the median of the sum of those columns over the file's lines.
median() {
  local file="$1"; shift
  awk -v cols="$*" '{ n = split(cols, c, " "); s = 0; for (i = 1; i <= n; i++) s += $c[i]; print s }' "$file" |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# ratios A B COLUMN...: the median over the pairs of line i of A over line i of B.
ratios() {
  local a="$1" b="$2"; shift 2
  paste -d ' ' "$a" "$b" | awk -v cols="$*" '{ n = split(cols, c, " "); x = 0; y = 0
      for (i = 1; i <= n; i++) { x += $c[i]; y += $(c[i] + 4) } print x / y }' |
    sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-25s %10s %10s %10s %10s %8s %8s\n' menu "tool wall" "C wall" "tool cpu" "C cpu" "wall x" "cpu x"
# label:terminal type:menu file
for entry in "mobile example:3:$repo/examples/menu-mobile.json" "bulk example:4:$repo/examples/menu-pc-bulk.json" \
             "duct example:5:$repo/examples/menu-pc-duct.json" "200 nodes:4:$work/menu-200.json" \
             "2,000 nodes:4:$work/menu-2000.json"; do
  IFS=: read -r label type menu <<<"$entry"
  printf '%s\n%s\n' "$type" "$menu" >answers
  rm -rf out
  "$tool" <answers >/dev/null
  size=$(stat -c %s out/*.sql)
  : >tool.rec
  : >c.rec
  for _ in $(seq "$runs"); do
    rm -rf out
    "$work/bench_run" "${thp[@]}" tool.rec "$tool" <answers >/dev/null
    rm -rf out
    "$work/bench_run" "${thp[@]}" c.rec "$work/small_run" "$menu" "$size" >/dev/null
  done
  printf '%-25s %9.0fus %9.0fus %9.0fus %9.0fus %8s %8s\n' "$label ($size B)" \
    "$(median tool.rec 1 | awk '{ print $1 * 1e6 }')" "$(median c.rec 1 | awk '{ print $1 * 1e6 }')" \
    "$(median tool.rec 2 3 | awk '{ print $1 * 1e6 }')" "$(median c.rec 2 3 | awk '{ print $1 * 1e6 }')" \
    "$(ratios tool.rec c.rec 1)" "$(ratios tool.rec c.rec 2 3)"
done
