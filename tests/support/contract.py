# SPDX-License-Identifier: MIT
"""The program's documented behaviour as the Python tests expect it: every
fact of tests/support/contract.txt (the one statement of the contract, which the C++
tests read as contract.h) under its Python name, never read from the
program's own headers.  Among them:

    CANNOT_OPEN_OUTPUT  the I/O error number of an unusable standard output
    WINDOWS_WRITE_FAULT the I/O error number of a Windows write answered
                        with no byte, or more than asked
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
                        filled in, NUMBER_END and NUMBER_DIGITS its number's
                        field, LOCATION_END and LOCATION_DIGITS its
                        location's
    STEP_TEXT           what stands before a line's step k and ")"
    LINE_END            what ends each line and the report: CR LF
    BLOCK_SIZE          into a file or a pipe the output goes in blocks of
                        this many bytes
    TABLE_LINES, NUMBER_WIDTH, SHORT_LINE_BYTES, LONG_LINE_BYTES, TABLE_BYTES
                        the table's lines and sizes
    STORAGE_MARKER      the trap probe's marker of a storage request or
                        release, as a regular expression

and, derived from them:

    LOCATION            the slice of the report that holds the location
    report_pattern(n)   the report line of runtime error n as a regular
                        expression
    table()             the table the program prints (the committed
                        fixture), checked against the sizes above
    first_difference(got, expected)
                        where output leaves the text expected of it
"""

import ast
import functools
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
FACTS = HERE / "contract.txt"
TABLE_FIXTURE = HERE.parent / "fixtures" / "table.txt"

sys.path.insert(0, str(HERE.parents[1] / "tools"))
from report_pattern import report_pattern as report_pattern_of  # noqa: E402

# A fact: C++ name, Python name, type, value (a C literal).
FACT = re.compile(r"(?P<cpp>[A-Za-z][A-Za-z0-9]*) +(?P<name>[A-Z][A-Z0-9_]*) +"
                  r"(?:text +(?P<text>\"(?:[^\"\\]|\\.)*\")"
                  r"|(?:int|uint16_t|uint32_t) +(?P<number>0x[0-9A-Fa-f]+|[0-9]+))")


def facts(path):
    """The facts of the contract's file, {Python name: value}; a line that
    is neither a fact, a comment nor empty stops the caller with that line."""
    values = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if line == "" or line.startswith(("#", "//")):
            continue
        fact = FACT.fullmatch(line)
        if not fact:
            raise ValueError("%s:%d: neither a fact nor a comment: %s" % (path, number, line))
        values[fact["name"]] = (ast.literal_eval(fact["text"]) if fact["text"] is not None
                                else int(fact["number"], 0))
    return values


FACT_VALUES = facts(FACTS)
globals().update(FACT_VALUES)
if len(FACT_VALUES["REPORT_TEMPLATE"]) != FACT_VALUES["LOCATION_END"]:
    raise ValueError("%s: the report's template does not end with its location" % FACTS)
LOCATION = slice(FACT_VALUES["LOCATION_END"] - FACT_VALUES["LOCATION_DIGITS"],
                 FACT_VALUES["LOCATION_END"])


def report_pattern(number=None, line_end=None):
    """The report line of runtime error `number` (any number when None),
    any location, as a str pattern; `line_end` follows it (LINE_END when
    None, an empty one: the report alone)."""
    return report_pattern_of(sys.modules[__name__], number, line_end=line_end)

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
