#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one test command.  First it checks that every package of
# tools/test-packages.txt is installed, for its architecture: as root it
# installs what is missing in one apt-get install; anyone else is told what
# is missing and how to install it, and the command ends with status 1.  On
# a complete machine it calls nothing of apt or dpkg but dpkg-query and
# dpkg --print-architecture.
#
# Then it runs every workflow preset of CMakePresets.json, one after the
# other: each configures and builds its tree and runs its ctest tests, and
# ends with ctest's own summary.  Every workflow runs even when an earlier
# one fails; the exit status is 0 only when all passed.
#
# Environment: CTEST_PARALLEL_LEVEL, the tests ctest runs at once (default:
# the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."

# --- what the tests need ----------------------------------------------------
native=$(dpkg --print-architecture) || exit 1
mapfile -t entries < <(sed -e 's/#.*//' tools/test-packages.txt | tr -s ' \t' '\n' | sed '/^$/d')

# The installed package instances, as NAME:ARCH (ARCH may be all), from one
# listing of every package dpkg knows of: it needs no name to exist, so any
# failure of it is a real one, and its message is dpkg-query's own.
known=$(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n') || exit 1
declare -A installed=()
while read -r name arch status; do
  [[ $status == ii ]] && installed[$name:$arch]=1
done <<<"$known"

# NAME:ARCH needs an instance installed for ARCH, a bare NAME one for the
# native architecture or as Architecture: all.
missing=()
for entry in "${entries[@]}"; do
  if [[ $entry == *:* ]]; then
    [[ -v installed[$entry] ]] || missing+=("$entry")
  else
    [[ -v installed[$entry:$native] || -v installed[$entry:all] ]] || missing+=("$entry")
  fi
done
if (( ${#missing[@]} > 0 )); then
  foreign=""
  [[ " ${missing[*]}" == *:i386* ]] && foreign="dpkg --add-architecture i386 && "
  if (( EUID != 0 )); then
    echo "test-all: missing Debian packages (tools/test-packages.txt): ${missing[*]}" >&2
    echo "install them as root:" >&2
    echo "  ${foreign}apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [[ -n $foreign ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386 || exit 1
  fi
  apt-get update -q || exit 1
  apt-get install -y -q --no-install-recommends "${missing[@]}" || exit 1
fi

# --- the workflows ----------------------------------------------------------
mapfile -t workflows < <(cmake --list-presets=workflow | sed -n 's/^ *"\([^"]*\)".*/\1/p')
if (( ${#workflows[@]} == 0 )); then
  echo "test-all: no workflow presets listed by cmake --list-presets=workflow" >&2
  exit 1
fi
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
failed=()
for workflow in "${workflows[@]}"; do
  echo
  echo "== cmake --workflow --preset $workflow"
  cmake --workflow --preset "$workflow" || failed+=("$workflow")
done
echo
if (( ${#failed[@]} > 0 )); then
  echo "test-all: failed workflows: ${failed[*]}"
  exit 1
fi
echo "test-all: all ${#workflows[@]} workflows passed: ${workflows[*]}"
