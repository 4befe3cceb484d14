#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The software unit's traps under the real run-time frame, one scenario of
tests/soft/soft_trap_probe.cpp per row: the exit status and the one report
of the runtime error, the clean-up run before it, and the report's location
inside the routine whose operation met the condition (the return address of
the software operation's call); for the whole table, the output the table
or nothing before the report.  Usage: soft_traps.py PROBE [EMULATOR]: with
an emulator (qemu-user's, for another processor's probe) each scenario runs
under it."""

import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import contract  # noqa: E402

# The routine's code: the call's return address lies within this many bytes
# of its start (each scenario's routine is a few instructions).
SITE_REACH = 256

# scenario, runtime error (0: the run goes on and ends cleanly), the output
# before any report, whether the location lies in the scenario's routine
# (the table's traps, and the stack overflow's, lie deeper)
CASES = [
    ("divide-by-zero", contract.DIVISION_BY_ZERO, b"", True),
    ("sqrt-of-minus-one", contract.INVALID_OPERATION, b"", True),
    ("overflowing-store", contract.FLOAT_OVERFLOW, b"", True),
    ("overflowing-product", contract.FLOAT_OVERFLOW, b"", True),
    ("rounding-nan", contract.INVALID_OPERATION, b"", True),
    ("overflowing-last-store", contract.FLOAT_OVERFLOW, b"", True),
    ("inexact-masked", 0, b"", True),
    ("inexact-live", contract.INVALID_OPERATION, b"", True),
    ("divide-by-zero-masked", 0, b"", True),
    ("access-violation", contract.ACCESS_VIOLATION, b"", True),
    ("stack-overflow", contract.STACK_OVERFLOW, b"", False),
    ("table-133F", 0, contract.table(), False),
    ("table-1300", contract.INVALID_OPERATION, b"", False),
]


def check(command, scenario, number, before, located):
    run = subprocess.run([*command, scenario], capture_output=True, timeout=60)
    if not run.stdout.startswith(before):
        return [f"output {run.stdout[:80]!r}..., expected {before[:80]!r}..."]
    out, err = run.stdout[len(before):].decode(), run.stderr.decode()
    site = re.fullmatch(r"site ([0-9A-F]{8})\n(\[clean-up\]\n)?", err)
    problems = []
    if run.returncode != number:
        problems.append(f"status {run.returncode}, expected {number}")
    if site is None:
        problems.append(f"standard error {err!r}")
    elif bool(site.group(2)) != (number != 0):
        problems.append("the clean-up " + ("did not run" if number else "ran"))
    if number == 0:
        if out:
            problems.append(f"output {out!r}")
    else:
        report = re.fullmatch(contract.report_pattern(number), out)
        if report is None:
            problems.append(f"output {out!r}, expected one report of {number}")
        elif site is not None and located:
            location = int(out[contract.LOCATION], 16)
            start = int(site.group(1), 16)
            if not start < location < start + SITE_REACH:
                problems.append(f"location {location:08X} outside the routine at {start:08X}")
    return problems


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    command = [*argv[2:], argv[1]]
    failed = 0
    for scenario, number, before, located in CASES:
        problems = check(command, scenario, number, before, located)
        print(f"{scenario}: {'; '.join(problems) if problems else 'ok'}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
