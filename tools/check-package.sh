#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: tools/check-package.sh BUILD_DIR
#
# Builds the Debian package in BUILD_DIR (a configured build directory, for
# example build/release) and checks what a user gets from it: the control
# fields, the files and their modes, the extracted program's table and exit
# status, and the extracted manual page rendered by groff without a warning.
# Then installs BUILD_DIR with `cmake --install` into a scratch prefix and
# checks that tree the same way.  Prints one line per check and exits
# non-zero when any fails.  Needs cmake, dpkg-deb, groff and gzip.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
buildDir=$(cd "$1" && pwd) || exit 2
repo=$(cd "$(dirname "$0")/.." && pwd)
fixture=$repo/tests/fixtures/table.txt

passed=0
failed=0
Pass() { echo "ok: $1"; passed=$((passed + 1)); }
# Fail LABEL [DETAIL...]: each detail is printed indented below the label.
Fail() {
  echo "FAIL: $1"
  shift
  local detail
  for detail in "$@"; do
    printf '%s\n' "$detail" | sed 's/^/    /'
  done
  failed=$((failed + 1))
}
Finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

missing=()
for tool in cmake dpkg dpkg-deb groff gzip cmp; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  Fail "tools present" "missing: ${missing[*]}"
  Finish
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$buildDir/CMakeCache.txt" 2>/dev/null)
if [ -z "$version" ]; then
  Fail "project version read from $buildDir/CMakeCache.txt" \
       "no CMAKE_PROJECT_VERSION: is $buildDir a configured build directory?"
  Finish
fi
arch=$(dpkg --print-architecture)
deb=$buildDir/diffsweep_${version}_${arch}.deb

# A package left by an earlier build must not pass for this one.
rm -f "$deb"
if cmake --build "$buildDir" --target package >"$scratch/package.log" 2>&1; then
  Pass "package target built"
else
  Fail "package target built" "last lines of the build's log:" "$(tail -n 30 "$scratch/package.log")"
  Finish
fi
if [ -f "$deb" ]; then
  Pass "package written: ${deb#"$repo"/}"
else
  Fail "package written: $deb" "$(ls "$buildDir"/*.deb 2>&1)"
  Finish
fi

# --- Control fields -------------------------------------------------------
if ! dpkg-deb -I "$deb" control >"$scratch/control" 2>&1; then
  Fail "dpkg-deb -I reads the control file" "$(cat "$scratch/control")"
  Finish
fi
# The value of a one-line field, empty when the field is absent.
FieldValue() { awk -v name="$1" 'index($0, name ": ") == 1 { print substr($0, length(name) + 3); exit }' "$scratch/control"; }

expectedFields=(
  "Package|diffsweep"
  "Version|$version"
  "Architecture|$arch"
  "Maintainer|diffsweep maintainers <maintainers@users.noreply.c-seed-371b8305.example>"
  "Section|math"
  "Priority|optional"
)
for row in "${expectedFields[@]}"; do
  name=${row%%|*}
  expected=${row#*|}
  actual=$(FieldValue "$name")
  if [ "$actual" = "$expected" ]; then
    Pass "field $name: $expected"
  else
    Fail "field $name: $expected" "found: '${actual}'" "control file:" "$(cat "$scratch/control")"
  fi
done

# A static program: nothing to depend on.  No home page is published.
for name in Depends Pre-Depends Recommends Homepage; do
  if grep -q "^$name:" "$scratch/control"; then
    Fail "no $name field" "$(grep "^$name:" "$scratch/control")"
  else
    Pass "no $name field"
  fi
done

# Description: the short one on the field's line, the long one on the
# indented lines after it.
summary=$(FieldValue Description)
longLines=$(awk '/^Description:/ { inside = 1; next } inside && /^ / { n++; next } { inside = 0 } END { print n + 0 }' "$scratch/control")
if [ -n "$summary" ] && [ "$longLines" -gt 0 ]; then
  Pass "description: short and $longLines long lines"
else
  Fail "description: short and long" "short: '$summary', long lines: $longLines" "$(cat "$scratch/control")"
fi

# --- Files ----------------------------------------------------------------
expectedFiles="-rw-r--r-- root/root ./usr/share/man/man1/diffsweep.1.gz
-rwxr-xr-x root/root ./usr/bin/diffsweep"
actualFiles=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3)
if [ "$actualFiles" = "$(sort -k3 <<<"$expectedFiles")" ]; then
  Pass "package files: the program and the manual page, modes and owners"
else
  Fail "package files: the program and the manual page, modes and owners" \
       "expected:" "$expectedFiles" "found:" "$(dpkg-deb -c "$deb")"
fi

# --- A tree as a user gets it ----------------------------------------------
# CheckTree LABEL PROGRAM MANPAGE_GZ
CheckTree() {
  local label=$1 program=$2 page=$3 status
  if [ ! -x "$program" ]; then
    Fail "$label: program present at ${program#"$scratch"/}"
    return
  fi

  "$program" >"$scratch/table.out" 2>"$scratch/table.err"
  status=$?
  if [ "$status" -eq 0 ] && cmp -s "$scratch/table.out" "$fixture"; then
    Pass "$label: table identical to tests/fixtures/table.txt, exit status 0"
  else
    Fail "$label: table identical to tests/fixtures/table.txt, exit status 0" \
         "exit status $status" "$(cmp "$scratch/table.out" "$fixture" 2>&1)" \
         "standard error:" "$(cat "$scratch/table.err")"
  fi

  # The error path of the installed program: a full device ends the run
  # with ENOSPC.
  "$program" >/dev/full 2>"$scratch/full.err"
  status=$?
  if [ "$status" -eq 28 ]; then
    Pass "$label: /dev/full ends the run with exit status 28"
  else
    Fail "$label: /dev/full ends the run with exit status 28" "exit status $status" \
         "standard error:" "$(cat "$scratch/full.err")"
  fi

  if gzip -dc "$page" >"$scratch/page.1" 2>"$scratch/page.err" &&
     groff -man -ww -z "$scratch/page.1" 2>>"$scratch/page.err" &&
     [ ! -s "$scratch/page.err" ]; then
    Pass "$label: manual page renders with groff -man -ww -z, no warning"
  else
    Fail "$label: manual page renders with groff -man -ww -z, no warning" "$(cat "$scratch/page.err")"
  fi
}

if dpkg-deb -x "$deb" "$scratch/deb" 2>"$scratch/extract.err"; then
  Pass "package extracted with dpkg-deb -x"
  CheckTree "package" "$scratch/deb/usr/bin/diffsweep" "$scratch/deb/usr/share/man/man1/diffsweep.1.gz"
else
  Fail "package extracted with dpkg-deb -x" "$(cat "$scratch/extract.err")"
fi

# --- cmake --install --------------------------------------------------------
prefix=$scratch/prefix
if cmake --install "$buildDir" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  Pass "cmake --install into a scratch prefix"
  installed=$(cd "$prefix" && find . -type f | sort)
  expectedInstalled=$(printf '%s\n' ./bin/diffsweep ./share/man/man1/diffsweep.1.gz)
  if [ "$installed" = "$expectedInstalled" ]; then
    Pass "installed files: bin/diffsweep, share/man/man1/diffsweep.1.gz"
  else
    Fail "installed files: bin/diffsweep, share/man/man1/diffsweep.1.gz" "found:" "$installed"
  fi
  CheckTree "install" "$prefix/bin/diffsweep" "$prefix/share/man/man1/diffsweep.1.gz"
else
  Fail "cmake --install into a scratch prefix" "$(tail -n 30 "$scratch/install.log")"
fi

Finish
