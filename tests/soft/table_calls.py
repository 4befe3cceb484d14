# SPDX-License-Identifier: MIT
"""The F2XM1 and FYL2X operands of the table's calls, one call a line:

    f2xm1 R       fyl2x Y X

as 20 hexadecimal digits each (sign and exponent field first), in the order
they are made, from one of two sources:

    table_calls.py --model          the exact model of the table's steps
                                    (tests/reference/table_model.py): its
                                    own F2XM1 and FYL2X are watched as it
                                    builds the table, constants first
    table_calls.py --program PROG   the program itself, run under gdb with a
                                    breakpoint on each F2XM1 and FYL2X
                                    instruction of its code (objdump finds
                                    them), the operands read from the
                                    register stack as the instruction is
                                    about to run
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path


def model_calls():
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "reference"))
    from extended import encode_extended

    calls = []

    def watch(frame, event, arg):
        if event != "call" or not frame.f_code.co_filename.endswith("table_model.py"):
            return
        name, args = frame.f_code.co_name, frame.f_locals
        if name == "f2xm1":
            calls.append("f2xm1 " + encode_extended(args["r"]))
        elif name == "fyl2x":
            calls.append("fyl2x %s %s" % (encode_extended(args["y"]), encode_extended(args["x"])))

    sys.setprofile(watch)
    import table_model
    table_model.table_lines()
    sys.setprofile(None)
    return calls


def program_calls(program):
    listing = subprocess.run(["objdump", "-d", program], check=True, capture_output=True,
                             text=True).stdout
    sites = re.findall(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} )+\s*(f2xm1|fyl2x)\s*$", listing, re.M)
    script = ["set pagination off", "set confirm off"]
    for address, name in sites:
        # FYL2X takes y from ST(1) and x from ST(0).
        registers = ["st0"] if name == "f2xm1" else ["st1", "st0"]
        script += ["break *0x" + address, "commands", "silent", 'printf "%s "' % name]
        script += ["info registers " + r for r in registers] + ["continue", "end"]
    script += ["run > /dev/null", "quit"]
    with tempfile.NamedTemporaryFile("w", suffix=".gdb") as commands:
        commands.write("\n".join(script) + "\n")
        commands.flush()
        trace = subprocess.run(["gdb", "-q", "-batch", "-x", commands.name, program], check=True,
                               capture_output=True, text=True).stdout.splitlines()
    raw = re.compile(r"raw 0x([0-9a-f]+)")
    calls, i = [], 0
    while i < len(trace):
        name = trace[i].split(" ", 1)[0]
        count = {"f2xm1": 1, "fyl2x": 2}.get(name)
        if count:
            operands = [raw.search(line).group(1).upper().rjust(20, "0")
                        for line in trace[i:i + count]]
            calls.append(" ".join([name] + operands))
            i += count
        else:
            i += 1
    return calls


def main(argv):
    if argv[1:] == ["--model"]:
        calls = model_calls()
    elif len(argv) == 3 and argv[1] == "--program":
        calls = program_calls(argv[2])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    print("\n".join(calls))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
