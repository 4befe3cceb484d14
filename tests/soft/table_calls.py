# SPDX-License-Identifier: MIT
"""The F2XM1 and FYL2X operands of the table's calls, one call a line:

    f2xm1 R       fyl2x Y X

as 20 hexadecimal digits each (sign and exponent field first), in the order
the exact model of the table's steps (tests/reference/table_model.py) makes
them: its constants at load time, then the 23 rows.  The model's own
F2XM1 and FYL2X are watched, not replaced: the lines are what it asks for.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "reference"))

from extended import encode_extended  # noqa: E402

calls = []


def watch(frame, event, arg):
    if event == "call" and frame.f_code.co_filename.endswith("table_model.py"):
        name = frame.f_code.co_name
        if name == "f2xm1":
            calls.append("f2xm1 " + encode_extended(frame.f_locals["r"]))
        elif name == "fyl2x":
            y, x = frame.f_locals["y"], frame.f_locals["x"]
            calls.append("fyl2x %s %s" % (encode_extended(y), encode_extended(x)))


def main():
    sys.setprofile(watch)
    import table_model
    table_model.table_lines()
    sys.setprofile(None)
    print("\n".join(calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
