#!/usr/bin/env bash
# Builds the 32-bit Windows console program with MinGW-w64 and runs its tests
# under Wine.  Needs cmake, ninja-build, python3, g++-mingw-w64-i686, wine
# and wine32:i386 (the i386 architecture enabled).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows-i686
cmake --build --preset windows-i686
python3 tests/windows/run_tests.py build/windows-i686
