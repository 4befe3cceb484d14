#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures of diffsweep beside three floors, all in one run:
#   diffsweep        the program under test (the static musl build)
#   diffsweep_glibc  the static glibc build
#   floor            bench/floor.c, static glibc: writes the table's 1,738
#                    bytes in one write and exits
#   floor_musl       the same source, static musl
#   write_exit       the write and exit system calls alone, no C library
# Each is measured with its standard output on /dev/null (a character
# device: diffsweep writes each line as it completes) and into a file (it
# writes 128-byte blocks).  For each output: wall time (hyperfine; rounds of
# RUNS runs after WARMUP, the order reversed every other round; each round's
# median, the pooled median and minimum), the ratios of each diffsweep build
# to each floor (the median of the rounds' ratios of medians, and the ratio
# of the minima), and beside each program's times its page faults after
# exec (median of 200 runs) and the system calls of one run, with the count
# per call name.  Then peak resident memory (VmHWM at exit) and file sizes.
#
# Builds nothing; it expects
#   cmake --preset release-musl && cmake --build --preset release-musl
#   cmake --preset release && cmake --build --preset release
#   cmake --preset bench && cmake --build --preset bench   (needs musl-tools)
#
# Usage: tools/bench-process.sh
# Environment: RUNS (default 300), WARMUP (default 30), ROUNDS (default 3),
#              DIFFSWEEP (default build/release-musl/diffsweep),
#              DIFFSWEEP_GLIBC (default build/release/diffsweep),
#              BENCH_BIN (default build/bench/bench).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-300}
warmup=${WARMUP:-30}
rounds=${ROUNDS:-3}
memory_runs=200
program=${DIFFSWEEP:-$root/build/release-musl/diffsweep}
glibc_program=${DIFFSWEEP_GLIBC:-$root/build/release/diffsweep}
bin=${BENCH_BIN:-$root/build/bench/bench}
fixture=$root/tests/fixtures/table.txt

for tool in hyperfine strace python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
if (( runs < 100 )); then echo "RUNS must be at least 100" >&2; exit 2; fi
if (( warmup < 0 )); then echo "WARMUP must not be negative" >&2; exit 2; fi
if (( rounds < 1 )); then echo "ROUNDS must be at least 1" >&2; exit 2; fi

# Names (hyperfine's command names too) and files, programs first.
names=(diffsweep)
paths=("$program")
if [[ -e $program && -e $glibc_program && $program -ef $glibc_program ]]; then
  echo "diffsweep_glibc: $glibc_program is the program under test; measured once, as diffsweep"
else
  names+=(diffsweep_glibc)
  paths+=("$glibc_program")
