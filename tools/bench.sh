#!/usr/bin/env bash
# Measures the release tool against the simdjson-based peer and the I/O floor on the generated
# workloads and prints one table; also checks that the tool and the peer write the same script, byte
# for byte. Not part of the tests.
#
#   bash tools/bench.sh [--runs N] [--thp machine|off|both] [--linearity] [--micro]
#
#   --runs N       timed runs per program and case (default 5, at least 5 for the table's medians)
#   --thp MODE     transparent huge pages at the machine's setting (machine, the default), disabled
#                  for both programs (off: prctl PR_SET_THP_DISABLE, see bench/bench_run.c), or a
#                  table of each (both), measured in the same rounds
#   --linearity    also W2 with twice the nodes, and W3's nodes as one flat list; the tool's
#                  instructions on W2x2 and W2 are counted under valgrind (callgrind)
#   --micro        also build and run the Google Benchmark microbenchmarks on W2
#
# MENUSQL_BENCH_DATA=DIR keeps the generated workloads in DIR between runs (W2 takes a minute to
# make); by default they go to a temporary directory that is removed at the end.
# MENUSQL_BENCH_SHARED=DIR names the directory of the peer, the floor and the generator when shared/
# does not stand beside the repo (a worktree elsewhere).
#
# The floor (floor.c) is the least any tool must do: it reads every input byte with read(2) in
# 256 KiB chunks (the tool reads in 64 KiB ones), and writes as many bytes as the script holds to a
# new file in out/, in 1 MiB chunks. The parse bound (parse_bound.cpp) is what simdjson's parse of W2 alone
# costs, printed with the floor added: what reading the file costs any tool that reads every value
# no faster than simdjson, before it walks anything or writes a byte.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
shared="${MENUSQL_BENCH_SHARED:-$repo/../shared/bench}"
runs=5
thp=machine
linearity=0
micro=0
usage="usage: $0 [--runs N] [--thp machine|off|both] [--linearity] [--micro]"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --thp) thp="$2"; shift 2 ;;
    --linearity) linearity=1; shift ;;
    --micro) micro=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ "$runs" -ge 5 ] || { echo "--runs must be at least 5" >&2; exit 2; }
case "$thp" in
  machine) modes=(machine) ;;
  off) modes=(off) ;;
  both) modes=(machine off) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
for f in anchor_simdjson.cpp floor.c gen_menu.py; do
  [ -f "$shared/$f" ] || { echo "missing $shared/$f (set MENUSQL_BENCH_SHARED to the folder that holds it)" >&2; exit 1; }
done

# The build's own dependencies, and what the measurement needs besides.
bash "$repo/tools/install-deps.sh" libsimdjson-dev libbenchmark-dev

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="${MENUSQL_BENCH_DATA:-$work/data}"
mkdir -p "$data"

(cd "$repo" && cmake --workflow --preset release >/dev/null)
tool="$repo/build/release/menusql"
g++ -std=c++20 -O2 "$shared/anchor_simdjson.cpp" -lsimdjson -o "$work/peer"
peer="$work/peer"
gcc -O2 -Wall -o "$work/bench_run" "$repo/bench/bench_run.c"
run="$work/bench_run"
cc -O2 -o "$work/floor" "$shared/floor.c"
floor="$work/floor"
g++ -std=c++20 -O2 "$repo/bench/parse_bound.cpp" -lsimdjson -o "$work/parse_bound"
gcc -O2 -Wall -o "$work/page_cost" "$repo/bench/page_cost.c"

make_workload() {  # NAME ARGS...: generated once, seed 7
  local name="$1"; shift
  [ -s "$data/$name.json" ] || python3 "$shared/gen_menu.py" "$data/$name.json.part" "$@" --seed 7
  [ -s "$data/$name.json" ] || mv "$data/$name.json.part" "$data/$name.json"
}
make_workload w1 2000
make_workload w2 1000000
make_workload w3 1 --deep 5000
cases=("w1 3" "w1 4" "w2 3" "w2 4" "w3 4")
if [ "$linearity" -eq 1 ]; then
  make_workload w2x2 2000000
  # W3's own nodes, none beneath another: what the chain would cost without its depth.
  [ -s "$data/w3flat.json" ] || python3 - "$data/w3.json" "$data/w3flat.json" <<'EOF'
import json, sys
sys.setrecursionlimit(100000)
chain = json.load(open(sys.argv[1], encoding='utf-8'))
flat = []
while chain:
    node = chain[0]
    chain = node.pop('children', [])
    flat.append(node)
open(sys.argv[2], 'w', encoding='utf-8').write(json.dumps(flat, ensure_ascii=False))
EOF
  cases+=("w2x2 3" "w2x2 4" "w3flat 4")
fi

# One working directory per program: each writes out/<stamp>.sql beneath it.
mkdir -p "$work/tool" "$work/peer-run" "$work/floor-run/out" "$work/results"
results="$work/results"

