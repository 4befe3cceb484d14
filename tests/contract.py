# SPDX-License-Identifier: MIT
"""The program's documented behaviour as the Python tests expect it, stated
here once and never read from the program's own headers (tests/contract.h
states the same for the C++ tests):

    CANNOT_OPEN_OUTPUT  the I/O error number of an unusable standard output
    DIVISION_BY_ZERO, FLOAT_OVERFLOW, INVALID_OPERATION, ACCESS_VIOLATION,
    FRAME_EXCEPTION, UNKNOWN_EXCEPTION
                        runtime errors: a division by zero, an overflow, an invalid
                        operation (also an inexact result when that trap is
                        live), an access violation, the frame's own
                        exception, an exception code the frame does not map
    MASK_KEY_PATH, MASK_VALUE
                        the registry key below HKEY_LOCAL_MACHINE and the
                        value that may override the exception masks
    REPORT_TEMPLATE     the report's text before its number and location are
                        filled in: "Runtime error NNN at XXXXXXXX", the
                        number right-aligned in NUMBER_DIGITS, the location
                        in LOCATION_DIGITS upper-case hexadecimal digits
    LOCATION            the slice of the report that holds the location
    STEP_TEXT           what stands before a line's step k and ")"
    LINE_END            what ends each line and the report: CR LF
    BLOCK_SIZE          into a file or a pipe the output goes in blocks of
                        this many bytes
    TABLE_LINES, SHORT_LINE_BYTES, LONG_LINE_BYTES, TABLE_BYTES
                        the table's lines and sizes
    report_pattern(n)   the report line of runtime error n as a regular
                        expression
    table()             the table the program prints (the committed
                        fixture), checked against the sizes above
    first_difference(got, expected)
                        where output leaves the text expected of it
"""

import functools
import re
from pathlib import Path

CANNOT_OPEN_OUTPUT = 105
DIVISION_BY_ZERO = 200
FLOAT_OVERFLOW = 205
INVALID_OPERATION = 207
ACCESS_VIOLATION = 216
FRAME_EXCEPTION = 217
UNKNOWN_EXCEPTION = 255

MASK_KEY_PATH = "SOFTWARE\\diffsweep\\Runtime"
MASK_VALUE = "FPUMaskValue"

REPORT_TEMPLATE = "Runtime error     at 00000000"
NUMBER_DIGITS = 3
LOCATION_DIGITS = 8
LOCATION = slice(len(REPORT_TEMPLATE) - LOCATION_DIGITS, len(REPORT_TEMPLATE))
STEP_TEXT = "  2^(-"
LINE_END = "\r\n"

BLOCK_SIZE = 128

TABLE_LINES = 23
SHORT_LINE_BYTES = 75
LONG_LINE_BYTES = 76
TABLE_BYTES = 1738

TABLE_FIXTURE = Path(__file__).resolve().parent / "fixtures" / "table.txt"


def report_pattern(number=None, line_end=LINE_END):
    """The report line of runtime error `number` (any number when None),
    any location, as a str pattern; `line_end` follows it (an empty one:
    the report alone)."""
    field = "[ 0-9]{%d}" % NUMBER_DIGITS if number is None else "%*d" % (NUMBER_DIGITS, number)
    return "Runtime error %s at [0-9A-F]{%d}%s" % (field, LOCATION_DIGITS, re.escape(line_end))


@functools.lru_cache(maxsize=None)
def table():
    """The table the program prints, byte for byte; a fixture that breaks
    the table's documented sizes stops the caller with an error."""
    data = TABLE_FIXTURE.read_bytes()
    sizes = {len(line) for line in lines(data)}
    if (len(data) != TABLE_BYTES or len(lines(data)) != TABLE_LINES
            or not sizes <= {SHORT_LINE_BYTES, LONG_LINE_BYTES}
            or not all(line.endswith(LINE_END.encode()) for line in lines(data))):
        raise ValueError("%s is no table of %d lines of %d or %d bytes, %d in all"
                         % (TABLE_FIXTURE, TABLE_LINES, SHORT_LINE_BYTES,
                            LONG_LINE_BYTES, TABLE_BYTES))
    return data


def blocks(data):
    """`data` cut into pieces of BLOCK_SIZE bytes, the last one shorter."""
    return [data[start:start + BLOCK_SIZE]
            for start in range(0, len(data), BLOCK_SIZE)]


def lines(data):
    """`data` cut after each line feed."""
    return data.splitlines(keepends=True)


def first_difference(got, expected):
    """The first line (from 1, its line end kept) in which the bytes `got`
    leave `expected`, with both versions of it."""
    got_lines, expected_lines = lines(got), lines(expected)
    number = next((n for n, pair in enumerate(zip(got_lines, expected_lines), 1)
                   if pair[0] != pair[1]), min(len(got_lines), len(expected_lines)) + 1)

    def line(of):
        return repr(of[number - 1]) if number <= len(of) else "no such line"

    return "line %d differs first: expected %s, it is %s (%d lines, expected %d)" % (
        number, line(expected_lines), line(got_lines), len(got_lines), len(expected_lines))
