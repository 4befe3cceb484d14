# SPDX-License-Identifier: MIT
"""The estimators, ExtendedExp and TestFunction against the exact model, row by row.

    compare_model.py PROBE [ARGUMENT...]

runs the probe (tests/reference/model_probe.cpp; under Wine, PROBE is `wine` and the
first argument the probe's .exe) and compares each row of ROWS below with
the model (table_model.py) bit for bit: away from the table's own inputs,
at x other than 1 and with steps that are not powers of two, where the
roundings that are exact in the table are not.

The model takes the results of F2XM1 and FYL2X from the unit under test:
it asks the probe for each one it evaluates.  Every other rounding point
(the stores to Double, the extended operations and their order, the
constants, FSQRT, FRNDINT, FSCALE) is then checked exactly on any x87.  For
an estimator the probe also gives each call of the function (point and
value), and for GaussDiff its window, so that a mismatch names the first
step that differs: the window, a sample point, a value, the sum.

Exit status: 0 when every row matches, 1 when one does not (or the probe
ended early, e.g. by a trap), 2 when the probe cannot be run.
"""

import signal
import subprocess
import sys
from fractions import Fraction

import table_model as model
from extended import decode_double, decode_extended, encode_double, \
    encode_extended, round_double, round_extended

D = round_double
E = round_extended

# GaussDiff's other cut-offs: the largest that gives a window, one of the
# usual ones and the smallest Double (the widest window of any: 155 samples,
# whose outermost weights are about 1e-322).
CUTOFFS = {"wide": model.GAUSS_CUTOFF_WIDE, "tight": model.GAUSS_CUTOFF_TIGHT}
OTHER_CUTOFFS = [Fraction(1, 2), D(Fraction(1, 1000)), D(Fraction(1, 10 ** 300)),
                 Fraction(1, 2 ** 1074)]

# (x, h): each of the five estimators at each.  Steps that are not powers of
# two; x negative, small, large, and so far from 1 that every sample lies
# outside [1/2, 2); samples whose values are denormal.  At the last two the
# order-8 quotient lies so near the midpoint of two Doubles that dividing
# by h and by the denominator in turn, in either order, rounds it the other
# way.
ESTIMATOR_POINTS = [
    (1.0, 0.1), (1.0, 1 / 3), (1.0, 1e-5), (1.0, 0.7),
    (-2.5, 0.1), (-0.3, 1 / 3), (2.0 ** -30, 0.01), (1e-3, 1e-5),
    (3.7, 0.3), (10.0, 0.7), (-20.2, 0.05), (700.0, 0.01), (-740.0, 0.5),
    (-2.03, 0.19), (-0.68, 0.06),
]
# (x, h, cut-off): GaussDiff at the other cut-offs.
GAUSS_POINTS = [
    (1.0, 0.1, OTHER_CUTOFFS[0]), (-2.5, 1 / 3, OTHER_CUTOFFS[1]),
    (0.5, 1e-5, OTHER_CUTOFFS[2]), (1.0, 0.25, OTHER_CUTOFFS[3]),
    (-7.25, 0.01, OTHER_CUTOFFS[3]),
]
# ExtendedExp's arguments (extended values) across its range: both signs,
# tiny, halfway fractions, the edges of Double's and of extended's range
# (the last one's result an extended denormal).
EXP_ARGUMENTS = [
    Fraction(0), Fraction(1), Fraction(-1), Fraction(1, 2), E(Fraction(1, 3)),
    E(Fraction(-2, 7)), E(Fraction(1, 10 ** 10)), E(-Fraction(1, 10 ** 10)), Fraction(1, 2 ** 70),
    E(1 + Fraction(1, 2 ** 60)), Fraction(401, 4), -Fraction(401, 4), E(Fraction(7097, 10)),
    Fraction(-1491, 2), Fraction(22711, 2), Fraction(-11355), Fraction(-11390),
]
# TestFunction's arguments (Doubles): results normal, huge and denormal.
TEST_FUNCTION_ARGUMENTS = [1.0, 0.1, -0.1, 1 / 3, 5.5, 709.7, -708.5, -720.0, -744.4, 1e-300]

def rows():
    """Each row as (label, request, arguments)."""
    table = []
    for x, h in ESTIMATOR_POINTS:
        x, h = Fraction(x), Fraction(h)
        for order in (2, 4, 8):
            table.append(("CentralDiff%d(exp, %r, %r)" % (order, float(x), float(h)),
                          "central%d" % order, (x, h)))
        for name, eps in CUTOFFS.items():
            table.append(("GaussDiff(exp, %r, %r, %s cut-off)" % (float(x), float(h), name),
                          "gauss", (x, h, eps)))
    for x, h, eps in GAUSS_POINTS:
        table.append(("GaussDiff(exp, %r, %r, %r)" % (x, h, float(eps)), "gauss",
                      (Fraction(x), Fraction(h), eps)))
    for e in EXP_ARGUMENTS:
        table.append(("ExtendedExp(%s = %.20g)" % (encode_extended(e), float(e)), "exp", (e,)))
    for x in TEST_FUNCTION_ARGUMENTS:
        table.append(("TestFunction(%r)" % x, "testfn", (Fraction(x),)))
    return table


