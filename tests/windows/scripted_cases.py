# SPDX-License-Identifier: MIT
"""The cases of the scripted build (cases.SCRIPTED): the Windows layer's
output and its registry read meet the system calls' answers that a script
gives (short, failed and over-long writes, null, invalid and stale standard
handles, file types, registry values of each type and length, a query that
raises), and each case checks what the run did and the calls it made, as
the build records them.  tests/windows/scripted_calls.cpp describes the
script and the record.  Each case also answers the registry read, so that
no case depends on the mask key of the Wine prefix."""

import itertools
import re
from typing import Callable, Optional

import source_tree  # noqa: F401  (puts tests/support on the import path)
import contract  # noqa: E402
from cases import BLOCKS, LINE_END, LINES, REPORT_WRITES, REPORT_WRITES_AND_STDERR, SCRIPTED, \
    TABLE, Case, first_block_fails_requests, report  # noqa: E402
from relay_trace import HKEY_LOCAL_MACHINE, KEY_PATH, KEY_QUERY_VALUE, MASK_VALUE  # noqa: E402

# Windows' numbers that the cases pass in their scripts.
ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL = 2, 5, 112
REG_SZ, REG_BINARY, REG_DWORD = 1, 3, 4
FILE_TYPE_DISK, FILE_TYPE_CHAR, FILE_TYPE_PIPE, FILE_TYPE_REMOTE = 1, 2, 3, 0x8000
STATUS_ACCESS_VIOLATION = 0xC0000005
# The registry read of an output case: no key.
NO_KEY = "RegOpenKeyExA fail %d" % ERROR_FILE_NOT_FOUND
# The report on standard error: the whole line in one request.
REPORT_LINE = REPORT_WRITES_AND_STDERR[-1]


def script(*answers: str) -> str:
    return "; ".join(answers)


# --- the record -------------------------------------------------------------
def recorded(record: str) -> list:
    """The record's calls in order: (call, its arguments, its answer), each
    a list of words."""
    calls = []
    for line in record.splitlines():
        left, arrow, right = line.partition(" -> ")
        if not arrow or not left:
            raise ValueError("a record line without its answer: %r" % line)
        words = left.split()
        calls.append((words[0], words[1:], right.split()))
    return calls


def writes(record: str, handle: Optional[str] = None) -> list:
    """The WriteFile calls (on `handle`, a stream's name or a handle's
    value; any when None): (bytes asked, answer)."""
    return [(int(arguments[1]), answer) for call, arguments, answer in recorded(record)
            if call == "WriteFile" and handle in (None, arguments[0])]


def check_sizes(out: Optional[Callable] = None, err: Optional[Callable] = None) -> Callable:
    """The sizes of the write calls on standard output and on standard
    error, each list a function of nothing, or None: not checked."""
    def check(record: str, results: list) -> None:
        for stream, name, expected in (("out", "output", out), ("err", "error", err)):
            if expected is not None:
                sizes = [size for size, _ in writes(record, stream)]
                results.append((sizes == expected(), "WriteFile calls on standard %s: %s "
                                "(expected %s)" % (name, sizes, expected())))
    return check


def check_all(*checks: Callable) -> Callable:
    def check(record: str, results: list) -> None:
        for one in checks:
            one(record, results)
    return check


def continued(requests: Callable, accepted: int) -> Callable:
    """Each call takes at most `accepted` bytes: every request of
    `requests()` (sizes) goes out whole, the rest of it in the next call."""
    def check(record: str, results: list) -> None:
        made, faults, rest = [], [], 0
        for size, answer in writes(record, "out"):
            if rest == 0:
                made.append(size)
            elif size != rest:
                faults.append("a call for %d bytes where %d were left" % (size, rest))
            taken = int(answer[0]) if answer[0].isdigit() else 0
            if taken != min(size, accepted):
                faults.append("%d bytes asked, answer %s" % (size, " ".join(answer)))
            rest = size - taken
        results.append((made == requests() and not faults and rest == 0,
                        "requests %s (expected %s), each continued with its rest in calls "
                        "of at most %d bytes%s" % (made, requests(), accepted,
                                                   "; " + "; ".join(faults[:3]) if faults
                                                   else "")))
    return check


def answered(handle: str, answer: str) -> Callable:
    """Every WriteFile call on `handle` got `answer`."""
    def check(record: str, results: list) -> None:
        answers = [" ".join(words) for _, words in writes(record, handle)]
        results.append((bool(answers) and set(answers) == {answer},
                        "every WriteFile on %s answered %r: %s" % (handle, answer, answers)))
    return check


