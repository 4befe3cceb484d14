# SPDX-License-Identifier: MIT
"""Tests of tools/plot-table: the parse of the program's output, the exact
curves, the pictures and how they are written, bad input and arguments,
closed and full standard streams, and the choice of interpreter.

    /usr/bin/python3 test_plot_table.py --program PATH \
        [--project-version VERSION] [unittest arguments]

PATH is the built diffsweep, whose output the parse and picture tests read,
as it runs and with failures injected by strace; VERSION is the project's
version as CMake read it, which --version must print.  Run
with Debian's interpreter: matplotlib and mpmath are imported here first, so
that their absence fails the run at once.
"""

import argparse
import collections
import concurrent.futures
import contextlib
import functools
import itertools
import os
import pathlib
import subprocess
import sys
import tempfile
import types
import unittest
from unittest import mock
from decimal import Decimal

import matplotlib       # python3-matplotlib
# Loading it builds matplotlib's font cache where there is none yet, before
# any test runs the script: a script that builds it says so on standard
# error, and one under a size limit cannot save it.
import matplotlib.font_manager  # noqa: F401
import mpmath           # python3-mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(REPO, "tools")
SCRIPT = os.path.join(TOOLS, "plot-table")
PROGRAM = None          # from --program
PROJECT_VERSION = None  # from --project-version

sys.path.insert(0, TOOLS)       # as for the script, run from its folder
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import contract  # noqa: E402  (the table, its lines and line end)
import output_layout as layout  # noqa: E402  (the fields of a line)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
FULL_DEVICE = "/dev/full"
RUNS_AT_ONCE = 6        # scripts run side by side, where a test runs many


def load_script():
    """tools/plot-table as a module (it has no .py name)."""
    module = types.ModuleType("plot_table")
    module.__file__ = SCRIPT
    sys.modules[module.__name__] = module       # for its dataclasses
    with open(SCRIPT, encoding="utf-8") as source:
        exec(compile(source.read(), SCRIPT, "exec"), module.__dict__)
    return module


plot = load_script()


ROWS, COLUMNS = contract.TABLE_LINES, layout.COLUMNS
FIELD_WIDTH = layout.FIELD_WIDTH


def fixture_bytes():
    return contract.table()


def fixture_lines():
    """The fixture's lines without their CR LF."""
    return [line.decode("ascii").rstrip("\r\n")
            for line in contract.lines(contract.table())]


def joined(lines, end=contract.LINE_END):
    return "".join(line + end for line in lines).encode("ascii")


def with_field(line, column, text):
    """`line` with `text` right-aligned in the field of `column` (from 0)."""
    return (line[:column * FIELD_WIDTH] + text.rjust(FIELD_WIDTH)
            + line[(column + 1) * FIELD_WIDTH:])


