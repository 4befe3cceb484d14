# SPDX-License-Identifier: MIT
"""Tests of tools/plot-table: the parse of the program's output, the exact
curves, the pictures, bad input and the choice of interpreter.

    /usr/bin/python3 test_plot_table.py --program PATH [unittest arguments]

PATH is the built diffsweep, whose output the picture tests draw.  Run with
Debian's interpreter: matplotlib and mpmath are imported here first, so that
their absence fails the run at once.
"""

import os
import subprocess
import sys
import tempfile
import types
import unittest
from decimal import Decimal

import matplotlib       # python3-matplotlib
import mpmath           # python3-mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(REPO, "tools", "plot-table")
FIXTURE = os.path.join(REPO, "tests", "fixtures", "table.txt")
PROGRAM = None          # from --program

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def load_script():
    """tools/plot-table as a module (it has no .py name)."""
    module = types.ModuleType("plot_table")
    module.__file__ = SCRIPT
    sys.modules[module.__name__] = module       # for its dataclasses
    with open(SCRIPT, encoding="utf-8") as source:
        exec(compile(source.read(), SCRIPT, "exec"), module.__dict__)
    return module


plot = load_script()


def fixture_bytes():
    with open(FIXTURE, "rb") as source:
        return source.read()


def fixture_lines():
    """The fixture's 23 lines without their CR LF."""
    return fixture_bytes().decode("ascii").split("\r\n")[:-1]


def joined(lines, end="\r\n"):
    return "".join(line + end for line in lines).encode("ascii")


def run_script(args, stdin=b"", interpreter=sys.executable, env=None):
    return subprocess.run([interpreter, SCRIPT] + args, input=stdin,
                          capture_output=True, env=env, timeout=120)


