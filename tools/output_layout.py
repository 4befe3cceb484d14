# SPDX-License-Identifier: MIT
"""The layout of diffsweep's output, read from the program's own sources,
so that every Python tool and test takes these facts from one place:

    ROWS, COLUMNS      the sweep's lines (steps 2^0 ... 2^-(ROWS-1)) and
                       error columns (SweepLineCount, SweepColumnCount)
    ERROR_WIDTH        the field of each error, after one space (ErrorWidth)
    FIELD_WIDTH        that space and the field
    BODY_WIDTH         a line's errors, before its step
    STEP_TEXT          what stands before a line's step k and ")" (StepText)
    LINE_END           what ends each line and the report: CR LF (LineEnd)
    LOCATION           the slice of the report that holds the location
    report_pattern(n)  the runtime-error report line as a regular
                       expression, from the report's template
    CENTRAL_SCHEMES    the central differences' (weight, offset) pairs and
                       the divisor Q of their denominator Q*h, in column
                       order (the CentralScheme constants)
    GAUSS_CUTOFF_TIGHT the last column's cut-off tolerance (GaussCutoffTight)

A name that is missing from its header stops the import with an error
naming it: the layout is never guessed.
"""

import functools
import re
import sys
from pathlib import Path

from report_pattern import report_pattern as report_pattern_of

ROOT = Path(__file__).resolve().parents[1]


@functools.lru_cache(maxsize=None)
def source(header):
    """The text of a header (a path from the repository's root), read once."""
    return (ROOT / header).read_text()


# The escapes a string constant of the headers may use.
ESCAPES = {"\\r": "\r", "\\n": "\n", "\\\\": "\\", '\\"': '"'}


def constant(header, name):
    """The value of `inline constexpr <type> name = <value>;` in the header
    (a path from the repository's root): an int, a float for a literal with
    an exponent, or a str for a string (its escapes \\r \\n \\\\ \\" read)."""
    text = source(header)
    match = re.search(r"\bconstexpr\s[\w: ]*?\b%s(\[\])?\s*=\s*"
                      r"(\"(?P<text>(?:[^\"\\]|\\[rn\\\"])*)\""
                      r"|(?P<real>\d+(?:\.\d*)?[eE][-+]?\d+)"
                      r"|(?P<number>0[xX][0-9A-Fa-f]+|\d+))\s*;"
                      % re.escape(name), text)
    if not match:
        raise LookupError("%s: no constant %s" % (header, name))
    if match["text"] is not None:
        return re.sub(r"\\.", lambda escape: ESCAPES[escape[0]], match["text"])
    if match["real"] is not None:
        return float(match["real"])
    return int(match["number"], 0)


def central_schemes(source_file):
    """The central schemes `constexpr CentralScheme OrderN = {J, {weights for
    j = -J..-1, +1..+J}, Q};` of the source file, in the order of N: for each
    the (weight, j) pairs and Q."""
    schemes = []
    for order, half, weights, divisor in re.findall(
            r"\bconstexpr\s+CentralScheme\s+Order(\d+)\s*=\s*\{\s*(\d+)\s*,"
            r"\s*\{([^}]*)\}\s*,\s*(\d+)\s*\}\s*;", source(source_file)):
        half = int(half)
        offsets = list(range(-half, 0)) + list(range(1, half + 1))
        values = [int(weight) for weight in weights.split(",")]
        if len(values) != len(offsets) or int(order) != 2 * half:
            raise LookupError("%s: Order%s holds %d weights for J = %d"
                              % (source_file, order, len(values), half))
        schemes.append((int(order), list(zip(values, offsets)), int(divisor)))
    if not schemes:
        raise LookupError("%s: no CentralScheme constants" % source_file)
    return [(pairs, divisor) for _, pairs, divisor in sorted(schemes)]


SWEEP = "src/report/run_sweep.h"
ROWS = constant(SWEEP, "SweepLineCount")
COLUMNS = constant(SWEEP, "SweepColumnCount")
ERROR_WIDTH = constant(SWEEP, "ErrorWidth")
FIELD_WIDTH = 1 + ERROR_WIDTH
BODY_WIDTH = COLUMNS * FIELD_WIDTH
STEP_TEXT = constant(SWEEP, "StepText")
GAUSS_CUTOFF_TIGHT = constant(SWEEP, "GaussCutoffTight")
LINE_END = constant("src/report/std_out_text.h", "LineEnd")
CENTRAL_SCHEMES = central_schemes("src/schemes/central_diff.cpp")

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
    return report_pattern_of(sys.modules[__name__], number, number_pattern, line_end)
