# SPDX-License-Identifier: MIT
"""Compare a FormatExtended probe with the reference model on many values.

    compare_format.py PROBE [ARGUMENT...] [--count N] [--seed S | --fresh] [--put-real]

PROBE (with its arguments: `wine format_probe.exe` for a Windows one) reads lines "<20 hex digits> <width>" on stdin and writes one line per
input: the text FormatExtended returns, then "\\n".  With --put-real the
probe is expected to pad the text to the full width as PutReal does.

The sample mixes random patterns over the whole exponent range with the
values where a formatter most easily goes wrong: denormals, zeros,
infinities and NaNs, the largest finite value, the neighbours of powers of
ten and two, values whose deciding digit is a 5, the rounding boundaries of
the table's four digits, runs of nines that carry into the exponent, and
widths from negative to far above 255.  The sample follows from the seed
(printed first; --fresh draws a new one): a mismatch names its input, which
`format_model.py HEX20 WIDTH` and one line to the probe replay alone.

Exit status: 0 when every line matches, 1 on a mismatch, 2 when the probe
cannot be run.
"""

import argparse
import random
import shutil
import subprocess
import sys
from fractions import Fraction

from extended import encode_extended, round_extended
from format_model import format_extended, put_real

MASK64 = (1 << 64) - 1
INT_BIT = 1 << 63

# Every width of interest for the handful of fixed patterns.
ALL_WIDTHS = list(range(0, 31)) + [-5, -1, 100, 254, 255, 256, 300, 1000,
                                   2 ** 31 - 1, -2 ** 31]
NON_FINITE_WIDTHS = [w for w in ALL_WIDTHS if w >= 0]

FIXED_PATTERNS = [
    "00000000000000000000",   # +0
    "80000000000000000000",   # -0
    "00000000000000000001",   # smallest denormal
    "80000000000000000001",
    "00007FFFFFFFFFFFFFFF",   # largest denormal
    "80007FFFFFFFFFFFFFFF",
    "00004000000000000000",
    "00018000000000000000",   # smallest normal
    "80018000000000000000",
    "7FFEFFFFFFFFFFFFFFFF",   # largest finite
    "FFFEFFFFFFFFFFFFFFFF",
    "7FFE8000000000000000",
    "3FFF8000000000000000",   # 1
    "3FFFFFFFFFFFFFFFFFFF",   # just below 2
    "4002A000000000000000",   # 10
    "40029FFFFFFFFFFFFFFF",   # just below 10
]

NON_FINITE_PATTERNS = [
    "7FFF8000000000000000", "FFFF8000000000000000",     # infinities
    "7FFFC000000000000000", "FFFFC000000000000000",     # quiet NaNs
    "7FFF8000000000000001", "FFFFBFFFFFFFFFFFFFFF",     # signalling NaNs
    # Integer bit clear: not the integer bit alone, so these count as NaNs.
    "7FFFFFFFFFFFFFFFFFFF", "7FFF0000000000000000",
    "FFFF4000000000000000",
]


def pattern(value, negative=False):
    return encode_extended(value, negative)


def nearest(value):
    """Pattern of the extended value nearest a rational."""
    return pattern(round_extended(value))


def step_pattern(hex20, direction):
    """The pattern of the next finite value of the same sign towards larger
    (direction +1) or smaller (-1) magnitude, or None at either end."""
    bits = int(hex20, 16)
    sign = bits >> 79 << 15
    field = (bits >> 64) & 0x7FFF
    significand = bits & MASK64
    if direction > 0:
        if significand == MASK64:
            field, significand = field + 1, INT_BIT
        elif field == 0 and significand == INT_BIT - 1:
            field, significand = 1, INT_BIT      # largest denormal to smallest normal
        else:
            significand += 1
        if field == 0x7FFF:
            return None
    else:
        if field == 0 and significand == 0:
            return None
        if field == 1 and significand == INT_BIT:
            field, significand = 0, INT_BIT - 1
        elif field > 1 and significand == INT_BIT:
            field, significand = field - 1, MASK64
        else:
            significand -= 1
    return "%04X%016X" % (sign | field, significand)


