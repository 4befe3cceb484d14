# SPDX-License-Identifier: MIT
"""The report the README quotes, held against the release program: run into
/dev/full, it must end with the status of a full device and give, on
standard error, the very line the README shows.  The code address moves
with the code, so a change that moves it turns this red until the README
follows.

Usage: quoted_report.py ROOT PROGRAM
"""

import errno
import re
import subprocess
import sys
from pathlib import Path

QUOTED = re.compile(r"^Runtime error [ 0-9]{3} at [0-9A-F]{8}$", re.M)


def main(root, program):
    readme = (Path(root) / "README.md").read_text()
    quoted = QUOTED.findall(readme)
    if len(quoted) != 1:
        print(f"README.md quotes {len(quoted)} reports, not one")
        return 1
    with open("/dev/full", "wb") as full:
        run = subprocess.run([program], stdout=full, stderr=subprocess.PIPE, timeout=60)
    printed = run.stderr.decode("ascii", "replace")
    print(f"status {run.returncode}, standard error {printed!r}")
    failures = []
    if run.returncode != errno.ENOSPC:
        failures.append(f"status {run.returncode}, not {errno.ENOSPC} (no space on the device)")
    if printed != quoted[0] + "\r\n":
        failures.append(f"README.md quotes {quoted[0]!r}, the program printed {printed!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
