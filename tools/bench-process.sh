#!/usr/bin/env bash
# Whole-process figures of diffsweep beside the floor (bench/floor.c, a
# static C program that only writes the table's 1,738 bytes): wall time from
# one hyperfine run per round, peak resident memory, the C library's own
# start-up heap, and the program's heap requests.
#
# Builds nothing; it expects
#   cmake --preset release && cmake --build --preset release
#   cmake -S bench -B build/bench -G Ninja && cmake --build build/bench
#
# Usage: tools/bench-process.sh [RUNS]      (default 1000 runs per command)
# Environment: DIFFSWEEP (default build/release/diffsweep),
#              BENCH_BIN (default build/bench/bench), ROUNDS (default 4).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1000}
rounds=${ROUNDS:-4}
program=${DIFFSWEEP:-$root/build/release/diffsweep}
bin=${BENCH_BIN:-$root/build/bench/bench}
fixture=$root/tests/fixtures/table.txt
floor=$bin/floor

for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
for file in "$program" "$floor" "$bin/floor_counted" "$bin/peak_memory" \
            "$bin/diffsweep_counted"; do
  [[ -x $file ]] || { echo "missing $file: build it first (see $0)" >&2; exit 2; }
done
if (( runs < 500 )); then echo "RUNS must be at least 500" >&2; exit 2; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both must print the table, or the times compare different work.
for exe in "$floor" "$program"; do
  "$exe" >"$work/check"
  cmp -s "$work/check" "$fixture" || { echo "$exe does not print the table" >&2; exit 1; }
done

echo "== wall time, standard output to a file, $runs runs each per round"
# Each round is one hyperfine run of both; the order alternates so that a
# drift of the machine's load does not favour one side.  A burst of load on
# a shared machine can shift one round's median by half: the verdict is on
# the median of the rounds' ratios.
for (( round = 1; round <= rounds; ++round )); do
  if (( round % 2 )); then order=("$floor" "$program"); else order=("$program" "$floor"); fi
  hyperfine -N --style none --warmup 100 --runs "$runs" \
    --output "$work/out" --export-json "$work/round$round.json" \
    "${order[@]}" >/dev/null 2>"$work/hyperfine.log" ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
done
python3 - "$floor" "$program" "$work"/round*.json <<'EOF'
import json, statistics, sys
floor, program, files = sys.argv[1], sys.argv[2], sys.argv[3:]
pooled = {floor: [], program: []}
round_medians = []
print(f"{'round':>5} {'floor median':>13} {'diffsweep median':>17} {'ratio':>7}")
for i, name in enumerate(files, 1):
    results = {r["command"]: r for r in json.load(open(name))["results"]}
    f, p = results[floor], results[program]
    for cmd, r in ((floor, f), (program, p)):
        pooled[cmd] += r["times"]
    round_medians.append((f["median"], p["median"]))
    print(f"{i:>5} {f['median']*1e3:>10.3f} ms {p['median']*1e3:>14.3f} ms "
          f"{p['median']/f['median']:>7.3f}")
mf, mp = statistics.median(pooled[floor]), statistics.median(pooled[program])
ratios = [p / f for f, p in round_medians]
ratio = statistics.median(ratios)
print(f"pooled {len(pooled[floor])} runs each: floor {mf*1e3:.3f} ms, "
      f"diffsweep {mp*1e3:.3f} ms, ratio of pooled medians {mp/mf:.3f}")
print(f"minimum wall times: floor {min(pooled[floor])*1e3:.3f} ms, "
      f"diffsweep {min(pooled[program])*1e3:.3f} ms, "
      f"ratio {min(pooled[program])/min(pooled[floor]):.3f}")
print(f"median of the rounds' ratios of medians: {ratio:.3f} (goal <= 1.25: "
      f"{'met' if ratio <= 1.25 else 'MISSED'})")
EOF

echo
echo "== peak resident memory (medians of 200 runs; VmHWM at exit)"
floor_memory=$("$bin/peak_memory" 200 "$work/out" "$floor")
program_memory=$("$bin/peak_memory" 200 "$work/out" "$program")
echo "floor:     $floor_memory"
echo "diffsweep: $program_memory"
python3 - "$floor_memory" "$program_memory" <<'EOF'
import sys
def hwm(line): return int(dict(f.split("=") for f in line.split())["VmHWM_kB"])
f, p = hwm(sys.argv[1]), hwm(sys.argv[2])
print(f"VmHWM ratio {p/f:.3f} (goal within 25% of the floor: "
      f"{'met' if abs(p/f - 1) <= 0.25 else 'MISSED'})")
EOF

echo
echo "== heap"
"$bin/floor_counted" 2>"$work/floor_heap" >"$work/check"
echo "floor, the C library alone:  $(cat "$work/floor_heap")"
"$bin/diffsweep_counted" 2>"$work/program_heap" >"$work/check"
cmp -s "$work/check" "$fixture" || { echo "diffsweep_counted does not print the table" >&2; exit 1; }
echo "diffsweep_counted:           $(cat "$work/program_heap")"
python3 - "$(cat "$work/floor_heap")" "$(cat "$work/program_heap")" <<'EOF'
import sys
def fields(line): return dict(f.split("=", 1) for f in line.split())
f, p = fields(sys.argv[1]), fields(sys.argv[2])
layer = int(p["layer_allocations"])
outside = {k: int(p[k]) - int(f.get(k, 0)) for k in ("libc_malloc", "libc_calloc", "libc_realloc", "libc_free")}
# The layer's requests are callocs and frees of their own.
outside["libc_calloc"] -= layer
outside["libc_free"] -= int(p["layer_releases"])
ok = (layer == 92 and p["layer_releases"] == "92" and p["live_at_exit"] == "0"
      and p["sizes"] == "216x46,344x46" and not any(outside.values()))
print(f"program heap requests: {layer} (2 per GaussDiff call x 46), "
      f"all released: {p['live_at_exit'] == '0'}; heap calls beyond the layer "
      f"and the C library's start-up: {outside} -> {'as expected' if ok else 'UNEXPECTED'}")
EOF
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  echo "system memory calls (brk, mmap, munmap):"
  for exe in "$floor" "$program"; do
    strace -o "$work/trace" -e trace=brk,mmap,munmap "$exe" >"$work/check"
    printf '  %-10s %s\n' "$(basename "$exe"):" \
      "$(grep -v '^+++' "$work/trace" | sed 's/ *= */=/' | tr '\n' ' ')"
  done
else
  echo "strace unavailable: no system memory calls shown"
fi
