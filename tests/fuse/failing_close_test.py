#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program with its standard output on a file whose close fails, or
on one whose writes are short.

    failing_close_test.py --program PATH --filesystem PATH --fusermount PATH
                          --skip-status N [--max-write N]

The file system (failing_close_fs) is mounted on a scratch folder of this
run; the program writes its table to the one file there, through a real
open descriptor, standard error to a file.  Its close of standard output is
the first sign of trouble the file system gives, so: the exit status is
EIO's number, the report of that error stands on standard error alone, and
the file holds the whole table and nothing after it.  With --max-write, the
file system takes at most N bytes a write and its close succeeds: the
program continues every short write, so the run ends with status 0,
nothing on standard error, and the whole table in the file, in order.

Exit status 0 when that holds, 1 when it does not (each fault on standard
output), N when this machine cannot mount the file system (not root, no
/dev/fuse, or the mount refused: the reason on standard output).  The file
system is unmounted and ended however the run goes; a file system or a
program that hangs is killed after RUN_LIMIT seconds, a failure.
"""

import argparse
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import contract  # noqa: E402  (the path is set just above)

RUN_LIMIT = 60        # seconds for the mount, the run and the read-back
UNMOUNT_LIMIT = 30    # seconds for the unmount and the file system's exit
FILE_NAME = "stdout"  # the file the file system holds
MOUNT_FAILED = 4      # fuse_main's exit status when mounting failed (fuse.h)


class Skipped(Exception):
    """This machine cannot run the test; the message says why."""


class Failure(Exception):
    """A fault of the run; the message says which."""


def mount_points():
    """The mount points of this process's namespace, from the kernel's
    table: a look at a mount point itself would wait on a hung file system."""
    with open("/proc/self/mountinfo", encoding="utf-8", errors="surrogateescape") as table:
        fields = [line.split(" ")[4] for line in table]
    # Spaces, tabs, new lines and backslashes stand as octal escapes.
    return {re.sub(r"\\([0-7]{3})", lambda m: chr(int(m[1], 8)), f) for f in fields}


def check_machine():
    """Skipped when this machine cannot mount the file system, as seen
    before trying."""
    if os.geteuid() != 0:
        raise Skipped("not root: mounting a FUSE file system needs root here")
    if not os.path.exists("/dev/fuse"):
        raise Skipped("no /dev/fuse: the kernel offers no FUSE device here")


class FileSystem:
    """failing_close_fs, started on `mountpoint`, its writes short when
    `max_write` is given.  One that does not answer within RUN_LIMIT seconds
    is killed, which fails whatever waits on it."""

    def __init__(self, filesystem, mountpoint, log, max_write):
        self.mountpoint = mountpoint
        self.log = log
        self.mounted = False
        self.hung = threading.Event()
        with open(log, "wb") as output:
            extra = [] if max_write is None else [str(max_write)]
            self.daemon = subprocess.Popen([filesystem, mountpoint, FILE_NAME] + extra,
                                           stdin=subprocess.DEVNULL, stdout=output,
                                           stderr=subprocess.STDOUT)
        self.watchdog = threading.Timer(RUN_LIMIT, self._kill_hung)
        self.watchdog.start()

    def _kill_hung(self):
        self.hung.set()
        self.daemon.kill()

    def _log_text(self):
        return self.log.read_text(errors="replace").strip()

    def wait_until_mounted(self):
        """Returns once mounted; Skipped when the machine refused the mount."""
        while str(self.mountpoint) not in mount_points():
            if self.hung.is_set():
                raise Failure("not mounted within %d s" % RUN_LIMIT)
            if self.daemon.poll() is not None:
                if self.daemon.returncode == MOUNT_FAILED:
                    raise Skipped("mounting a FUSE file system failed here: "
                                  + self._log_text())
                raise Failure("the file system ended with status %d before mounting: %s"
                              % (self.daemon.returncode, self._log_text()))
            time.sleep(0.01)
        self.mounted = True

    def stop(self, fusermount):
        """Unmounts and ends the file system: the faults seen on the way."""
        self.watchdog.cancel()
        faults = []
        if str(self.mountpoint) in mount_points():
            # Lazily: a mount still in use or hung goes all the same.
            unmount = subprocess.run([fusermount, "-u", "-z", self.mountpoint],
                                     capture_output=True, text=True, timeout=UNMOUNT_LIMIT)
            if unmount.returncode != 0:
                faults.append("unmounting failed: " + unmount.stderr.strip())
        try:
            self.daemon.wait(timeout=UNMOUNT_LIMIT)
        except subprocess.TimeoutExpired:
            self.daemon.kill()
            self.daemon.wait()
            faults.append("the file system was still running %d s after the unmount"
                          % UNMOUNT_LIMIT)
        if self.hung.is_set():
            faults.append("the file system did not answer within %d s" % RUN_LIMIT)
        elif self.mounted and self.daemon.returncode != 0:
            faults.append("the file system ended with status %d: %s"
                          % (self.daemon.returncode, self._log_text()))
        if str(self.mountpoint) in mount_points():
            faults.append("still mounted: %s" % self.mountpoint)
        return faults


def close_written(fd):
    """Closes this process's own descriptor of the written file: the file
    system fails that close as it does the program's."""
    try:
        os.close(fd)
    except OSError as error:
        if error.errno != errno.EIO:
            raise


