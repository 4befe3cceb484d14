#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the 32-bit Windows build under Wine, in a Wine prefix of its own.

Usage: run_tests.py BUILD_DIR

Each case runs one program of the build with its standard output on a file,
a pipe, a console (a pseudo-terminal) or a broken device, and checks the
exit status, the bytes written and, where it matters, the write requests the
program made: those are read from Wine's relay trace of WriteFile, limited
to the threads that start at the program's entry point.  The failure
scenarios of the run-time frame are the trap probe's own table, which
`trap_probe.exe --list` prints.  Before the runs, binutils' objdump reads how
the programs were linked.

Ends with the line "N passed, M failed" and exits nonzero on any failure.
"""

import dataclasses
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
from pathlib import Path
from typing import Callable, Optional

ROOT = Path(__file__).resolve().parents[2]
TABLE = (ROOT / "tests" / "fixtures" / "table.txt").read_bytes()
RUN_TIMEOUT = 60  # seconds for one program; a hang is a failure

DIFFSWEEP = "diffsweep.exe"
TRAP_PROBE = "tests/windows/trap_probe.exe"
WINDOWS_PROBE = "tests/windows/windows_probe.exe"
KEYBOARD7 = "tests/windows/diffsweep_keyboard7.exe"
LAUNCHER = "tests/windows/launch_without_stdout.exe"

# Into a file or a pipe the table goes out in 128-byte blocks during the
# sweep and the rest, 74 bytes, at termination.
BLOCKS = [128] * 13 + [74]
# On a console each line goes out at its end: 75 bytes for k <= 9, 76 after.
LINES = [75] * 10 + [76] * 13
# The two writes of a report: its 29 characters, then CR LF.
REPORT_WRITES = [29, 2]
# When standard output fails them, the whole line once more, to standard
# error.
REPORT_WRITES_AND_STDERR = REPORT_WRITES + [31]

MASK_KEY = r"HKLM\SOFTWARE\diffsweep\Runtime"
RELAY_INCLUDE = ("kernel32.WriteFile;advapi32.RegQueryValueExA;advapi32.RegCloseKey;"
                 "user32.MessageBoxA")


def report(number: int) -> bytes:
    return rb"Runtime error %3d at [0-9A-F]{8}\r\n" % number


def mask_value(kind: str, data: str) -> list:
    return [["add", MASK_KEY, "/v", "FPUMaskValue", "/t", kind, "/d", data, "/f"]]


@dataclasses.dataclass
class Case:
    name: str
    program: str
    args: list
    status: int
    out: Optional[bytes] = None        # the exact bytes of standard output
    pattern: Optional[bytes] = None    # or a regular expression for them all
    output: str = "file"               # file, pipe, console, full, no-reader,
                                       # reader-leaves-at-end, merged
                                       # (standard error too), none
    err_pattern: Optional[bytes] = None  # searched for in standard error,
                                       # which may then hold more
    requests: Optional[list] = None    # WriteFile sizes, in order
    registry: Optional[list] = None    # reg commands on a fresh mask key
    check: Optional[Callable[[bytes], Optional[str]]] = None
    traced: Optional[str] = None       # whose requests; default: program


def key_closed_after_raising_query(out: bytes) -> Optional[str]:
    # The query never returns; the key it was given is closed before the
    # report is written.  (Trace lines may stand between the report's two
    # writes.)
    expected = (rb"Call advapi32\.RegQueryValueExA\(([0-9a-f]+),"
                rb"(?:(?!Ret  advapi32\.RegQueryValueExA).)*?"
                rb"Call advapi32\.RegCloseKey\(\1\)"
                rb".*complete line\r\n.*Runtime error 216 at [0-9A-F]{8}")
    if re.search(expected, out, re.DOTALL | re.IGNORECASE):
        return None
    return "no RegCloseKey of the queried key between the raising query and the report"


def markers_pair_up(out: bytes) -> Optional[str]:
    # Two Gaussian estimates per line, each releasing its two arrays before
    # the next one starts.
    markers = b"".join(re.findall(rb"\[re(?:quest|lease)\]", out))
    if markers != b"[request][request][release][release]" * (2 * 23):
        return "requests and releases do not pair up: %r" % markers[:200]
    if re.sub(rb"\[re(?:quest|lease)\]", b"", out) != TABLE:
        return "the table around the markers differs from the fixture"
    return None


LINE = b"complete line\r\n"


def message_box_report(out: bytes) -> Optional[str]:
    # The relay trace (standard error, merged) shows the report's text and
    # caption handed to MessageBoxA.
    if re.search(rb'Call user32\.MessageBoxA\(00000000,[0-9a-f]+ "Runtime error 207 at '
                 rb'00401000",[0-9a-f]+ "Error",00000000\)', out):
        return None
    return "no MessageBoxA of the report with the caption Error"


CASES = [
    # The table as a user gets it.
    Case("table into a file", DIFFSWEEP, [], 0, out=TABLE, requests=BLOCKS),
    Case("table through a pipe", DIFFSWEEP, [], 0, out=TABLE, output="pipe",
         requests=BLOCKS),
    # The console's own rendering adds only cursor-visibility sequences,
    # which are stripped; no byte is translated.
    Case("table on a console", DIFFSWEEP, [], 0, out=TABLE, output="console",
         requests=LINES),
    # Output failures: the run stops after the line and reports in vain on
    # standard output, and so once more on standard error.
    # A character device: each line goes out at its end; ERROR_DISK_FULL.
    Case("full device", DIFFSWEEP, [], 112, out=b"", output="full",
         requests=[75] + REPORT_WRITES_AND_STDERR, err_pattern=report(112)),
    # The first block fails during line 1; the rest of that line is handed
    # out by the report.  233 is Wine's ERROR_PIPE_NOT_CONNECTED (Windows
    # itself says ERROR_NO_DATA, 232).
    Case("pipe without a reader", DIFFSWEEP, [], 233, out=b"",
         output="no-reader", requests=[128, 10] + REPORT_WRITES_AND_STDERR,
         err_pattern=report(233)),
    # Only the final hand-over fails, while the 13 blocks wait in the pipe:
    # a failure all the same.
    Case("reader gone at the final hand-over", DIFFSWEEP, [], 233, out=b"",
         output="reader-leaves-at-end", requests=BLOCKS + REPORT_WRITES_AND_STDERR,
         err_pattern=report(233)),
    Case("started without standard output (null handle)", LAUNCHER,
         ["null", "{diffsweep}"], 105, output="none",
         requests=REPORT_WRITES_AND_STDERR, traced=DIFFSWEEP, err_pattern=report(105)),
    Case("started with INVALID_HANDLE_VALUE as standard output", LAUNCHER,
         ["invalid", "{diffsweep}"], 105, output="none",
         requests=REPORT_WRITES_AND_STDERR, traced=DIFFSWEEP, err_pattern=report(105)),
    Case("standard output whose file type cannot be determined", WINDOWS_PROBE,
         ["table-output-not-a-file"], 105, output="none",
         requests=REPORT_WRITES_AND_STDERR, err_pattern=report(105)),
    Case("control word 0x133F prints the same table", TRAP_PROBE,
         ["table-133F"], 0, check=markers_pair_up),
    # The first inexact result is in the wide cut-off, before the sweep.
    Case("control word 0x1300 ends before any line", TRAP_PROBE,
         ["table-1300"], 207, pattern=report(207)),
    # The Windows frame itself.
    Case("the frame's own exception code", WINDOWS_PROBE, ["frame-exception"], 217,
         pattern=re.escape(LINE) + report(217)),
    # No console: the report goes to a message box (Wine without a display
    # answers it at once); the buffered line is still handed out at the end.
    Case("a program without a console reports in a message box", WINDOWS_PROBE,
         ["report-without-console"], 207, output="merged", check=message_box_report),
    Case("registry key closed when the query raises", WINDOWS_PROBE,
         ["registry-query-raises"], 216, output="merged",
         registry=mask_value("REG_DWORD", "63"),
         check=key_closed_after_raising_query),
    # The mask override through the registry, on a machine that passes the
    # keyboard probe.
    Case("override 0x3F: every trap masked, same table", KEYBOARD7, [], 0,
         out=TABLE, registry=mask_value("REG_DWORD", "63")),
    Case("override 0: inexact results trap before any line", KEYBOARD7, [], 207,
         pattern=report(207), registry=mask_value("REG_DWORD", "0")),
    # 0x0C3F would also set rounding toward zero and a 24-bit significand:
    # only the six mask bits may be taken.
    Case("override takes only the mask bits", KEYBOARD7, [], 0, out=TABLE,
         registry=mask_value("REG_DWORD", "3135")),
    # One byte of data lands over the low byte of 0x1332; its type is not
    # examined.
    Case("override by one byte 0x3F", KEYBOARD7, [], 0, out=TABLE,
         registry=mask_value("REG_BINARY", "3F")),
    Case("override by one byte 0x00", KEYBOARD7, [], 207, pattern=report(207),
         registry=mask_value("REG_BINARY", "00")),
    # A value longer than four bytes cannot be read: the query fails, its
    # buffer is undefined, and the control word stays 0x1332 (taken, these
    # zeros would make every inexact result trap).
    Case("override by an eight-byte value is not used", KEYBOARD7, [], 0, out=TABLE,
         registry=mask_value("REG_BINARY", "0000000000000000")),
    Case("override key without the value", KEYBOARD7, [], 0, out=TABLE,
         registry=[["add", MASK_KEY, "/v", "Other", "/t", "REG_DWORD",
                    "/d", "0", "/f"]]),
    Case("override without the key", KEYBOARD7, [], 0, out=TABLE, registry=[]),
    # Wine reports keyboard type 4: the real probe never reads the value.
    Case("real keyboard probe ignores the value", DIFFSWEEP, [], 0, out=TABLE,
         registry=mask_value("REG_DWORD", "0")),
]


# The programs linked with the run-time frame, as a user gets them: console
# programs at their fixed base (code addresses in a report are then the same
# on every run), needing only the system's own DLLs.
IMAGES = [DIFFSWEEP, TRAP_PROBE, WINDOWS_PROBE, KEYBOARD7]
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll"}
OBJDUMP = "i686-w64-mingw32-objdump"
IMAGE_CONSOLE = 3                # Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI
IMAGE_DYNAMIC_BASE = 0x0040      # DllCharacteristics: may be relocated


def image_problems(image: Path) -> list:
    """What is wrong with a program's link, as read by binutils' objdump."""
    try:
        result = subprocess.run([OBJDUMP, "-p", str(image)], capture_output=True,
                                text=True, timeout=RUN_TIMEOUT)
    except (OSError, subprocess.SubprocessError) as error:
        return ["%s: %s" % (OBJDUMP, error)]
    if result.returncode != 0:
        return ["%s -p failed: %s" % (OBJDUMP, result.stderr[-500:])]
    headers = dict(re.findall(r"^(Subsystem|DllCharacteristics)\s+([0-9a-f]+)",
                              result.stdout, re.MULTILINE | re.IGNORECASE))
    if len(headers) != 2:
        return ["no Subsystem or DllCharacteristics in %s -p" % OBJDUMP]
    problems = []
    if int(headers["Subsystem"], 16) != IMAGE_CONSOLE:
        problems.append("subsystem %s, not the console" % headers["Subsystem"])
    if int(headers["DllCharacteristics"], 16) & IMAGE_DYNAMIC_BASE:
        problems.append("dynamic base: the image may be loaded elsewhere")
    dlls = re.findall(r"^\s*DLL Name: (\S+)", result.stdout, re.MULTILINE)
    foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    if foreign:
        problems.append("needs %s beside it" % ", ".join(foreign))
    return problems


def entry_point(image: Path) -> int:
    """The absolute address of a PE32 image's entry point."""
    data = image.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("%s is no PE image" % image)
    optional = header + 24
    entry = struct.unpack_from("<I", data, optional + 16)[0]
    base = struct.unpack_from("<I", data, optional + 28)[0]
    return base + entry