def padded(size):
    """The table, then lines of "y" up to `size` bytes."""
    data = fixture_bytes()
    fill = size - len(data)
    return data + b"y\n" * (fill // 2) + b"y" * (fill % 2)


def run_script(args, stdin=b"", interpreter=sys.executable, env=None,
               redirect=None, closed=(), wrapper=()):
    """The script run with `stdin` on standard input; standard output and
    error captured, or sent to the file that `redirect` maps their
    descriptor (1, 2) to; the descriptors in `closed` (0, 1, 2) closed
    before it starts; started through the command `wrapper` (prlimit,
    strace), when given."""
    redirect = redirect or {}
    with contextlib.ExitStack() as files:
        streams = [files.enter_context(open(redirect[fd], "wb"))
                   if fd in redirect else subprocess.PIPE for fd in (1, 2)]
        return subprocess.run(
            list(wrapper) + [interpreter, SCRIPT] + args,
            input=None if 0 in closed else stdin,
            stdin=subprocess.DEVNULL if 0 in closed else None,
            stdout=streams[0], stderr=streams[1], env=env, timeout=120,
            preexec_fn=(lambda: [os.close(fd) for fd in closed])
            if closed else None)


def run_script_on_endless_input(args):
    """The script run with an endless pipe of "y" lines on standard input;
    the timeout only guards against a hang."""
    with subprocess.Popen(["yes"], stdout=subprocess.PIPE) as source:
        try:
            return subprocess.run([sys.executable, SCRIPT] + args,
                                  stdin=source.stdout, capture_output=True,
                                  timeout=120)
        finally:
            source.stdout.close()       # without a reader, yes ends
            source.kill()


def program():
    """The built program; fails when none was given."""
    if PROGRAM is None:
        raise AssertionError("no --program PATH: the built diffsweep is "
                             "needed for this test")
    return PROGRAM


def program_output():
    """The built program's output; fails when no program was given."""
    done = subprocess.run([program()], capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("%s exited %d: %r" % (
            PROGRAM, done.returncode, done.stderr[-2000:]))
    return done.stdout


# The program's runs that one failed system call ends, standard output and
# error into one file, as a user who keeps both leaves them: a failed write
# request drops its bytes and the rest of its line is still written, then
# the report follows; a failed look at standard output's descriptor flags
# drops the first byte.  `complete` is the table lines whose bytes were all
# handed out before the failure.
FailedRun = collections.namedtuple(
    "FailedRun", "label output status complete damaged")


def lines_before(offset):
    """How many of the table's lines end at or before byte `offset`."""
    ends = itertools.accumulate(len(line) for line in
                                contract.lines(fixture_bytes()))
    return sum(end <= offset for end in ends)


@functools.lru_cache(maxsize=None)
def failed_runs():
    """Each FailedRun, from the program under strace's error injection into
    the calls on the output file alone (-P), however many calls a
    sanitizer's run-time makes on files of its own."""
    requests = len(contract.blocks(fixture_bytes()))
    cases = [("write request %d fails" % k, "write:error=EIO:when=%d" % k,
              lines_before((k - 1) * contract.BLOCK_SIZE))
             for k in range(1, requests + 1)]
    # A 32-bit build reads them with fcntl64.
    cases.append(("the descriptor flags cannot be read once",
                  "fcntl,fcntl64:error=EBADF:when=1", 0))
    runs = []
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "output.txt")
        for label, injection, complete in cases:
            with open(path, "wb") as output:
                done = subprocess.run(
                    ["strace", "-o", os.devnull, "-P", path,
                     "-e", "inject=" + injection, program()],
                    stdout=output, stderr=subprocess.STDOUT, timeout=60)
            with open(path, "rb") as output:
                data = output.read()
            lines = contract.lines(data)
            if (done.returncode == 0 or lines[:complete]
                    != contract.lines(fixture_bytes())[:complete]
                    or len(lines) not in (complete + 1, complete + 2)):
                raise AssertionError(
                    "%s: not a run that failed after %d lines: status %d, "
                    "%r" % (label, complete, done.returncode, data[-300:]))
            # A line between the complete ones and the report is damaged.
            runs.append(FailedRun(label, data, done.returncode, complete,
                                  complete + 1 if len(lines) == complete + 2
                                  else None))
    return runs


# The real output of failed runs, standard output and error into one file,
# as the release program (build/release) wrote it: literal input that the
# tool must draw as far as it goes.  Made with
#   fault-in-every-write.txt  strace -o /dev/null
#                             -e inject=write:signal=SIGSEGV:when=1+
#                             diffsweep >o 2>&1              (status 216)
#   size-limit-1024.txt       (ulimit -f 1; diffsweep >o 2>&1)   (status 27)
#   size-limit-1700.txt       prlimit --fsize=1700 diffsweep >o 2>&1
#                                                             (status 27)
# The first holds the first 128-byte block, then on line 2 the report that
# the fault interrupted on standard output (its line end missing) and the
# whole report on standard error; the others end where the size limit cut
# them, within a line, with no report.
DamagedOutput = collections.namedtuple(
    "DamagedOutput",
    "label data complete report interrupted left_out note named")


def damaged_input(name):
    return pathlib.Path(HERE, "fixtures", name).read_bytes()


@functools.lru_cache(maxsize=None)
def damaged_outputs():
    """Each DamagedOutput: the input, its complete lines, the report's
    number (None: no report), the interrupted report before the whole one
    on its line (None: none), the line left out (None: none), the failure
    as the tool notes it on standard error and in the picture, and the
    words on standard error that name the damage."""
    cut = ("cut short after %d of %d lines with no runtime-error report, "
           "line %d damaged")
    ends_within = "): the input ends within it: no line end"
    return [
        DamagedOutput("a fault signal at every write",
                      damaged_input("fault-in-every-write.txt"), 1, 216,
                      "Runtime error 216 at 00433430", None,
                      "cut short by Runtime error 216 after 1 of %d lines, "
                      "line 2 damaged" % ROWS,
                      'line 2 holds an interrupted report ("Runtime error '
                      '216 at 00433430") before the whole one'),
        DamagedOutput("a size limit of 1 KiB",
                      damaged_input("size-limit-1024.txt"), 13, None, None,
                      14, cut % (13, ROWS, 14), ends_within),
        DamagedOutput("a size limit of 1700 bytes",
                      damaged_input("size-limit-1700.txt"), 22, None, None,
                      23, cut % (22, ROWS, 23), ends_within),
    ] + [
        # The program ends each line it writes unless a failure stops it.
        DamagedOutput(label, fixture_bytes()[:-missing], ROWS - 1, None,
                      None, ROWS, cut % (ROWS - 1, ROWS, ROWS), ends_within)
        for label, missing in [("the last line end missing", 2),
                               ("the last line feed missing", 1)]
    ]


def folder_contents(folder):
    """The names in `folder` and their bytes (a link: where it points)."""
    return {name: os.readlink(path) if os.path.islink(path)
            else pathlib.Path(path).read_bytes()
            for name in os.listdir(folder)
            for path in [os.path.join(folder, name)]}


def without_write_override():
    """The command that runs the script without the capability that lets
    root write into a folder without write permission: none for another
    user, who has no such capability."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--bounding-set=-dac_override",
            "--inh-caps=-dac_override"]


def table_text(value):
    """An exact relative error as the table prints it, ' d.dddE±dddd' without
    the sign position, rounded to nearest."""
    with mpmath.workdps(40):
        text = format(Decimal(mpmath.nstr(value, 40)), ".3E")
    mantissa, exponent = text.split("E")
    return "%sE%s%04d" % (mantissa, "-" if int(exponent) < 0 else "+",
                          abs(int(exponent)))


def png_size(data):
    """Width and height from a PNG's IHDR chunk."""
    return (int.from_bytes(data[16:20], "big"),
            int.from_bytes(data[20:24], "big"))


class ParseTest(unittest.TestCase):

    def test_fixture_gives_every_value_and_step(self):
        table = plot.parse_table(fixture_bytes())
        self.assertIsNone(table.report)
        self.assertEqual(len(table.values), ROWS)
        self.assertEqual([len(row) for row in table.values],
                         [COLUMNS] * ROWS)
        self.assertTrue(all(v is not None and v > 0
                            for row in table.values for v in row))
        self.assertEqual(table.steps(), [2.0 ** -k for k in range(ROWS)])
        self.assertEqual(table.values[0],
                         [1.752e-1, 3.754e-2, 2.084e-3, 6.389, 6.389])
        self.assertEqual(table.values[22][4], 6.991e-11)
        self.assertEqual(table.texts[8][2], "1.634E-0015")

    def test_smallest_error_of_each_column(self):
        table = plot.parse_table(fixture_bytes())
        labels = [plot.minimum_label(table, column)[2]
                  for column in range(COLUMNS)]
        self.assertEqual(labels, [
            "3.656E-12 at 2^-18, 2^-19",     # a tie: both steps named
            "8.691E-14 at 2^-10",
            "1.634E-15 at 2^-8",
            "5.787E-12 at 2^-16",
            "2.027E-11 at 2^-19",
        ])

    def test_accepted_variants(self):
        lines = fixture_lines()
        cut = lines[12][:FIELD_WIDTH + 5]    # "  9.934E-0009  9.9"
        non_finite = list(lines)
        non_finite[3] = with_field(with_field(lines[3], 0, "+Inf"),
                                   COLUMNS - 1, "Nan")
        non_finite[5] = with_field(lines[5], 2, "-Inf")
        non_finite[9] = with_field(lines[9], 1, "0.000E+0000")
        cases = [
            # label, input, complete rows, report (code, address), the
            # (row, column) of values left out, the damaged line left out
            ("LF line ends", joined(lines, "\n"), ROWS, None, [], None),
            ("infinities, NaN and zero", joined(non_finite), ROWS, None,
             [(3, 0), (3, COLUMNS - 1), (5, 2), (9, 1)], None),
            ("report continuing a line cut short",
             joined(lines[:12]) + (cut + "Runtime error 207 at 0040127A\r\n")
             .encode("ascii"), 12, (207, "0040127A"), [], None),
            ("report on a line of its own, LF",
             joined(lines[:5], "\n") + b"Runtime error  28 at 00401A7F\n",
             5, (28, "00401A7F"), [], None),
            ("report cutting the step",
             joined(lines[:3]) + (lines[3][:layout.BODY_WIDTH + 5]
                                  + "Runtime error 105 at 0040127A\r\n")
             .encode("ascii"),
             3, (105, "0040127A"), [], None),
            ("report alone: no standard output to write to",
             b"Runtime error 105 at 0040127A\r\n", 0, (105, "0040127A"), [],
             None),
            ("complete table, then the report of a failed close",
             joined(lines) + b"Runtime error   5 at 0040219C\r\n", ROWS,
             (5, "0040219C"), [], None),
            ("complete table, then an interrupted report and the whole one",
             joined(lines) + b"Runtime error   5 at 0040219C" * 2 + b"\r\n",
             ROWS, (5, "0040219C"), [], None),
            ("a report interrupted within its text, after a line start",
             joined(lines[:2]) + (lines[2][:20] + "Runtime er"
                                  + "Runtime error  28 at 004022BC\r\n")
             .encode("ascii"), 2, (28, "004022BC"), [], None),
            ("a report interrupted within its line end",
             joined(lines[:2]) + b"Runtime error  28 at 004022BC\r"
             + b"Runtime error  28 at 004022BC\r\n", 2, (28, "004022BC"), [],
             None),
            ("a spliced line, then an interrupted report and the whole one",
             joined(lines[:3] + [lines[3][:30] + lines[5][40:]])
             + b"Runtime error   5 at 0040223C" * 2 + b"\r\n", 3,
             (5, "0040223C"), [], 4),
            ("smallest report number, no end after it",
             joined(lines[:2]) + b"Runtime error   1 at 00000000", 2,
             (1, "00000000"), [], None),
            ("largest report number",
             joined(lines[:2]) + b"Runtime error 255 at FFFFFFFF\r\n", 2,
             (255, "FFFFFFFF"), [], None),
        ] + [
            # The program's own output after a failure; its number is its
            # exit status.
            (run.label, run.output, run.complete, (run.status, mock.ANY), [],
             run.damaged)
            for run in failed_runs()
        ]
        self.assertTrue(any(run.damaged for run in failed_runs()),
                        "no failure damages a line: the case is gone")
        for label, data, rows, report, left_out, damaged in cases:
            with self.subTest(label):
                table = plot.parse_table(data)
                self.assertEqual(len(table.values), rows)
                self.assertEqual(
                    None if table.report is None
                    else (table.report.code, table.report.address), report)
                self.assertEqual(None if table.damaged is None
                                 else table.damaged.line_number, damaged)
                missing = [(r, c) for r in range(rows)
                           for c in range(COLUMNS)
                           if table.values[r][c] is None]
                self.assertEqual(missing, left_out)
                kept = [(r, c) for r in range(rows) for c in range(COLUMNS)
                        if (r, c) not in left_out]
                reference = plot.parse_table(fixture_bytes())
                self.assertTrue(all(table.values[r][c]
                                    == reference.values[r][c]
                                    for r, c in kept))

    def test_damaged_output_of_failed_runs(self):
        reference = plot.parse_table(fixture_bytes())
        for case in damaged_outputs():
            with self.subTest(case.label):
                table = plot.parse_table(case.data)
                self.assertEqual(table.values,
                                 reference.values[:case.complete])
                self.assertEqual(None if table.report is None
                                 else table.report.code, case.report)
                self.assertEqual(None if table.report is None
                                 else table.report.interrupted,
                                 case.interrupted)
                self.assertEqual(None if table.damaged is None
                                 else table.damaged.line_number,
                                 case.left_out)
                self.assertEqual(plot.failure_note(table), case.note)


class BadInputTest(unittest.TestCase):

    def test_bad_input_names_the_first_bad_line(self):
        lines = fixture_lines()

        def replaced(row, text):
            changed = list(lines)
            changed[row] = text
            return joined(changed)

        def edited(row, old, new):
            self.assertIn(old, lines[row])
            return replaced(row, lines[row].replace(old, new))

        swapped = list(lines)
        swapped[3], swapped[4] = lines[4], lines[3]
        last = ROWS - 1
        extra = lines[last].replace("2^(-%d)" % last, "2^(-%d)" % ROWS)
        cases = [
            # label, input, line named, words of the reason
            ("garbage line", replaced(4, "hello, world"), 5,
             "not a table line"),
            ("wrong field count",
             replaced(2, lines[2][:FIELD_WIDTH] + lines[2][2 * FIELD_WIDTH:]),
             3, "%d values" % (COLUMNS - 1)),
            ("bad number", edited(6, "4.069E", "4.O69E"), 7, "value 1"),
            ("negative value", replaced(1, " -" + lines[1][2:]), 2,
             "negative"),
            ("extra space before the step",
             replaced(1, lines[1][:layout.BODY_WIDTH] + " "
                      + lines[1][layout.BODY_WIDTH:]), 2, "columns"),
            ("step mismatch", edited(8, "(-8)", "(-9)"), 9,
             "2^(-9) where line 9 must hold 2^(-8)"),
            ("lines out of order", joined(swapped), 4,
             "2^(-4) where line 4 must hold 2^(-3)"),
            ("empty input", b"", 1, "empty"),
            ("too many lines", joined(lines + [extra]), ROWS + 1,
             "more than %d table lines" % ROWS),
            ("input of exactly the size limit", padded(plot.INPUT_LIMIT),
             ROWS + 1, "more than %d table lines" % ROWS),
            ("empty line after the table", joined(lines + [""]), ROWS + 1,
             "an empty line"),
            ("empty line after the table, LF", joined(lines + [""], "\n"),
             ROWS + 1, "an empty line"),
            ("empty line within the table",
             joined(lines[:6] + [""] + lines[6:]), 7, "an empty line"),
            ("ends early without a report", joined(lines[:10]), 11,
             "ends after 10 of %d" % ROWS),
            ("ends within a line that no table line starts",
             joined(lines[:13]) + lines[13][:FIELD_WIDTH + 5].replace(
                 ".", "x").encode("ascii"), 14,
             "ends within a line that is not the start of a table line"),
            ("ends within another line's step",
             joined(lines[:13]) + lines[14][:-1].encode("ascii"), 14,
             "ends within a line that is not the start of a table line"),
            ("ends within a line after the last one",
             joined(lines) + lines[0][:FIELD_WIDTH].encode("ascii"),
             ROWS + 1, "more than %d table lines" % ROWS),
            ("an interrupted report that is not the whole one's start",
             joined(lines[:4]) + (lines[4][:30]
                                  + "Runtime error 207 at 0040127A"
                                  + "Runtime error 216 at 00433430\r\n")
             .encode("ascii"), 5,
             "before the runtime-error report is not the start"),
            ("an interrupted report after a line start, after the last line",
             joined(lines) + (lines[0][:FIELD_WIDTH]
                              + "Runtime error   5 at 0040219C" * 2 + "\r\n")
             .encode("ascii"), ROWS + 1,
             "before the runtime-error report, after the last table line"),
            ("text after the report",
             joined(lines[:4] + ["Runtime error 207 at 0040127A",
                                 lines[4]]), 6, "after the runtime-error"),
            ("empty line after the report",
             joined(lines[:4] + ["Runtime error 207 at 0040127A", ""]), 6,
             "an empty line"),
            ("report after text that is no table line",
             joined(lines[:4] + ["  6.5x2Runtime error 207 at 0040127A"]),
             5, "before the runtime-error"),
            ("a line no failed write leaves, before a report",
             joined(lines[:4] + ["hello, world",
                                 "Runtime error   5 at 0040223C"]), 5,
             "not a table line"),
            ("a spliced line, then a table line before the report",
             joined(lines[:3] + [lines[3][:30] + lines[5][40:], lines[4],
                                 "Runtime error   5 at 0040223C"]), 4,
             "value 3"),
            ("report continuing a line after the last one",
             joined(lines) + (lines[0][:FIELD_WIDTH + 5]
                              + "Runtime error   5 at 0040219C\r\n")
             .encode("ascii"), ROWS + 1,
             "before the runtime-error report, after the last table line"),
            ("report number 0", b"Runtime error   0 at 0040127A\r\n", 1,
             "runtime error number '  0'"),
            ("report number past 255",
             joined(lines[:3] + ["Runtime error 256 at 0040127A"]), 4,
             "runtime error number '256'"),
            ("report number not right-aligned",
             joined(lines[:3] + ["Runtime error 05  at 0040127A"]), 4,
             "runtime error number '05 '"),
            ("report location in lower case",
             joined(lines[:3] + ["Runtime error 207 at 0040127a"]), 4,
             "location '0040127a' in lower case"),
            ("report in another letter case",
             joined(lines[:3] + ["RUNTIME ERROR 207 AT 0040127A"]), 4,
             "another letter case"),
        ]
        with tempfile.TemporaryDirectory() as work:
            for label, data, line, reason in cases:
                with self.subTest(label):
                    output = os.path.join(work, label + ".png")
                    done = run_script(["-o", output], stdin=data)
                    message = done.stderr.decode()
                    self.assertEqual(done.returncode, plot.BAD_INPUT,
                                     message)
                    self.assertRegex(message, r"\bline %d\b" % line)
                    self.assertIn(reason, message)
                    self.assertEqual(message.count("\n"), 1, message)
                    self.assertFalse(os.path.exists(output))

    def test_input_past_the_size_limit_is_refused_unread(self):
        # Reading stops one byte past the limit, so endless input ends too.
        with tempfile.TemporaryDirectory() as work:
            output = os.path.join(work, "table.png")
            cases = [
                # label, how the script is run
                ("one byte past the limit", lambda: run_script(
                    ["-o", output], stdin=padded(plot.INPUT_LIMIT + 1))),
                ("endless lines on a pipe",
                 lambda: run_script_on_endless_input(["-o", output])),
                ("endless file", lambda: run_script(["/dev/zero", "-o",
                                                     output])),
            ]
            for label, run in cases:
                with self.subTest(label):
                    done = run()
                    message = done.stderr.decode()
                    self.assertEqual(done.returncode, plot.BAD_INPUT,
                                     message)
                    self.assertIn("more than %d bytes" % plot.INPUT_LIMIT,
                                  message)
                    self.assertEqual(message.count("\n"), 1, message)
                    self.assertFalse(os.path.exists(output))

    def test_bad_arguments_and_standard_streams(self):
        fixture = str(contract.TABLE_FIXTURE)
        unbuffered = dict(os.environ, PYTHONUNBUFFERED="1")
        full_output = dict(redirect={1: FULL_DEVICE})
        no_room = "cannot write standard output: No space left on device"
        cases = [
            # label, arguments, how the script is run (run_script's
            # arguments), exit status, words on stdout or stderr (None:
            # neither is there to read)
            ("help", ["-h"], {}, 0, "usage: plot-table"),
            ("no -o", [fixture], {}, plot.BAD_INPUT, "-o"),
            ("neither .png nor .svg", [fixture, "-o", "out.pdf"], {},
             plot.BAD_INPUT, ".png or .svg"),
            ("missing table file", ["/nonexistent/table.txt", "-o",
                                    "out.png"], {}, plot.BAD_INPUT,
             "cannot read /nonexistent/table.txt"),
            ("standard input closed", ["-o", "out.png"], dict(closed=[0]),
             plot.BAD_INPUT, "cannot read standard input: it is closed"),
            ("--help onto a full device", ["--help"], full_output,
             plot.BAD_INPUT, no_room),
            ("--help onto a full device, unbuffered", ["--help"],
             dict(full_output, env=unbuffered), plot.BAD_INPUT, no_room),
            ("--version onto a full device", ["--version"], full_output,
             plot.BAD_INPUT, no_room),
            ("--version onto a full device, unbuffered", ["--version"],
             dict(full_output, env=unbuffered), plot.BAD_INPUT, no_room),
            ("--version, standard output closed", ["--version"],
             dict(closed=[1]), plot.BAD_INPUT,
             "cannot write standard output: it is closed"),
            ("bad input, standard error closed", ["-o", "out.png"],
             dict(stdin=b"hello\n", closed=[2]), plot.BAD_INPUT, None),
            ("bad input, standard error a full device", ["-o", "out.png"],
             dict(stdin=b"hello\n", redirect={2: FULL_DEVICE}),
             plot.BAD_INPUT, None),
            ("bad arguments, standard error closed", [fixture, "-o",
                                                      "out.pdf"],
             dict(closed=[2]), plot.BAD_INPUT, None),
            ("bad arguments, standard error a full device",
             [fixture, "-o", "out.pdf"], dict(redirect={2: FULL_DEVICE}),
             plot.BAD_INPUT, None),
        ]
        for label, args, how, status, words in cases:
            with self.subTest(label):
                done = run_script(args, **how)
                shown = ((done.stdout or b"") + (done.stderr or b"")).decode()
                self.assertEqual(done.returncode, status, shown)
                if words is not None:
                    self.assertIn(words, shown)
                self.assertNotIn("Traceback", shown)
                self.assertNotIn("Exception ignored", shown)

    def test_help_lists_every_exit_status(self):
        done = run_script(["--help"])
        self.assertEqual(done.returncode, 0, done.stderr)
        listed = done.stdout.decode().split("exit status:\n", 1)[1]
        for status in (0, plot.NO_VERSION, plot.BAD_INPUT, plot.NO_LIBRARIES):
            with self.subTest(status=status):
                self.assertRegex(listed, r"(?m)^  %d  \S" % status)

    def test_version_is_the_projects(self):
        if PROJECT_VERSION is None:
            raise AssertionError("no --project-version VERSION: the "
                                 "project's version as CMake read it is "
                                 "needed for this test")
        done = run_script(["--version"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode(),
                         "plot-table %s\n" % PROJECT_VERSION)

    def test_version_is_read_from_the_project_line_alone(self):
        cases = [
            # label, CMakeLists.txt, the version (None: not found)
            ("after the minimum version",
             "cmake_minimum_required(VERSION 3.25)\n"
             "project(diffsweep VERSION 2.10.3 LANGUAGES CXX)\n", "2.10.3"),
            ("over two lines", "project(diffsweep\n  VERSION 4.5)\n", "4.5"),
            ("no version in the project line",
             "cmake_minimum_required(VERSION 3.25)\n"
             "project(diffsweep LANGUAGES CXX)\n", None),
            ("another project", "project(other VERSION 1.0.0)\n", None),
            ("commented out", "# project(diffsweep VERSION 1.0.0)\n", None),
        ]
        with tempfile.TemporaryDirectory() as work:
            path = pathlib.Path(work, "CMakeLists.txt")
            for label, text, version in cases:
                with self.subTest(label):
                    path.write_text(text)
                    if version is not None:
                        self.assertEqual(plot.project_version(path), version)
                        continue
                    with self.assertRaises(LookupError) as raised:
                        plot.project_version(path)
                    self.assertIn(str(path), str(raised.exception))


class ExactCurveTest(unittest.TestCase):

    def test_agrees_with_the_table_where_truncation_dominates(self):
        # The last row of each column whose four printed digits the exact
        # truncation error gives; below it rounding noise shows in the
        # digits (the order-8 scheme's from row 3 on, at about 1e-14).
        last_rows = [13, 8, 2, 15, 13]
        table = plot.parse_table(fixture_bytes())
        exact = plot.exact_errors()
        for column, last in enumerate(last_rows):
            for row in range(last + 1):
                with self.subTest(column=column + 1, row=row):
                    self.assertEqual(table_text(exact[row][column]),
                                     table.texts[row][column])

    def test_working_precision_is_ample(self):
        # The order-8 estimate at 2^-22 needs more than 60 digits.
        exact = plot.exact_errors()
        finer = plot.exact_errors(2 * plot.EXACT_DIGITS)
        with mpmath.workdps(60):
            for row in range(ROWS):
                for column in range(COLUMNS):
                    ratio = exact[row][column] / finer[row][column]
                    self.assertLess(abs(ratio - 1), mpmath.mpf(10) ** -30,
                                    (row, column))


class PictureTest(unittest.TestCase):

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def path(self, name):
        return os.path.join(self.work.name, name)

    def test_png_from_the_program_on_standard_input(self):
        done = run_script(["-o", self.path("table.png")],
                          stdin=program_output())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        with open(self.path("table.png"), "rb") as picture:
            data = picture.read()
        self.assertEqual(data[:8], PNG_SIGNATURE)
        self.assertEqual(png_size(data), (1200, 800))
        self.assertGreater(len(data), 30000)

    def test_svg_from_the_program_in_a_file(self):
        with open(self.path("table.txt"), "wb") as table:
            table.write(program_output())
        done = run_script([self.path("table.txt"), "-o",
                           self.path("table.svg")])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("table.svg"), encoding="utf-8") as picture:
            svg = picture.read()
        self.assertIn("<svg", svg)
        self.assertIn("central difference of order 8", svg)
        self.assertIn("1.634E-15 at 2^-8", svg)
        self.assertNotIn("cut short", svg)

    def test_accepted_input_is_drawn(self):
        lines = fixture_lines()
        non_finite = list(lines)
        non_finite[2] = with_field(lines[2], COLUMNS - 1, "Nan")
        cut_short = ("cut short by Runtime error 207 after 12 of %d lines"
                     % ROWS)
        alone = "cut short by Runtime error 105 after 0 of %d lines" % ROWS
        failed_close = "all %d lines, then Runtime error 5" % ROWS
        cases = [
            # label, input, words on stderr, words on stderr and in the
            # picture ("" none)
            ("cut short",
             joined(lines[:12]) + (lines[12][:FIELD_WIDTH + 5]
                                   + "Runtime error 207 at 0040127A\r\n")
             .encode("ascii"), cut_short, cut_short),
            ("report alone", b"Runtime error 105 at 0040127A\r\n", alone,
             alone),
            ("complete table, then a report",
             joined(lines) + b"Runtime error   5 at 0040219C\r\n",
             failed_close, failed_close),
            ("a value not plottable", joined(non_finite),
             "1 value(s) not plottable", ""),
        ] + [
            # The program's own output after a failure.
            (run.label, run.output) + (("cut short by Runtime error %d after "
                                        "%d of %d lines%s")
                                       % (run.status, run.complete, ROWS,
                                          "" if run.damaged is None else
                                          ", line %d damaged" % run.damaged),
                                       ) * 2
            for run in failed_runs()
        ] + [
            (case.label, case.data, case.named, case.note)
            for case in damaged_outputs()
        ]
        outputs = [self.path(label.replace(" ", "-") + ".svg")
                   for label, _, _, _ in cases]
        # A second and a half each, mostly matplotlib's start: run side by
        # side.
        with concurrent.futures.ThreadPoolExecutor(RUNS_AT_ONCE) as pool:
            runs = list(pool.map(
                lambda case, output: run_script(["-o", output],
                                                stdin=case[1]),
                cases, outputs))
        for (label, data, message, title), output, done in zip(
                cases, outputs, runs):
            with self.subTest(label):
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(message, done.stderr.decode())
                self.assertIn(title, done.stderr.decode())
                with open(output, encoding="utf-8") as picture:
                    svg = picture.read()
                self.assertIn(title, svg)

    def test_cut_short_table_keeps_the_whole_exact_curves(self):
        lines = fixture_lines()
        table = plot.parse_table(joined(lines[:7])
                                 + b"Runtime error  32 at 0040127A\r\n")
        figure = plot.draw(table, plot.exact_errors())
        axes = figure.axes[0]
        self.assertEqual(axes.get_title(loc="right"),
                         "cut short by Runtime error 32 after 7 of %d lines"
                         % ROWS)
        lengths = {line.get_gid(): len(line.get_xdata())
                   for line in axes.get_lines() if line.get_gid()}
        self.assertEqual(lengths, {
            **{"exact-%d" % column: ROWS for column in range(1, COLUMNS + 1)},
            **{"measured-%d" % column: 7
               for column in range(1, COLUMNS + 1)}})


    def test_the_backend_variable_is_ignored(self):
        # The picture is drawn on an Agg canvas: no backend is loaded.
        for backend in ("nonexistent", "GTK4Agg"):
            with self.subTest(backend):
                output = self.path(backend + ".png")
                done = run_script(["-o", output], stdin=fixture_bytes(),
                                  env=dict(os.environ, MPLBACKEND=backend))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                with open(output, "rb") as picture:
                    self.assertEqual(picture.read(8), PNG_SIGNATURE)


class PictureWriteTest(unittest.TestCase):
    """The picture is written whole or not at all: a failed write leaves no
    file behind and a picture already of that name as it was."""

    OLD_PICTURE = b"the picture drawn before\n"

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def test_a_failed_write_leaves_the_old_picture(self):
        strace = ["strace", "-o", os.devnull, "-e"]
        cases = [
            # label, the picture's name, a picture already there, the
            # folder's permissions, how the script is started (the
            # wrapper), the reason on standard error (None: standard error
            # fails too)
            ("a size limit, SVG", "table.svg", True, 0o755,
             ["prlimit", "--fsize=10000"], "File too large"),
            ("a size limit, PNG", "table.png", True, 0o755,
             ["prlimit", "--fsize=10000"], "File too large"),
            ("a size limit, no picture there yet", "table.svg", False, 0o755,
             ["prlimit", "--fsize=10000"], "File too large"),
            ("a full disk from the third write on", "table.svg", True, 0o755,
             strace + ["inject=write:error=ENOSPC:when=3+"], None),
            ("the picture not brought to the disk", "table.png", True, 0o755,
             strace + ["inject=fsync:error=EIO"], "Input/output error"),
            ("the rename refused", "table.svg", True, 0o755,
             strace + ["inject=rename,renameat,renameat2:error=EIO"],
             "Input/output error"),
            ("a folder that cannot be written", "table.png", True, 0o555,
             without_write_override(), "Permission denied"),
        ]
        folders = []
        for number, (label, name, old, mode, _, _) in enumerate(cases):
            folder = os.path.join(self.work.name, str(number))
            os.mkdir(folder)
            if old:
                pathlib.Path(folder, name).write_bytes(self.OLD_PICTURE)
            os.chmod(folder, mode)
            self.addCleanup(os.chmod, folder, 0o755)
            folders.append(folder)
        with concurrent.futures.ThreadPoolExecutor(RUNS_AT_ONCE) as pool:
            runs = list(pool.map(
                lambda case, folder: run_script(
                    ["-o", os.path.join(folder, case[1])],
                    stdin=fixture_bytes(), wrapper=case[4]),
                cases, folders))
        for (label, name, old, _, _, reason), folder, done in zip(
                cases, folders, runs):
            with self.subTest(label):
                message = done.stderr.decode()
                self.assertEqual(done.returncode, plot.BAD_INPUT, message)
                if reason is not None:
                    self.assertIn("cannot write %s: %s"
                                  % (os.path.join(folder, name), reason),
                                  message)
                    self.assertEqual(message.count("\n"), 1, message)
                self.assertEqual(folder_contents(folder),
                                 {name: self.OLD_PICTURE} if old else {})

    def test_a_written_picture_replaces_the_old_one(self):
        folder = self.work.name
        pathlib.Path(folder, "kept-mode.svg").write_bytes(self.OLD_PICTURE)
        os.chmod(os.path.join(folder, "kept-mode.svg"), 0o640)
        pathlib.Path(folder, "target.svg").write_bytes(self.OLD_PICTURE)
        os.symlink("target.svg", os.path.join(folder, "link.svg"))
        cases = [
            # label, the picture's name, the file that receives it, its
            # permissions (under the umask 022)
            ("a new picture", "new.svg", "new.svg", 0o644),
            ("over an old one", "kept-mode.svg", "kept-mode.svg", 0o640),
            ("through a link", "link.svg", "target.svg", 0o644),
        ]
        with concurrent.futures.ThreadPoolExecutor(RUNS_AT_ONCE) as pool:
            runs = list(pool.map(
                lambda case: run_script(
                    ["-o", os.path.join(folder, case[1])],
                    stdin=fixture_bytes(),
                    wrapper=["sh", "-c", 'umask 022 && exec "$@"', "sh"]),
                cases))
        for (label, name, receiver, mode), done in zip(cases, runs):
            with self.subTest(label):
                self.assertEqual(done.returncode, 0, done.stderr)
                path = os.path.join(folder, receiver)
                self.assertIn(b"<svg", pathlib.Path(path).read_bytes())
                self.assertEqual(os.stat(path).st_mode & 0o7777, mode)
        self.assertEqual(sorted(folder_contents(folder)),
                         ["kept-mode.svg", "link.svg", "new.svg",
                          "target.svg"])
        self.assertEqual(os.readlink(os.path.join(folder, "link.svg")),
                         "target.svg")


class InterpreterTest(unittest.TestCase):
    """The script starts from whatever python3 is first on PATH, and loads
    Debian's packages."""

    def test_interpreter_without_the_packages_hands_over_to_debians(self):
        with tempfile.TemporaryDirectory() as work:
            venv = os.path.join(work, "venv")
            made = subprocess.run([plot.DEBIAN_PYTHON, "-m", "venv",
                                   "--without-pip", venv],
                                  capture_output=True, timeout=120)
            self.assertEqual(made.returncode, 0, made.stderr)
            bare = os.path.join(venv, "bin", "python3")
            probe = subprocess.run([bare, "-c", "import matplotlib"],
                                   capture_output=True)
            self.assertNotEqual(probe.returncode, 0,
                                "the venv sees matplotlib: no test")
            cases = [
                # label, how the script is run (run_script's arguments)
                ("standard output a pipe", {}),
                ("standard output closed", dict(closed=[1])),
            ]
            for label, how in cases:
                with self.subTest(label):
                    output = os.path.join(work, label + ".png")
                    done = run_script(["-o", output], stdin=fixture_bytes(),
                                      interpreter=bare, **how)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(output, "rb") as picture:
                        self.assertEqual(picture.read(8), PNG_SIGNATURE)

    def test_debians_interpreter_without_the_packages_says_which(self):
        # -S hides the site directories, Debian's packages among them.
        with tempfile.TemporaryDirectory() as work:
            output = os.path.join(work, "table.png")
            done = subprocess.run([plot.DEBIAN_PYTHON, "-S", SCRIPT, "-o",
                                   output], input=fixture_bytes(),
                                  capture_output=True, timeout=60)
            message = done.stderr.decode()
            self.assertEqual(done.returncode, plot.NO_LIBRARIES, message)
            self.assertIn("python3-matplotlib", message)
            self.assertIn("python3-mpmath", message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertFalse(os.path.exists(output))

    def test_package_found_but_not_loadable_is_named(self):
        # A package of that name first on the path that fails to import, as
        # a broken installation leaves it: found, so no hand-over, and named
        # when it fails to load.
        with tempfile.TemporaryDirectory() as work:
            package = os.path.join(work, "mpmath")
            os.mkdir(package)
            with open(os.path.join(package, "__init__.py"), "w") as init:
                init.write("raise ImportError('broken', name='mpmath')\n")
            output = os.path.join(work, "table.png")
            done = run_script(["-o", output], stdin=fixture_bytes(),
                              env=dict(os.environ, PYTHONPATH=work))
            message = done.stderr.decode()
            self.assertEqual(done.returncode, plot.NO_LIBRARIES, message)
            self.assertIn("cannot load mpmath", message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    own = argparse.ArgumentParser(add_help=False, allow_abbrev=False)
    own.add_argument("--program")
    own.add_argument("--project-version")
    given, rest = own.parse_known_args()
    PROGRAM, PROJECT_VERSION = given.program, given.project_version
    unittest.main(argv=[sys.argv[0]] + rest)
