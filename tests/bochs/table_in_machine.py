# SPDX-License-Identifier: MIT
"""Boots a built diffsweep program on an emulated machine and checks that
it prints the table fixture, byte for byte, and ends with exit status 0.

    table_in_machine.py --machine bochs|qemu --name NAME --program PROGRAM \\
        --expect TABLE MACHINE-ARGUMENTS (bochs_machine.py, qemu_machine.py)

Standard output goes to a serial port in raw mode: a character device, as
a terminal is, which the program writes line by line.
"""

import argparse
import pathlib
import sys

import bochs_machine
import qemu_machine

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import contract  # noqa: E402  (the tests' data, just above)

MACHINES = {"bochs": bochs_machine, "qemu": qemu_machine}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--machine", required=True, choices=MACHINES)
    machine = MACHINES[parser.parse_known_args()[0].machine]
    parser.add_argument("--name", required=True,
                        help="the build's name, for the CD and the report")
    parser.add_argument("--program", required=True, type=pathlib.Path)
    parser.add_argument("--expect", required=True, type=pathlib.Path)
    machine.add_arguments(parser)
    args = parser.parse_args()
    bochs_machine.stop_on_sigterm()

    expected = args.expect.read_bytes()
    run = machine.boot(args, args.name, args.program, "serial")
    if not run.complete():
        sys.exit(f"{args.name}: the run did not complete.\n{run.describe()}")
    failures = []
    if run.report != "exit status 0":
        failures.append(f"{run.report}, expected exit status 0")
    if run.output != expected:
        failures.append(f"standard output: {len(run.output):,} bytes, "
                        f"{args.expect.name} has {len(expected):,}; "
                        + contract.first_difference(run.output, expected))
    if failures:
        sys.exit(f"{args.name} in {run.machine}:\n  " + "\n  ".join(failures)
                 + "\n" + run.describe())
    print(f"{args.name} in {run.machine}: {run.report}; standard output identical to "
          f"{args.expect.name} ({len(expected):,} bytes); "
          f"boot, run and power-off in {run.seconds:.1f} s")


if __name__ == "__main__":
    main()