def report_line_lost(record: str, results: list) -> None:
    """The report's line for standard error tried once, in vain."""
    tries = [answer for size, answer in writes(record) if size == REPORT_LINE]
    results.append((len(tries) == 1 and tries[0][0] == "fail",
                    "the report's %d-byte line tried once on standard error, and failed: %s"
                    % (REPORT_LINE, tries)))


def closed_after_unknown_type(record: str, results: list) -> None:
    """Each handle whose type is unknown is closed once, at once."""
    calls = recorded(record)
    unknown = [i for i, (call, _, answer) in enumerate(calls)
               if call == "GetFileType" and answer == ["0"]]
    closes = [i for i, (call, _, _) in enumerate(calls) if call == "CloseHandle"]
    results.append((bool(unknown) and closes == [i + 1 for i in unknown]
                    and all(calls[i][1] == calls[i - 1][1] for i in closes),
                    "each of the %d answers 'unknown type' followed by the close of that "
                    "handle (%d closes)" % (len(unknown), len(closes))))


def no_file_type_asked(record: str, results: list) -> None:
    asked = [call for call, _, _ in recorded(record) if call in ("GetFileType", "CloseHandle")]
    results.append((not asked, "no file type asked, no handle closed: %s" % asked))


def key_read(opened: bool = True) -> Callable:
    """The mask key's read: opened once below HKEY_LOCAL_MACHINE, options 0,
    for querying; when it opens, the value queried once with no type asked
    and a buffer of 4, and the key closed once, after the query and before
    the first write."""
    def check(record: str, results: list) -> None:
        calls = recorded(record)
        opens = [(arguments, answer) for call, arguments, answer in calls
                 if call == "RegOpenKeyExA"]
        expected = ["%08X" % HKEY_LOCAL_MACHINE, KEY_PATH, "0", str(KEY_QUERY_VALUE)]
        results.append((len(opens) == 1 and opens[0][0] == expected,
                        "the mask key opened once as %s: %s" % (expected, opens)))
        at = {kind: [i for i, (call, _, _) in enumerate(calls) if call == kind]
              for kind in ("RegQueryValueExA", "RegCloseKey", "WriteFile")}
        queries = [calls[i][1] for i in at["RegQueryValueExA"]]
        closes = [calls[i][1] for i in at["RegCloseKey"]]
        if not opened:
            results.append((not queries and not closes, "the key not opened: nothing "
                            "queried (%s) or closed (%s)" % (queries, closes)))
            return
        results.append((queries == [["key", MASK_VALUE, "type:none", "size:4"]],
                        "%s queried once in the key, no type asked, size 4: %s"
                        % (MASK_VALUE, queries)))
        first_write = min(at["WriteFile"], default=len(calls))
        results.append((closes == [["key"]] and at["RegQueryValueExA"]
                        and at["RegQueryValueExA"][0] < at["RegCloseKey"][0] < first_write,
                        "the key closed once, after the query and before the first write: "
                        "%s at %s (the query at %s, the first write at %d)"
                        % (closes, at["RegCloseKey"], at["RegQueryValueExA"], first_write)))
    return check


# --- what the output looks like --------------------------------------------
SECOND_LINE_REST = first_block_fails_requests()[1]   # what line 1 leaves after block 1


def tail_of_line_1() -> bytes:
    """The bytes of line 1 that follow the first block, its failed request."""
    return contract.lines(TABLE)[1][-SECOND_LINE_REST:]


def third_block_failed_once(out: bytes, results: list) -> None:
    """The two blocks before it stand, then the end that the line during
    which the third failed kept, then the report."""
    kept, failed = 2 * contract.BLOCK_SIZE, 3 * contract.BLOCK_SIZE
    line_end = next(end for end in itertools.accumulate(map(len, contract.lines(TABLE)))
                    if end >= failed)
    match = re.fullmatch(re.escape(TABLE[:kept]) + rb"(.*?)" + report(ERROR_DISK_FULL), out,
                         re.DOTALL)
    rest = match[1] if match else b""
    # At most what followed the failed block in its line, and its end.
    results.append((rest.endswith(LINE_END) and TABLE[failed:line_end].endswith(rest),
                    "standard output: its first %d bytes, then an end of the line that the "
                    "failed third block cut (%r), then the report of %d: %r"
                    % (kept, rest, ERROR_DISK_FULL, out[kept:])))


