# SPDX-License-Identifier: MIT
"""The Windows suite's cases: the programs of the build they run, the
standard output each gets, and what each expects (exit status, bytes, write
requests, the registry's mask key, the image's linking).  The expected
output (the table, its blocks and lines, the report line, the error numbers)
comes from the tests' own statement of the contract,
tests/support/contract.py; the line's inner layout (its fields' widths)
from tools/output_layout.py."""

import dataclasses
import re
from pathlib import Path
from typing import Callable, Optional

from source_tree import ROOT
import contract  # noqa: E402  (source_tree puts tests/support on the import path)
import output_layout as layout  # noqa: E402
from relay_trace import KEY_PATH, KEY_TRACE_CHANNELS, MASK_VALUE  # noqa: E402
from wine_prefix import HERE  # noqa: E402

TABLE = contract.table()

DIFFSWEEP = "diffsweep.exe"
TRAP_PROBE = HERE + "/trap_probe.exe"
WINDOWS_PROBE = HERE + "/windows_probe.exe"
KEYBOARD7 = HERE + "/diffsweep_keyboard7.exe"
# diffsweep whose system calls answer as a case's script says
# (scripted_calls.cpp), with the recording keyboard probe of KEYBOARD7.
SCRIPTED = HERE + "/diffsweep_scripted.exe"
LAUNCHER = HERE + "/launch_without_stdout.exe"
PROGRAMS = (DIFFSWEEP, TRAP_PROBE, WINDOWS_PROBE, KEYBOARD7, SCRIPTED, LAUNCHER)
# The programs that link the recording keyboard probe.
KEYBOARD_RECORDERS = (KEYBOARD7, SCRIPTED)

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


# What the probes write through the stream before their scenario runs.
COMPLETE_LINE = b"complete line" + LINE_END

MASK_KEY = "HKEY_LOCAL_MACHINE\\" + KEY_PATH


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
    script: Optional[str] = None       # the answers of SCRIPTED's system calls
    calls: Optional[Callable[[str, list], None]] = None  # checks their record,
                                       # appending to results

    def needs(self) -> list:
        return ["wine"] + (["registry"] if self.registry is not None else [])

    def debug_channels(self) -> Optional[str]:
        """Wine's debug channels for the run (WINEDEBUG), or None."""
        if self.key_read is not None:
            return KEY_TRACE_CHANNELS
        if self.requests is not None or self.output == "merged":
            return "+relay"
        return None


# --- the keyboard probe, as diffsweep_keyboard7 records it -------------------
# Its GetKeyboardType, which answers type 7, writes a line to standard error
# for each call; the probe asks for the type, then for the subtype.
KEYBOARD_CALLS = [0, 1]
KEYBOARD_LINE = re.compile(rb"^GetKeyboardType\((-?\d+)\)\r?\n", re.MULTILINE)


def check_keyboard_calls(err: bytes, results: list) -> bytes:
    """Appends the check of the probe's calls; returns standard error
    without the probe's lines."""
    calls = [int(n) for n in KEYBOARD_LINE.findall(err)]
    results.append((calls == KEYBOARD_CALLS, "GetKeyboardType asked with %s (expected %s: "
                    "the type, then the subtype)" % (calls, KEYBOARD_CALLS)))
    return KEYBOARD_LINE.sub(b"", err)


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


# The programs linked with the run-time frame, whose images pe_image.py
# checks; the shipped one reads nothing from its environment.
IMAGES = [DIFFSWEEP, TRAP_PROBE, WINDOWS_PROBE, KEYBOARD7, SCRIPTED]
SHIPPED = DIFFSWEEP


def image_name(program: str) -> str:
    return "image." + Path(program).name
