# SPDX-License-Identifier: MIT
"""Runs a static 32-bit Linux program on a PC without an x87 unit, under
qemu-system-i386, where the kernel's own x87 emulator executes every x87
instruction; brings back its standard output and how it ended.

The kernel (build_kernel.py, with ../mathemu/kernel-i386.config) boots
directly with an initramfs holding the project's /init (guest_init.cpp,
built 32-bit) and the program, kept in WORK_DIR/initramfs until one of its
inputs changes.  The program's standard output and /init's report travel
as in Bochs (bochs_machine.py): the port's bytes and the console each go
to a file.  Each boot has a time limit; past it the QEMU process is killed
by its PID.

The processor: a Pentium II, whose instructions a static i686 program
uses (a 486 lacks CMOV), without its FPU; and the kernel option no387, as
without it the kernel's own FPU set-up still probes for the unit and
panics.  The kernel calls no387 an unknown option but honours it ("No FPU
detected", which the boot must show), and hands it to /init, which
skips it.

Used by table_in_machine.py and the tests of ../mathemu.
"""

import pathlib
import subprocess
import tempfile
import time

import bochs_machine

# Not "quiet": the kernel's line on the unit shows that the emulator ran.
KERNEL_OPTIONS = "console=ttyS0 no387"
NO_FPU = b"x86/fpu: No FPU detected"
POWER_OFF = b"reboot: Power down"
MACHINE = "QEMU without an FPU"
CPU = "pentium2,-fpu"
MEMORY_MB = 64
OUTPUT_PORTS = {"serial": "-serial", "parallel": "-parallel"}


def add_arguments(parser):
    bochs_machine.add_machine_arguments(parser, [
        ("qemu", "the qemu-system-i386 command"),
        ("cpio", "the cpio command"),
        ("kernel", "the kernel image (build_kernel.py)"),
        ("init", "the built guest_init program, 32-bit"),
        ("work-dir", "where the initramfs are kept and runs happen")], 60)


def make_initramfs(args, name, program):
    """The initramfs for `program`, built unless the one in the cache was
    made of the same inputs."""
    def finish(tree):
        archive = tree / "initramfs.cpio"
        archive.write_bytes(bochs_machine.archive_initramfs(args.cpio, tree))
        return archive
    return bochs_machine.cached_build(
        args.work_dir / "initramfs", f"{name}.cpio",
        bochs_machine.initramfs_inputs(args, program), finish)


def boot(args, name, program, port, arguments=()):
    """Boots `program` with `arguments` on an initramfs of its own, cached
    as WORK_DIR/initramfs/NAME.cpio, with its standard output on `port`
    ("serial" or "parallel", as in guest_init.cpp)."""
    initramfs = make_initramfs(args, name, program)
    with tempfile.TemporaryDirectory(dir=args.work_dir,
                                     prefix=name + ".run.") as scratch:
        scratch = pathlib.Path(scratch)
        options = " ".join([KERNEL_OPTIONS, "--", port, *arguments])
        command = [args.qemu, "-nodefaults", "-display", "none", "-no-reboot",
                   "-cpu", CPU, "-m", str(MEMORY_MB),
                   "-kernel", args.kernel.resolve(), "-initrd", initramfs.resolve(),
                   "-append", options,
                   "-serial", "file:console.txt",
                   OUTPUT_PORTS[port], "file:output.bin"]
        started = time.monotonic()
        with (scratch / "qemu.log").open("wb") as log:
            qemu = subprocess.Popen(command, cwd=scratch, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT)
            try:
                qemu.wait(timeout=args.time_limit)
                ended = f"exit status {qemu.returncode}"
            except subprocess.TimeoutExpired:
                ended = "time limit"
            finally:
                if qemu.poll() is None:
                    qemu.kill()  # by its PID
                    qemu.wait()
        seconds = time.monotonic() - started
        console = bochs_machine.read(scratch / "console.txt")
        if ended == "exit status 0" and POWER_OFF in console:
            ended = "powered off" if NO_FPU in console else (
                "powered off, but the kernel did not say "
                f"{NO_FPU.decode()!r}: the x87 was not emulated")
        return bochs_machine.Run(
            machine=MACHINE, output=bochs_machine.read(scratch / "output.bin"),
            report=bochs_machine.report(console), seconds=seconds, ended=ended,
            console_tail=bochs_machine.tail(console),
            log_tail=bochs_machine.tail(bochs_machine.read(scratch / "qemu.log")))
