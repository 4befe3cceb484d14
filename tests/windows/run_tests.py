#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Drives one case of the Windows suite under Wine; ctest is the runner.

Usage:
  run_tests.py BUILD_DIR CASE       run one case: exit status 0 when it passes,
                                    1 when it fails (and why, on stdout)
  run_tests.py --list               the fixed cases, one a line: the name,
                                    then what it needs ("wine": the cases'
                                    Wine prefix; "registry": it writes the
                                    mask key); status 1 when a tool it runs
                                    is not on PATH
  run_tests.py BUILD_DIR --setup    make the cases' Wine prefix
  run_tests.py BUILD_DIR --cleanup  end its server and remove it
  run_tests.py BUILD_DIR --model    the exact model's rows
                                    (tests/reference/compare_model.py), the
                                    model probe under Wine in the cases' prefix
  run_tests.py BUILD_DIR --format [OPTION...]
                                    the number text against its model
                                    (tests/reference/compare_format.py, its
                                    options too), the format probe as for --model
  run_tests.py BUILD_DIR --random-rows [OPTION...] ROUTINE
                                    the random rows of one routine against the
                                    exact model on the host
                                    (tests/exact_model/random_rows.cpp, its
                                    options too), the probe as for --model
  run_tests.py BUILD_DIR --emulate PROGRAM [ARG...]
                                    run a program of the build or of the unit
                                    suites' sub-build under Wine (CMake's
                                    cross-compiling emulator in both): its
                                    output passed through, its exit status
                                    returned

CASE is `image.PROGRAM` (how PROGRAM.exe was linked, read by objdump) or the
name of a fixed case (CASES below).  The trap probe's scenarios run through
--emulate (tests/traps/).

