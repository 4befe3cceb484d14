#!/usr/bin/env /usr/bin/python3
# SPDX-License-Identifier: MIT
"""The output cases of another processor's program under qemu-user, beside
this machine's program of the same kind (the software x87 build): each case
must end with its documented status and report on both, and with the same
bytes on each stream, the report's location aside.  Usage:
output_cases.py HOST_PROGRAM PROGRAM EMULATOR"""

import errno
import os
import re
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import contract  # noqa: E402

# Bytes the file may grow to in the size-limit case: the limit cuts a block
# of the sweep.
SIZE_LIMIT = 1000


def linux_status(name):
    """The exit status on Linux of a shared output case of the fixture."""
    for line in (HERE.parent / "fixtures" / "output_cases.txt").read_text().splitlines():
        fields = line.split()
        if fields and fields[0] == name:
            return int(fields[4])
    raise ValueError(f"no output case {name}")


def run(command, stdout, limit=None):
    """Runs `command` with standard output on `stdout` (a descriptor, or None
    for a closed one) under a file size limit when one is given: (status,
    standard error)."""
    def prepare():
        if stdout is None:
            os.close(1)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    run = subprocess.run(command, stdin=subprocess.DEVNULL,
                         stdout=stdout if stdout is not None else subprocess.DEVNULL,
                         stderr=subprocess.PIPE, preexec_fn=prepare, timeout=120)
    return run.returncode, run.stderr


def into_file(command, limit=None):
    with tempfile.TemporaryFile() as file:
        status, err = run(command, file.fileno(), limit)
        file.seek(0)
        return status, file.read(), err


def full_device(command):
    with open("/dev/full", "wb") as device:
        status, err = run(command, device.fileno())
    return status, b"", err


def no_reader(command):
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        status, err = run(command, write_end)
    finally:
        os.close(write_end)
    return status, b"", err


def closed(command):
    status, err = run(command, None)
    return status, b"", err


# name, how it runs, status, the table bytes the output keeps
CASES = [
    ("table-into-a-file", into_file, 0, contract.TABLE_BYTES),
    ("full-device", full_device, linux_status("full-device"), 0),
    ("pipe-without-a-reader", no_reader, linux_status("pipe-without-a-reader"), 0),
    ("closed-standard-output", closed, contract.CANNOT_OPEN_OUTPUT, 0),
    ("size-limit", lambda command: into_file(command, SIZE_LIMIT), errno.EFBIG, SIZE_LIMIT),
]


def problems_of(outcome, status, kept):
    got_status, out, err = outcome
    problems = []
    if got_status != status:
        problems.append(f"status {got_status}, expected {status}")
    if out != contract.table()[:kept]:
        problems.append(contract.first_difference(out, contract.table()[:kept]))
    # A failed standard output fails the report too: it stands on standard error.
    if status == 0 and err != b"":
        problems.append(f"standard error {err!r}")
    elif status != 0 and not re.fullmatch(contract.report_pattern(status),
                                          err.decode(errors="replace")):
        problems.append(f"standard error {err!r}, expected one report of {status}")
    return problems


def without_location(outcome):
    status, out, err = outcome
    text = bytearray(err)
    if len(text) >= contract.LOCATION.stop:
        text[contract.LOCATION] = b"X" * contract.LOCATION_DIGITS
    return status, out, bytes(text)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    host, program, emulator = argv[1:]
    failed = 0
    for name, runs, status, kept in CASES:
        host_outcome, outcome = runs([host]), runs([emulator, program])
        problems = [f"on this machine: {p}" for p in problems_of(host_outcome, status, kept)]
        problems += [f"under {Path(emulator).name}: {p}" for p in problems_of(outcome, status, kept)]
        if not problems and without_location(outcome) != without_location(host_outcome):
            problems.append(f"differs from this machine's: {outcome!r} and {host_outcome!r}")
        print(f"{name}: {'; '.join(problems) if problems else 'ok'}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
