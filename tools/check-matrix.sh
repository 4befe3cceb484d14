#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program with every supported compiler, optimisation level, word
# size and C library, and checks that each prints the same table, byte for
# byte: on this machine's x87 unit, and for the x86-64 and the 32-bit build
# also on QEMU's software x87 (qemu-user-static), an independent
# implementation of every transcendental instruction.  QEMU's user mode
# raises no x87 traps, so only the table is checked there: the trap tests
# run on the hardware unit alone.  Each build's output is kept in a log,
# whose tail is shown when the build fails.
set -uo pipefail
cd "$(dirname "$0")/.."

presets=(release gcc-debug clang-release clang-debug linux-i686 sanitize release-musl)
# preset:emulator
emulated=(release:qemu-x86_64-static linux-i686:qemu-i386-static
          release-musl:qemu-x86_64-static)
expected=tests/fixtures/table.txt
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
passed=0 failed=0

result() {  # result LABEL OK
  if [[ $2 == ok ]]; then
    printf '  %-44s table identical\n' "$1"
    passed=$((passed + 1))
  else
    printf '  %-44s %s\n' "$1" "$2"
    failed=$((failed + 1))
  fi
}

echo "hardware x87:"
for preset in "${presets[@]}"; do
  log=$logs/$preset.log
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" --target diffsweep; } >"$log" 2>&1; then
    result "$preset" "BUILD FAILED; the end of its log:"
    tail -30 "$log" | sed 's/^/    /'
    continue
  fi
  if ./build/"$preset"/diffsweep | cmp -s - "$expected"; then
    result "$preset" ok
  else
    result "$preset" "TABLE DIFFERS"
  fi
done

echo "QEMU's software x87 (the table only: QEMU raises no x87 traps):"
for pair in "${emulated[@]}"; do
  preset=${pair%%:*} emulator=${pair#*:}
  if ! command -v "$emulator" >/dev/null; then
    result "$preset under $emulator" "MISSING $emulator (Debian package qemu-user-static)"
  elif [[ ! -x build/$preset/diffsweep ]]; then
    result "$preset under $emulator" "NOT BUILT"
  elif "$emulator" ./build/"$preset"/diffsweep | cmp -s - "$expected"; then
    result "$preset under $emulator" ok
  else
    result "$preset under $emulator" "TABLE DIFFERS"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
