# SPDX-License-Identifier: MIT
"""Reference model of the program's whole output: the 23-line error table.

Every extended operation of the estimators is emulated exactly (one rounding
to the 64-bit significand each), every store to Double rounds to binary64,
and each relative error is written with the FormatExtended model at width 12.

    table_model.py --write OUT            write the modelled table (bytes)
    table_model.py --compare FILE         byte-for-byte comparison with FILE
    table_model.py --check-truncation FILE
        weaker check that assumes nothing about the last-bit behaviour of the
        unit: where truncation error dominates rounding noise by far, the
        four printed digits must match a plain high-precision recomputation.

The unit's transcendental steps are taken as correctly rounded to 64 bits:
F2XM1 (2^r - 1), FSQRT, the constants FLDL2E and FLDLN2, and FYL2X
(y * log2 x, rounded once), which gives the logarithm of the Gaussian window
(and so only decides the window's half-count k).
"""

import sys
from decimal import Decimal, localcontext, ROUND_HALF_EVEN
from fractions import Fraction
from pathlib import Path

from extended import (DOUBLE, EXTENDED, encode_double, encode_extended,
                      round_double, round_extended, round_half_even,
                      round_to_format, sqrt_round)
from format_model import format_extended

RN = round_extended     # one extended operation
D = round_double        # a store to Double

# The table's documented layout, from the tests' contract.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from contract import LINE_END, NUMBER_WIDTH as WIDTH, STEP_TEXT, TABLE_LINES as ROWS  # noqa: E402

# The values the C++ tests expect of the program, which the model must give.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from output_layout import constant  # noqa: E402  (the path is set just above)
EXPECTED = "tests/support/expected_values.h"


# ---------------------------------------------------------------------------
# Correctly rounded transcendental values, from decimal approximations.

def correctly_rounded(approx, fmt=EXTENDED):
    """Round a real number given by approx(prec) -> Decimal whose relative
    error is below 10^-(prec - 5); precision grows until the rounding of the
    whole error interval is decided."""
    prec = 60
    while True:
        a = Fraction(approx(prec))
        err = abs(a) * Fraction(1, 10 ** (prec - 5))
        lo, hi = (Fraction(0), Fraction(0)) if a == 0 else (
            round_to_format(a - err, fmt), round_to_format(a + err, fmt))
        if lo == hi:
            return lo
        prec *= 2


def _dec(x, prec):
    """A Fraction as a Decimal with prec significant digits."""
    with localcontext() as ctx:
        ctx.prec = prec
        return Decimal(x.numerator) / Decimal(x.denominator)


def _ln2(prec):
    with localcontext() as ctx:
        ctx.prec = prec + 5
        return Decimal(2).ln()


def _log2e(prec):
    with localcontext() as ctx:
        ctx.prec = prec + 5
        return 1 / _ln2(prec)


LOG2E = correctly_rounded(_log2e)                      # FLDL2E
LN2 = correctly_rounded(_ln2)                          # FLDLN2


def _exp2m1_approx(r):
    # exp(y) - 1 cancels for small y: carry as many extra digits as it loses.
    extra = max(0, -_dec(abs(r), 10).adjusted()) + 5

    def approx(prec):
        with localcontext() as ctx:
            ctx.prec = prec + extra
            return (_dec(r, ctx.prec) * _ln2(ctx.prec)).exp() - 1
    return approx


def f2xm1(r):
    """2^r - 1 rounded to extended, for |r| <= 1/2."""
    return Fraction(0) if r == 0 else correctly_rounded(_exp2m1_approx(r))


def fyl2x(y, x):
    """y * log2(x) rounded to extended once, as FYL2X rounds it, x > 0."""
    n, d = x.numerator, x.denominator
    if n & (n - 1) == 0 and d & (d - 1) == 0:
        # x is a power of two: log2 x is an integer, the product rational.
        return RN(y * (n.bit_length() - d.bit_length()))
    # ln x cancels for x near 1: carry as many extra digits as it loses.
    extra = max(0, -_dec(abs(x - 1), 10).adjusted()) + 5

    def approx(prec):
        with localcontext() as ctx:
            ctx.prec = prec + extra
            return _dec(y, ctx.prec) * _dec(x, ctx.prec).ln() / _ln2(ctx.prec)
    return correctly_rounded(approx)


