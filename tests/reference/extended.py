# SPDX-License-Identifier: MIT
"""Exact-rational model of x87 extended and IEEE binary64 arithmetic.

Every value is a fractions.Fraction.  An arithmetic operation is modelled as
the exact rational result followed by one explicit rounding:

    round_extended(x)  - to the 80-bit format: 64-bit significand, exponents
                          down to -16382, then gradual underflow with the
                          fixed quantum 2^-16445
    round_double(x)    - to binary64: 53-bit significand, exponents down to
                          -1022, then gradual underflow with quantum 2^-1074

Both round to nearest with ties to even.  A result beyond the largest finite
value raises OverflowError, which is where the program's unmasked overflow
trap would fire.

Bit patterns are hexadecimal strings: 20 digits for extended (4 digits of
sign and exponent field, then the 16-digit significand with its explicit
integer bit), 16 digits for binary64.
"""

from collections import namedtuple
from fractions import Fraction
import math
from math import isqrt

# (significand bits, smallest normal exponent, largest exponent)
EXTENDED = (64, -16382, 16383)
DOUBLE = (53, -1022, 1023)

EXT_BIAS = 16383
DBL_BIAS = 1023


def _floor_log2(n, d):
    """floor(log2(n/d)) for positive integers n, d."""
    e = n.bit_length() - d.bit_length()
    # n/d lies in [2^(e-1), 2^(e+1)); one comparison decides which half.
    if e >= 0:
        if n < (d << e):
            e -= 1
    elif (n << -e) < d:
        e -= 1
    return e


def _dyadic(m, q):
    """The Fraction m * 2^q, built without a general gcd."""
    if m == 0:
        return Fraction(0)
    if q >= 0:
        return Fraction(m << q)
    # Strip common factors of two so the fraction is already in lowest terms.
    tz = (m & -m).bit_length() - 1
    if tz >= -q:
        return Fraction(m >> -q)
    return Fraction(m >> tz, 1 << (-q - tz))


def round_to_format(x, fmt, sticky=False):
    """Round x to the format (prec, emin, emax), nearest, ties to even.

    sticky=True tells that the true value lies strictly above |x| (x itself
    was truncated, e.g. by an integer square root); it breaks exact ties.
    """
    prec, emin, emax = fmt
    x = Fraction(x)
    if x == 0:
        return x
    negative = x < 0
    n, d = abs(x.numerator), x.denominator
    e = _floor_log2(n, d)
    q = max(e, emin) - (prec - 1)          # exponent of one unit in the last place
    if q >= 0:
        m, r = divmod(n, d << q)
        den = d << q
    else:
        m, r = divmod(n << -q, d)
        den = d
    twice = 2 * r
    if twice > den or (twice == den and (sticky or m & 1)):
        m += 1
    if m and _floor_log2(m, 1) + q > emax:
        raise OverflowError("result beyond the largest finite value")
    value = _dyadic(m, q)
    return -value if negative else value


def round_extended(x):
    return round_to_format(x, EXTENDED)


def round_double(x):
    return round_to_format(x, DOUBLE)


def round_half_even(x):
    """Nearest integer, ties to even (FRNDINT / FISTP in the default mode)."""
    x = Fraction(x)
    fl = x.numerator // x.denominator
    frac = x - fl
    if frac > Fraction(1, 2) or (frac == Fraction(1, 2) and fl & 1):
        fl += 1
    return fl


def sqrt_round(x, fmt=EXTENDED):
    """Correctly rounded square root of a non-negative rational."""
    x = Fraction(x)
    if x < 0:
        raise ValueError("square root of a negative number")
    if x == 0:
        return x
    prec = fmt[0]
    n, d = x.numerator, x.denominator
    # Scale by an even power of two so the integer root has prec + 2 bits or
    # more; the truncated remainder becomes a sticky bit for the rounding.
    e = _floor_log2(n, d)
    s = prec + 2 - e // 2
    if s >= 0:
        scaled_n, scaled_d = n << (2 * s), d
    else:
        scaled_n, scaled_d = n, d << (-2 * s)
    whole = scaled_n // scaled_d
    root = isqrt(whole)
    exact = root * root == whole and whole * scaled_d == scaled_n
    return round_to_format(_dyadic(root, -s), fmt, sticky=not exact)


# ---------------------------------------------------------------------------
# Bit patterns

Extended = namedtuple("Extended", "sign kind magnitude")
"""A decoded pattern: sign 0/1, kind 'finite', 'inf' or 'nan', and the
magnitude as a Fraction (None for inf and nan)."""


def decode_extended(hex20):
    bits = int(hex20, 16)
    if len(hex20) != 20 or bits >> 80:
        raise ValueError("an extended pattern has 20 hex digits: %r" % hex20)
    sign = bits >> 79
    field = (bits >> 64) & 0x7FFF
    significand = bits & ((1 << 64) - 1)
    if field == 0x7FFF:
        kind = "inf" if significand == 1 << 63 else "nan"
        return Extended(sign, kind, None)
    # A denormal's field 0 scales like field 1: there is no hidden bit.
    exponent = max(field, 1) - EXT_BIAS - 63
    return Extended(sign, "finite", _dyadic(significand, exponent))


