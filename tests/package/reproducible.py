#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The packages are reproducible: two clean clones of the source tree's
HEAD, in folders of different names and depths, each configured and
packaged with the presets that make the packages, one after the other and
without SOURCE_DATE_EPOCH, give the same packages byte for byte: the Debian
package of the static musl program and the Windows zips of both compilers,
each named as PACKAGES says.

    reproducible.py --source DIR --cmake CMAKE --cpack CPACK --skip-status N
                    [--diffoscope PATH]

Exit status 0 when they are the same (the SHA-256 of each printed), 1 when
one differs (diffoscope's account of the difference shown, when it is
installed) or a step fails (its output shown), N when the source tree is
not a git checkout: there is no commit to clone.
"""

import argparse
import fnmatch
import hashlib
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

# Each preset that makes a package, the name its package must match, and
# whether its package target may build the whole tree.  A Windows tree's
# whole build holds its test programs, whose build runs Wine: there the
# program is built alone and CPack run in the tree, which is what the
# package target does once everything is built.
PACKAGES = [
    ("release-musl", "diffsweep_*.deb", True),
    ("windows-i686", "diffsweep-*-win32-gcc.zip", False),
    ("windows-i686-clang", "diffsweep-*-win32-clang.zip", False),
]
LOG_TAIL = 40          # lines of a failed step's output shown
DIFFOSCOPE_LINES = 300  # lines of diffoscope's account shown


def step(command, folder, environment):
    """Runs one step in `folder`; a failure ends the test with the tail of
    its output."""
    process = subprocess.run(command, cwd=folder, env=environment, text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if process.returncode != 0:
        tail = process.stdout.splitlines()[-LOG_TAIL:]
        sys.exit("%s (in %s): exit status %d; the last lines of its output:\n%s"
                 % (shlex.join(map(str, command)), folder, process.returncode, "\n".join(tail)))


def packaged_clone(source, clone, options, environment):
    """Clones HEAD into `clone`, configures and packages each preset of
    PACKAGES: their packages, in that order."""
    step(["git", "clone", "--quiet", source, clone], clone.parent, environment)
    packages = []
    for preset, pattern, whole_tree in PACKAGES:
        tree = clone / "build" / preset
        step([options.cmake, "--preset", preset], clone, environment)
        if whole_tree:
            step([options.cmake, "--build", "--preset", preset, "--target", "package"],
                 clone, environment)
        else:
            step([options.cmake, "--build", "--preset", preset, "--target", "diffsweep"],
                 clone, environment)
            step([options.cpack], tree, environment)
        made = sorted(path.name for path in tree.iterdir() if path.suffix in (".deb", ".zip"))
        if len(made) != 1 or not fnmatch.fnmatch(made[0], pattern):
            sys.exit("%s: build/%s holds the packages %s; one named %s expected"
                     % (clone, preset, made, pattern))
        packages.append(tree / made[0])
    return packages


def explain(first, second, diffoscope):
    """What differs between two packages: cmp's first byte, diffoscope's
    account."""
    subprocess.run(["cmp", first, second])
    if not diffoscope:
        print("(diffoscope is not installed: it would name what differs)")
        return
    account = subprocess.run([diffoscope, "--text", "-", first, second],
                             capture_output=True, text=True)
    lines = (account.stdout + account.stderr).splitlines()
    print("\n".join(lines[:DIFFOSCOPE_LINES]))
    if len(lines) > DIFFOSCOPE_LINES:
        print("(%d more lines)" % (len(lines) - DIFFOSCOPE_LINES))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=lambda text: Path(text).resolve(), required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--skip-status", type=int, required=True)
    parser.add_argument("--diffoscope", default="")
    options = parser.parse_args()

    if not (options.source / ".git").exists():
        print("skipped: %s is not a git checkout, so there is no commit to clone"
              % options.source)
        sys.exit(options.skip_status)
    head = subprocess.run(["git", "-C", options.source, "rev-parse", "HEAD"],
                          capture_output=True, text=True, check=True).stdout.strip()
    print("HEAD %s of %s" % (head, options.source))

    environment = dict(os.environ)
    environment.pop("SOURCE_DATE_EPOCH", None)
    with tempfile.TemporaryDirectory() as scratch:
        clones = [Path(scratch) / "first", Path(scratch) / "second" / "clone" / "of" / "it"]
        made = []
        for clone in clones:
            clone.parent.mkdir(parents=True, exist_ok=True)
            made.append(packaged_clone(options.source, clone, options, environment))
            for package in made[-1]:
                digest = hashlib.sha256(package.read_bytes()).hexdigest()
                print("%s  %s" % (digest, package.relative_to(scratch)))
        differ = 0
        for first, second in zip(*made):
            if first.read_bytes() == second.read_bytes():
                print("ok: %s: the two are the same, byte for byte" % first.name)
            else:
                print("FAIL: %s: the two differ" % first.name)
                explain(first, second, options.diffoscope)
                differ += 1
        sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
