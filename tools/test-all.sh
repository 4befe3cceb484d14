#!/usr/bin/env bash
# Builds and runs every test: the suite (unit tests, the real program as a
# user runs it, traps under the real run-time frame, the independent
# models), the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the build matrix's tables, a bounded fuzzing run, and the Windows program
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset sanitize
tools/check-matrix.sh
tools/fuzz.sh "${DIFFSWEEP_FUZZ_SECONDS:-60}"
tools/ci-windows.sh
# Last, so that its summary closes the run.
cmake --workflow --preset release
