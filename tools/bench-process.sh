#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures of diffsweep beside three floors, all in one run:
#   diffsweep        the program under test (the static musl build)
#   diffsweep_glibc  the static glibc build
#   floor_musl       bench/floor.c, static musl: writes the table's 1,738
#                    bytes in one write and exits; the reference
#   write_exit       the write and exit system calls alone, no C library
#   exit_only        the exit alone: what starting, running and reaping any
#                    process costs; it prints nothing
#   floor_glibc      the same floor.c, static glibc; for information: its
#                    start-up executes CPUID dozens of times, and under a
#                    hypervisor each one traps, so a ratio to it measures
#                    the virtual machine more than the program
# Each is measured with its standard output on /dev/null (a character
# device: diffsweep writes each line as it completes) and into a file (it
# writes 128-byte blocks).  For each output: wall and CPU times from
# bench/process_rounds, in ROUNDS rounds of one run of every program, the
# order shuffled each round, after WARMUP rounds; each program's median and
# quartiles; for each diffsweep build and each floor the ratio of the two
# runs of every round, and the median of those ratios, their interquartile
# range and a 95% confidence interval of the median.  Then, for each
# output, each program's page faults after exec (median of 200 runs) and
# the system calls of one run, with the count per call name; and peak
# resident memory (VmHWM at exit) and file sizes.
# Last, where the software x87 build exists (DIFFSWEEP_SOFT), the same
# runner times it beside the hardware program of the same C library and
# start-up (the static glibc build) and exit_only, onto /dev/null, in
# SOFT_ROUNDS rounds of their own: the software build's ratio and gap to the
# hardware program are what its arithmetic costs a run.
#
# Builds nothing; it expects
#   cmake --preset release-musl && cmake --build --preset release-musl
#   cmake --preset release && cmake --build --preset release
#   cmake --workflow --preset bench   (needs libbenchmark-dev, musl-tools)
#   and, for the last part, cmake --preset soft-x87 &&
#   cmake --build --preset soft-x87 --target diffsweep
#
# Usage: tools/bench-process.sh
# Environment: ROUNDS (default 2000), WARMUP (default 50), SEED (default 1:
#              the same seed runs the same orders),
#              DIFFSWEEP (default build/release-musl/diffsweep),
#              DIFFSWEEP_GLIBC (default build/release/diffsweep),
#              BENCH_BIN (default build/bench/bench),
#              DIFFSWEEP_SOFT (default build/soft-x87/diffsweep; the part is
#              left out, and says so, when the file is missing),
#              SOFT_ROUNDS (default 500: a software run takes milliseconds).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-2000}
warmup=${WARMUP:-50}
seed=${SEED:-1}
memory_runs=200
program=${DIFFSWEEP:-$root/build/release-musl/diffsweep}
glibc_program=${DIFFSWEEP_GLIBC:-$root/build/release/diffsweep}
bin=${BENCH_BIN:-$root/build/bench/bench}
soft_program=${DIFFSWEEP_SOFT:-$root/build/soft-x87/diffsweep}
soft_rounds=${SOFT_ROUNDS:-500}
fixture=$root/tests/fixtures/table.txt

for tool in strace python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
if (( rounds < 100 )); then echo "ROUNDS must be at least 100" >&2; exit 2; fi
if (( warmup < 0 )); then echo "WARMUP must not be negative" >&2; exit 2; fi
if (( soft_rounds < 100 )); then echo "SOFT_ROUNDS must be at least 100" >&2; exit 2; fi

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
names+=(floor_musl write_exit floor_glibc exit_only)
paths+=("$bin/floor_musl" "$bin/write_exit" "$bin/floor_glibc" "$bin/exit_only")

for file in "${paths[@]}" "$bin/peak_memory" "$bin/process_rounds"; do
  [[ -x $file ]] || { echo "missing $file: build it first (see $0)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every program must print the table, or the times compare different work;
# the empty program prints nothing.
expected() { if [[ $1 == exit_only ]]; then echo /dev/null; else echo "$fixture"; fi; }
for i in "${!names[@]}"; do
  "${paths[i]}" >"$work/check"
  cmp -s "$work/check" "$(expected "${names[i]}")" ||
    { echo "${paths[i]} does not print what it should" >&2; exit 1; }
done
strace -f -o "$work/trace.check" true 2>"$work/strace.log" ||
  { echo "strace cannot trace here:" >&2; cat "$work/strace.log" >&2; exit 2; }

echo "== files"
for i in "${!names[@]}"; do printf '%-16s %s\n' "${names[i]}" "${paths[i]}"; done

# The two outputs: where each sends standard output, and its words.
outputs=(null file)
declare -A target=([null]=/dev/null [file]="$work/out")
declare -A described=([null]="onto /dev/null" [file]="into a file")
entries=()
for i in "${!names[@]}"; do entries+=("${names[i]}=${paths[i]}"); done

for output in "${outputs[@]}"; do
  echo
  echo "== standard output ${described[$output]}: $rounds interleaved rounds after $warmup (seed $seed)"
  "$bin/process_rounds" "$rounds" "$warmup" "$seed" "${target[$output]}" "$program_count" \
    "${entries[@]}"

  # Page faults after exec, and one traced run of each.
  for i in "${!names[@]}"; do
    "$bin/peak_memory" "$memory_runs" "${target[$output]}" "${paths[i]}" \
      >"$work/memory.$output.${names[i]}"
    strace -f -o "$work/trace.$output.${names[i]}" "${paths[i]}" \
      >"${target[$output]}" 2>"$work/strace.log" ||
      { echo "strace of ${paths[i]} failed:" >&2; cat "$work/strace.log" >&2; exit 1; }
    if [[ $output == file ]]; then
      cmp -s "${target[$output]}" "$(expected "${names[i]}")" ||
        { echo "${paths[i]} does not print what it should under strace" >&2; exit 1; }
    fi
  done
done

python3 - "$work" "$memory_runs" "${described[null]}" "${described[file]}" "${entries[@]}" <<'EOF'
import os, re, sys

work, memory_runs = sys.argv[1:3]
described = {"null": sys.argv[3], "file": sys.argv[4]}
entries = [e.split("=", 1) for e in sys.argv[5:]]
names = [name for name, _ in entries]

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
    print()
    print(f"== standard output {described[output]}: page faults after exec (median of "
          f"{memory_runs} runs), system calls of one run")
    print(f"{'':<16}" + "".join(f"{n:>{width}}" for n in names))
    print(f"{'page faults':<16}" + "".join(f"{figures(output, n)['faults_after_exec']:>{width}}" for n in names))
    calls = {n: system_calls(output, n) for n in names}
    print(f"{'system calls':<16}" + "".join(f"{sum(calls[n][0].values()):>{width}}" for n in names))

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

# The software x87 build beside the hardware one.
echo
if [[ ! -x $soft_program ]]; then
  echo "== the software x87 build: $soft_program is missing, left out (see $0)"
  exit 0
fi
"$soft_program" >"$work/check"
cmp -s "$work/check" "$fixture" || { echo "$soft_program does not print the table" >&2; exit 1; }
echo "== the software x87 build ($soft_program) beside the hardware static glibc build"
echo "== standard output onto /dev/null: $soft_rounds interleaved rounds after $warmup (seed $seed)"
"$bin/process_rounds" "$soft_rounds" "$warmup" "$seed" /dev/null 1 \
  "diffsweep_soft=$soft_program" "diffsweep_glibc=$glibc_program" "exit_only=$bin/exit_only"
