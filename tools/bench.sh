#!/usr/bin/env bash
# Measures the release tool against the simdjson-based peer on the generated workloads and prints
# one table; also checks that both write the same script, byte for byte. Not part of the tests.
#
#   bash tools/bench.sh [--runs N] [--linearity] [--micro]
#
#   --runs N       timed runs per program and case (default 5, at least 5 for the table's medians)
#   --linearity    also W2 with twice the nodes, and W3's nodes as one flat list
#   --micro        also build and run the Google Benchmark microbenchmarks on W2
#
# MENUSQL_BENCH_DATA=DIR keeps the generated workloads in DIR between runs (W2 takes a minute to
# make); by default they go to a temporary directory that is removed at the end.
# MENUSQL_BENCH_SHARED=DIR names the directory of the peer and the generator when shared/ does not
# stand beside the repo (a worktree elsewhere).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
shared="${MENUSQL_BENCH_SHARED:-$repo/../shared/bench}"
runs=5
linearity=0
micro=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --linearity) linearity=1; shift ;;
    --micro) micro=1; shift ;;
    *) echo "usage: $0 [--runs N] [--linearity] [--micro]" >&2; exit 2 ;;
  esac
done
[ "$runs" -ge 5 ] || { echo "--runs must be at least 5" >&2; exit 2; }
for f in anchor_simdjson.cpp gen_menu.py; do
  [ -f "$shared/$f" ] || { echo "missing $shared/$f (shared/ must stand beside the repo)" >&2; exit 1; }
done

# The build's own dependencies, and what the measurement needs besides.
bash "$repo/tools/install-deps.sh" hyperfine libsimdjson-dev time libbenchmark-dev

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="${MENUSQL_BENCH_DATA:-$work/data}"
mkdir -p "$data"

(cd "$repo" && cmake --workflow --preset release >/dev/null)
tool="$repo/build/release/menusql"
g++ -std=c++20 -O2 "$shared/anchor_simdjson.cpp" -lsimdjson -o "$work/peer"
peer="$work/peer"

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
mkdir -p "$work/tool" "$work/peer-run" "$work/results"
results="$work/results"

# The script each program writes for one case; both must be the same bytes.
script_of() {  # DIR PROGRAM ANSWERS
  rm -rf "$1/out"
  (cd "$1" && "$2" <"$3" >/dev/null)
  local written=("$1"/out/*.sql)
  [ -f "${written[0]}" ] || { echo "no script written by $2" >&2; exit 1; }
  echo "${written[0]}"
}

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

  # The two programs and the I/O floor alternate, one timed run each per round, so that a slow
  # spell of the shared machine falls on all three; each run starts without an out directory. The
  # floor reads the input the way the tool does and writes as many bytes as its script holds.
  outsize="$(cat "$results/$id.outsize")"
  floor="dd if='$input' of=/dev/null bs=256K status=none && dd if=/dev/zero of='$work/floor.sql' bs=1M count=$outsize iflag=count_bytes status=none"
  for ((i = 1; i <= runs; i++)); do
    for who in tool peer floor; do
      case "$who" in
        tool) dir="$work/tool"; command="/usr/bin/time -f %M -a -o '$results/$id.tool.rss' '$tool' <'$answers' >/dev/null" ;;
        peer) dir="$work/peer-run"; command="/usr/bin/time -f %M -a -o '$results/$id.peer.rss' '$peer' <'$answers' >/dev/null" ;;
        floor) dir="$work"; command="$floor" ;;
      esac
      hyperfine --runs 1 --style none --prepare "rm -rf '$dir/out' '$work/floor.sql'" \
        --export-json "$results/$id.$who.$i.json" "cd '$dir' && $command" \
        >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
    done
  done
  rm -rf "$work/tool/out" "$work/peer-run/out" "$work/floor.sql"
done

python3 - "$results" "${cases[@]}" <<'EOF'
import json, statistics, sys, glob
results, cases = sys.argv[1], sys.argv[2:]
mib = 1024 * 1024
def times(pattern):
    out = []
    for f in sorted(glob.glob(pattern)):
        out += json.load(open(f))['results'][0]['times']
    return out
def median_rss(path):  # KiB -> MiB
    return statistics.median(int(l) for l in open(path) if l.strip().isdigit()) / 1024
cols = ['case', 'type', 'tool s', 'peer s', 'tool/peer', 'tool MiB', 'peer MiB', 'mem ratio',
        'in MiB/s', 'out MiB/s', 'floor s', 'tool/floor', 'same']
rows = []
for c in cases:
    name, t = c.split()
    id = f'{name}-{t}'
    tool = statistics.median(times(f'{results}/{id}.tool.*.json'))
    peer = statistics.median(times(f'{results}/{id}.peer.*.json'))
    floor = statistics.median(times(f'{results}/{id}.floor.*.json'))
    trss, prss = median_rss(f'{results}/{id}.tool.rss'), median_rss(f'{results}/{id}.peer.rss')
    insize = int(open(f'{results}/{id}.insize').read())
    outsize = int(open(f'{results}/{id}.outsize').read())
    same = open(f'{results}/{id}.same').read().strip()
    rows.append([name.upper(), t, f'{tool:.3f}', f'{peer:.3f}', f'{tool / peer:.2f}', f'{trss:.1f}', f'{prss:.1f}',
                 f'{trss / prss:.2f}', f'{insize / mib / tool:.0f}', f'{outsize / mib / tool:.0f}',
                 f'{floor:.3f}', f'{tool / floor:.2f}', same])
widths = [max(len(r[i]) for r in rows + [cols]) for i in range(len(cols))]
line = lambda r: '  '.join(v.rjust(w) for v, w in zip(r, widths))
print(line(cols))
for r in rows:
    print(line(r))
print(f'wall: median of {len(times(f"{results}/{id}.tool.*.json"))} runs; memory: median peak RSS; '
      'floor: read the input, write as many bytes as the script')

# Linearity, when those cases ran: twice W2's nodes against W2, the chain against its nodes laid
# flat. User and system CPU time are shown apart: on a virtual machine, system time also holds the
# host backing memory that the guest touches for the first time in a while, which comes and goes
# with what ran before.
def cpu(pattern, kind):
    return statistics.median(r[kind] for f in glob.glob(pattern) for r in json.load(open(f))['results'])
def measures(id):
    runs = f'{results}/{id}.tool.*.json'
    return (statistics.median(times(runs)), cpu(runs, 'user'), cpu(runs, 'system'),
            median_rss(f'{results}/{id}.tool.rss'), int(open(f'{results}/{id}.insize').read()))
pairs = [(f'w2x2-{t}', f'w2-{t}') for t in '34'] + [('w3-4', 'w3flat-4')]
pairs = [p for p in pairs if all(glob.glob(f'{results}/{id}.tool.rss') for id in p)]
if pairs:
    print()
    print('linearity of the tool  wall ratio  user ratio  system ratio  memory ratio  input ratio')
    for a, b in pairs:
        ratios = [x / y for x, y in zip(measures(a), measures(b))]
        print(f'{a.upper():>8} / {b.upper():<9}' + ''.join(f'{r:{w}.2f}' for r, w in zip(ratios, (12, 12, 14, 14, 13))))
if any(r[-1] != 'yes' for r in rows):
    sys.exit('the scripts differ')
EOF

if [ "$micro" -eq 1 ]; then
  (cd "$repo" && cmake --workflow --preset bench >/dev/null)
  MENUSQL_BENCH_W2="$data/w2.json" "$repo/build/bench/bench/menusql_bench"
fi
