#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the real-number text for a bounded time (seconds, default 60),
# starting from the committed corpus; new inputs go to a scratch folder.
# The build's output is kept in a log, whose tail is shown when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$scratch/build.log" 2>&1; then
  echo "the fuzz build failed; the end of its log:"
  tail -40 "$scratch/build.log"
  exit 1
fi
mkdir "$scratch/new"
status=0
./build/fuzz/tests/fuzz/format_fuzz -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$scratch/" "$scratch/new" tests/fuzz/corpus >"$scratch/log" 2>&1 || status=$?
grep -E '^(Done|stat::number_of_executed_units|SUMMARY|==[0-9]+==ERROR)' "$scratch/log" || true
if [ "$status" -ne 0 ]; then
  tail -40 "$scratch/log"
  echo "fuzzing found a failing input (libFuzzer status $status)"
  exit 1
fi
