# SPDX-License-Identifier: MIT
"""The layout of diffsweep's output, read from the program's own sources,
so that every Python tool and test takes these facts from one place:

    ROWS, COLUMNS      the sweep's lines (steps 2^0 ... 2^-(ROWS-1)) and
                       error columns (SweepLineCount, SweepColumnCount)
    ERROR_WIDTH        the field of each error, after one space (ErrorWidth)
    FIELD_WIDTH        that space and the field
    BODY_WIDTH         a line's errors, before its step
    LINE_END           what ends each line and the report: CR LF (the
                       sources write its two characters, named nowhere)
    BLOCK_SIZE         the stream's buffer: into a file or a pipe the table
                       goes out in blocks of this size (StreamBufferSize)
    LOCATION           the slice of the report that holds the location
    report_pattern(n)  the runtime-error report line as a regular
                       expression, from the report's template

A name that is missing from its header stops the import with an error
naming it: the layout is never guessed.
"""

import functools
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TABLE_FIXTURE = ROOT / "tests" / "fixtures" / "table.txt"


@functools.lru_cache(maxsize=None)
def source(header):
    """The text of a header (a path from the repository's root), read once."""
    return (ROOT / header).read_text()


def constant(header, name):
    """The value of `inline constexpr <type> name = <value>;` in the header
    (a path from the repository's root): an int, or a str for a string."""
    text = source(header)
    match = re.search(r"\bconstexpr\s[\w: ]*?\b%s(\[\])?\s*=\s*"
                      r"(\"(?P<text>[^\"]*)\"|(?P<number>0[xX][0-9A-Fa-f]+|\d+))\s*;"
                      % re.escape(name), text)
    if not match:
        raise LookupError("%s: no constant %s" % (header, name))
    if match["text"] is not None:
        return match["text"]
    return int(match["number"], 0)


SWEEP = "src/report/run_sweep.h"
ROWS = constant(SWEEP, "SweepLineCount")
COLUMNS = constant(SWEEP, "SweepColumnCount")
ERROR_WIDTH = constant(SWEEP, "ErrorWidth")
FIELD_WIDTH = 1 + ERROR_WIDTH
BODY_WIDTH = COLUMNS * FIELD_WIDTH
LINE_END = "\r\n"
BLOCK_SIZE = constant("src/report/std_out_text.h", "StreamBufferSize")

REPORT = "src/runtime/error_report.h"
REPORT_TEMPLATE = constant(REPORT, "ReportTemplate")
NUMBER_END = constant(REPORT, "NumberEnd")          # positions from 1
NUMBER_DIGITS = constant(REPORT, "NumberDigits")
LOCATION_END = constant(REPORT, "LocationEnd")
LOCATION_DIGITS = constant(REPORT, "LocationDigits")
LOCATION = slice(LOCATION_END - LOCATION_DIGITS, LOCATION_END)


def report_pattern(number=None, number_pattern=None, line_end=LINE_END):
    """The report line of runtime error `number` (any number when None, or
    `number_pattern` in the number's field), any location, as a str
    pattern; `line_end` follows it (an empty one: the report alone)."""
    if number_pattern is None:
        number_pattern = ("[ 0-9]{%d}" % NUMBER_DIGITS if number is None
                          else re.escape("%*d" % (NUMBER_DIGITS, number)))
    number_start = NUMBER_END - NUMBER_DIGITS
    text = REPORT_TEMPLATE
    return (re.escape(text[:number_start]) + number_pattern
            + re.escape(text[NUMBER_END:LOCATION.start])
            + "[0-9A-F]{%d}" % LOCATION_DIGITS
            + re.escape(text[LOCATION.stop:])
            + re.escape(line_end))


def table():
    """The table the program prints, byte for byte (the fixture)."""
    return TABLE_FIXTURE.read_bytes()


def blocks(data):
    """`data` cut into pieces of BLOCK_SIZE bytes, the last one shorter."""
    return [data[start:start + BLOCK_SIZE]
            for start in range(0, len(data), BLOCK_SIZE)]


def lines(data):
    """`data` cut after each line feed."""
    return data.splitlines(keepends=True)