Each case runs one program of the build with its standard output on a file,
a pipe, a console (a pseudo-terminal) or a broken device, and checks the
exit status, the bytes written and, where it matters, the write requests the
program made and what it did with the registry's mask key: those are read
from Wine's trace (the relay trace of WriteFile and the registry calls, the
registry's own and the exception dispatcher's), limited to the threads that
start at the program's entry point.  The expected output (the table, its
blocks and lines, the report line, the error numbers) comes from the tests'
own statement of the contract, tests/contract.py; the line's inner layout
(its fields' widths) from tools/output_layout.py.
"""

import dataclasses
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
from pathlib import Path
from typing import Callable, Optional

ROOT = Path(__file__).resolve().parents[2]
sys.path[:0] = [str(ROOT / "tests"), str(ROOT / "tools")]
import contract  # noqa: E402  (the path is set just above)
import output_layout as layout  # noqa: E402

TABLE = contract.table()
RUN_TIMEOUT = 60     # seconds for one program; a hang is a failure
BOOT_TIMEOUT = 300   # seconds for making a Wine prefix

# The tools the driver runs, from PATH.
WINE, WINESERVER, WINEBOOT = "wine", "wineserver", "wineboot"
OBJDUMP = "i686-w64-mingw32-objdump"
TOOLS = (WINE, WINESERVER, WINEBOOT, OBJDUMP)

HERE = "tests/windows"   # this directory, in the build tree
DIFFSWEEP = "diffsweep.exe"
TRAP_PROBE = HERE + "/trap_probe.exe"
WINDOWS_PROBE = HERE + "/windows_probe.exe"
KEYBOARD7 = HERE + "/diffsweep_keyboard7.exe"
LAUNCHER = HERE + "/launch_without_stdout.exe"
PROGRAMS = (DIFFSWEEP, TRAP_PROBE, WINDOWS_PROBE, KEYBOARD7, LAUNCHER)
MODEL_PROBE = HERE + "/model_probe.exe"
COMPARE_MODEL = ROOT / "tests" / "reference" / "compare_model.py"
FORMAT_PROBE = HERE + "/format_probe.exe"
COMPARE_FORMAT = ROOT / "tests" / "reference" / "compare_format.py"
RANDOM_ROWS = HERE + "/exact-model/random_rows"   # built by tests/random_rows.cmake

# The cases' Wine prefix, made by --setup (the ctest fixture), and the
# folder of each listing's own (LISTING_WINE-PROGRAM).
CASES_WINE = HERE + "/wine"
LISTING_WINE = HERE + "/wine-listing"

# --- the output's layout ----------------------------------------------------
LINE_END = contract.LINE_END.encode("ascii")
# Into a file or a pipe the table goes out in blocks and the rest at
# termination; on a console each line goes out at its end.
BLOCKS = [len(block) for block in contract.blocks(TABLE)]
LINES = [len(line) for line in contract.lines(TABLE)]
# The two writes of a report: its text, then the line end.
REPORT_WRITES = [len(contract.REPORT_TEMPLATE), len(LINE_END)]
# When standard output fails them, the whole line once more, to standard
# error.
REPORT_WRITES_AND_STDERR = REPORT_WRITES + [sum(REPORT_WRITES)]


def report(number: int) -> bytes:
    """The report line of runtime error `number`, as a bytes pattern."""
    return contract.report_pattern(number).encode("ascii")


def report_text(number: int) -> bytes:
    """The report of runtime error `number` without its line end."""
    return contract.report_pattern(number, line_end="").encode("ascii")


def first_block_fails_requests() -> list:
    """The writes of a run whose first block fails, before its report.

    The first block fills just before the text of line k = 1's last error
    (the field's leading space is its last byte); its write fails, that text
    is lost, and the rest of the line, its step and line end, stays in the
    buffer for the report to hand out."""
    first, second = contract.lines(TABLE)[:2]
    if contract.BLOCK_SIZE - len(first) != layout.BODY_WIDTH - layout.ERROR_WIDTH:
        raise LookupError("the first block (%d bytes) no longer fills just before the "
                          "last error of line 1: revise this case" % contract.BLOCK_SIZE)
    return [contract.BLOCK_SIZE, len(second) - layout.BODY_WIDTH]


# --- the cases ----------------------------------------------------------------
RELAY_INCLUDE = ("kernel32.WriteFile;advapi32.RegOpenKeyExA;advapi32.RegQueryValueExA;"
                 "advapi32.RegCloseKey;user32.MessageBoxA")
# What the probes write through the stream before their scenario runs.
COMPLETE_LINE = b"complete line" + LINE_END

KEY_PATH = contract.MASK_KEY_PATH    # below HKEY_LOCAL_MACHINE
MASK_KEY = "HKEY_LOCAL_MACHINE\\" + KEY_PATH
MASK_VALUE = contract.MASK_VALUE


# A registry value as a .reg file writes it: "name"=data.
def dword(name: str, value: int) -> str:
    return '"%s"=dword:%08x' % (name, value)


def binary(name: str, data: bytes) -> str:
    return '"%s"=hex:%s' % (name, ",".join("%02x" % byte for byte in data))


def registry_file(values: list) -> str:
    """A .reg file (REGEDIT4, the ANSI one) that removes the mask key and
    makes it anew with `values`, or leaves it out when there are none."""
    text = "REGEDIT4\r\n\r\n[-%s]\r\n" % MASK_KEY
    if values:
        text += "\r\n[%s]\r\n" % MASK_KEY + "".join(value + "\r\n" for value in values)
    return text


@dataclasses.dataclass
class Case:
    name: str                          # the ctest name is Windows.<name>
    about: str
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
    requests: Optional[Callable[[], list]] = None  # WriteFile sizes, in order
    registry: Optional[list] = None    # the values of a fresh mask key
    check: Optional[Callable[[bytes, list], None]] = None  # appends to results
    traced: Optional[str] = None       # whose requests; default: program
    key_read: Optional[str] = None     # what the trace shows of the mask key's
                                       # read (KEY_READS)

    def needs(self) -> list:
        return ["wine"] + (["registry"] if self.registry is not None else [])

    def debug_channels(self) -> Optional[str]:
        """Wine's debug channels for the run (WINEDEBUG), or None."""
        if self.key_read is not None:
            return KEY_TRACE_CHANNELS
        if self.requests is not None or self.output == "merged":
            return "+relay"
        return None


# --- the mask key's read, as Wine's trace shows it ---------------------------
# The relay trace of the registry calls, the registry's own trace (the
# handle an open gives) and the exception dispatcher's (each frame handler
# it calls, and where).
KEY_TRACE_CHANNELS = "+relay,+reg,+seh"
HKEY_LOCAL_MACHINE, KEY_QUERY_VALUE = 0x80000002, 0x0001
# What a case expects of the read of the mask key:
KEY_READS = {
    "never": "the key is never opened",
    "missing": "the open finds no key; nothing is queried or closed",
    "closed": "opened, queried and closed once, before anything is written",
    "closed-then-trap": "as closed, and a later exception's dispatch passes "
                        "no handler of the program",
    "closed-by-its-handler": "as closed, by the read's own handler when the "
                             "query raises",
}
TRACE_EVENTS = [(kind, re.compile(pattern, re.IGNORECASE)) for kind, pattern in [
    ("open", r'^Call advapi32\.RegOpenKeyExA\(([0-9a-f]+),[0-9a-f]+ "(.*)",'
             r'([0-9a-f]+),([0-9a-f]+),[0-9a-f]+\)'),
    ("opened", r"^trace:reg:NtOpenKeyEx <- (\S+)$"),
    ("query", r'^Call advapi32\.RegQueryValueExA\(([0-9a-f]+),[0-9a-f]+ "(.*)",'
              r"([0-9a-f]+),([0-9a-f]+),[0-9a-f]+,[0-9a-f]+\)"),
    ("query-size", r"^trace:reg:RegQueryValueExA \(.*=(\d+)\)$"),
    ("close", r"^Call advapi32\.RegCloseKey\(([0-9a-f]+)\)"),
    ("handler", r"^trace:seh:call_stack_handlers calling handler at ([0-9a-f]+) "),
    ("dispatch", r"^trace:seh:dispatch_exception code="),
    ("write", r"^Call KERNEL32\.WriteFile\("),
]]


def trace_events(lines: list) -> list:
    """The events of TRACE_EVENTS in a thread's trace lines, in order:
    (kind, the pattern's groups)."""
    events = []
    for line in lines:
        for kind, pattern in TRACE_EVENTS:
            match = pattern.search(line)
            if match:
                events.append((kind, match.groups()))
                break
    return events


def check_key_read(lines: list, image: "ImageLayout", expected: str,
                   results: list) -> None:
    """What the program's thread did with the mask key (`lines`: its trace,
    KEY_TRACE_CHANNELS) against KEY_READS[expected]."""
    if expected not in KEY_READS:
        raise LookupError("key_read %r: not one of %s" % (expected, sorted(KEY_READS)))
    events = trace_events(lines)
    at = {kind: [i for i, (k, _) in enumerate(events) if k == kind]
          for kind, _ in TRACE_EVENTS}
    key_path = KEY_PATH.replace("\\", "\\\\")  # as the trace escapes it
    opens = [i for i in at["open"] if events[i][1][1] == key_path]
    if expected == "never":
        results.append((not opens, "the mask key never opened (%d opens)" % len(opens)))
        return
    if len(opens) != 1:
        results.append((False, "the mask key opened once: %d opens" % len(opens)))
        return
    root, _, options, access = events[opens[0]][1]
    results.append(((int(root, 16), int(options, 16), int(access, 16))
                    == (HKEY_LOCAL_MACHINE, 0, KEY_QUERY_VALUE),
                    "the mask key opened once, below HKEY_LOCAL_MACHINE, options 0, "
                    "for querying (%s, %s, %s)" % (root, options, access)))
    handle = next((events[i][1][0] for i in at["opened"] if i > opens[0]), "no handle")
    closes = [(i, events[i][1][0]) for i in at["close"]]
    if expected == "missing":
        results.append((handle == "(nil)" and not at["query"] and not closes,
                        "no key: no handle (%s), nothing queried (%d) or closed (%d)"
                        % (handle, len(at["query"]), len(closes))))
        return
    key = re.fullmatch(r"0x([0-9a-f]+)", handle)
    if not key:
        results.append((False, "the open gave no handle: %s" % handle))
        return
    key = int(key[1], 16)
    queries = [events[i][1] for i in at["query"]]
    sizes = [events[i][1][0] for i in at["query-size"]]
    results.append((len(queries) == 1 and (int(queries[0][0], 16), queries[0][1:])
                    == (key, (MASK_VALUE, "00000000", "00000000")) and sizes == ["4"],
                    "%s queried once in key %x, no type asked for, size 4: %s, sizes %s"
                    % (MASK_VALUE, key, queries, sizes)))
    if not at["query"]:
        return
    query = at["query"][0]
    first_write = next((i for i in at["write"] if i > query), len(events))
    results.append(([int(h, 16) for _, h in closes] == [key]
                    and query < closes[0][0] < first_write,
                    "key %x closed once, after the query and before the run writes "
                    "anything more; every close: %s" % (key, [h for _, h in closes])))
    if not closes:
        return
    close = closes[0][0]
    own = [i for i in at["handler"] if int(events[i][1][0], 16) in image]
    within = [i for i in own if query < i < close]
    after = [i for i in own if i > close]
    dispatches = [i for i in at["dispatch"] if i > close]
    if expected == "closed-by-its-handler":
        results.append((len(within) == 1 and len(own) == 1,
                        "the query raised: one handler of the program called, "
                        "before the close (%d such calls, %d before the close)"
                        % (len(own), len(within))))
    else:
        results.append((not within, "no handler of the program called during the read"))
    if expected == "closed-then-trap":
        results.append((bool(dispatches), "an exception dispatched after the read "
                        "(%d)" % len(dispatches)))
    results.append((not after, "the read's handler registration gone: no handler of "
                    "the program called after the close (%d calls, in %d dispatches)"
                    % (len(after), len(dispatches))))


# --- the keyboard probe, as diffsweep_keyboard7 records it -------------------
# Its GetKeyboardType, which answers type 7, writes a line to standard error
# for each call; the probe asks for the type, then for the subtype.
KEYBOARD_CALLS = [0, 1]


def check_keyboard_calls(err: bytes, results: list) -> None:
    calls = [int(n) for n in re.findall(rb"^GetKeyboardType\((-?\d+)\)\r?$", err,
                                        re.MULTILINE)]
    results.append((calls == KEYBOARD_CALLS, "GetKeyboardType asked with %s (expected %s: "
                    "the type, then the subtype)" % (calls, KEYBOARD_CALLS)))


def message_box_report(out: bytes, results: list) -> None:
    # The relay trace (standard error, merged) shows the report's text, with
    # the address the probe gives, and the caption handed to MessageBoxA.
    box = re.search(rb'Call user32\.MessageBoxA\(00000000,[0-9a-f]+ "([^"]*)",'
                    rb'[0-9a-f]+ "Error",00000000\)', out)
    text = box[1] if box else b""
    location = text[contract.LOCATION]
    results.append((bool(re.fullmatch(report_text(contract.INVALID_OPERATION), text))
                    and location == b"00401000",
                    "relay trace: MessageBoxA of runtime error %d at 00401000, caption Error%s"
                    % (contract.INVALID_OPERATION, "" if box else "; no such call")
                    + (" (its text: %r)" % text if box else "")))


# The cases of tests/fixtures/output_cases.txt, which the Linux driver runs
# too: its targets as the outputs here (on a terminal the console's own
# rendering adds only cursor-visibility sequences, which are stripped; no
# byte is translated).
OUTPUT_CASES = ROOT / "tests" / "fixtures" / "output_cases.txt"
SHARED_OUTPUTS = {"file": "file", "pipe": "pipe", "terminal": "console",
                  "full-device": "full", "no-reader": "no-reader",
                  "reader-leaves-at-end": "reader-leaves-at-end"}


def shared_case(line: str) -> Case:
    """A case of OUTPUT_CASES: the table as a user gets it, or a failure of
    standard output, after which the run stops after the line and reports in
    vain on standard output, and so once more on standard error."""
    fields = line.split()
    if (len(fields) != 7 or fields[1] not in SHARED_OUTPUTS
            or fields[2] not in ("blocks", "lines") or fields[3] not in ("-", "first", "last")
            or not fields[6].isdigit()):
        raise ValueError("%s: unparsed line %r" % (OUTPUT_CASES, line))
    name, target, shape, fails, status = fields[0], fields[1], fields[2], fields[3], int(fields[6])
    sizes = BLOCKS if shape == "blocks" else LINES
    about = "%s: standard output %s" % (name.replace("-", " "), target)
    if fails == "-":
        return Case(name, about, DIFFSWEEP, [], status, out=TABLE,
                    output=SHARED_OUTPUTS[target], requests=lambda: sizes)
    if fails == "last":
        failed = lambda: sizes  # noqa: E731
    elif shape == "lines":
        failed = lambda: LINES[:1]  # noqa: E731
    else:
        failed = first_block_fails_requests
    return Case(name, about, DIFFSWEEP, [], status, out=b"", output=SHARED_OUTPUTS[target],
                requests=lambda: failed() + REPORT_WRITES_AND_STDERR,
                err_pattern=report(status))


def shared_cases() -> list:
    return [shared_case(line) for line in OUTPUT_CASES.read_text(encoding="ascii").splitlines()
            if line.strip() and not line.startswith("#")]


CASES = shared_cases() + [
    Case("started-without-stdout-null-handle",
         "started without standard output (a null handle)", LAUNCHER,
         ["null", "{diffsweep}"], contract.CANNOT_OPEN_OUTPUT, output="none",
         requests=lambda: REPORT_WRITES_AND_STDERR, traced=DIFFSWEEP,
         err_pattern=report(contract.CANNOT_OPEN_OUTPUT)),
    Case("started-without-stdout-invalid-handle",
         "started with INVALID_HANDLE_VALUE as standard output", LAUNCHER,
         ["invalid", "{diffsweep}"], contract.CANNOT_OPEN_OUTPUT, output="none",
         requests=lambda: REPORT_WRITES_AND_STDERR, traced=DIFFSWEEP,
         err_pattern=report(contract.CANNOT_OPEN_OUTPUT)),
    Case("stdout-of-unknown-file-type",
         "standard output whose file type cannot be determined", WINDOWS_PROBE,
         ["table-output-not-a-file"], contract.CANNOT_OPEN_OUTPUT, output="none",
         requests=lambda: REPORT_WRITES_AND_STDERR, err_pattern=report(contract.CANNOT_OPEN_OUTPUT)),
    # The Windows frame itself: its own exception code gives 217, a code it
    # does not know 255.
    Case("frame-exception-code", "the frame's own exception code", WINDOWS_PROBE,
         ["frame-exception"], contract.FRAME_EXCEPTION,
         pattern=re.escape(COMPLETE_LINE) + report(contract.FRAME_EXCEPTION)),
    Case("unknown-exception-code", "an exception code the frame does not know",
         WINDOWS_PROBE, ["unknown-exception"], contract.UNKNOWN_EXCEPTION,
         pattern=re.escape(COMPLETE_LINE) + report(contract.UNKNOWN_EXCEPTION)),
    # No console: the report goes to a message box (Wine without a display
    # answers it at once); the buffered line is still handed out at the end.
    Case("report-in-a-message-box", "a program without a console reports in a message box",
         WINDOWS_PROBE, ["report-without-console"], contract.INVALID_OPERATION, output="merged",
         check=message_box_report),
    # The mask key's read, as the trace shows it (KEY_READS): the probe reads
    # it itself.  A query that raises: the read's handler closes the key as
    # the exception passes.
    Case("registry-key-closed-when-the-query-raises",
         "the registry key closed when the query raises", WINDOWS_PROBE,
         ["registry-query-raises"], contract.ACCESS_VIOLATION,
         pattern=re.escape(COMPLETE_LINE) + report(contract.ACCESS_VIOLATION),
         registry=[dword(MASK_VALUE, 0x3F)], key_read="closed-by-its-handler"),
    # A trap right after the read: its dispatch finds no handler of the read.
    Case("registry-read-then-trap", "a trap right after the registry read", WINDOWS_PROBE,
         ["registry-read-then-trap"], contract.DIVISION_BY_ZERO,
         pattern=re.escape(COMPLETE_LINE) + report(contract.DIVISION_BY_ZERO),
         registry=[dword(MASK_VALUE, 0x3F)], key_read="closed-then-trap"),
    # The mask override through the registry, on a machine that passes the
    # keyboard probe.
    Case("override-0x3F", "override 0x3F: every trap masked, same table", KEYBOARD7, [], 0,
         out=TABLE, registry=[dword(MASK_VALUE, 0x3F)], key_read="closed"),
    Case("override-0", "override 0: inexact results trap before any line", KEYBOARD7, [],
         contract.INVALID_OPERATION, pattern=report(contract.INVALID_OPERATION),
         registry=[dword(MASK_VALUE, 0)],
         key_read="closed-then-trap"),
    # 0x0C3F would also set rounding toward zero and a 24-bit significand:
    # only the six mask bits may be taken.
    Case("override-takes-only-the-mask-bits", "override 0x0C3F takes only the mask bits",
         KEYBOARD7, [], 0, out=TABLE, registry=[dword(MASK_VALUE, 0x0C3F)],
         key_read="closed"),
    # One byte of data lands over the low byte of 0x1332; its type is not
    # examined.
    Case("override-one-byte-0x3F", "override by one byte 0x3F", KEYBOARD7, [], 0,
         out=TABLE, registry=[binary(MASK_VALUE, b"\x3F")], key_read="closed"),
    Case("override-one-byte-0x00", "override by one byte 0x00", KEYBOARD7, [],
         contract.INVALID_OPERATION,
         pattern=report(contract.INVALID_OPERATION), registry=[binary(MASK_VALUE, b"\x00")],
         key_read="closed-then-trap"),
    # A value longer than four bytes cannot be read: the query fails, its
    # buffer is undefined, and the control word stays 0x1332 (taken, these
    # zeros would make every inexact result trap).  The key is closed all
    # the same.
    Case("override-eight-bytes-not-used", "override by an eight-byte value is not used",
         KEYBOARD7, [], 0, out=TABLE, registry=[binary(MASK_VALUE, bytes(8))],
         key_read="closed"),
    Case("override-key-without-the-value", "override key without the value", KEYBOARD7,
         [], 0, out=TABLE, registry=[dword("Other", 0)], key_read="closed"),
    Case("override-without-the-key", "override without the key", KEYBOARD7, [], 0,
         out=TABLE, registry=[], key_read="missing"),
    # Wine reports keyboard type 4: the real probe never opens the key.
    Case("real-keyboard-probe-ignores-the-value",
         "the real keyboard probe ignores the value 0", DIFFSWEEP, [], 0, out=TABLE,
         registry=[dword(MASK_VALUE, 0)], key_read="never"),
]


# The programs linked with the run-time frame, as a user gets them: console
# programs at their fixed base (code addresses in a report are then the same
# on every run), needing only the system's own DLLs.
IMAGES = [DIFFSWEEP, TRAP_PROBE, WINDOWS_PROBE, KEYBOARD7]
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll"}
IMAGE_CONSOLE = 3                # Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI
IMAGE_DYNAMIC_BASE = 0x0040      # DllCharacteristics: may be relocated


def image_name(program: str) -> str:
    return "image." + Path(program).name


def check_image(image: Path, results: list) -> None:
    """How a program was linked, as read by binutils' objdump."""
    try:
        dump = subprocess.run([OBJDUMP, "-p", str(image)], capture_output=True,
                              text=True, timeout=RUN_TIMEOUT)
    except (OSError, subprocess.SubprocessError) as error:
        results.append((False, "%s -p %s: %s" % (OBJDUMP, image, error)))
        return
    if dump.returncode != 0:
        results.append((False, "%s -p failed: %s" % (OBJDUMP, dump.stderr[-500:])))
        return
    headers = dict(re.findall(r"^(Subsystem|DllCharacteristics)\s+([0-9a-f]+)",
                              dump.stdout, re.MULTILINE | re.IGNORECASE))
    if len(headers) != 2:
        results.append((False, "no Subsystem or DllCharacteristics in %s -p" % OBJDUMP))
        return
    results.append((int(headers["Subsystem"], 16) == IMAGE_CONSOLE,
                    "subsystem %s (3: the console)" % headers["Subsystem"]))
    results.append((not int(headers["DllCharacteristics"], 16) & IMAGE_DYNAMIC_BASE,
                    "DllCharacteristics %s: no dynamic base, loaded at its fixed base"
                    % headers["DllCharacteristics"]))
    dlls = re.findall(r"^\s*DLL Name: (\S+)", dump.stdout, re.MULTILINE)
    foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    results.append((not foreign, "imports from the system's DLLs only (%s)%s"
                    % (", ".join(dlls), "; needs %s beside it" % ", ".join(foreign)
                       if foreign else "")))


# --- Wine -------------------------------------------------------------------
def cases_prefix(build: Path) -> Path:
    """The cases' Wine folder, whose prefix the test Windows.prefix.setup
    makes (ctest adds it to every test that runs in it)."""
    wine_dir = build / CASES_WINE
    if not (wine_dir / "prefix").is_dir():
        raise LookupError("no Wine prefix in %s: the test Windows.prefix.setup makes it "
                          "(ctest adds it to every test that runs in it)" % wine_dir)
    return wine_dir


def wine_env(wine_dir: Path) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}  # no window may open
    env.update(WINEPREFIX=str(wine_dir / "prefix"), WINEARCH="win32", WINEDEBUG="-all",
               # whatever Wine puts in a temporary directory stays here too
               TMPDIR=str(wine_dir),
               # no offer to install Mono or Gecko into the new prefix
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def make_prefix(wine_dir: Path, relay: bool) -> dict:
    """A new Wine prefix in `wine_dir/prefix`, its server running and
    persistent, with what the relay trace includes when `relay`.  Nothing
    started here holds this process's standard output or error: Wine's
    services outlive the command, and ctest waits for those pipes."""
    remove_prefix(wine_dir)
    (wine_dir / "prefix").mkdir(parents=True)
    env = wine_env(wine_dir)
    commands = [
        # One server until the cleanup, so that the prefix's services start
        # once; should the cleanup never come, it ends by itself after a
        # minute without a program.
        [WINESERVER, "-p60"],
        [WINEBOOT, "--init"],
    ]
    if relay:
        commands.append([WINE, "reg", "add", r"HKCU\Software\Wine\Debug", "/v",
                         "RelayInclude", "/t", "REG_SZ", "/d", RELAY_INCLUDE, "/f"])
    log_path = wine_dir / "setup.log"
    with open(log_path, "wb") as log:
        for command in commands:
            result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, timeout=BOOT_TIMEOUT)
            if result.returncode != 0:
                raise RuntimeError("%s: status %d; its log:\n%s" % (
                    " ".join(command), result.returncode,
                    log_path.read_text(errors="replace")[-2000:]))
    return env


def remove_prefix(wine_dir: Path) -> None:
    """Ends the server of `wine_dir/prefix` and every program still running
    in it, and removes the directory."""
    if (wine_dir / "prefix").exists():
        env = wine_env(wine_dir)
        for command in ([WINESERVER, "-k"], [WINESERVER, "-w"]):
            subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=RUN_TIMEOUT)
    shutil.rmtree(wine_dir, ignore_errors=True)