# ---------------------------------------------------------------------------
# The schemes, operation by operation.

TWO_PI = Fraction(0xC90FDAA22168C235, 2 ** 61)


def extended_exp(x, steps=None):
    """e^x as the unit's 2^x sequence gives it; with `steps` (a dict), the
    value of each step by name."""
    t = RN(x * LOG2E)
    z = round_half_even(t)                 # FRNDINT, to nearest even
    r = t - z                              # exact
    assert RN(r) == r
    p = f2xm1(r)
    p1 = RN(p + 1)
    result = RN(p1 * Fraction(2) ** z)     # FSCALE
    if steps is not None:
        steps.update([("x*log2e", t), ("its integral part", Fraction(z)), ("fraction", r),
                      ("F2XM1", p), ("+1", p1), ("FSCALE", result)])
    return result


def test_function(x):
    return D(extended_exp(x))


# Offsets and weights of the central schemes, and their denominators.
CENTRAL = {
    2: ([-1, 1], [-1, 1], 2),
    4: ([-2, -1, 1, 2], [1, -8, 8, -1], 12),
    8: ([-4, -3, -2, -1, 1, 2, 3, 4], [3, -32, 168, -672, 672, -168, 32, -3], 840),
}


def sample_point(x, j, h):
    """D(x + j*h): |j|*h exact, then one extended addition or subtraction."""
    step = h if abs(j) == 1 else RN(abs(j) * h)
    return D(RN(x + step) if j > 0 else RN(x - step))


def central_diff(order, f, x, h, calls=None):
    """The estimate; each call of f as (point, value) appended to `calls`."""
    offsets, weights, q = CENTRAL[order]
    points = [sample_point(x, j, h) for j in offsets]
    ys = [D(f(p)) for p in points]
    if calls is not None:
        calls.extend(zip(points, ys))
    # Left to right; each weight*y is exact, each sum rounds once.  The
    # two-point scheme's y(+1) - y(-1) rounds the same as -y(-1) + y(+1).
    s = weights[0] * ys[0]
    for w, y in zip(weights[1:], ys[1:]):
        s = RN(s + w * y)
    return D(RN(s / (q * h)))


def gauss_window(h, eps):
    """The window (sigma, norm, k): sigma, the normalisation, then the
    half-count k from the logarithm of 1/eps and the half-width W, W/h
    rounded to an integer."""
    sigma = D(2 * h)
    norm = D(RN(h / RN(sqrt_round(TWO_PI) * sigma)))
    big_l = fyl2x(LN2, RN(1 / eps))          # FYL2X of FLDLN2 and 1/eps
    w = D(RN(sqrt_round(RN(2 * big_l)) * sigma))
    return sigma, norm, round_half_even(RN(w / h))


def gauss_diff(f, x, h, eps, calls=None):
    """The estimate; each call of f as (point, value) appended to `calls`."""
    sigma, norm, k = gauss_window(h, eps)
    abscissae, values = [], []
    for m in range(-k, k + 1):
        a = D(RN(m * h + x))
        abscissae.append(a)
        values.append(D(f(a)))
    if calls is not None:
        calls.extend(zip(abscissae, values))
    total = Fraction(0)
    for a, v in zip(abscissae, values):
        u = D(RN(RN(x - a) / sigma))
        g = extended_exp(RN(RN(-u * u) / 2))
        term = RN(RN(g * RN(v * u)) / sigma)
        total = D(RN(total - term))
    return D(RN(norm * total))


GAUSS_CUTOFF_WIDE = D(extended_exp(RN(RN(-RN(TWO_PI * TWO_PI)) / 2)))
GAUSS_CUTOFF_TIGHT = D(Fraction(1, 10 ** 25))
EXACT = D(extended_exp(Fraction(1)))


def relative_error(estimate, exact):
    return abs(RN(RN(estimate - exact) / exact))


def estimates(h):
    f = test_function
    return [central_diff(2, f, 1, h), central_diff(4, f, 1, h), central_diff(8, f, 1, h),
            gauss_diff(f, 1, h, GAUSS_CUTOFF_WIDE),
            gauss_diff(f, 1, h, GAUSS_CUTOFF_TIGHT)]


