# SPDX-License-Identifier: MIT
"""Runs a static Linux program on Bochs' emulated PC and brings back its
standard output and how it ended.

The machine boots a bootable CD (isolinux, the kernel, an initramfs holding
the project's /init and the program), made with cpio and xorriso and kept in
WORK_DIR/cd until one of its inputs changes.  /init (guest_init.cpp) runs
the program with standard output on an emulated port that Bochs writes to a
file, prints the exit status on the console, the first serial port, which
Bochs writes to another file, and powers the machine off.

Debian's Bochs has its debugger built in and a terminal display only: it
gets a command file that continues and quits, and a pseudo-terminal of its
own (TERM set), whose screen is read and dropped.  Each boot has a time
limit; past it the Bochs process is killed by its PID (it ignores SIGTERM).

Used by table_in_machine.py and compare_probe.py, which add its arguments
to their own (add_arguments) and call boot().  The initramfs, the report's
reading and a run's outcome (Run) are shared with qemu_machine.py.
"""

import dataclasses
import hashlib
import os
import pathlib
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The kernel's options: the console on the first serial port, "quiet"
# (each line costs emulated time at the serial line's speed).  After "--",
# the words for /init: the port of the program's output.
KERNEL_OPTIONS = "console=ttyS0 quiet"
# guest_init.cpp's report on the console.
REPORT = re.compile(r"^init: (exit status|killed by signal) (\d+)\r?$", re.M)
# How Bochs logs the guest's power-off (as a panic, so that it ends there).
POWER_OFF = b"ACPI control: soft power off"
TAIL_LINES = 25

# 64 MB of memory triple-faults while the kernel unpacks; 128 MB boots.
# An Intel processor: on Bochs' generic one, an AMD, the 32-bit program
# dies of an invalid opcode at its first system call, in the kernel's vDSO
# (which enters the kernel with SYSCALL on AMD, SYSENTER on Intel).
# Emulated time runs by instruction count (no clock sync), at 20 million
# a second: at Bochs' default of 4 million the kernel's timer ticks take a
# large share of the boot and its watchdogs report soft lockups.  The
# processor's errors are left out of the log: they are the kernel's accesses
# to model-specific registers the model lacks, thousands per boot.
BOCHSRC = """\
megs: 128
cpu: model=core2_penryn_t9600, ips=20000000
clock: sync=none
romimage: file="{bios}"
vgaromimage: file="{vga_bios}"
ata0-master: type=cdrom, path="{cd}", status=inserted
boot: cdrom
display_library: term
com1: enabled=1, mode=file, dev=console.txt
{output_port}
panic: action=fatal
error: action=report, cpu0=ignore
log: bochs.log
"""
OUTPUT_PORTS = {
    "serial": "com2: enabled=1, mode=file, dev=output.bin",
    "parallel": "parport1: enabled=1, file=output.bin",
}
DEBUGGER_COMMANDS = "c\nquit\n"


@dataclasses.dataclass
class Run:
    """One boot: the program's standard output, its report ("exit status
    0", or None when /init reported nothing), and the wall time."""
    machine: str      # the emulator, for the messages
    output: bytes
    report: str | None
    seconds: float
    ended: str        # "powered off", "time limit", or Bochs' exit status
    console_tail: str
    log_tail: str

    def complete(self):
        return self.ended == "powered off" and self.report is not None

    def describe(self):
        """The end of the console and of Bochs' log, for a failure."""
        return (f"{self.machine}: {self.ended} after {self.seconds:.1f} s; "
                f"/init reported: {self.report or 'nothing'}\n"
                f"--- the console's last lines:\n{self.console_tail}\n"
                f"--- {self.machine}'s log, last lines:\n{self.log_tail}")


def add_machine_arguments(parser, paths, time_limit):
    """A machine's options: the paths, (name, what) each, all required,
    and the time limit of a boot, `time_limit` seconds by default."""
    group = parser.add_argument_group("the emulated machine")
    for name, what in paths:
        group.add_argument("--" + name, required=True, type=pathlib.Path,
                           help=what)
    group.add_argument("--time-limit", type=float, default=time_limit,
                       help="seconds a boot may take (default %(default)s)")


def add_arguments(parser):
    add_machine_arguments(parser, [
        ("bochs", "the bochs command"),
        ("bios", "Bochs' BIOS image (bochsbios)"),
        ("vga-bios", "the VGA BIOS image (vgabios)"),
        ("isolinux", "isolinux.bin (isolinux)"),
        ("ldlinux", "ldlinux.c32 for BIOS (syslinux-common)"),
        ("xorriso", "the xorriso command"),
        ("cpio", "the cpio command"),
        ("kernel", "the kernel image (build_kernel.py)"),
        ("init", "the built guest_init program"),
        ("work-dir", "where the CDs are kept and runs happen")], 300)


def run_tool(command, **kwargs):
    """Runs a command; on failure stops with its output."""
    result = subprocess.run(command, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed "
                 f"({result.returncode}):\n"
                 + result.stdout.decode(errors="replace"))
    return result.stdout


def read(path):
    """A file Bochs writes, empty when it wrote nothing."""
    return path.read_bytes() if path.exists() else b""


def tail(data):
    lines = data.decode(errors="replace").splitlines()[-TAIL_LINES:]
    return "\n".join(lines) if lines else "(empty)"


def report(console):
    """/init's last report on the console ("exit status 0"), or None."""
    reports = REPORT.findall(console.decode(errors="replace"))
    return " ".join(reports[-1]) if reports else None