def windows_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


@dataclasses.dataclass(frozen=True)
class ImageLayout:
    """Where a PE32 image lies once loaded at its base: absolute addresses."""
    entry: int
    base: int
    end: int

    def __contains__(self, address: int) -> bool:
        return self.base <= address < self.end


def image_layout(image: Path) -> ImageLayout:
    data = image.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("%s is no PE image" % image)
    optional = header + 24
    entry = struct.unpack_from("<I", data, optional + 16)[0]
    base = struct.unpack_from("<I", data, optional + 28)[0]
    size = struct.unpack_from("<I", data, optional + 56)[0]
    return ImageLayout(base + entry, base, base + size)


def program_lines(trace: str, entry: int) -> Optional[list]:
    """The trace lines of the threads that start at `entry`, without their
    thread prefix; None when the trace shows no such thread."""
    threads = set(re.findall(r"^([0-9a-f]+):Starting thread proc %08X " % entry,
                             trace, re.MULTILINE | re.IGNORECASE))
    if not threads:
        return None
    return [line for thread, line in re.findall(r"^([0-9a-f]+):(.*)$", trace, re.MULTILINE)
            if thread in threads]


def write_requests(lines: list) -> list:
    """WriteFile sizes in a program's trace lines."""
    calls = (re.match(r"Call KERNEL32\.WriteFile\([0-9a-f]+,[0-9a-f]+,([0-9a-f]+),", line,
                      re.IGNORECASE) for line in lines)
    return [int(call[1], 16) for call in calls if call]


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

    def wine(self, args: list, relay: Optional[str] = None, **streams):
        env = dict(self.env, WINEDEBUG=relay) if relay else self.env
        return subprocess.Popen([WINE] + args, env=env, **streams)

    def set_mask_key(self, values: list) -> None:
        """The mask key made anew with `values` (none: no key), in one
        `reg import`."""
        path = self.scratch / "mask.reg"
        path.write_bytes(registry_file(values).encode("ascii"))
        result = subprocess.run([WINE, "reg", "import", windows_path(path)],
                                env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=RUN_TIMEOUT)
        if result.returncode != 0:
            raise RuntimeError("wine reg import of\n%s: status %d, %r" % (
                path.read_text(), result.returncode, (result.stdout + result.stderr)[-300:]))

    def run(self, case: Case):
        """Runs a case's program: (exit status, standard output, standard
        error), standard output with terminal controls stripped on a
        console."""
        args = [str(self.build / case.program)] + [
            windows_path(self.build / DIFFSWEEP) if a == "{diffsweep}" else a
            for a in case.args]
        relay = case.debug_channels()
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
                # One page, with room for the blocks of the sweep only: the
                # final hand-over waits for room until the reader leaves.
                sweep = sum(BLOCKS[:-1])
                reader, writer = os.pipe()
                fcntl.fcntl(writer, F_SETPIPE_SZ, PAGE_SIZE)
                os.write(writer, b"f" * (PAGE_SIZE - sweep))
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

    def run_on_console(self, args: list, relay: Optional[str], err):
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
        # A blocking wait with a timer, not Popen.wait(timeout), which polls
        # with sleeps of up to 50 ms: most runs take less than 100 ms.
        expired = threading.Event()

        def kill():
            expired.set()
            process.kill()

        timer = threading.Timer(RUN_TIMEOUT, kill)
        timer.start()
        try:
            status = process.wait()
        finally:
            timer.cancel()
        if expired.is_set():
            raise subprocess.TimeoutExpired(process.args, RUN_TIMEOUT)
        return status

    def check(self, case: Case, results: list) -> None:
        """Runs a case and appends to `results` what was checked: (passed,
        text) pairs."""
        if case.registry is not None:
            self.set_mask_key(case.registry)
            results.append((True, "%s made anew: %s" % (
                MASK_KEY, ", ".join(case.registry) if case.registry else "no key")))
        expected_requests = case.requests() if case.requests is not None else None
        try:
            status, out, err = self.run(case)
        except subprocess.TimeoutExpired:
            results.append((False, "no exit within %d s" % RUN_TIMEOUT))
            return
        results.append((status == case.status,
                        "exit status %d (expected %d)" % (status, case.status)))
        if case.out is not None:
            results.append((out == case.out, "standard output: %s" % (
                "the table" if case.out == TABLE else repr(case.out))
                + ("" if out == case.out else "; " + contract.first_difference(out, case.out))))
        if case.pattern is not None:
            matched = re.fullmatch(case.pattern, out)
            results.append((bool(matched), "standard output matches %r%s" % (
                case.pattern, "" if matched else "; it is %r" % out[:300])))
        if case.check is not None:
            case.check(out, results)
        trace = err.decode("latin-1")
        if case.err_pattern is not None:
            results.append((bool(re.search(case.err_pattern, err)),
                            "standard error holds %r" % case.err_pattern))
        if case.program == KEYBOARD7:
            check_keyboard_calls(err, results)
        if expected_requests is not None or case.key_read is not None:
            traced = self.build / (case.traced or case.program)
            image = image_layout(traced)
            lines = program_lines(trace, image.entry)
            if lines is None:
                results.append((False, "the relay trace shows no thread of %s" % traced.name))
                return
            if expected_requests is not None:
                requests = write_requests(lines)
                results.append((requests == expected_requests,
                                "write requests of %s %s (expected %s)"
                                % (traced.name, requests, expected_requests)))
            if case.key_read is not None:
                check_key_read(lines, image, case.key_read, results)
        elif case.debug_channels() is None and case.err_pattern is None:
            results.append((not err, "standard error empty"
                            + ("" if not err else "; it holds %r" % err[:300])))


