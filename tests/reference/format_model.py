# SPDX-License-Identifier: MIT
"""Reference model of FormatExtended: the exponential text of an extended value.

The value is scaled into [1, 16) by powers of ten taken from three tables of
extended constants, each factor applied as its own rounded multiplication or
division; the digits then come from v * 10^17 rounded to an integer, and the
shown digits are rounded half-up on the one digit after them.

    python3 format_model.py --self-test
    python3 format_model.py HEX20 WIDTH     # prints the text between quotes
"""

import math
import sys
from fractions import Fraction

from extended import (EXT_BIAS, decode_extended, encode_extended,
                      exponent_field, round_extended, round_half_even)

# Each entry is the extended value nearest the exact power of ten.
POW10_UNITS = [round_extended(Fraction(10) ** i) for i in range(32)]
POW10_BY32 = [None] + [round_extended(Fraction(10) ** (32 * i)) for i in range(1, 16)]
POW10_BY512 = [None] + [round_extended(Fraction(10) ** (512 * i)) for i in range(1, 10)]

TEN_POW_17 = Fraction(10 ** 17)      # a Double constant, exact
TEN_POW_18 = 10 ** 18

LOG10_2_Q16 = 19728                  # floor(log10(2) * 65536)
MAX_WIDTH = 255


def mul_pow10(v, n):
    """v * 10^n with the table factors applied one rounded step at a time."""
    if n == 0:
        return v
    m = abs(n)
    if m >= 5120:
        return None if n > 0 else Fraction(0)    # None stands for +infinity
    a, b, c = m % 32, (m // 32) % 16, m // 512
    factors = [POW10_UNITS[a]]
    if b:
        factors.append(POW10_BY32[b])
    if c:
        factors.append(POW10_BY512[c])
    for factor in factors:
        v = round_extended(v * factor if n > 0 else v / factor)
    return v


def scale_decimal(v):
    """(scaled v in [1, 16) or 0, decimal exponent K) for a finite v >= 0."""
    K = 0
    while v != 0:
        # A denormal's exponent field is 0, so it counts as e = -16383.
        e = exponent_field(v) - EXT_BIAS
        k = (e * LOG10_2_Q16) >> 16      # arithmetic shift: floor, also for e < 0
        if k == 0:
            break
        K += k
        v = mul_pow10(v, -k)
    return v, K


def extract_digits(v, n_digits):
    """(the n_digits shown, exponent correction 0 or 1)."""
    product = round_extended(v * TEN_POW_17)
    integer = round_half_even(product)
    if integer >= TEN_POW_18:
        digits, correction = str(integer), 1
    else:
        digits, correction = str(integer).zfill(18), 0
    shown = [int(ch) for ch in digits[:n_digits]]
    # Half-up on the single next digit of the already rounded integer.
    if len(digits) > n_digits and digits[n_digits] >= "5":
        pos = n_digits - 1
        while pos >= 0:
            if shown[pos] == 9:
                shown[pos] = 0
                pos -= 1
            else:
                shown[pos] += 1
                break
        if pos < 0:
            shown = [1] + [0] * (n_digits - 1)
            correction = 1
    return "".join(map(str, shown)), correction


def format_extended(hex20, width):
    """The text FormatExtended returns (never more than 255 characters)."""
    field = min(width, MAX_WIDTH)
    value = decode_extended(hex20)
    if value.kind != "finite":
        if value.kind == "nan":
            text = "Nan"
        else:
            text = "-Inf" if value.sign else "+Inf"
        # A negative width gives the bare text.
        return " " * max(field - len(text), 0) + text

    v, K = scale_decimal(value.magnitude)
    n_digits = min(max(field - 8, 2), 18)
    digits, correction = extract_digits(v, n_digits)
    E = K + correction
    return "".join([
        " " * max(field - n_digits - 8, 0),
        "-" if value.sign else " ",
        digits[0], ".", digits[1:],
        "E", "+" if E >= 0 else "-", "%04d" % abs(E),
    ])


def put_real(hex20, width):
    """What PutReal writes: the text, padded in front to the full width."""
    text = format_extended(hex20, width)
    return " " * max(width - len(text), 0) + text


# ---------------------------------------------------------------------------
# Self-test: the documented examples, each with its expected text.

def _double_hex(x):
    """Extended pattern of a Python float, carried over exactly."""
    return encode_extended(Fraction(x), negative=math.copysign(1.0, x) < 0)


POS_INF = "7FFF8000000000000000"
NEG_INF = "FFFF8000000000000000"
QNAN_POS = "7FFFC000000000000000"
QNAN_NEG = "FFFFC000000000000000"
SMALLEST_DENORMAL = "00000000000000000001"
LARGEST_FINITE = "7FFEFFFFFFFFFFFFFFFF"

DIGITS_26_ONE = " 1.00000000000000000E+0000"

EXAMPLES = [
    # (pattern, width, expected text of format_extended)
    (_double_hex(0.0), 12, " 0.000E+0000"),
    (_double_hex(-0.0), 12, "-0.000E+0000"),
    (_double_hex(1.0), 12, " 1.000E+0000"),
    (_double_hex(-2.5), 12, "-2.500E+0000"),
    (_double_hex(9.9996), 12, " 1.000E+0001"),
    (_double_hex(12.5), 12, " 1.250E+0001"),
    (_double_hex(123456.789), 12, " 1.235E+0005"),
    (_double_hex(1.5e-10), 12, " 1.500E-0010"),
    (_double_hex(0.1), 12, " 1.000E-0001"),
    (_double_hex(1e100), 12, " 1.000E+0100"),
    (_double_hex(0.125), 10, " 1.3E-0001"),
    (SMALLEST_DENORMAL, 12, " 3.645E-4951"),
    (LARGEST_FINITE, 12, " 1.190E+4932"),
    (POS_INF, 12, "        +Inf"),
    (NEG_INF, 12, "        -Inf"),
    (QNAN_POS, 12, "         Nan"),
    (QNAN_NEG, 12, "         Nan"),
    (QNAN_POS, 2, "Nan"),
    (_double_hex(1.0), 0, " 1.0E+0000"),
    (_double_hex(1.0), 9, " 1.0E+0000"),
    (_double_hex(1.0), 10, " 1.0E+0000"),
    (_double_hex(1.0), 11, " 1.00E+0000"),
    (_double_hex(1.0), 26, DIGITS_26_ONE),
    (_double_hex(1.0), 30, "    " + DIGITS_26_ONE),
    (_double_hex(1.0), 27, " " + DIGITS_26_ONE),
    (_double_hex(1.0), 255, " " * 229 + DIGITS_26_ONE),
    (_double_hex(1.0), 300, " " * 229 + DIGITS_26_ONE),
    (_double_hex(-1.0), -5, "-1.0E+0000"),
    (_double_hex(0.1), 26, " 1.00000000000000006E-0001"),
    (_double_hex(1 / 3), 26, " 3.33333333333333315E-0001"),
    (POS_INF, -5, "+Inf"),
    (QNAN_NEG, -5, "Nan"),
]

PUT_REAL_EXAMPLES = [
    (_double_hex(1.0), 300, " " * 274 + DIGITS_26_ONE),
    (_double_hex(1.0), 9, " 1.0E+0000"),
    (_double_hex(1.0), 12, " 1.000E+0000"),
]

SCALING_EXAMPLES = [
    # (pattern, expected decimal exponent K after scaling)
    (SMALLEST_DENORMAL, -4951),
    (LARGEST_FINITE, 4931),
]


def self_test():
    failures = 0
    for pattern, width, expected in EXAMPLES:
        got = format_extended(pattern, width)
        if got != expected:
            failures += 1
            print("FAIL %s width %d: expected %r, got %r" % (pattern, width, expected, got))
    for pattern, width, expected in PUT_REAL_EXAMPLES:
        got = put_real(pattern, width)
        if got != expected:
            failures += 1
            print("FAIL put_real %s width %d: expected %r, got %r" % (pattern, width, expected, got))
    for pattern, expected in SCALING_EXAMPLES:
        v, K = scale_decimal(decode_extended(pattern).magnitude)
        if K != expected or not 1 <= v < 16:
            failures += 1
            print("FAIL scaling %s: K %d, v %s" % (pattern, K, float(v)))
    # The split of MulPow10 (v, 4932): 10^4, then 10^320, then 10^4608.
    v = Fraction(1, 2 ** 16445)
    stepwise = round_extended(round_extended(round_extended(v * POW10_UNITS[4])
                                             * POW10_BY32[10]) * POW10_BY512[9])
    if mul_pow10(v, 4932) != stepwise:
        failures += 1
        print("FAIL mul_pow10 factor order")
    # Table entries up to 10^27 are exact, beyond they are rounded.
    if POW10_UNITS[27] != 10 ** 27 or POW10_UNITS[28] == 10 ** 28:
        failures += 1
        print("FAIL exactness of the power-of-ten table")
    total = len(EXAMPLES) + len(PUT_REAL_EXAMPLES) + len(SCALING_EXAMPLES) + 2
    print("%d passed, %d failed" % (total - failures, failures))
    return failures == 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) == 3:
        print(repr(format_extended(argv[1].upper(), int(argv[2]))))
        return 0
    print("usage: format_model.py --self-test | HEX20 WIDTH", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