def exponent_field(magnitude):
    """The 15-bit exponent field that holds a finite extended magnitude."""
    if magnitude == 0:
        return 0
    e = _floor_log2(magnitude.numerator, magnitude.denominator)
    return 0 if e < EXTENDED[1] else e + EXT_BIAS


def _split(x, fmt):
    """(sign, field, significand-with-integer-bit) of a representable x."""
    prec, emin, _ = fmt
    x = Fraction(x)
    if round_to_format(x, fmt) != x:
        raise ValueError("value is not representable in the format")
    sign = 1 if x < 0 else 0
    a = abs(x)
    if a == 0:
        return sign, 0, 0, 0
    e = max(_floor_log2(a.numerator, a.denominator), emin)
    m = a / Fraction(2) ** (e - (prec - 1))
    assert m.denominator == 1
    return sign, e, int(m), a


def encode_extended(x, negative=False):
    """20 hex digits of a representable Fraction; negative=True marks -0."""
    sign, e, m, a = _split(x, EXTENDED)
    if a == 0:
        sign = 1 if negative else 0
        field = 0
    else:
        field = e + EXT_BIAS if m >> 63 else 0
    return "%04X%016X" % ((sign << 15) | field, m)


def decode_double(hex16):
    bits = int(hex16, 16)
    if len(hex16) != 16:
        raise ValueError("a binary64 pattern has 16 hex digits: %r" % hex16)
    sign = bits >> 63
    field = (bits >> 52) & 0x7FF
    fraction = bits & ((1 << 52) - 1)
    if field == 0x7FF:
        return Extended(sign, "inf" if fraction == 0 else "nan", None)
    if field == 0:
        return Extended(sign, "finite", _dyadic(fraction, -1074))
    return Extended(sign, "finite",
                    _dyadic(fraction | (1 << 52), field - DBL_BIAS - 52))


def encode_double(x, negative=False):
    sign, e, m, a = _split(x, DOUBLE)
    if a == 0:
        return "%016X" % ((1 if negative else 0) << 63)
    field = e + DBL_BIAS if m >> 52 else 0
    return "%016X" % ((sign << 63) | (field << 52) | (m & ((1 << 52) - 1)))


def _self_test():
    cases = [
        # (value, expected extended pattern)
        (Fraction(1), "3FFF8000000000000000"),
        (Fraction(-5, 2), "C000A000000000000000"),
        (Fraction(1, 2 ** 16445), "00000000000000000001"),
        (Fraction(2 ** 63 - 1, 2 ** 16445), "00007FFFFFFFFFFFFFFF"),
        (Fraction(1, 2 ** 16382), "00018000000000000000"),
        ((2 ** 64 - 1) * Fraction(2) ** (16383 - 63), "7FFEFFFFFFFFFFFFFFFF"),
    ]
    for value, pattern in cases:
        assert encode_extended(value) == pattern, (value, pattern)
        assert decode_extended(pattern).magnitude == abs(value), pattern
    assert encode_extended(Fraction(0), negative=True) == "80000000000000000000"
    assert decode_extended("7FFF8000000000000000").kind == "inf"
    assert decode_extended("FFFFC000000000000000").kind == "nan"

    # Rounding: (input, format, expected)
    one = Fraction(1)
    rounding = [
        (one + Fraction(1, 2 ** 64), EXTENDED, one),                   # tie, even
        (one + Fraction(3, 2 ** 64), EXTENDED, one + Fraction(1, 2 ** 62)),
        (one + Fraction(1, 2 ** 53), DOUBLE, one),
        (one + Fraction(3, 2 ** 53), DOUBLE, one + Fraction(1, 2 ** 51)),
        (Fraction(1, 3), DOUBLE, Fraction(1 / 3)),
        (Fraction(1, 10), DOUBLE, Fraction(0.1)),
        (Fraction(1, 2 ** 1075), DOUBLE, Fraction(0)),                  # tie to 0
        (Fraction(3, 2 ** 1076), DOUBLE, Fraction(1, 2 ** 1074)),
        (Fraction(1, 2 ** 16446), EXTENDED, Fraction(0)),
        (Fraction(3, 2 ** 16447), EXTENDED, Fraction(1, 2 ** 16445)),
        (Fraction(-3, 2 ** 16447), EXTENDED, Fraction(-1, 2 ** 16445)),
    ]
    for value, fmt, expected in rounding:
        assert round_to_format(value, fmt) == expected, (value, fmt)
    try:
        round_double(Fraction(2) ** 1024)
        raise AssertionError("binary64 overflow not detected")
    except OverflowError:
        pass
    assert encode_double(Fraction(1e-25)) == "3ABEF2D0F5DA7DD9"
    assert decode_double("4005BF0A8B145769").magnitude == Fraction(2.718281828459045)
    assert [round_half_even(Fraction(v)) for v in (12.5, 13.5, -2.5, -2.6)] == [12, 14, -2, -3]
    assert sqrt_round(Fraction(4)) == 2
    assert sqrt_round(Fraction(2), DOUBLE) == Fraction(math.sqrt(2))
    print("extended.py self-test passed")


if __name__ == "__main__":
    _self_test()