def table_lines():
    lines = []
    for k in range(ROWS):
        h = Fraction(1, 2 ** k)
        errors = [relative_error(e, EXACT) for e in estimates(h)]
        text = "".join(" " + format_extended(encode_extended(err), WIDTH) for err in errors)
        lines.append((text + STEP_TEXT + "%d)" % k + LINE_END).encode("ascii"))
    return lines


def sanity_checks():
    """Known values of the constants and window; an error here means the
    model itself is broken."""
    checks = [
        ("GaussCutoffWide", encode_double(GAUSS_CUTOFF_WIDE),
         "%016X" % constant(EXPECTED, "GaussCutoffWideBits")),
        ("GaussCutoffTight", encode_double(GAUSS_CUTOFF_TIGHT),
         "%016X" % constant(EXPECTED, "GaussCutoffTightBits")),
        ("exact value", encode_double(EXACT), "%016X" % constant(EXPECTED, "ExactValueBits")),
        ("FLDL2E", encode_extended(LOG2E), "3FFFB8AA3B295C17F0BC"),
        ("FLDLN2", encode_extended(LN2), "3FFEB17217F7D1CF79AC"),
        ("ExtendedExp(0)", extended_exp(Fraction(0)), 1),
        ("samples per row", {(2 * gauss_window(Fraction(1, 2 ** k), GAUSS_CUTOFF_WIDE)[2] + 1,
                              2 * gauss_window(Fraction(1, 2 ** k), GAUSS_CUTOFF_TIGHT)[2] + 1)
                             for k in range(ROWS)},
         {(2 * constant(EXPECTED, "WideHalfCount") + 1,
           2 * constant(EXPECTED, "TightHalfCount") + 1)}),
    ]
    bad = [(name, got, want) for name, got, want in checks if got != want]
    for name, got, want in bad:
        print("model sanity check failed: %s is %r, expected %r" % (name, got, want))
    return not bad


# ---------------------------------------------------------------------------
# Assumption-free check of the truncation-dominated entries.

HP = 50             # decimal digits of the plain recomputation


def _hp_exp(x):
    with localcontext() as ctx:
        ctx.prec = HP
        return _dec(Fraction(x), HP).exp()


def _hp_double_exp(x):
    """exp(x) of a Double, stored as Double, as the test function returns it."""
    return D(Fraction(_hp_exp(x)))


def _ulp(x, fmt):
    """One unit in the last place of |x| in the format (x != 0)."""
    x = abs(Fraction(x))
    prec, emin, _ = fmt
    e = x.numerator.bit_length() - x.denominator.bit_length()
    return Fraction(2) ** (max(e, emin) - prec + 1)


def hp_central(order, h):
    """(estimate, bound on |program estimate - estimate|)."""
    offsets, weights, q = CENTRAL[order]
    ys = [_hp_double_exp(D(1 + j * h)) for j in offsets]
    numerator = sum(w * y for w, y in zip(weights, ys))
    est = D(numerator / (q * h))
    wsum = sum(abs(w) for w in weights)
    # A function value may differ by one Double unit; each of the sums
    # rounds to 64 bits; then the quotient and its store to Double.
    noise = (wsum * _ulp(max(ys), DOUBLE)
             + len(weights) * _ulp(wsum * max(ys), EXTENDED)) / (q * h)
    noise += 2 * _ulp(est, DOUBLE)
    return est, noise


def _hp_pi():
    # Machin's formula, enough for HP digits.
    with localcontext() as ctx:
        ctx.prec = HP + 10

        def arctan_inv(n):
            x = Decimal(1) / n
            x2, term, total, k = x * x, x, x, 1
            while True:
                term = -term * x2
                k += 2
                piece = term / k
                if abs(piece) < Decimal(10) ** -(HP + 8):
                    return total
                total += piece
        return 4 * (4 * arctan_inv(5) - arctan_inv(239))