fi
program_count=${#names[@]}
names+=(floor floor_musl write_exit)
paths+=("$bin/floor" "$bin/floor_musl" "$bin/write_exit")

for file in "${paths[@]}" "$bin/peak_memory"; do
  [[ -x $file ]] || { echo "missing $file: build it first (see $0)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every program must print the table, or the times compare different work.
for exe in "${paths[@]}"; do
  "$exe" >"$work/check"
  cmp -s "$work/check" "$fixture" || { echo "$exe does not print the table" >&2; exit 1; }
done
strace -f -o "$work/trace.check" true 2>"$work/strace.log" ||
  { echo "strace cannot trace here:" >&2; cat "$work/strace.log" >&2; exit 2; }

echo "== files"
for i in "${!names[@]}"; do printf '%-16s %s\n' "${names[i]}" "${paths[i]}"; done

# The two outputs: their labels, and where each sends standard output (for
# hyperfine's --output, for peak_memory and for the traced run).
outputs=(null file)
declare -A target=([null]=/dev/null [file]="$work/out")

for output in "${outputs[@]}"; do
  # Wall time: each round is one hyperfine run of every command.  The order
  # is reversed every other round, so that a drift of the machine's load
  # favours no command; a burst of load on a shared machine can shift one
  # round's medians by half, hence the median of the rounds' ratios.
  for (( round = 1; round <= rounds; ++round )); do
    order=("${!names[@]}")
    if (( round % 2 == 0 )); then
      order=(); for (( i = ${#names[@]} - 1; i >= 0; --i )); do order+=("$i"); done
    fi
    commands=()
    for i in "${order[@]}"; do commands+=(-n "${names[i]}" "${paths[i]}"); done
    hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
      --output "${target[$output]}" --export-json "$work/round.$output.$round.json" \
      "${commands[@]}" >/dev/null 2>"$work/hyperfine.log" ||
      { cat "$work/hyperfine.log" >&2; exit 1; }
  done

  # Page faults after exec, and one traced run of each.
  for i in "${!names[@]}"; do
    "$bin/peak_memory" "$memory_runs" "${target[$output]}" "${paths[i]}" \
      >"$work/memory.$output.${names[i]}"
    strace -f -o "$work/trace.$output.${names[i]}" "${paths[i]}" \
      >"${target[$output]}" 2>"$work/strace.log" ||
      { echo "strace of ${paths[i]} failed:" >&2; cat "$work/strace.log" >&2; exit 1; }
    if [[ $output == file ]]; then
      cmp -s "${target[$output]}" "$fixture" ||
        { echo "${paths[i]} does not print the table under strace" >&2; exit 1; }
    fi
  done
done

entries=()
for i in "${!names[@]}"; do entries+=("${names[i]}=${paths[i]}"); done
python3 - "$work" "$rounds" "$runs" "$warmup" "$memory_runs" "$program_count" "${entries[@]}" <<'EOF'
import json, os, re, statistics, sys

work, rounds, runs, warmup, memory_runs = sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]
program_count = int(sys.argv[6])
entries = [e.split("=", 1) for e in sys.argv[7:]]
names = [name for name, _ in entries]
programs, floors = names[:program_count], names[program_count:]
described = {"null": "onto /dev/null", "file": "into a file"}

def ms(seconds):
    return f"{seconds * 1e3:.3f}"

def figures(output, name):
    """peak_memory's figures of one program for one output."""
    with open(f"{work}/memory.{output}.{name}") as f:
        return dict(field.split("=") for field in f.read().split())

# System calls of one run, from strace -f's lines "PID name(args) = result".
# A call that another process's line splits ("<unfinished ...>", then
# "<... name resumed> ... = result") is counted once, at its start, and its
# result read where it ends; exit and exit_group, which never return, are
# counted too (strace -c leaves them out).  Signals ("---") and the exit
# ("+++") are not calls.
call_start = re.compile(r"^\d+\s+([a-z_][a-z0-9_]*)\(")
call_failed = re.compile(r"\) += -1 E[A-Z0-9]+ ")

def system_calls(output, name):
    counts, failed = {}, 0
    with open(f"{work}/trace.{output}.{name}") as f:
        for line in f:
            match = call_start.match(line)
            if match:
                counts[match[1]] = counts.get(match[1], 0) + 1
            failed += bool(call_failed.search(line))
    return counts, failed

width = max(len(n) for n in names) + 2
for output in ("null", "file"):
    # Wall times, per round and pooled over the rounds (seconds).
    round_medians = []          # one {name: median} per round
    pooled = {name: [] for name in names}
    for r in range(1, rounds + 1):
        with open(f"{work}/round.{output}.{r}.json") as f:
            results = {res["command"]: res for res in json.load(f)["results"]}
        round_medians.append({name: results[name]["median"] for name in names})
        for name in names:
            pooled[name] += results[name]["times"]

    print()
    print(f"== standard output {described[output]}: wall time (ms), {rounds} rounds "
          f"of {runs} runs after {warmup}, page faults after exec (median of {memory_runs} runs), "
          "system calls of one run")
    print(f"{'':<16}" + "".join(f"{n:>{width}}" for n in names))
    for r, medians in enumerate(round_medians, 1):
        print(f"{f'round {r} median':<16}" + "".join(f"{ms(medians[n]):>{width}}" for n in names))
    print(f"{'pooled median':<16}" + "".join(f"{ms(statistics.median(pooled[n])):>{width}}" for n in names))
    print(f"{'pooled minimum':<16}" + "".join(f"{ms(min(pooled[n])):>{width}}" for n in names))
    print(f"{'page faults':<16}" + "".join(f"{figures(output, n)['faults_after_exec']:>{width}}" for n in names))
    calls = {n: system_calls(output, n) for n in names}
    print(f"{'system calls':<16}" + "".join(f"{sum(calls[n][0].values()):>{width}}" for n in names))

    # Each diffsweep build beside each floor.
    print()
    print(f"   wall-time ratios {described[output]}, program / floor")
    labels = ("median of the rounds' ratios", "ratio of the minima")
    label_width = max(len(p) for p in programs) + 1 + max(len(l) for l in labels)
    print(f"   {'':<{label_width}}" + "".join(f"{f:>{width}}" for f in floors))
    for p in programs:
        rows = {
            labels[0]: [statistics.median(m[p] / m[f] for m in round_medians) for f in floors],
            labels[1]: [min(pooled[p]) / min(pooled[f]) for f in floors],
        }
        for label, values in rows.items():
            print(f"   {p + ' ' + label:<{label_width}}" + "".join(f"{v:>{width}.3f}" for v in values))

    print()
    print(f"   system calls {described[output]}, by name")
    for name in names:
        counts, failed = calls[name]
        listed = ", ".join(f"{call} {count}" for call, count in counts.items())
        note = f" ({failed} failed)" if failed else ""
        print(f"   {name:<16}{sum(counts.values()):>3}{note}: {listed}")

# Memory (medians over the runs into a file, from bench/peak_memory) and
# file sizes.
print()
print(f"== peak resident memory (median of {memory_runs} runs into a file; VmHWM at exit) and file size")
print(f"{'':<16}{'VmHWM kB':>10}{'file bytes':>12}")
for name, path in entries:
    print(f"{name:<16}{figures('file', name)['VmHWM_kB']:>10}{os.path.getsize(path):>12}")
EOF