def run_program(program, path, error_path):
    """The program's exit status, with standard output on `path` (opened
    for writing, as a shell's redirection to an existing file does) and
    standard error on `error_path`."""
    out = os.open(path, os.O_WRONLY | os.O_CLOEXEC)
    try:
        with open(error_path, "wb") as error:
            return subprocess.run([program], stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=error, timeout=RUN_LIMIT).returncode
    finally:
        close_written(out)


def faults_of_run(status, error, written, short_writes):
    """What is wrong with the run's exit status, standard error and file:
    `short_writes` when the file system's writes are short (and its close
    succeeds)."""
    faults = []
    expected = 0 if short_writes else errno.EIO
    if status != expected:
        ended = "was killed by signal %d" % -status if status < 0 else "exited with %d" % status
        faults.append("the program %s, expected: exited with %d" % (ended, expected))
    if short_writes:
        if error:
            faults.append("standard error is %r, expected nothing" % error)
    else:
        report = contract.report_pattern(errno.EIO)
        if not re.fullmatch(report, error.decode("latin-1")):
            faults.append("standard error is %r, expected the report alone: %r" % (error, report))
    table = contract.table()
    if written != table:
        differ = next((i for i, (a, b) in enumerate(zip(written, table)) if a != b),
                      min(len(written), len(table)))
        faults.append("the file holds %d bytes, the table %d; from byte %d it holds %r"
                      % (len(written), len(table), differ, written[differ:differ + 80]))
    return faults


def run_on_file_system(args, scratch):
    """The faults of one run on a file system mounted under `scratch`."""
    mountpoint = scratch / "mount"
    mountpoint.mkdir()
    file_system = FileSystem(args.filesystem, mountpoint, scratch / "filesystem.log",
                             args.max_write)
    faults = []
    try:
        file_system.wait_until_mounted()
        status = run_program(args.program, mountpoint / FILE_NAME, scratch / "stderr")
        written = (mountpoint / FILE_NAME).read_bytes()
        faults += faults_of_run(status, (scratch / "stderr").read_bytes(), written,
                                args.max_write is not None)
    except (Failure, OSError, subprocess.TimeoutExpired) as fault:
        faults.append(str(fault))
    finally:
        faults += file_system.stop(args.fusermount)
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--filesystem", required=True)
    parser.add_argument("--fusermount", required=True)
    parser.add_argument("--skip-status", type=int, required=True)
    parser.add_argument("--max-write", type=int,
                        help="the file system's writes take at most this many bytes")
    args = parser.parse_args()
    try:
        check_machine()
        scratch = Path(tempfile.mkdtemp(prefix="diffsweep-fuse-")).resolve()
        try:
            faults = run_on_file_system(args, scratch)
        finally:
            # A mount left behind keeps its folder, which the faults name.
            if str(scratch / "mount") not in mount_points():
                shutil.rmtree(scratch)
    except Skipped as reason:
        print("SKIPPED: %s" % reason)
        return args.skip_status
    for fault in faults:
        print("FAILED: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