def cd_inputs(args, program, port):
    """What the CD is made of: (place in the build tree, file or text).
    The CD holds cd/ and, as its initramfs, the archive of initramfs/."""
    config = ("DEFAULT run\nPROMPT 0\nTIMEOUT 0\nLABEL run\n"
              "  KERNEL /vmlinuz\n"
              f"  APPEND initrd=/initrd.img {KERNEL_OPTIONS} -- {port}\n")
    return [("cd/vmlinuz", args.kernel),
            ("cd/isolinux/isolinux.bin", args.isolinux),
            ("cd/isolinux/ldlinux.c32", args.ldlinux),
            ("cd/isolinux/isolinux.cfg", config)] + initramfs_inputs(args, program)


def initramfs_inputs(args, program):
    return [("initramfs/init", args.init), ("initramfs/program", program)]


def inputs_digest(inputs):
    """The inputs' hash, and this file's, which puts them together."""
    digest = hashlib.sha256()
    for name, source in inputs + [("maker", pathlib.Path(__file__))]:
        data = (source.encode() if isinstance(source, str)
                else source.read_bytes())
        digest.update(f"{name} {len(data)}\n".encode())
        digest.update(data)
    return digest.hexdigest()


def cached_build(folder, file_name, inputs, finish):
    """folder/file_name, made of `inputs` unless the file there was made of
    the same ones: the inputs are put in a scratch tree, and
    finish(tree) makes the file there and returns its path."""
    folder.mkdir(parents=True, exist_ok=True)
    made = folder / file_name
    stamp = folder / f"{file_name}.sha256"
    digest = inputs_digest(inputs)
    if made.exists() and stamp.exists() and stamp.read_text() == digest:
        return made
    with tempfile.TemporaryDirectory(dir=folder, prefix=file_name + ".") as scratch:
        tree = pathlib.Path(scratch)
        for place, source in inputs:
            path = tree / place
            path.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(source, str):
                path.write_text(source)
            else:
                shutil.copyfile(source, path)
                path.chmod(0o755)
        os.replace(finish(tree), made)
    stamp.write_text(digest)
    return made


def archive_initramfs(cpio, tree):
    """The archive of tree/initramfs (init, program, an empty /dev).
    Uncompressed: in an emulator, unpacking a compressed archive would cost
    more than reading the few hundred kilobytes it saves."""
    (tree / "initramfs" / "dev").mkdir()
    return run_tool([cpio, "--create", "--format=newc", "--owner=0:0", "--quiet"],
                    input=b"init\nprogram\ndev\n", cwd=tree / "initramfs")


def make_cd(args, name, program, port):
    """The CD for `program`, built unless the one in the cache was made of
    the same inputs."""
    def finish(tree):
        (tree / "cd" / "initrd.img").write_bytes(archive_initramfs(args.cpio, tree))
        built = tree / "cd.iso"
        run_tool([args.xorriso, "-as", "mkisofs", "-quiet", "-o", built,
                  "-b", "isolinux/isolinux.bin", "-c", "isolinux/boot.cat",
                  "-no-emul-boot", "-boot-load-size", "4",
                  "-boot-info-table", tree / "cd"])
        return built
    return cached_build(args.work_dir / "cd", f"{name}.iso",
                        cd_inputs(args, program, port), finish)


def run_bochs(args, scratch):
    """Runs Bochs in `scratch` within the time limit: how it ended, and
    after how many seconds."""
    controller, terminal = pty.openpty()
    started = time.monotonic()
    bochs = subprocess.Popen(
        [args.bochs, "-q", "-f", "bochsrc", "-rc", "commands"],
        cwd=scratch, stdin=terminal, stdout=terminal, stderr=terminal,
        env=dict(os.environ, TERM="xterm"))
    os.close(terminal)
    try:
        reading = True  # until Bochs closes the terminal
        while bochs.poll() is None:
            remaining = started + args.time_limit - time.monotonic()
            if remaining <= 0:
                return "time limit", time.monotonic() - started
            if not reading:
                time.sleep(min(remaining, 0.1))
            elif select.select([controller], [], [], min(remaining, 1))[0]:
                try:
                    # The screen, drained so that Bochs never waits on it.
                    reading = bool(os.read(controller, 1 << 16))
                except OSError:
                    reading = False
        return f"exit status {bochs.returncode}", time.monotonic() - started
    finally:
        if bochs.poll() is None:
            bochs.kill()
            bochs.wait()
        os.close(controller)


def boot(args, name, program, port):
    """Boots `program` on a CD of its own, cached as WORK_DIR/cd/NAME.iso,
    with its standard output on `port` (a key of OUTPUT_PORTS)."""
    cd = make_cd(args, name, program, port)
    with tempfile.TemporaryDirectory(dir=args.work_dir,
                                     prefix=name + ".run.") as scratch:
        scratch = pathlib.Path(scratch)
        (scratch / "bochsrc").write_text(BOCHSRC.format(
            bios=args.bios, vga_bios=args.vga_bios, cd=cd,
            output_port=OUTPUT_PORTS[port]))
        (scratch / "commands").write_text(DEBUGGER_COMMANDS)
        ended, seconds = run_bochs(args, scratch)
        log = read(scratch / "bochs.log")
        if ended != "time limit" and POWER_OFF in log:
            ended = "powered off"
        console = read(scratch / "console.txt")
        return Run(machine="Bochs", output=read(scratch / "output.bin"),
                   report=report(console),
                   seconds=seconds, ended=ended,
                   console_tail=tail(console),
                   log_tail=tail(log))


def stop_on_sigterm():
    """Turns SIGTERM into an exit, so that a running Bochs is killed on
    the way out."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