def write_requests(trace: str, entry: int) -> Optional[list]:
    """WriteFile sizes of the threads that start at `entry`; None when the
    trace shows no such thread."""
    threads = set(re.findall(r"^([0-9a-f]+):Starting thread proc %08X " % entry,
                             trace, re.MULTILINE | re.IGNORECASE))
    if not threads:
        return None
    calls = re.finditer(r"^([0-9a-f]+):Call KERNEL32\.WriteFile\("
                        r"[0-9a-f]+,[0-9a-f]+,([0-9a-f]+),",
                        trace, re.MULTILINE | re.IGNORECASE)
    return [int(size, 16) for thread, size in
            (call.groups() for call in calls) if thread in threads]


F_SETPIPE_SZ = 1031  # Linux's fcntl command, which Python's fcntl module lacks
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def queued(fd: int) -> int:
    """The bytes waiting in a pipe (FIONREAD)."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def strip_terminal_controls(text: bytes) -> bytes:
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)


class Runner:
    def __init__(self, build: Path, env: dict, scratch: Path):
        self.build = build
        self.env = env
        self.scratch = scratch

    def wine(self, args: list, relay: bool = False, **streams):
        env = dict(self.env, WINEDEBUG="+relay") if relay else self.env
        return subprocess.Popen(["wine"] + args, env=env, **streams)

    def reg(self, args: list, check: bool = True) -> None:
        result = subprocess.run(["wine", "reg"] + args, env=self.env,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
        if check and result.returncode != 0:
            raise RuntimeError("wine reg %s failed" % " ".join(args))

    def trap_cases(self) -> list:
        """The trap probe's scenarios, as it lists them: name, exit status
        and the pattern of its whole standard output."""
        listing = subprocess.run(["wine", str(self.build / TRAP_PROBE), "--list"],
                                 env=self.env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=RUN_TIMEOUT)
        if listing.returncode != 0:
            raise ValueError("status %d: %r" % (listing.returncode, listing.stderr[-300:]))
        cases = []
        for line in listing.stdout.decode("ascii").splitlines():
            name, status, pattern = line.rstrip("\r").split("\t")
            cases.append(Case("trap: " + name, TRAP_PROBE, [name], int(status),
                              pattern=pattern.encode("ascii")))
        if not cases:
            raise ValueError("no scenario listed")
        return cases

    def windows_path(self, relative: str) -> str:
        return "Z:" + str(self.build / relative).replace("/", "\\")

    def run(self, case: Case):
        """Runs a case's program: (exit status, standard output, standard
        error), standard output with terminal controls stripped on a
        console."""
        args = [str(self.build / case.program)] + [
            self.windows_path(DIFFSWEEP) if a == "{diffsweep}" else a
            for a in case.args]
        relay = case.requests is not None or case.output == "merged"
        out_path = self.scratch / "out"
        err_path = self.scratch / "err"
        with open(err_path, "wb") as err:
            if case.output in ("file", "merged"):
                with open(out_path, "wb") as out:
                    process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                        stdout=out,
                                        stderr=out if case.output == "merged"
                                        else err)
                    status = self.wait(process)
                written = out_path.read_bytes()
            elif case.output == "pipe":
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=err)
                try:
                    written, _ = process.communicate(timeout=RUN_TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    raise
                status = process.returncode
            elif case.output == "console":
                status, written = self.run_on_console(args, relay, err)
            elif case.output == "no-reader":
                reader, writer = os.pipe()
                os.close(reader)
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=writer, stderr=err)
                os.close(writer)
                status = self.wait(process)
                written = b""
            elif case.output == "reader-leaves-at-end":
                # One page, with room for the 13 blocks of the sweep only: the
                # final hand-over waits for room until the reader leaves.
                reader, writer = os.pipe()
                fcntl.fcntl(writer, F_SETPIPE_SZ, PAGE_SIZE)
                os.write(writer, b"f" * (PAGE_SIZE - 13 * 128))
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=writer, stderr=err)
                os.close(writer)
                deadline = time.monotonic() + RUN_TIMEOUT
                while queued(reader) < PAGE_SIZE and time.monotonic() < deadline:
                    time.sleep(0.001)
                os.close(reader)
                status = self.wait(process)
                written = b""
            elif case.output == "full":
                with open("/dev/full", "wb") as full:
                    process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                        stdout=full, stderr=err)
                    status = self.wait(process)
                written = b""
            else:  # none: the program's own output is not connected
                process = self.wine(args, relay, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
                status = self.wait(process)
                written = b""
        return status, written, err_path.read_bytes()

    def run_on_console(self, args: list, relay: bool, err):
        controller, terminal = pty.openpty()
        tty.setraw(terminal)  # no line-end translation by the terminal
        process = self.wine(args, relay, stdin=terminal, stdout=terminal,
                            stderr=err)
        os.close(terminal)
        deadline = time.monotonic() + RUN_TIMEOUT
        shown = b""
        try:
            while True:
                remaining = deadline - time.monotonic()
                ready = remaining > 0 and select.select(
                    [controller], [], [], remaining)[0]
                if not ready:
                    process.kill()
                    process.wait()
                    raise subprocess.TimeoutExpired(args, RUN_TIMEOUT)
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # the terminal's last user has gone
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(controller)
        return self.wait(process), strip_terminal_controls(shown)

    @staticmethod
    def wait(process) -> int:
        try:
            return process.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise

    def check(self, case: Case) -> list:
        """The failures of one case, as text; empty when it passes."""
        if case.registry is not None:
            self.reg(["delete", MASK_KEY, "/f"], check=False)
            for command in case.registry:
                self.reg(command)
        try:
            status, out, err = self.run(case)
        except subprocess.TimeoutExpired:
            return ["no exit within %d s" % RUN_TIMEOUT]
        failures = []
        if status != case.status:
            failures.append("exit status %d, expected %d" % (status, case.status))
        if case.out is not None and out != case.out:
            failures.append("output differs: %r" % out[:300])
        if case.pattern is not None and not re.fullmatch(case.pattern, out):
            failures.append("output does not match %r: %r" % (case.pattern, out[:300]))
        if case.check is not None:
            problem = case.check(out)
            if problem:
                failures.append(problem)
        trace = err.decode("latin-1")
        if case.err_pattern is not None and not re.search(case.err_pattern, err):
            failures.append("standard error holds no %r" % case.err_pattern)
        if case.requests is not None:
            traced = self.build / (case.traced or case.program)
            requests = write_requests(trace, entry_point(traced))
            if requests is None:
                failures.append("the relay trace shows no thread of %s" % traced.name)
            elif requests != case.requests:
                failures.append("write requests %s, expected %s"
                                % (requests, case.requests))
        elif case.output != "merged" and case.err_pattern is None and err:
            failures.append("standard error: %r" % err[:300])
        return failures


def prepare_prefix(env: dict) -> None:
    # One server for the whole run, so that the prefix's services start once.
    Path(env["WINEPREFIX"]).mkdir()
    subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=RUN_TIMEOUT)
    subprocess.run(["wineboot", "--init"], env=env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Debug",
                    "/v", "RelayInclude", "/t", "REG_SZ", "/d", RELAY_INCLUDE,
                    "/f"], env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=RUN_TIMEOUT)


def stop_prefix(env: dict) -> None:
    # Ends this prefix's server and every process still running in it.
    try:
        subprocess.run(["wineserver", "-k"], env=env, timeout=RUN_TIMEOUT)
        subprocess.run(["wineserver", "-w"], env=env, timeout=RUN_TIMEOUT)
    except (OSError, subprocess.SubprocessError) as error:
        print("stopping the Wine prefix: %s" % error, file=sys.stderr)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = Path(sys.argv[1]).resolve()
    missing = [p for p in (DIFFSWEEP, TRAP_PROBE, WINDOWS_PROBE, KEYBOARD7, LAUNCHER)
               if not (build / p).is_file()]
    if missing:
        print("missing in %s: %s" % (build, ", ".join(missing)), file=sys.stderr)
        print("0 passed, 1 failed")
        return 1

    scratch = Path(tempfile.mkdtemp(prefix="diffsweep-wine-"))
    prefix = scratch / "prefix"
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}  # no window may open
    # TMPDIR: the Wine server's own directory goes to the scratch folder too.
    env.update(WINEPREFIX=str(prefix), WINEARCH="win32", WINEDEBUG="-all",
               TMPDIR=str(scratch),
               # no offer to install Mono or Gecko into the new prefix
               WINEDLLOVERRIDES="mscoree,mshtml=")
    passed = failed = 0
    try:
        try:
            prepare_prefix(env)
        except (OSError, subprocess.SubprocessError) as error:
            print("FAIL preparing the Wine prefix: %s" % error)
            print("0 passed, 1 failed")
            return 1
        runner = Runner(build, env, scratch)
        try:
            traps = runner.trap_cases()
        except (OSError, subprocess.SubprocessError, ValueError) as error:
            print("FAIL listing the trap probe's scenarios: %s" % error)
            print("%d passed, 1 failed" % passed)
            return 1
        checks = [("image: " + program, lambda p=program: image_problems(build / p))
                  for program in IMAGES]
        checks += [(case.name, lambda c=case: runner.check(c)) for case in CASES + traps]
        for name, check in checks:
            failures = check()
            if failures:
                failed += 1
                print("FAIL %s" % name)
                for failure in failures:
                    print("     %s" % failure)
            else:
                passed += 1
                print("ok   %s" % name)
            sys.stdout.flush()
    finally:
        stop_prefix(env)
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