def hp_gauss(h, eps):
    with localcontext() as ctx:
        ctx.prec = HP
        pi = _hp_pi()
        sigma = 2 * h
        ratio = 2 * (2 * _dec(1 / eps, HP).ln()).sqrt()      # W / h
        k = int(ratio.to_integral_value(rounding=ROUND_HALF_EVEN))
        norm = _dec(Fraction(h), HP) / ((2 * pi).sqrt() * _dec(Fraction(sigma), HP))
        total = Decimal(0)
        noise_terms = Decimal(0)
        largest = Decimal(0)
        for m in range(-k, k + 1):
            a = D(m * h + 1)
            v = _hp_double_exp(a)
            u = D((1 - a) / sigma)
            g = _dec(-u * u / 2, HP).exp()
            term = g * _dec(v * u / sigma, HP)
            total -= term
            noise_terms += abs(term)
            largest = max(largest, abs(total))
        est = D(Fraction(norm * total))
    # Function values and g may be a unit off, each term's products round,
    # and the running sum is stored as Double at every step.
    noise = (Fraction(noise_terms) * Fraction(2) ** -51
             + (2 * k + 1) * _ulp(Fraction(largest), DOUBLE)) * Fraction(norm)
    noise += abs(est) * Fraction(2) ** -51 + 2 * _ulp(est, DOUBLE)
    return est, noise


def four_digit_text(x):
    return format_extended(encode_extended(RN(x)), WIDTH)


def check_truncation(lines):
    with localcontext() as ctx:
        ctx.prec = HP
        wide = D(Fraction(_hp_exp(-2 * _hp_pi() ** 2)))
    tight = D(Fraction(1, 10 ** 25))
    exact = _hp_double_exp(1)
    checked = skipped = failed = 0
    for k, line in enumerate(lines):
        # The fixed parts of the line hold whatever the numbers are.
        step = STEP_TEXT + "%d)" % k
        layout = line[0::13][:5] == " " * 5 and line[65:] == step
        if not layout or len(line) != 65 + len(step):
            failed += 1
            print("line %d: layout broken: %r" % (k, line))
            continue
        h = Fraction(1, 2 ** k)
        computed = [hp_central(2, h), hp_central(4, h), hp_central(8, h),
                    hp_gauss(h, wide), hp_gauss(h, tight)]
        for col, (est, noise) in enumerate(computed):
            rel = abs(est - exact) / exact
            rel_noise = 4 * (noise / exact + rel * Fraction(2) ** -60)
            low, high = rel - rel_noise, rel + rel_noise
            # Truncation must dominate by far, and the whole noise interval
            # must give the same four digits.
            if rel == 0 or rel_noise > rel * Fraction(1, 10 ** 5) or \
                    four_digit_text(low) != four_digit_text(high):
                skipped += 1
                continue
            checked += 1
            want = four_digit_text(rel)
            got = line[1 + 13 * col: 13 + 13 * col]
            if got != want:
                failed += 1
                print("line %d column %d: expected %r, file has %r" % (k, col + 1, want, got))
    print("truncation check: %d entries checked, %d skipped as noise-dominated, %d differ"
          % (checked, skipped, failed))
    return failed == 0


# ---------------------------------------------------------------------------

def compare(path):
    model = table_lines()
    data = open(path, "rb").read()
    # Split after each LF only, so that a stray CR shows up in its line.
    got = [piece + b"\n" for piece in data.split(b"\n")]
    got[-1] = got[-1][:-1]
    if got[-1] == b"":
        got.pop()
    differ = 0
    for i in range(max(len(model), len(got))):
        want_line = model[i] if i < len(model) else None
        got_line = got[i] if i < len(got) else None
        if want_line != got_line:
            differ += 1
            print("line %d:\n  model %r\n  file  %r" % (i, want_line, got_line))
    if differ == 0:
        print("identical: %d lines, %d bytes" % (len(model), len(data)))
    return differ == 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--compare", "--check-truncation"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    mode, path = argv[1], argv[2]
    if mode == "--check-truncation":
        data = open(path, "rb").read()
        lines = [line.decode("latin-1") for line in data.split(LINE_END.encode("ascii"))]
        if len(lines) != ROWS + 1 or lines[-1] != "":
            print("expected %d lines ending in %r" % (ROWS, LINE_END))
            return 1
        return 0 if check_truncation(lines[:-1]) else 1
    if not sanity_checks():
        return 3
    if mode == "--write":
        with open(path, "wb") as out:
            out.write(b"".join(table_lines()))
        return 0
    return 0 if compare(path) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