# The script each program writes for one case; both must be the same bytes.
script_of() {  # DIR PROGRAM ANSWERS
  rm -rf "$1/out"
  (cd "$1" && "$2" <"$3" >/dev/null)
  local written=("$1"/out/*.sql)
  [ -f "${written[0]}" ] || { echo "no script written by $2" >&2; exit 1; }
  echo "${written[0]}"
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
page_cost="$("$work/page_cost")"
for c in "${cases[@]}"; do
  set -- $c
  name="$1"; type="$2"; id="$name-$type"
  input="$data/$name.json"
  answers="$work/$id.answers"
  printf '%s\n%s\n' "$type" "$input" >"$answers"

  tool_script="$(script_of "$work/tool" "$tool" "$answers")"
  peer_script="$(script_of "$work/peer-run" "$peer" "$answers")"
  if cmp -s "$tool_script" "$peer_script"; then same=yes; else same=NO; fi
  echo "$same" >"$results/$id.same"
  stat -c %s "$input" >"$results/$id.insize"
  stat -c %s "$tool_script" >"$results/$id.outsize"
  rm -rf "$work/tool/out" "$work/peer-run/out"

  # The two programs and the I/O floor alternate, one run each per round (and, with --thp both,
  # each program once per setting), so that a slow spell of the shared machine falls on all of
  # them; each run starts without an out directory (the floor: without its file). bench_run records
  # the wall time, the user and system time of the program alone and its peak memory.
  outsize="$(cat "$results/$id.outsize")"
  for ((i = 1; i <= runs; i++)); do
    for mode in "${modes[@]}"; do
      thp_flag=()
      [ "$mode" = off ] && thp_flag=(--thp-off)
      rm -rf "$work/tool/out"
      (cd "$work/tool" && "$run" "${thp_flag[@]}" "$results/$id.$mode.tool" "$tool" <"$answers" >/dev/null)
      rm -rf "$work/peer-run/out"
      (cd "$work/peer-run" && "$run" "${thp_flag[@]}" "$results/$id.$mode.peer" "$peer" <"$answers" >/dev/null)
    done
    rm -f "$work/floor-run/out/"*.sql
    (cd "$work/floor-run" && "$run" "$results/$id.floor" "$floor" read "$input" "$outsize" >/dev/null)
    # The parse bound in the same rounds as the floor it is added to, so that both see one spell.
    if [ "$name" = w2 ]; then "$work/parse_bound" "$input" >>"$results/$id.parse"; fi
  done
  rm -rf "$work/tool/out" "$work/peer-run/out" "$work/floor-run/out/"*.sql

  # Instructions do not swing with the machine's load: counted once, for the linearity of W2.
  if [ "$linearity" -eq 1 ] && { [ "$name" = w2 ] || [ "$name" = w2x2 ]; }; then
    rm -rf "$work/tool/out"
    (cd "$work/tool" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tool" <"$answers" >/dev/null \
       2>"$work/callgrind.log")
    sed -n 's/.*Collected : //p' "$work/callgrind.log" >"$results/$id.instructions"
    rm -rf "$work/tool/out"
  fi
done

processor="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
machine="$(nproc) cores, Linux $(uname -r)"
thp_setting="enabled: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo none)"
thp_setting+="; defrag: $(cat /sys/kernel/mm/transparent_hugepage/defrag 2>/dev/null || echo none)"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" "$runs" "$processor" "$machine" "$thp_setting" "$load_before" "$load_after" "$page_cost" \
  "${modes[*]}" "${cases[@]}" <<'EOF'
import os, statistics, sys
(results, runs, processor, machine, thp_setting, load, load_after, page_cost, modes, cases) = (
    sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7], sys.argv[8],
    sys.argv[9].split(), sys.argv[10:])
WALL, CPU, USER, SYSTEM, MEMORY = range(5)

def measures(path, field):
    values = []
    for line in open(path):
        wall, user, system, rss_kib = line.split()
        run = (float(wall), float(user) + float(system), float(user), float(system), int(rss_kib) / 1024)
        values.append(run[field])
    return values

def median(path, field):
    # The median of one measure over the runs that bench_run recorded in `path`.
    return statistics.median(measures(path, field))

def ratio(x, y):
    return f'{x / y:.2f}' if y > 0 else '-'

print(f'processor: {processor}')
print(f'machine: {machine}')
print(f'transparent huge pages: {thp_setting}')
print(f'load average before the runs: {load}; after: {load_after}')
print(f'fresh memory (bench/page_cost.c): {page_cost}')
failed = False
for mode in modes:
    print()
    print("THP at the machine's setting" if mode == 'machine' else 'THP disabled for both programs (PR_SET_THP_DISABLE)')
    cols = ['case', 'type', 'user', 'peer', 'ratio', 'cpu', 'peer', 'ratio', 'wall', 'peer', 'ratio',
            'MiB', 'peer', 'ratio', 'floor cpu', 'cpu/floor', 'sys', 'sys min-max', 'floor sys', 'sys/floor', 'same']
    rows = []
    for c in cases:
        name, t = c.split()
        id = f'{name}-{t}'
        tool, peer, floor = (f'{results}/{id}.{mode}.tool', f'{results}/{id}.{mode}.peer', f'{results}/{id}.floor')
        same = open(f'{results}/{id}.same').read().strip()
        failed |= same != 'yes'
        tu, pu, tc, pc = median(tool, USER), median(peer, USER), median(tool, CPU), median(peer, CPU)
        tw, pw, tm, pm = median(tool, WALL), median(peer, WALL), median(tool, MEMORY), median(peer, MEMORY)
        fc, ts, fs = median(floor, CPU), median(tool, SYSTEM), median(floor, SYSTEM)
        tsys = measures(tool, SYSTEM)
        rows.append([name.upper(), t, f'{tu:.3f}', f'{pu:.3f}', ratio(tu, pu), f'{tc:.3f}', f'{pc:.3f}', ratio(tc, pc),
                     f'{tw:.3f}', f'{pw:.3f}', ratio(tw, pw), f'{tm:.1f}', f'{pm:.1f}', ratio(tm, pm),
                     f'{fc:.3f}', ratio(tc, fc), f'{ts:.3f}', f'{min(tsys):.2f}-{max(tsys):.2f}', f'{fs:.3f}',
                     ratio(ts, fs), same])
    widths = [max(len(r[i]) for r in rows + [cols]) for i in range(len(cols))]
    line = lambda r: '  '.join(v.rjust(w) for v, w in zip(r, widths))
    print(line(cols))
    for r in rows:
        print(line(r))
print()
print(f'medians of {runs} alternated runs. user, sys: seconds of the program alone; cpu: user + system; wall:')
print('seconds; MiB: peak resident memory; each "peer" column is the peer\'s, and each "ratio" the tool\'s over')
print('the peer\'s. floor: floor.c reading the input with read(2) in 256 KiB chunks and writing as many bytes as')
print('the script holds to a new file in 1 MiB chunks; cpu/floor and sys/floor: the tool\'s over the floor\'s;')
print('sys min-max: the tool\'s system time over its runs')

# The parse bound with the floor of each type added, as a multiple of the floor: medians over the
# same rounds.
print()
print('simdjson\'s parse of W2 alone (bench/parse_bound.cpp: in one process, no fresh memory), median over the rounds:')
for t in '34':
    parses, floor = f'{results}/w2-{t}.parse', f'{results}/w2-{t}.floor'
    if os.path.exists(parses):
        parse, fc = statistics.median(float(line) for line in open(parses)), median(floor, CPU)
        print(f'  W2 type {t}: {parse:.3f} s of user time; with the floor ({fc:.3f} s) {parse + fc:.3f} s, '
              f'{ratio(parse + fc, fc)} times the floor')

# Linearity, when those cases ran: twice W2's nodes against W2, the chain against its nodes laid
# flat. User and system time are also shown apart: on a virtual machine, system time also holds
# the host backing memory that the guest touches for the first time in a while, which comes and
# goes with what ran before.
pairs = [(f'w2x2-{t}', f'w2-{t}') for t in '34'] + [('w3-4', 'w3flat-4')]
pairs = [p for p in pairs if all(os.path.exists(f'{results}/{id}.{modes[0]}.tool') for id in p)]
if pairs:
    print()
    print('linearity of the tool        wall   cpu  user  system  memory  input  instructions')
    for mode in modes:
        for a, b in pairs:
            ta, tb = f'{results}/{a}.{mode}.tool', f'{results}/{b}.{mode}.tool'
            pairs_of_measures = [(median(ta, f), median(tb, f)) for f in (WALL, CPU, USER, SYSTEM, MEMORY)]
            pairs_of_measures.append((int(open(f'{results}/{a}.insize').read()), int(open(f'{results}/{b}.insize').read())))
            counted = [f'{results}/{id}.instructions' for id in (a, b)]
            if all(os.path.exists(p) and open(p).read().strip() for p in counted):
                pairs_of_measures.append(tuple(int(open(p).read().replace(',', '').split()[0]) for p in counted))
            # A short run can have no system time at all: its ratio is shown as a dash.
            shown = [ratio(x, y) for x, y in pairs_of_measures]
            label = f'{a.upper()} / {b.upper()}' + (', THP off' if mode == 'off' else '')
            print(f'{label:<26}' + ''.join(f'{v:>{w}}' for v, w in zip(shown, (6, 6, 6, 8, 8, 7, 14))))
if failed:
    sys.exit('the scripts differ')
EOF

if [ "$micro" -eq 1 ]; then
  (cd "$repo" && cmake --workflow --preset bench >/dev/null)
  MENUSQL_BENCH_W2="$data/w2.json" "$repo/build/bench/bench/menusql_bench" --benchmark_out="$work/micro.json" \
    --benchmark_out_format=json
  # The rates again in plain numbers, since Google Benchmark shows counters with SI prefixes.
  python3 - "$work/micro.json" <<'EOF'
import json, sys
print()
print(f'{"microbenchmark":<34}{"ms":>9}{"file MiB/s":>12}{"script GiB/s":>14}')
for b in json.load(open(sys.argv[1]))['benchmarks']:
    script = f'{b["script_GiB/s"]:.2f}' if 'script_GiB/s' in b else '-'
    print(f'{b["name"]:<34}{b["real_time"]:>9.1f}{b["file_MiB/s"]:>12.0f}{script:>14}')
EOF
fi
