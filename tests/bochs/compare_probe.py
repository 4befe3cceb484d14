# SPDX-License-Identifier: MIT
"""Runs the x87 probe (x87_probe.cpp) on this machine's unit, under QEMU's
user mode and in Bochs, and counts per group of inputs the results that
differ between each two of them, bit for bit.

    compare_probe.py --probe PROBE --qemu QEMU [--save-bochs FILE] \\
        MACHINE-ARGUMENTS (bochs_machine.py)

Fails unless every run gives every group's results, the exact groups agree
everywhere (the comparison compares what it should), and each emulator
differs from this machine on at least one approximate group (it computes
the transcendental instructions with arithmetic of its own).  Which groups
differ, and how often, depends on the host's processor: no count is
asserted.  --save-bochs keeps Bochs' output for the comparison with the
kernel's x87 emulator (../mathemu/probe_in_mathemu.py), which reads it
with parse() and counts with count_differences().
"""

import argparse
import dataclasses
import pathlib
import re
import subprocess
import sys

import bochs_machine

HEADER = re.compile(r"group (exact|approximate) (\d+) (.+)")
RESULT = re.compile(r"[0-9a-f]{20}")
SIGNIFICAND_BITS = 64


@dataclasses.dataclass
class Group:
    label: str
    exact: bool
    results: list


def parse(text, source):
    """The probe's groups; stops at anything the probe does not print."""
    groups = []
    lines = text.splitlines()
    index = 0
    while index < len(lines):
        header = HEADER.fullmatch(lines[index])
        if not header:
            sys.exit(f"{source}, line {index + 1}: {lines[index]!r} "
                     "is no group header")
        count = int(header[2])
        results = lines[index + 1:index + 1 + count]
        bad = [r for r in results if not RESULT.fullmatch(r)]
        if len(results) != count or bad:
            sys.exit(f"{source}: group {header[3]!r} has {len(results)} of "
                     f"{count} results"
                     + (f", {bad[0]!r} among them" if bad else ""))
        groups.append(Group(header[3], header[1] == "exact", results))
        index += 1 + count
    return groups


def ordinal(result):
    """The position of a finite value among all extended values, so that
    neighbours are 1 apart: the exponent field counts 2^63 steps of the
    significand's fraction bits (the integer bit is implied by the field)."""
    bits = int(result, 16)
    sign_and_exponent = bits >> SIGNIFICAND_BITS
    fraction = bits & ((1 << (SIGNIFICAND_BITS - 1)) - 1)
    exponent_field = sign_and_exponent & 0x7FFF
    magnitude = (exponent_field << (SIGNIFICAND_BITS - 1)) + fraction
    return -magnitude if sign_and_exponent & 0x8000 else magnitude


def ulps_text(ulps):
    """A difference in units in the last place, a power of two when large."""
    return f"{ulps:,}" if ulps < 1 << 24 else f"~2^{ulps.bit_length() - 1}"


def differences(a, b):
    """How many results differ, and by how many units in the last place
    at most."""
    apart = [abs(ordinal(x) - ordinal(y)) for x, y in zip(a, b) if x != y]
    return len(apart), max(apart, default=0)


def run_probe(command, source):
    result = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{source}: {' '.join(map(str, command))} ended with "
                 f"exit status {result.returncode}")
    return parse(result.stdout, source)


def count_differences(runs, pairs, notes=None):
    """Prints, per group, how many results differ between each pair of
    runs (names of `runs`, the groups of each); `notes` adds a word to a
    group's label.  Returns the failures of the exact groups and, per pair,
    the approximate groups on which it differs."""
    layout = [(g.label, g.exact, len(g.results)) for g in runs["host"]]
    for name, groups in runs.items():
        if [(g.label, g.exact, len(g.results)) for g in groups] != layout:
            sys.exit(f"{name}'s run has other groups than this machine's")
    print("results that differ, bit for bit (largest difference in units "
          "in the last place):")
    print(f"  {'group':<28}{'inputs':>8}" + "".join(
        f"{a + ' vs ' + b:>22}" for a, b in pairs))
    differing = {pair: [] for pair in pairs}
    failures = []
    for index, (label, exact, count) in enumerate(layout):
        note = " (exact)" if exact else (notes or {}).get(label, "")
        row = f"  {label + note:<28}{count:>8,}"
        for a, b in pairs:
            number, most = differences(runs[a][index].results,
                                       runs[b][index].results)
            row += f"{f'{number:,} ({ulps_text(most)})' if number else '0':>22}"
            if number and exact:
                failures.append(f"{label} is exact, yet {a} and {b} differ "
                                f"in {number} results")
            if number and not exact:
                differing[(a, b)].append(label)
        print(row)
    return failures, differing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--probe", required=True, type=pathlib.Path)
    parser.add_argument("--qemu", required=True,
                        help="QEMU's user-mode emulator for the probe")
    parser.add_argument("--save-bochs", type=pathlib.Path,
                        help="where to keep Bochs' output")
    bochs_machine.add_arguments(parser)
    args = parser.parse_args()
    bochs_machine.stop_on_sigterm()

    runs = {"host": run_probe([args.probe], "this machine"),
            "QEMU": run_probe([args.qemu, args.probe], "QEMU")}
    bochs = bochs_machine.boot(args, "x87_probe", args.probe, "parallel")
    if not bochs.complete() or bochs.report != "exit status 0":
        sys.exit(f"the probe in Bochs did not end with exit status 0.\n"
                 + bochs.describe())
    print("the probe in Bochs: boot, run and power-off in "
          f"{bochs.seconds:.1f} s")
    runs["Bochs"] = parse(bochs.output.decode(errors="replace"), "Bochs")

    pairs = [("Bochs", "host"), ("QEMU", "host"), ("Bochs", "QEMU")]
    failures, differing = count_differences(runs, pairs)
    for emulator in ("Bochs", "QEMU"):
        if not differing[(emulator, "host")]:
            failures.append(f"{emulator} agrees with this machine on every "
                            "approximate group: no arithmetic of its own?")
    if failures:
        sys.exit("\n".join(failures))
    if args.save_bochs:
        part = args.save_bochs.with_name(args.save_bochs.name + ".part")
        part.write_bytes(bochs.output)
        part.replace(args.save_bochs)


if __name__ == "__main__":
    main()