# --- the commands ---------------------------------------------------------------
def run_case(build: Path, name: str, results: list) -> None:
    if name.startswith("image."):
        image = next((p for p in IMAGES if image_name(p) == name), None)
        if image is None:
            raise LookupError("no image %s; the images: %s"
                              % (name, ", ".join(image_name(p) for p in IMAGES)))
        print("%s, as linked" % image)
        check_image(build / image, results)
        return
    case = next((c for c in CASES if c.name == name), None)
    if case is None:
        raise LookupError("no case %s" % name)
    print("%s: %s, standard output: %s"
          % (case.about, " ".join([case.program] + case.args), case.output))
    missing = [p for p in PROGRAMS if not (build / p).is_file()]
    if missing:
        raise LookupError("missing in %s: %s" % (build, ", ".join(missing)))
    wine_dir = cases_prefix(build)
    scratch = Path(tempfile.mkdtemp(prefix=name + ".", dir=wine_dir))
    try:
        Runner(build, wine_env(wine_dir), scratch).check(case, results)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def compare_model(build: Path, results: list, comparison: list, probe: str = MODEL_PROBE) -> None:
    """A comparison with an exact model (its command, to which the probe's
    is added), its output shown, with the probe under Wine."""
    wine_dir = cases_prefix(build)
    done = subprocess.run(comparison + [WINE, str(build / probe)],
                          env=wine_env(wine_dir), stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=10 * RUN_TIMEOUT)
    print(done.stdout + done.stderr, end="")
    name = " ".join(Path(word).name for word in comparison)
    results.append((done.returncode == 0, "%s: status %d" % (name, done.returncode)))


