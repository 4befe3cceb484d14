// SPDX-License-Identifier: MIT
// FADD, FSUB, FMUL, FDIV and FSQRT: the special operands first (NaNs, then
// the invalid combinations and division by zero, then infinities and
// zeros), the denormal-operand flag, then the exact result rounded once.
#include "soft_operations.h"
#include "soft_rounding.h"

namespace {

uint16_t DenormalFlags(const SoftOperand& a, const SoftOperand& b) {
  return a.denormal || b.denormal ? FlagDenormal : 0;
}

SoftResult Invalid() { return {SoftDefaultNaN, FlagInvalid}; }

void Exchange(SoftOperand& a, SoftOperand& b) {
  const SoftOperand kept = a;
  a = b;
  b = kept;
}

// Adds b to a, b's sign given: subtraction flips it.
SoftResult AddSigned(SoftExtended aBits, SoftExtended bBits, bool flipB, uint16_t control) {
  SoftOperand a = Unpack(aBits), b = Unpack(bBits);
  if (IsNaNOrUnsupported(a) || IsNaNOrUnsupported(b)) return NaNResult(a, &b);
  b.negative = b.negative != flipB;
  const uint16_t denormal = DenormalFlags(a, b);
  if (DenormalTraps(denormal, control)) return {aBits, FlagDenormal};
  if (a.kind == SoftClass::Infinity || b.kind == SoftClass::Infinity) {
    if (a.kind == b.kind && a.negative != b.negative) return Invalid();
    const bool negative = a.kind == SoftClass::Infinity ? a.negative : b.negative;
    return {SoftInfinity(negative), denormal};
  }
  if (a.kind == SoftClass::Zero && b.kind == SoftClass::Zero)
    return {SoftZero(a.negative == b.negative ? a.negative : ExactZeroSign(control)), 0};
  const int32_t precision = PrecisionBits(control);
  if (a.kind == SoftClass::Zero) Exchange(a, b);
  if (b.kind == SoftClass::Zero) {
    // a alone, rounded: a denormal or a value wider than the precision.
    const SoftResult result =
        RoundToExtended({a.negative, a.exponent, SoftWide(a.significand) << 64, false},
                        precision, control);
    return {result.value, uint16_t(result.flags | denormal)};
  }

  // Align: the larger magnitude first, both with a bit of headroom.
  if (b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand))
    Exchange(a, b);
  const int32_t distance = a.exponent - b.exponent;
  const SoftWide wideA = SoftWide(a.significand) << 63;
  SoftWide wideB = SoftWide(b.significand) << 63;
  bool sticky = false;
  if (distance >= 127) {
    sticky = true;
    wideB = 0;
  } else if (distance > 0) {
    sticky = (wideB & ((SoftWide(1) << distance) - 1)) != 0;
    wideB >>= distance;
  }
  // value = wide * 2^(a.exponent + 1 - 127)
  SoftExact exact = {a.negative, a.exponent + 1, 0, sticky};
  if (a.negative == b.negative) {
    exact.wide = wideA + wideB;
  } else {
    // A borrow from the sticky bits: wideA - wideB - epsilon.
    exact.wide = wideA - wideB - (sticky ? 1 : 0);
    if (exact.wide == 0 && !sticky) return {SoftZero(ExactZeroSign(control)), denormal};
  }
  const SoftResult result = RoundToExtended(exact, precision, control);
  return {result.value, uint16_t(result.flags | denormal)};
}

}  // namespace

SoftResult SoftAdd(SoftExtended a, SoftExtended b, uint16_t control) {
  return AddSigned(a, b, false, control);
}

SoftResult SoftSubtract(SoftExtended a, SoftExtended b, uint16_t control) {
  return AddSigned(a, b, true, control);
}

