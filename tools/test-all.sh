#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one test command: installs what it needs (as root; otherwise it names
# what is missing and stops), then runs every stage, each under a header
# line, and ends with a summary of the stages with their times and results.
# Every stage runs even when an earlier one fails; the exit status is 0 only
# when all passed.
#
# Environment: DIFFSWEEP_FUZZ_SECONDS, the length of the fuzzing run
# (default 60).
set -uo pipefail
cd "$(dirname "$0")/.."

# --- what the stages need ---------------------------------------------------
mapfile -t packages < <(sed -e 's/#.*//' tools/test-packages.txt | tr -s ' \t' '\n' | sed '/^$/d')
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if (( ${#missing[@]} > 0 )); then
  if (( EUID != 0 )); then
    echo "test-all: missing Debian packages: ${missing[*]}" >&2
    echo "install them as root (see tools/test-packages.txt), e.g.:" >&2
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386 || exit 1
  fi
  apt-get update -q || exit 1
  apt-get install -y -q --no-install-recommends "${missing[@]}" || exit 1
fi

# --- the stages -------------------------------------------------------------
fuzz_seconds=${DIFFSWEEP_FUZZ_SECONDS:-60}
stages=(
  "test suite (g++ -O2)|cmake --workflow --preset test"
  "test suite under AddressSanitizer and UndefinedBehaviorSanitizer|cmake --workflow --preset sanitize"
  "test suite, 32-bit build|cmake --workflow --preset linux-i686"
  "static musl program: the real-program and trap tests|cmake --preset release-musl && cmake --build --preset release-musl && ctest --preset release-musl"
  "build matrix, hardware and QEMU's software x87|tools/check-matrix.sh"
  "fuzzing the number text, ${fuzz_seconds} s|tools/fuzz.sh $fuzz_seconds"
  "Windows program under Wine, g++ and clang++|tools/ci-windows.sh"
  "Debian package and manual page|cmake --preset release && tools/check-package.sh build/release"
)

names=() results=() times=()
failed=0
for i in "${!stages[@]}"; do
  name=${stages[i]%%|*}
  command=${stages[i]#*|}
  echo
  echo "== stage $((i + 1))/${#stages[@]}: $name"
  echo "   $command"
  start=$SECONDS
  if bash -c "$command"; then result=passed; else result=FAILED; failed=1; fi
  names+=("$name") results+=("$result") times+=("$((SECONDS - start))")
  echo "== stage $((i + 1)) $result in ${times[-1]} s"
done

echo
echo "== summary"
for i in "${!names[@]}"; do
  printf '%-7s %5s s  %s\n' "${results[i]}" "${times[i]}" "${names[i]}"
done
total=0
for t in "${times[@]}"; do total=$((total + t)); done
printf 'total   %5s s\n' "$total"
exit "$failed"
