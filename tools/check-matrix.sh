#!/usr/bin/env bash
# Builds the program with every supported compiler, optimisation level and
# word size, and checks that each prints the same table, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=(release gcc-debug clang-release clang-debug linux-i686 sanitize)
expected=tests/fixtures/table.txt
failed=0
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target diffsweep >/dev/null
  if ./build/"$preset"/diffsweep | cmp -s - "$expected"; then
    echo "table identical: $preset"
  else
    echo "TABLE DIFFERS: $preset"
    failed=$((failed + 1))
  fi
done
echo "$(( ${#presets[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