class ProbeEnded(Exception):
    pass


class Probe:
    """The probe as a process that answers one request a line."""

    def __init__(self, command):
        try:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, text=True, bufsize=1)
        except OSError as err:
            print("cannot run the probe %s: %s" % (" ".join(command), err))
            sys.exit(2)
        self.cache = {}

    def ask(self, request, arguments):
        line = " ".join([request] + arguments)
        if line not in self.cache:
            try:
                self.process.stdin.write(line + "\nflush\n")
                self.process.stdin.flush()
                answer = self.process.stdout.readline()
            except BrokenPipeError:
                answer = ""
            if not answer.endswith("\n"):
                raise ProbeEnded(self.end())
            self.cache[line] = answer.split()
        return self.cache[line]

    def end(self):
        """How the process ended (after closing its input)."""
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        status = self.process.wait(timeout=60)
        if status < 0:
            return "the probe was killed by %s%s" % (
                signal.Signals(-status).name,
                ": a trap under the program's control word" if -status == signal.SIGFPE else "")
        return "the probe exited with status %d" % status

    def extended(self, request, *arguments):
        (answer,) = self.ask(request, [encode_extended(a) for a in arguments])
        decoded = decode_extended(answer)
        return finite_value(decoded, "%s gave %s: %s" % (request, decoded.kind, answer))


def finite_value(decoded, message):
    """The value of a decoded finite number; anything else stops the run
    with `message`."""
    if decoded.kind != "finite":
        raise ValueError(message)
    return -decoded.magnitude if decoded.sign else decoded.magnitude


def double_of(hex16):
    return finite_value(decode_double(hex16), "not a finite Double: %s" % hex16)


def text(value):
    return "%s (%.17g)" % (encode_double(value), float(value))


def first_difference(pairs):
    """The first (step, unit, model) of `pairs` whose two differ, or None."""
    return next(((step, unit, want) for step, unit, want in pairs if unit != want), None)


def compare_estimator(probe, request, arguments):
    """None when the row matches, else (step, unit, model)."""
    answer = probe.ask(request, [encode_double(a) for a in arguments])
    inline, rest = double_of(answer[0]), answer[1:]
    steps = []
    calls = []
    if request == "gauss":
        window = model.gauss_window(*arguments[1:])
        sigma, norm, k, rest = double_of(rest[0]), double_of(rest[1]), int(rest[2]), rest[3:]
        steps += [("the window's sigma", text(sigma), text(window[0])),
                  ("the window's norm", text(norm), text(window[1])),
                  ("the window's half-count k", k, window[2])]
        estimate = model.gauss_diff(model.test_function, *arguments, calls)
    else:
        estimate = model.central_diff(int(request[-1]), model.test_function, *arguments, calls)
    recorded, count, recorded_calls = double_of(rest[0]), int(rest[1]), rest[2:]
    steps.append(("the number of calls of the function", count, len(calls)))
    for i, (call, (point, value)) in enumerate(zip(recorded_calls, calls)):
        unit_point, unit_value = call.split(":")
        steps += [("sample point %d" % i, unit_point, encode_double(point)),
                  ("the function's value at sample point %d" % i, unit_value,
                   encode_double(value))]
    steps += [("the weighted sum and its scaling (every sample as the model's)",
               text(recorded), text(estimate)),
              ("the estimate with the test function inline (as the model's through a "
               "function pointer)", text(inline), text(estimate))]
    return first_difference(steps)


def compare_exp(probe, request, arguments):
    (x,) = arguments
    steps = {}
    want = model.extended_exp(x, steps)
    trace = ", ".join("%s %s" % (name, encode_extended(value)) for name, value in steps.items())
    pairs = [("ExtendedExp, with F2XM1 the unit's (model: %s)" % trace,
              probe.ask("exp", [encode_extended(x)])[0], encode_extended(want))]
    if request == "testfn":
        pairs.append(("the rounding to Double", probe.ask("testfn", [encode_double(x)])[0],
                      encode_double(D(want))))
    return first_difference(pairs)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    probe = Probe(argv[1:])
    # The model's exponential and window ask the unit for F2XM1 and FYL2X.
    model.f2xm1 = lambda r: probe.extended("f2xm1", r)
    model.fyl2x = lambda y, x: probe.extended("fyl2x", y, x)
    failed = 0
    table = rows()
    for label, request, arguments in table:
        compare = compare_exp if request in ("exp", "testfn") else compare_estimator
        try:
            difference = compare(probe, request, arguments)
        except ProbeEnded as ended:
            print("FAIL %s: %s" % (label, ended))
            return 1
        except ValueError as err:
            difference = ("the answer", str(err), "a finite value")
        if difference is None:
            print("ok   %s" % label)
            continue
        failed += 1
        step, unit, want = difference
        print("FAIL %s: %s differs\n       unit  %s\n       model %s" % (label, step, unit, want))
    ended = probe.end()
    print("%d of %d rows as the model; %s" % (len(table) - failed, len(table), ended))
    return 1 if failed or probe.process.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