SoftResult SoftMultiply(SoftExtended aBits, SoftExtended bBits, uint16_t control) {
  const SoftOperand a = Unpack(aBits), b = Unpack(bBits);
  if (IsNaNOrUnsupported(a) || IsNaNOrUnsupported(b)) return NaNResult(a, &b);
  const bool negative = a.negative != b.negative;
  const bool infinite = a.kind == SoftClass::Infinity || b.kind == SoftClass::Infinity;
  const bool zero = a.kind == SoftClass::Zero || b.kind == SoftClass::Zero;
  if (infinite && zero) return Invalid();
  const uint16_t denormal = DenormalFlags(a, b);
  if (DenormalTraps(denormal, control)) return {aBits, FlagDenormal};
  if (infinite) return {SoftInfinity(negative), denormal};
  if (zero) return {SoftZero(negative), denormal};
  const SoftWide product = SoftWide(a.significand) * b.significand;
  const SoftResult result = RoundToExtended(
      {negative, a.exponent + b.exponent + 1, product, false}, PrecisionBits(control), control);
  return {result.value, uint16_t(result.flags | denormal)};
}

SoftResult SoftDivide(SoftExtended aBits, SoftExtended bBits, uint16_t control) {
  const SoftOperand a = Unpack(aBits), b = Unpack(bBits);
  if (IsNaNOrUnsupported(a) || IsNaNOrUnsupported(b)) return NaNResult(a, &b);
  const bool negative = a.negative != b.negative;
  if ((a.kind == SoftClass::Infinity && b.kind == SoftClass::Infinity) ||
      (a.kind == SoftClass::Zero && b.kind == SoftClass::Zero))
    return Invalid();
  if (b.kind == SoftClass::Zero && a.kind != SoftClass::Infinity)
    return {SoftInfinity(negative), FlagZeroDivide};
  const uint16_t denormal = DenormalFlags(a, b);
  if (DenormalTraps(denormal, control)) return {aBits, FlagDenormal};
  if (a.kind == SoftClass::Infinity) return {SoftInfinity(negative), denormal};
  if (a.kind == SoftClass::Zero || b.kind == SoftClass::Infinity)
    return {SoftZero(negative), denormal};
  // Two 64-bit quotient digits of a.significand * 2^63 / b.significand
  // (2^62 <= the first < 2^64), the last remainder as sticky.
  const SoftWide first = (SoftWide(a.significand) << 63) / b.significand;
  const SoftWide remainder = (SoftWide(a.significand) << 63) % b.significand;
  const SoftWide second = (remainder << 64) / b.significand;
  const bool sticky = (remainder << 64) % b.significand != 0;
  const SoftResult result =
      RoundToExtended({negative, a.exponent - b.exponent, first << 64 | second, sticky},
                      PrecisionBits(control), control);
  return {result.value, uint16_t(result.flags | denormal)};
}

SoftResult SoftSqrt(SoftExtended aBits, uint16_t control) {
  const SoftOperand a = Unpack(aBits);
  if (IsNaNOrUnsupported(a)) return NaNResult(a, nullptr);
  if (a.kind == SoftClass::Zero) return {aBits, 0};
  if (a.negative) return Invalid();
  if (a.kind == SoftClass::Infinity) return {aBits, 0};
  if (DenormalTraps(a.denormal ? FlagDenormal : 0, control)) return {aBits, FlagDenormal};
  // value = s * 2^t with t even and 2^126 <= s < 2^128.
  const int32_t shift = (a.exponent & 1) != 0 ? 64 : 63;
  const SoftWide s = SoftWide(a.significand) << shift;
  const int32_t t = a.exponent - 63 - shift;
  // The root digit by digit: 2^63 <= root < 2^64, s = root^2 + remainder.
  uint64_t root = 0;
  SoftWide remainder = 0;
  for (int32_t i = 63; i >= 0; --i) {
    remainder = (remainder << 2) | ((s >> (2 * i)) & 3);
    const SoftWide trial = (SoftWide(root) << 2) | 1;
    root <<= 1;
    if (remainder >= trial) {
      remainder -= trial;
      root |= 1;
    }
  }
  // Below the root's last bit: above one half exactly when the remainder
  // exceeds the root (never a tie); the sticky bit for any remainder.
  SoftWide wide = SoftWide(root) << 64;
  if (remainder > root) wide |= SoftWide(1) << 63;
  const SoftResult result = RoundToExtended({false, t / 2 + 63, wide, remainder != 0},
                                            PrecisionBits(control), control);
  return {result.value, uint16_t(result.flags | (a.denormal ? FlagDenormal : 0))};
}