def neighbours(hex20, reach):
    """Patterns up to reach steps below and above the given one."""
    out = []
    for direction in (-1, +1):
        p = hex20
        for _ in range(reach):
            p = p and step_pattern(p, direction)
            if p:
                out.append(p)
    return out


def random_width(rng):
    roll = rng.random()
    if roll < 0.80:
        return rng.randrange(0, 31)
    if roll < 0.92:
        return 12
    return rng.choice([-5, -1, 26, 27, 254, 255, 256, 300, 1000])


def decimal_value(digits, exponent):
    """The rational digits[0].digits[1:] * 10^exponent."""
    return Fraction(int(digits)) * Fraction(10) ** (exponent - len(digits) + 1)


def random_exponent10(rng):
    """A decimal exponent, mostly modest, sometimes anywhere in range."""
    if rng.random() < 0.6:
        return rng.randrange(-30, 31)
    return rng.randrange(-4940, 4930)


def build_sample(count, rng):
    cases = []          # (pattern, width)
    add = cases.append
    share = lambda fraction: max(1, int(count * fraction))

    # Fixed patterns, infinities and NaNs with every width (no negative width for the latter).
    for p in FIXED_PATTERNS:
        for w in ALL_WIDTHS:
            add((p, w))
    for p in NON_FINITE_PATTERNS:
        for w in NON_FINITE_WIDTHS:
            add((p, w))

    # Random normals over the whole exponent range, and near 1.
    for _ in range(share(0.40)):
        field = rng.randrange(1, 0x7FFF)
        add(("%04X%016X" % (field | rng.getrandbits(1) << 15,
                            rng.getrandbits(63) | INT_BIT), random_width(rng)))
    for _ in range(share(0.15)):
        field = 0x3FFF + rng.randrange(-80, 81)
        add(("%04X%016X" % (field | rng.getrandbits(1) << 15,
                            rng.getrandbits(63) | INT_BIT), random_width(rng)))

    # Denormals with significands of every length.
    for _ in range(share(0.05)):
        bits = rng.randrange(1, 64)
        significand = rng.getrandbits(bits) | (1 << (bits - 1))
        add(("%04X%016X" % (rng.getrandbits(1) << 15, significand), random_width(rng)))

    # Binary64 values carried into extended, as the program passes them.
    for _ in range(share(0.05)):
        x = rng.choice([rng.uniform(0, 10), rng.expovariate(1) * 10 ** rng.randrange(-300, 300)])
        add((pattern(Fraction(x)), random_width(rng)))

    # The extended value nearest 10^n and its neighbours, for every n.
    for n in range(-4950, 4933):
        centre = nearest(Fraction(10) ** n)
        reach = 2 if -40 <= n <= 40 else 1
        for p in [centre] + neighbours(centre, reach):
            add((p, random_width(rng)))

    # Neighbours of powers of two: the exponent field changes there.
    for e in list(range(-120, 121)) + [rng.randrange(-16445, 16384) for _ in range(share(0.01))]:
        centre = nearest(Fraction(2) ** e)
        for p in [centre] + neighbours(centre, 1):
            add((p, random_width(rng)))

    # Exact halves: q / 2^j has a decimal expansion ending in 5, placed so
    # that the 5 is the digit right after the N shown ones.
    for _ in range(share(0.05)):
        n_digits = rng.randrange(2, 19)
        top = int((n_digits + 1) * 1.43)          # 5^j <= 10^(N+1)
        j = rng.randrange(1, top + 1)
        low = -(-10 ** n_digits // 5 ** j)
        high = 10 ** (n_digits + 1) // 5 ** j
        if high <= max(low, 1):
            continue
        q = rng.randrange(max(low, 1), high) | 1
        if q >= high or q >> 64:
            continue
        sign = rng.choice([1, -1])
        add((pattern(sign * Fraction(q, 2 ** j)), n_digits + 8))

    # Decimal digit patterns with a 5 after the shown digits at any scale.
    tails = ["", "0000", "0001", "9999", "4999", "5001"]
    for _ in range(share(0.05)):
        n_digits = rng.randrange(2, 19)
        head = str(rng.randrange(1, 10)) + "".join(str(rng.randrange(10)) for _ in range(n_digits - 1))
        digits = head + "5" + rng.choice(tails)
        add((nearest(decimal_value(digits, random_exponent10(rng))), n_digits + 8))

    # The rounding boundaries of the table's four digits (width 12): the
    # extended values nearest dddd5 * 10^n and their neighbours.
    for _ in range(share(0.02)):
        centre = nearest(decimal_value(str(rng.randrange(1000, 10000)) + "5",
                                       random_exponent10(rng)))
        for p in [centre] + neighbours(centre, 2):
            add((p, 12))

    # Runs of nines: the carry runs past the first digit (or just fails to).
    for _ in range(share(0.03)):
        n_digits = rng.randrange(2, 19)
        digits = "9" * n_digits + rng.choice(["5", "6", "4", "49", "50", "99"])
        value = decimal_value(digits, random_exponent10(rng))
        add((nearest(value), rng.choice([n_digits + 8, random_width(rng)])))
    for exponent in range(-20, 21):
        for n_digits in range(2, 19):
            value = decimal_value("9" * n_digits + "5", exponent)
            add((nearest(value), n_digits + 8))
    return cases


def run_probe(probe, cases):
    text = "".join("%s %d\n" % case for case in cases).encode("ascii")
    try:
        done = subprocess.run(probe, input=text, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
    except (FileNotFoundError, PermissionError, OSError) as err:
        print("cannot run probe %s: %s" % (" ".join(probe), err), file=sys.stderr)
        sys.exit(2)
    except subprocess.TimeoutExpired:
        print("probe %s did not finish within 300 s" % " ".join(probe), file=sys.stderr)
        sys.exit(2)
    if done.returncode != 0:
        print("note: probe exited with status %d" % done.returncode)
        sys.stdout.write(done.stderr[-2000:].decode("latin-1"))
    # A Windows probe ends its lines in CR LF.
    lines = done.stdout.replace(b"\r\n", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def main(argv):
    parser = argparse.ArgumentParser(description="compare a FormatExtended probe with the model")
    parser.add_argument("probe", nargs="+", help="the probe and its arguments")
    parser.add_argument("--count", type=int, default=200000,
                        help="approximate sample size (default 200000); about 36000 cases "
                             "around powers of ten and fixed patterns are always included")
    seeds = parser.add_mutually_exclusive_group()
    seeds.add_argument("--seed", type=int, default=1)
    seeds.add_argument("--fresh", action="store_true", help="a new seed, printed")
    parser.add_argument("--put-real", action="store_true",
                        help="expect the text padded to the full width")
    args = parser.parse_args(argv[1:])

    if shutil.which(args.probe[0]) is None:
        print("probe %s is missing or not executable" % args.probe[0], file=sys.stderr)
        return 2

    seed = random.SystemRandom().randrange(2 ** 63) if args.fresh else args.seed
    print("seed %d" % seed)
    rng = random.Random(seed)
    cases = build_sample(args.count, rng)
    got_lines = run_probe(args.probe, cases)
    model = put_real if args.put_real else format_extended

    passed = failed = 0
    for i, (hex20, width) in enumerate(cases):
        expected = model(hex20, width)
        got = got_lines[i].decode("latin-1") if i < len(got_lines) else None
        if got == expected:
            passed += 1
            continue
        failed += 1
        if failed <= 20:
            print("input %s %d: expected %r, got %s"
                  % (hex20, width, expected, "no line" if got is None else repr(got)))
    if len(got_lines) > len(cases):
        print("probe wrote %d lines for %d inputs" % (len(got_lines), len(cases)))
        failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
