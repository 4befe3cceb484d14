# SPDX-License-Identifier: MIT
"""GaussDiff with the smallest denormal as its cut-off, against the exact model.

    compare_gauss.py PROBE

The cut-off 2^-1074, the smallest positive Double, gives the widest window
of any Double cut-off, 155 samples, whose outermost Gaussian weights
exp(-u^2/2), u = 38.5, are about 1e-322.  PROBE (tests/gauss_probe.cpp)
runs GaussDiff(exp, 1, 1/4, 2^-1074) under the program's control word, and
its estimate must be the model's (table_model.py) bit for bit, with the
model's window.

The model takes F2XM1 and FYL2X as correctly rounded.  So that a mismatch
tells that assumption from a fault, the probe also gives the unit's result
of every F2XM1 and FYL2X the model evaluates: each one that is not the
correctly rounded result is named, and the model runs once more with the
unit's results in their place.  If that run gives the unit's estimate, the
difference is the unit's instructions, not the estimator.

Exit status: 0 when the estimate and the window match, 1 when they do not
(or the probe trapped), 2 when the probe cannot be run.
"""

import signal
import subprocess
import sys
from fractions import Fraction

import table_model as model
from extended import decode_extended, encode_double, encode_extended

X, H, EPS = Fraction(1), Fraction(1, 4), Fraction(1, 2 ** 1074)
INSTRUCTIONS = ("f2xm1", "fyl2x")


def run_model(results=None):
    """The model's estimate, its half-count and, for each instruction, the
    result it used by argument, in the order of first use.  With `results`
    (the same form), those stand in for the model's own, correctly rounded
    ones."""
    own = {"f2xm1": model.f2xm1, "fyl2x": model.fyl2x}
    used = {name: {} for name in INSTRUCTIONS}

    def instruction(name):
        def evaluate(*args):
            if args not in used[name]:
                if results is None:
                    used[name][args] = own[name](*args)
                elif args in results[name]:
                    used[name][args] = results[name][args]
                else:
                    raise LookupError("%s%r was not asked of the probe" % (name, args))
            return used[name][args]
        return evaluate

    # The model's exp and window look the instructions up when they run.
    model.f2xm1, model.fyl2x = instruction("f2xm1"), instruction("fyl2x")
    try:
        trace = []
        estimate = model.gauss_diff(model.test_function, X, H, EPS, trace)
    finally:
        model.f2xm1, model.fyl2x = own["f2xm1"], own["fyl2x"]
    return estimate, (trace[0] - 1) // 2, used


def value_of(hex20):
    decoded = decode_extended(hex20)
    if decoded.kind != "finite":
        raise ValueError("the unit gave %s: %s" % (decoded.kind, hex20))
    return -decoded.magnitude if decoded.sign else decoded.magnitude


def run_probe(probe, arguments):
    """The probe's estimate (16 hex digits), its half-count and, for each
    instruction, the unit's result for each of `arguments[name]`."""
    requests = ["gauss %s %s %s" % (encode_double(X), encode_double(H), encode_double(EPS))]
    for name in INSTRUCTIONS:
        requests += ["%s %s" % (name, " ".join(encode_extended(a) for a in args))
                     for args in arguments[name]]
    try:
        done = subprocess.run([probe], input="\n".join(requests) + "\n", capture_output=True,
                              text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as err:
        print("cannot run the probe %s: %s" % (probe, err))
        sys.exit(2)
    if done.returncode < 0:
        print("the probe was killed by %s: %s" % (
            signal.Signals(-done.returncode).name,
            "a trap under the program's control word" if -done.returncode == signal.SIGFPE
            else "not a trap"))
        sys.exit(1)
    lines = done.stdout.splitlines()
    if done.returncode != 0 or len(lines) != len(requests):
        print("the probe exited with status %d after %d of %d lines"
              % (done.returncode, len(lines), len(requests)))
        sys.exit(2)
    estimate, half_count = lines[0].split()
    results, line = {}, 1
    for name in INSTRUCTIONS:
        results[name] = {}
        for args in arguments[name]:
            results[name][args] = value_of(lines[line])
            line += 1
    return estimate, int(half_count), results


def differences(model_results, unit_results):
    """The instructions whose unit result is not the correctly rounded one."""
    found = []
    for name in INSTRUCTIONS:
        for args, exact in model_results[name].items():
            got = unit_results[name][args]
            if got != exact:
                found.append("%s(%s): the unit gives %s, correctly rounded is %s"
                             % (name.upper(), ", ".join("%s = %.17g" % (encode_extended(a), a)
                                                        for a in args),
                                encode_extended(got), encode_extended(exact)))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    estimate, half_count, model_results = run_model()
    unit_estimate, unit_half_count, unit_results = run_probe(argv[1], model_results)
    off = differences(model_results, unit_results)
    counts = ", ".join("%d %s" % (len(model_results[name]), name.upper())
                       for name in INSTRUCTIONS)

    want = encode_double(estimate)
    if unit_estimate == want and unit_half_count == half_count:
        print("GaussDiff(exp, 1, 1/4, 2^-1074): %d samples, estimate %s as the model"
              % (2 * half_count + 1, want))
        print("of the unit's %s, %d not correctly rounded%s"
              % (counts, len(off), "".join("\n  " + line for line in off)))
        return 0

    print("GaussDiff(exp, 1, 1/4, 2^-1074): the unit gives %s with %d samples, "
          "the model %s with %d" % (unit_estimate, 2 * unit_half_count + 1, want,
                                    2 * half_count + 1))
    if not off:
        print("every one of %s is correctly rounded on this unit: the model's assumption "
              "holds, so the difference is a fault of the estimator (or the model)" % counts)
        return 1
    print("not correctly rounded on this unit:\n  " + "\n  ".join(off))
    substituted, substituted_half_count, _ = run_model(unit_results)
    if encode_double(substituted) == unit_estimate and substituted_half_count == unit_half_count:
        print("with the unit's results in their place the model gives the unit's estimate: "
              "the difference is the model's assumption of correct rounding, not the estimator")
    else:
        print("with the unit's results in their place the model gives %s: the difference is "
              "a fault of the estimator (or the model), not only the instructions"
              % encode_double(substituted))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
