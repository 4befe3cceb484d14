#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Debian package is reproducible: two clean clones of the source
tree's HEAD, in folders of different names and depths, each configured and
packaged with the release-musl preset, one after the other and without
SOURCE_DATE_EPOCH, give the same .deb byte for byte.

    reproducible.py --source DIR --cmake CMAKE --skip-status N [--diffoscope PATH]

Exit status 0 when they are the same (both SHA-256 printed), 1 when they
differ (diffoscope's account of the difference shown, when it is
installed) or a step fails (its output shown), N when the source tree is
not a git checkout: there is no commit to clone.
"""

import argparse
import hashlib
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

PRESET = "release-musl"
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


def packaged_clone(source, clone, cmake, environment):
    """Clones HEAD into `clone`, configures and packages it: the .deb."""
    step(["git", "clone", "--quiet", source, clone], clone.parent, environment)
    step([cmake, "--preset", PRESET], clone, environment)
    step([cmake, "--build", "--preset", PRESET, "--target", "package"], clone, environment)
    debs = sorted((clone / "build" / PRESET).glob("*.deb"))
    if len(debs) != 1:
        sys.exit("%s: %d packages in build/%s: %s" % (clone, len(debs), PRESET, debs))
    return debs[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--cmake", required=True)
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
        debs = []
        for clone in clones:
            clone.parent.mkdir(parents=True, exist_ok=True)
            debs.append(packaged_clone(options.source, clone, options.cmake, environment))
            digest = hashlib.sha256(debs[-1].read_bytes()).hexdigest()
            print("%s  %s" % (digest, debs[-1].relative_to(scratch)))
        if debs[0].read_bytes() == debs[1].read_bytes():
            print("ok: the two packages are the same, byte for byte")
            return
        print("FAIL: the two packages differ")
        subprocess.run(["cmp", debs[0], debs[1]])
        if not options.diffoscope:
            print("(diffoscope is not installed: it would name what differs)")
        else:
            account = subprocess.run([options.diffoscope, "--text", "-", debs[0], debs[1]],
                                     capture_output=True, text=True)
            lines = (account.stdout + account.stderr).splitlines()
            print("\n".join(lines[:DIFFOSCOPE_LINES]))
            if len(lines) > DIFFOSCOPE_LINES:
                print("(%d more lines)" % (len(lines) - DIFFOSCOPE_LINES))
        sys.exit(1)


if __name__ == "__main__":
    main()
