#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures of diffsweep beside three floors, all in one run:
#   diffsweep        the program under test (the static musl build)
#   diffsweep_glibc  the static glibc build
#   floor_musl       bench/floor.c, static musl: writes the table's 1,738
#                    bytes in one write and exits; the reference
#   write_exit       the write and exit system calls alone, no C library
#   floor_glibc      the same floor.c, static glibc; for information: its
#                    start-up executes CPUID dozens of times, and under a
#                    hypervisor each one traps, so a ratio to it measures
#                    the virtual machine more than the program
# Each is measured with its standard output on /dev/null (a character
# device: diffsweep writes each line as it completes) and into a file (it
# writes 128-byte blocks).  For each output: wall times from
# bench/process_rounds, in ROUNDS rounds of one run of every program, the
# order shuffled each round, after WARMUP rounds; each program's median and
# interquartile range; for each diffsweep build and each floor the ratio of
# the two runs of every round, and the median of those ratios, their
# interquartile range and a 95% confidence interval of the median (the
# order statistics around it).  Beside the times, each program's page
# faults after exec (median of 200 runs) and the system calls of one run,
# with the count per call name.  Then peak resident memory (VmHWM at exit)
# and file sizes.
#
# Builds nothing; it expects
#   cmake --preset release-musl && cmake --build --preset release-musl
#   cmake --preset release && cmake --build --preset release
#   cmake --workflow --preset bench   (needs libbenchmark-dev, musl-tools)
#
# Usage: tools/bench-process.sh
# Environment: ROUNDS (default 2000), WARMUP (default 50), SEED (default 1:
#              the same seed runs the same orders),
#              DIFFSWEEP (default build/release-musl/diffsweep),
#              DIFFSWEEP_GLIBC (default build/release/diffsweep),
#              BENCH_BIN (default build/bench/bench).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-2000}
warmup=${WARMUP:-50}
seed=${SEED:-1}
memory_runs=200
program=${DIFFSWEEP:-$root/build/release-musl/diffsweep}
glibc_program=${DIFFSWEEP_GLIBC:-$root/build/release/diffsweep}
bin=${BENCH_BIN:-$root/build/bench/bench}
fixture=$root/tests/fixtures/table.txt

for tool in strace python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
if (( rounds < 100 )); then echo "ROUNDS must be at least 100" >&2; exit 2; fi
if (( warmup < 0 )); then echo "WARMUP must not be negative" >&2; exit 2; fi

# Names and files, programs first, then the floors, the reference first.
names=(diffsweep)
paths=("$program")
if [[ -e $program && -e $glibc_program && $program -ef $glibc_program ]]; then
  echo "diffsweep_glibc: $glibc_program is the program under test; measured once, as diffsweep"
else
  names+=(diffsweep_glibc)
  paths+=("$glibc_program")
fi
program_count=${#names[@]}
names+=(floor_musl write_exit floor_glibc)
paths+=("$bin/floor_musl" "$bin/write_exit" "$bin/floor_glibc")

for file in "${paths[@]}" "$bin/peak_memory" "$bin/process_rounds"; do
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

# The two outputs: their labels, and where each sends standard output.
outputs=(null file)
declare -A target=([null]=/dev/null [file]="$work/out")

for output in "${outputs[@]}"; do
  "$bin/process_rounds" "$rounds" "$warmup" "$seed" "${target[$output]}" "${paths[@]}" \
    >"$work/rounds.$output"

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
python3 - "$work" "$rounds" "$warmup" "$seed" "$memory_runs" "$program_count" "${entries[@]}" <<'EOF'
import math, os, re, sys

work, rounds, warmup, seed, memory_runs = sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]
program_count = int(sys.argv[6])
entries = [e.split("=", 1) for e in sys.argv[7:]]
names = [name for name, _ in entries]
programs, floors = names[:program_count], names[program_count:]
described = {"null": "onto /dev/null", "file": "into a file"}

def quantile(ordered, q):
    """The q-quantile of a sorted list, interpolated between neighbours."""
    position = q * (len(ordered) - 1)
    low = math.floor(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)

def summary(values):
    """Median, quartiles and a 95% confidence interval of the median: the
    order statistics n/2 -+ 1.96 sqrt(n)/2, which hold for any distribution
    of independent rounds."""
    ordered = sorted(values)
    n = len(ordered)
    reach = 1.96 * math.sqrt(n) / 2
    low = max(0, math.floor(n / 2 - reach))
    high = min(n - 1, math.ceil(n / 2 + reach) - 1)
    return {"median": quantile(ordered, 0.5), "q1": quantile(ordered, 0.25),
            "q3": quantile(ordered, 0.75), "low": ordered[low], "high": ordered[high]}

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
    # Each round's wall times (ns), one column per program.
    with open(f"{work}/rounds.{output}") as f:
        table = [[int(t) for t in line.split()] for line in f]
    times = {name: [row[i] for row in table] for i, name in enumerate(names)}
    stats = {name: summary(times[name]) for name in names}

    print()
    print(f"== standard output {described[output]}: wall time (ms) of {rounds} interleaved rounds "
          f"after {warmup} (seed {seed}), page faults after exec (median of {memory_runs} runs), "
          "system calls of one run")
    print(f"{'':<16}" + "".join(f"{n:>{width}}" for n in names))
    for label, key in (("median", "median"), ("first quartile", "q1"), ("third quartile", "q3")):
        print(f"{label:<16}" + "".join(f"{stats[n][key] / 1e6:>{width}.3f}" for n in names))
    print(f"{'page faults':<16}" + "".join(f"{figures(output, n)['faults_after_exec']:>{width}}" for n in names))
    calls = {n: system_calls(output, n) for n in names}
    print(f"{'system calls':<16}" + "".join(f"{sum(calls[n][0].values()):>{width}}" for n in names))

    # Each diffsweep build beside each floor, round by round.
    print()
    print(f"   wall-time ratios {described[output]}, program / floor, one per round: "
          "median [interquartile range] (95% confidence interval of the median)")
    for p in programs:
        for f in floors:
            r = summary([a / b for a, b in zip(times[p], times[f])])
            print(f"   {p + ' / ' + f:<{2 * width}}{r['median']:7.3f} "
                  f"[{r['q1']:.3f}-{r['q3']:.3f}] ({r['low']:.3f}-{r['high']:.3f})")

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