# --- the programs run through CMake's cross-compiling emulator -------------------
# The arguments that ask a program for its listing, which a build asks for
# after each link: GoogleTest's, the trap probe's.
LISTINGS = {"--gtest_list_tests", "--list"}


def emulate(build: Path, command: list) -> int:
    """Runs `command`, a program of this tree or of the unit suites'
    sub-build with its arguments, under Wine, as CMake's cross-compiling
    emulator: in the cases' prefix, which ctest's fixture makes before any
    test that runs a program this way; a listing (LISTINGS), asked for after
    each link and so before any such prefix exists, in a prefix of its own.
    Standard output and error pass through, by way of files (a Wine service
    that the program starts may outlive it and must not hold a pipe of
    ctest's or CMake's); returns the program's exit status.  A Wine process
    that a signal ended is named as such: its output alone may look like a
    pass."""
    listing = bool(LISTINGS.intersection(command[1:]))
    if listing:
        wine_dir = build / (LISTING_WINE + "-" + Path(command[0]).stem)
        env = make_prefix(wine_dir, relay=False)
    else:
        wine_dir = cases_prefix(build)
        env = wine_env(wine_dir)
    try:
        scratch = Path(tempfile.mkdtemp(prefix=Path(command[0]).stem + ".", dir=wine_dir))
        try:
            out_path, err_path = scratch / "out", scratch / "err"
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                status = Runner.wait(subprocess.Popen(
                    [WINE] + command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                    stderr=err))
            sys.stdout.buffer.write(out_path.read_bytes())
            sys.stderr.buffer.write(err_path.read_bytes())
            if status < 0:
                print("run_tests.py --emulate: the Wine process of %s ended by %s, after "
                      "the output above" % (Path(command[0]).name, signal.Signals(-status).name),
                      file=sys.stderr)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    finally:
        if listing:
            remove_prefix(wine_dir)
    return status


