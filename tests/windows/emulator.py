# SPDX-License-Identifier: MIT
"""CMake's cross-compiling emulator of the Windows trees: a program of the
build or of the unit suites' sub-build run under Wine."""

import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from wine_prefix import LISTING_WINE, WINE, cases_prefix, make_prefix, remove_prefix, wait, \
    wine_env

# The arguments that ask a program for its listing, which a build asks for
# after each link: GoogleTest's, the trap probe's.
LISTINGS = {"--gtest_list_tests", "--list"}


def emulate(build: Path, command: list) -> int:
    """Runs `command`, a program of this tree or of the unit suites'
    sub-build with its arguments, under Wine, as CMake's cross-compiling
    emulator: in the cases' prefix, which ctest's fixture makes before any
    test that runs a program this way; a listing (LISTINGS), asked for after
    each link and so before any such prefix exists, in a prefix of its own.
    Standard output and error pass through, by way of files (a Wine service
    that the program starts may outlive it and must not hold a pipe of
    ctest's or CMake's); returns the program's exit status.  A Wine process
    that a signal ended is named as such: its output alone may look like a
    pass."""
    listing = bool(LISTINGS.intersection(command[1:]))
    if listing:
        wine_dir = build / (LISTING_WINE + "-" + Path(command[0]).stem)
        env = make_prefix(wine_dir, relay_include=None)
    else:
        wine_dir = cases_prefix(build)
        env = wine_env(wine_dir)
    try:
        scratch = Path(tempfile.mkdtemp(prefix=Path(command[0]).stem + ".", dir=wine_dir))
        try:
            out_path, err_path = scratch / "out", scratch / "err"
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                status = wait(subprocess.Popen(
                    [WINE] + command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                    stderr=err))
            sys.stdout.buffer.write(out_path.read_bytes())
            sys.stderr.buffer.write(err_path.read_bytes())
            if status < 0:
                print("run_tests.py --emulate: the Wine process of %s ended by %s, after "
                      "the output above" % (Path(command[0]).name, signal.Signals(-status).name),
                      file=sys.stderr)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    finally:
        if listing:
            remove_prefix(wine_dir)
    return status
