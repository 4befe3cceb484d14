# SPDX-License-Identifier: MIT
"""Runs the failure scenarios of the 32-bit trap probe on this machine and
on a PC whose x87 is the kernel's emulator, and checks that each ends
alike: the same standard output, byte for byte (the runtime-error report
with its fault address, but for a stack overflow's), and the same exit
status.  Standard output is a terminal on both sides.

    traps_in_mathemu.py --probe PROBE [--jobs N] MACHINE-ARGUMENTS
        (qemu_machine.py; the folder ../bochs on PYTHONPATH)

The scenarios are those of the probe's kept listing, less those whose
properties leave them out on the emulated machine, which has no strace and
no parent to block signals (the reader of the listing, ../traps/listing.py,
decides; a problem of the listing fails the test, naming its line).  Each
boots a machine of its own; N boot at once (default: half the processors,
at least one).
"""

import argparse
import concurrent.futures
import os
import pathlib
import pty
import re
import subprocess
import sys
import tty

import bochs_machine
import qemu_machine

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "traps"))
import listing  # noqa: E402  (the path is set just above)

# Runtime error 202, a stack overflow: the instruction that meets the
# stack's end depends on where the stack starts, which the kernel
# randomizes, on this machine as on the emulated one.  Its fault address
# is left out of the comparison.
STACK_OVERFLOW = 202
ADDRESS = re.compile(rb"(Runtime error \d+ at )[0-9A-F]{8}")


def selected_scenarios(probe):
    """The names of the scenarios the emulated machine can run, and how
    many are listed."""
    listed = listing.read(probe)
    if listed.problems:
        sys.exit("the listing of %s:\n%s" % (probe, "\n".join(listed.problems)))
    names = [s.name for s in listed.scenarios if s.runs("mathemu")]
    return names, len(listed.scenarios)


def run_on_terminal(command):
    """Runs `command` with standard output on a pseudo-terminal in raw
    mode, as the emulated machine's serial port is (the program flushes a
    terminal line by line, a pipe when it ends): its output and status."""
    controller, terminal = pty.openpty()
    tty.setraw(terminal)
    process = subprocess.Popen(command, stdout=terminal)
    os.close(terminal)
    output = b""
    try:
        while chunk := os.read(controller, 1 << 16):
            output += chunk
    except OSError:  # EIO: the terminal's last writer is gone
        pass
    os.close(controller)
    return output, process.wait()


def comparable(output, status):
    """A run's output as compared: a stack overflow's address left out."""
    return (ADDRESS.sub(rb"\1XXXXXXXX", output) if status == STACK_OVERFLOW
            else output)


def last_line(output):
    lines = output.splitlines()
    return repr(lines[-1].decode(errors="replace")) if lines else "nothing"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--probe", required=True, type=pathlib.Path)
    parser.add_argument("--jobs", type=int,
                        default=max(1, len(os.sched_getaffinity(0)) // 2))
    qemu_machine.add_arguments(parser)
    args = parser.parse_args()
    bochs_machine.stop_on_sigterm()

    names, listed = selected_scenarios(args.probe)
    if not names:
        sys.exit(f"{args.probe} --list names no scenario to run")

    def emulated(name):
        return qemu_machine.boot(args, "trap_probe", args.probe, "serial", [name])

    # Built once here, so that the boots side by side all find it made.
    qemu_machine.make_initramfs(args, "trap_probe", args.probe)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        runs = dict(zip(names, pool.map(emulated, names)))
    failures = []
    for name in names:
        host_output, host_status = run_on_terminal([args.probe, name])
        expected = f"exit status {host_status}"
        run = runs[name]
        if not run.complete():
            failures.append(f"{name}: the run did not complete.\n{run.describe()}")
            continue
        same = (run.report == expected and comparable(run.output, host_status)
                == comparable(host_output, host_status))
        print(f"{name}: {expected}, {last_line(host_output)} on this machine; "
              + ("the same" + (" (but for the address)"
                               if host_status == STACK_OVERFLOW else "")
                 if same else
                 f"{run.report}, {last_line(run.output)}")
              + f" with the kernel's x87 emulator ({run.seconds:.1f} s)")
        if not same:
            failures.append(f"{name}: {run.report}, expected {expected}; "
                            f"standard output {run.output!r}, expected "
                            f"{host_output!r}")
    print(f"{len(names)} of the {listed} listed scenarios (the others' "
          f"properties leave them out here), {len(failures)} failed")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