def main(argv: list) -> int:
    if len(argv) >= 3 and argv[1] == "--emulate":
        try:
            return emulate(Path(argv[0]).resolve(), argv[2:])
        except (OSError, subprocess.SubprocessError, RuntimeError, LookupError) as error:
            print("run_tests.py --emulate %s: %s" % (" ".join(argv[2:]), error),
                  file=sys.stderr)
            return 1
    if argv == ["--list"]:
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            print("not on PATH: %s" % " ".join(missing), file=sys.stderr)
            return 1
        for name in [image_name(p) for p in IMAGES]:
            print(name)
        for case in CASES:
            print(" ".join([case.name] + case.needs()))
        return 0
    if len(argv) < 2 or argv[0].startswith("-") or (
            len(argv) > 2 and argv[1] not in ("--random-rows", "--format")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, command, options = Path(argv[0]).resolve(), argv[1], argv[2:]
    results = []
    try:
        if command == "--setup":
            make_prefix(build / CASES_WINE, relay=True)
            results.append((True, "Wine prefix made: %s" % (build / CASES_WINE / "prefix")))
        elif command == "--cleanup":
            remove_prefix(build / CASES_WINE)
            results.append((True, "Wine prefix removed: %s" % (build / CASES_WINE / "prefix")))
        elif command == "--model":
            compare_model(build, results, [sys.executable, str(COMPARE_MODEL)])
        elif command == "--format":
            compare_model(build, results, [sys.executable, str(COMPARE_FORMAT)] + options,
                          FORMAT_PROBE)
        elif command == "--random-rows":
            compare_model(build, results, [str(build / RANDOM_ROWS)] + options)
        else:
            run_case(build, command, results)
    except (OSError, subprocess.SubprocessError, RuntimeError, LookupError,
            ValueError) as error:
        results.append((False, str(error)))
    for passed, text in results:
        print("%s %s" % ("ok  " if passed else "FAIL", text))
    failed = not results or not all(passed for passed, _ in results)
    print("%s: %s" % (command, "failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
