# SPDX-License-Identifier: MIT
"""The runtime-error report line as a regular expression, derived from a
statement of the report's layout: the product's (tools/output_layout.py,
read from its headers) or the tests' contract (tests/support/contract.py).  Either
is a module that names

    REPORT_TEMPLATE   the report before its number and location are filled in
    NUMBER_END, NUMBER_DIGITS
                      the number's field: where it ends (positions from 1)
                      and its width, the number right-aligned in it
    LOCATION_END, LOCATION_DIGITS
                      the location's field, in upper-case hexadecimal digits
    LINE_END          what follows the report
"""

import re


def report_pattern(layout, number=None, number_pattern=None, line_end=None):
    """The report line of runtime error `number` (any number when None, or
    `number_pattern` in the number's field), any location, as a str
    pattern; `line_end` follows it (the layout's LINE_END when None, an
    empty one: the report alone)."""
    if number_pattern is None:
        number_pattern = ("[ 0-9]{%d}" % layout.NUMBER_DIGITS if number is None
                          else re.escape("%*d" % (layout.NUMBER_DIGITS, number)))
    if line_end is None:
        line_end = layout.LINE_END
    text = layout.REPORT_TEMPLATE
    number_start = layout.NUMBER_END - layout.NUMBER_DIGITS
    location_start = layout.LOCATION_END - layout.LOCATION_DIGITS
    return (re.escape(text[:number_start]) + number_pattern
            + re.escape(text[layout.NUMBER_END:location_start])
            + "[0-9A-F]{%d}" % layout.LOCATION_DIGITS
            + re.escape(text[layout.LOCATION_END:])
            + re.escape(line_end))
