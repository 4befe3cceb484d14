#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the 32-bit Windows console program with both of its compilers
# (MinGW-w64 g++ and clang++ for the same target) and runs the Windows suite
# under Wine on each.  Needs cmake, ninja-build, python3,
# g++-mingw-w64-i686, clang, wine and wine32:i386 (the i386 architecture
# enabled).  Each build's output is kept in a log, its tail shown when it
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0
for preset in windows-i686 windows-i686-clang; do
  echo "-- $preset"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$logs/$preset.log" 2>&1; then
    echo "BUILD FAILED: $preset; the end of its log:"
    tail -40 "$logs/$preset.log"
    failed=1
    continue
  fi
  python3 tests/windows/run_tests.py "build/$preset" || failed=1
done
exit "$failed"