def third_write_failed_once(record: str, results: list) -> None:
    """Two blocks written, the third failed, then the rest that its line
    kept and the report's two writes, all written."""
    made = writes(record, "out")
    block = contract.BLOCK_SIZE
    expected_start = [(block, [str(block)])] * 2 + [(block, ["fail", str(ERROR_DISK_FULL)])]
    results.append((len(made) == 6 and made[:3] == expected_start
                    and [size for size, _ in made[4:]] == REPORT_WRITES
                    and all(answer == [str(size)] for size, answer in made[3:]),
                    "WriteFile calls on standard output: two blocks, the third failed with "
                    "%d, then the rest of its line and the report's %s: %s"
                    % (ERROR_DISK_FULL, REPORT_WRITES, made)))


# --- the cases ----------------------------------------------------------------
# A failed write's code and the exit status it gives: its low eight bits,
# 255 where those are 0.
FAILURE_CODES = [(112, 112), (232, 232), (1450, 170), (1280, 255)]
# A registry value of up to four bytes lands over the low bytes of 0x1332:
# zeros make even an inexact result trap, before any line; none leave the
# word as it is, and a longer value is not read.
VALUE_TYPES = {"REG_SZ": REG_SZ, "REG_BINARY": REG_BINARY, "REG_DWORD": REG_DWORD}
VALUE_LENGTHS = [0, 1, 2, 3, 4, 5, 8]


def scripted(name: str, about: str, answers: list, status: int, **expected) -> Case:
    """A case of the scripted build, its standard output a file unless
    `expected` says otherwise; the registry read finds no key unless
    `answers` say otherwise."""
    if not any(answer.startswith("RegOpenKeyExA") for answer in answers):
        answers = answers + [NO_KEY]
    return Case("scripted." + name, about, SCRIPTED, [], status, script=script(*answers),
                **expected)


def stdout_failure(name: str, about: str, answers: list, status: int, requests: Callable,
                   output: str = "out", **checks) -> Case:
    """Standard output failed from its first request on: nothing stands in
    it, and after the requests of `requests()` the report tries it (the
    handle `output`, as the record names it) in vain and goes to standard
    error."""
    def sizes(record: str, results: list) -> None:
        made = [size for size, _ in writes(record, output)]
        expected = requests() + REPORT_WRITES
        results.append((made == expected, "WriteFile calls on standard output (%s): %s "
                        "(expected %s)" % (output, made, expected)))

    return scripted(name, about, answers, status, out=b"", err_pattern=report(status),
                    calls=check_all(sizes, check_sizes(err=lambda: [REPORT_LINE]),
                                    *checks.values()))


def value_case(type_name: str, length: int) -> Case:
    zeros = "00" * length or "-"
    answers = ["RegOpenKeyExA open", "RegQueryValueExA value %d %s"
               % (VALUE_TYPES[type_name], zeros)]
    name = "value-%s-%d-bytes" % (type_name, length)
    about = "a %s value of %d zero bytes" % (type_name, length)
    if 1 <= length <= 4:
        return scripted(name, about + ": it traps", answers, contract.INVALID_OPERATION,
                        pattern=report(contract.INVALID_OPERATION), calls=key_read())
    return scripted(name, about + (": nothing lands" if length == 0 else ": not read"),
                    answers, 0, out=TABLE, calls=key_read())


