# SPDX-License-Identifier: MIT
"""Runs the 32-bit x87 probe (../bochs/x87_probe.cpp) on a PC whose x87 is
the kernel's emulator, and counts per group of inputs the results that
differ from those of the other three implementations: this machine's
unit and QEMU's user mode (the same probe, run here) and Bochs (the
64-bit probe's results, kept by the test Bochs.X87Probe).

    probe_in_mathemu.py --probe PROBE --qemu-user QEMU --bochs-results FILE \\
        MACHINE-ARGUMENTS (qemu_machine.py; the folder ../bochs on PYTHONPATH)

Fails unless every run gives every group's results, the exact groups
(FSCALE, FSQRT, FRNDINT) agree everywhere, and the emulator differs from
each other implementation on an approximate group whose results it
computes the same on every boot.  Its FSIN is wrong, and not even the
same from one boot to the next, in a kernel built with Debian 12's gcc:
the group's counts are shown, never asserted.
"""

import argparse
import pathlib
import sys

import bochs_machine
import compare_probe
import qemu_machine

EMULATOR = "kernel"
# The groups whose results in the emulator change from boot to boot.
UNSTABLE = {"FSIN": " (unstable)"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--probe", required=True, type=pathlib.Path)
    parser.add_argument("--qemu-user", required=True,
                        help="QEMU's user-mode emulator for the 32-bit probe")
    parser.add_argument("--bochs-results", required=True, type=pathlib.Path)
    qemu_machine.add_arguments(parser)
    args = parser.parse_args()
    bochs_machine.stop_on_sigterm()

    runs = {"host": compare_probe.run_probe([args.probe], "this machine"),
            "QEMU": compare_probe.run_probe([args.qemu_user, args.probe], "QEMU"),
            "Bochs": compare_probe.parse(args.bochs_results.read_text(), "Bochs")}
    run = qemu_machine.boot(args, "x87_probe", args.probe, "parallel")
    if not run.complete() or run.report != "exit status 0":
        sys.exit("the probe with the kernel's x87 emulator did not end with "
                 "exit status 0.\n" + run.describe())
    print("the probe with the kernel's x87 emulator: boot, run and power-off "
          f"in {run.seconds:.1f} s")
    runs[EMULATOR] = compare_probe.parse(run.output.decode(errors="replace"),
                                         "the kernel's x87 emulator")

    others = ["host", "QEMU", "Bochs"]
    pairs = [(EMULATOR, name) for name in others] + [
        ("Bochs", "host"), ("QEMU", "host"), ("Bochs", "QEMU")]
    failures, differing = compare_probe.count_differences(runs, pairs, UNSTABLE)
    for name in others:
        if not [g for g in differing[(EMULATOR, name)] if g not in UNSTABLE]:
            failures.append(f"the kernel's emulator agrees with {name} on "
                            "every stable approximate group: not emulated?")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