def program_output():
    """The built program's output; fails when no program was given."""
    if PROGRAM is None:
        raise AssertionError("no --program PATH: the built diffsweep is "
                             "needed for this test")
    done = subprocess.run([PROGRAM], capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("%s exited %d: %r" % (
            PROGRAM, done.returncode, done.stderr[-2000:]))
    return done.stdout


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

    def test_fixture_gives_the_115_values_and_23_steps(self):
        table = plot.parse_table(fixture_bytes())
        self.assertIsNone(table.report)
        self.assertEqual(len(table.values), 23)
        self.assertEqual([len(row) for row in table.values], [5] * 23)
        self.assertTrue(all(v is not None and v > 0
                            for row in table.values for v in row))
        self.assertEqual(table.steps(), [2.0 ** -k for k in range(23)])
        self.assertEqual(table.values[0],
                         [1.752e-1, 3.754e-2, 2.084e-3, 6.389, 6.389])
        self.assertEqual(table.values[22][4], 6.991e-11)
        self.assertEqual(table.texts[8][2], "1.634E-0015")

    def test_smallest_error_of_each_column(self):
        table = plot.parse_table(fixture_bytes())
        labels = [plot.minimum_label(table, column)[2] for column in range(5)]
        self.assertEqual(labels, [
            "3.656E-12 at 2^-18, 2^-19",     # a tie: both steps named
            "8.691E-14 at 2^-10",
            "1.634E-15 at 2^-8",
            "5.787E-12 at 2^-16",
            "2.027E-11 at 2^-19",
        ])

    def test_accepted_variants(self):
        lines = fixture_lines()
        cut = lines[12][:18]                 # "  9.934E-0009  9.9"
        non_finite = list(lines)
        non_finite[3] = ("         +Inf" + lines[3][13:52]
                         + "          Nan" + lines[3][65:])
        non_finite[5] = lines[5][:26] + "         -Inf" + lines[5][39:]
        non_finite[9] = lines[9][:13] + "  0.000E+0000" + lines[9][26:]
        cases = [
            # label, input, complete rows, report (code, address), the
            # (row, column) of values left out
            ("LF line ends", joined(lines, "\n"), 23, None, []),
            ("no end after the last line",
             joined(lines)[:-2], 23, None, []),
            ("infinities, NaN and zero", joined(non_finite), 23, None,
             [(3, 0), (3, 4), (5, 2), (9, 1)]),
            ("report continuing a line cut short",
             joined(lines[:12]) + (cut + "Runtime error 207 at 0040127A\r\n")
             .encode("ascii"), 12, (207, "0040127A"), []),
            ("report on a line of its own, LF",
             joined(lines[:5], "\n") + b"Runtime error  28 at 00401A7F\n",
             5, (28, "00401A7F"), []),
            ("report cutting the step",
             joined(lines[:3]) + (lines[3][:70] + "Runtime error 105 at "
                                  "0040127A\r\n").encode("ascii"),
             3, (105, "0040127A"), []),
        ]
        for label, data, rows, report, left_out in cases:
            with self.subTest(label):
                table = plot.parse_table(data)
                self.assertEqual(len(table.values), rows)
                self.assertEqual(
                    None if table.report is None
                    else (table.report.code, table.report.address), report)
                missing = [(r, c) for r in range(rows) for c in range(5)
                           if table.values[r][c] is None]
                self.assertEqual(missing, left_out)
                kept = [(r, c) for r in range(rows) for c in range(5)
                        if (r, c) not in left_out]
                reference = plot.parse_table(fixture_bytes())
                self.assertTrue(all(table.values[r][c]
                                    == reference.values[r][c]
                                    for r, c in kept))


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
        extra = lines[22].replace("2^(-22)", "2^(-23)")
        cases = [
            # label, input, line named, words of the reason
            ("garbage line", replaced(4, "hello, world"), 5,
             "not a table line"),
            ("wrong field count", replaced(2, lines[2][:13] + lines[2][26:]),
             3, "4 values"),
            ("bad number", edited(6, "4.069E", "4.O69E"), 7, "value 1"),
            ("negative value", replaced(1, " -" + lines[1][2:]), 2,
             "negative"),
            ("extra space before the step",
             replaced(1, lines[1][:65] + " " + lines[1][65:]), 2, "columns"),
            ("step mismatch", edited(8, "(-8)", "(-9)"), 9,
             "2^(-9) where line 9 must hold 2^(-8)"),
            ("lines out of order", joined(swapped), 4,
             "2^(-4) where line 4 must hold 2^(-3)"),
            ("empty input", b"", 1, "empty"),
            ("too many lines", joined(lines + [extra]), 24, "more than 23"),
            ("ends early without a report", joined(lines[:10]), 11,
             "ends after 10 of 23"),
            ("text after the report",
             joined(lines[:4] + ["Runtime error 207 at 0040127A",
                                 lines[4]]), 6, "after the runtime-error"),
            ("report after text that is no table line",
             joined(lines[:4] + ["  6.5x2Runtime error 207 at 0040127A"]),
             5, "before the runtime-error"),
        ]
        with tempfile.TemporaryDirectory() as work:
            for label, data, line, reason in cases:
                with self.subTest(label):
                    output = os.path.join(work, label + ".png")
                    done = run_script(["-o", output], stdin=data)
                    message = done.stderr.decode()
                    self.assertEqual(done.returncode, 2, message)
                    self.assertRegex(message, r"\bline %d\b" % line)
                    self.assertIn(reason, message)
                    self.assertEqual(message.count("\n"), 1, message)
                    self.assertFalse(os.path.exists(output))

    def test_bad_arguments(self):
        cases = [
            # label, arguments, exit status, words on stdout or stderr
            ("help", ["-h"], 0, "usage: plot-table"),
            ("no -o", [FIXTURE], 2, "-o"),
            ("neither .png nor .svg", [FIXTURE, "-o", "out.pdf"], 2,
             ".png or .svg"),
            ("missing table file", ["/nonexistent/table.txt", "-o",
                                    "out.png"], 2, "cannot read"),
        ]
        for label, args, status, words in cases:
            with self.subTest(label):
                done = run_script(args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(words, (done.stdout + done.stderr).decode())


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
            for row in range(23):
                for column in range(5):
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
        non_finite[2] = lines[2][:52] + "          Nan" + lines[2][65:]
        cases = [
            # label, input, words on stderr and in the picture ("" none)
            ("cut short",
             joined(lines[:12]) + (lines[12][:18] + "Runtime error 207 at "
                                   "0040127A\r\n").encode("ascii"),
             "cut short by Runtime error 207 after 12 of 23 lines",
             "cut short by Runtime error 207 after 12 of 23 lines"),
            ("a value not plottable", joined(non_finite),
             "1 value(s) not plottable", ""),
        ]
        for label, data, message, title in cases:
            with self.subTest(label):
                output = self.path(label.replace(" ", "-") + ".svg")
                done = run_script(["-o", output], stdin=data)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(message, done.stderr.decode())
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
                         "cut short by Runtime error 32 after 7 of 23 lines")
        lengths = {line.get_gid(): len(line.get_xdata())
                   for line in axes.get_lines() if line.get_gid()}
        self.assertEqual(lengths, {
            **{"exact-%d" % column: 23 for column in range(1, 6)},
            **{"measured-%d" % column: 7 for column in range(1, 6)}})


class InterpreterTest(unittest.TestCase):
    """The script starts from whatever python3 is first on PATH."""

    def test_interpreter_without_the_packages_hands_over_to_debians(self):
        with tempfile.TemporaryDirectory() as work:
            venv = os.path.join(work, "venv")
            made = subprocess.run(["/usr/bin/python3", "-m", "venv",
                                   "--without-pip", venv],
                                  capture_output=True, timeout=120)
            self.assertEqual(made.returncode, 0, made.stderr)
            bare = os.path.join(venv, "bin", "python3")
            probe = subprocess.run([bare, "-c", "import matplotlib"],
                                   capture_output=True)
            self.assertNotEqual(probe.returncode, 0,
                                "the venv sees matplotlib: no test")
            output = os.path.join(work, "table.png")
            done = run_script(["-o", output], stdin=fixture_bytes(),
                              interpreter=bare)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(output, "rb") as picture:
                self.assertEqual(picture.read(8), PNG_SIGNATURE)

    def test_debians_interpreter_without_the_packages_says_which(self):
        # -S hides the site directories, Debian's packages among them.
        with tempfile.TemporaryDirectory() as work:
            output = os.path.join(work, "table.png")
            done = subprocess.run(["/usr/bin/python3", "-S", SCRIPT, "-o",
                                   output], input=fixture_bytes(),
                                  capture_output=True, timeout=60)
            message = done.stderr.decode()
            self.assertEqual(done.returncode, 3, message)
            self.assertIn("python3-matplotlib", message)
            self.assertIn("python3-mpmath", message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--program" in args:
        at = args.index("--program")
        PROGRAM = args[at + 1]
        del args[at:at + 2]
    unittest.main(argv=[sys.argv[0]] + args)