SCRIPTED_CASES = [
    # Short writes: the rest of each request follows in further calls.
    *[scripted("short-writes-of-%d" % accepted, "each write takes at most %d bytes"
               % accepted, ["WriteFile out accept %d" % accepted], 0, out=TABLE,
               calls=continued(lambda: BLOCKS, accepted))
      for accepted in (1, 7, 100)],
    scripted("short-writes-on-a-console", "a console whose writes take at most 7 bytes",
             ["GetFileType out type %d" % FILE_TYPE_CHAR, "WriteFile out accept 7"], 0,
             out=TABLE, calls=continued(lambda: LINES, 7)),
    # The file type chooses blocks or lines; 0, unknown, makes the output
    # unusable.
    *[scripted("file-type-%d" % file_type, "standard output of file type %d" % file_type,
               ["GetFileType out type %d" % file_type], 0, out=TABLE,
               calls=check_sizes(out=lambda sizes=sizes: sizes))
      for file_type, sizes in ((FILE_TYPE_DISK, BLOCKS), (FILE_TYPE_CHAR, LINES),
                               (FILE_TYPE_PIPE, BLOCKS), (FILE_TYPE_REMOTE, BLOCKS))],
    stdout_failure("file-type-0", "standard output whose type is unknown",
                   ["GetFileType out type 0"], contract.CANNOT_OPEN_OUTPUT, lambda: [],
                   closed=closed_after_unknown_type),
    # Failed writes: the exit status is the code's low eight bits.
    *[stdout_failure("write-fails-with-%d" % code, "every write fails with %d" % code,
                     ["WriteFile out fail %d" % code], status, first_block_fails_requests,
                     every=answered("out", "fail %d" % code))
      for code, status in FAILURE_CODES],
    stdout_failure("console-write-fails", "every write on a console fails with %d"
                   % ERROR_DISK_FULL, ["GetFileType out type %d" % FILE_TYPE_CHAR,
                                       "WriteFile out fail %d" % ERROR_DISK_FULL],
                   ERROR_DISK_FULL, lambda: LINES[:1]),
    # One failed write: the run ends after its line, whose rest and the
    # report follow on standard output.
    scripted("third-write-fails-once", "the third write fails with %d, the rest succeed"
             % ERROR_DISK_FULL, ["WriteFile out at 3 fail %d" % ERROR_DISK_FULL],
             ERROR_DISK_FULL, check=third_block_failed_once, calls=third_write_failed_once),
    # Success with no byte written, or more than asked: the request fails.
    stdout_failure("writes-take-no-byte", "every write succeeds with 0 bytes written",
                   ["WriteFile out none"], contract.WINDOWS_WRITE_FAULT,
                   first_block_fails_requests, every=answered("out", "0")),
    scripted("first-write-takes-no-byte", "the first write succeeds with 0 bytes written",
             ["WriteFile out at 1 none"], contract.WINDOWS_WRITE_FAULT,
             pattern=re.escape(tail_of_line_1()) + report(contract.WINDOWS_WRITE_FAULT),
             calls=check_sizes(out=lambda: first_block_fails_requests() + REPORT_WRITES)),
    scripted("first-write-reports-a-byte-more",
             "the first write hands over its block and reports one byte more",
             ["WriteFile out at 1 over 1"], contract.WINDOWS_WRITE_FAULT,
             pattern=re.escape(TABLE[:contract.BLOCK_SIZE] + tail_of_line_1())
             + report(contract.WINDOWS_WRITE_FAULT),
             calls=check_sizes(out=lambda: first_block_fails_requests() + REPORT_WRITES)),
    # Standard handles that cannot be used.
    *[stdout_failure("stdout-handle-%s" % handle, "standard output's handle %s" % handle,
                     ["GetStdHandle out %s" % handle], contract.CANNOT_OPEN_OUTPUT, lambda: [],
                     # the layer's own invalid handle
                     output="%08X" % 0xFFFFFFFF, types=no_file_type_asked)
      for handle in ("null", "invalid")],
    stdout_failure("stdout-handle-stale", "standard output's handle names no object",
                   ["GetStdHandle out stale"], contract.CANNOT_OPEN_OUTPUT, lambda: [],
                   closed=closed_after_unknown_type),
    *[scripted("stderr-handle-%s" % handle, "standard output fails, standard error's "
               "handle %s" % handle, ["WriteFile out fail %d" % ERROR_DISK_FULL,
                                      "GetStdHandle err %s" % handle],
               ERROR_DISK_FULL, out=b"", calls=report_line_lost)
      for handle in ("null", "invalid", "stale")],
    # The registry read of the mask override.
    *[scripted("key-fails-to-open-%d" % code, "the key fails to open with %d" % code,
               ["RegOpenKeyExA fail %d" % code], 0, out=TABLE, calls=key_read(opened=False))
      for code in (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED)],
    *[value_case(type_name, length) for type_name in VALUE_TYPES for length in VALUE_LENGTHS],
    scripted("value-REG_SZ-question-mark", "the REG_SZ value \"?\": its 0x3F masks every trap",
             ["RegOpenKeyExA open", "RegQueryValueExA value %d 3f00" % REG_SZ], 0, out=TABLE,
             calls=key_read()),
    scripted("value-REG_DWORD-0x0C3F", "the REG_DWORD value 0x0C3F: its mask bits alone",
             ["RegOpenKeyExA open", "RegQueryValueExA value %d 3f0c0000" % REG_DWORD], 0,
             out=TABLE, calls=key_read()),
    scripted("value-missing", "the key without the value",
             ["RegOpenKeyExA open", "RegQueryValueExA fail %d" % ERROR_FILE_NOT_FOUND], 0,
             out=TABLE, calls=key_read()),
    scripted("query-raises", "the query raises an access violation: the key is closed",
             ["RegOpenKeyExA open", "RegQueryValueExA raise 0x%08X" % STATUS_ACCESS_VIOLATION],
             contract.ACCESS_VIOLATION, pattern=report(contract.ACCESS_VIOLATION),
             calls=key_read()),
]
