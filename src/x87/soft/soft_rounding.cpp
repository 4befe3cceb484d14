// SPDX-License-Identifier: MIT
#include "soft_rounding.h"

namespace {

// Takes extended operands apart and turns exact results into rounded patterns. Unpack classifies
// an operand and normalises a finite one; RoundExact normalises an exact result and cuts it to a
// format through RoundShifted, and RoundToExtended packs the outcome. NaNResult answers for
// operands that IsNaNOrUnsupported picks out. No state is kept here: flags are returned for the
// caller to record.
constexpr int32_t ExtendedBias = 16383;

// Zero is not allowed, since __builtin_clzll(0) is undefined; this is why RoundExact needs a
// nonzero magnitude. For wide = 1 the result is 64 + 63 = 127.
int32_t LeadingZeros(SoftWide wide) {
  const uint64_t high = uint64_t(wide >> 64);
  return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(uint64_t(wide));
}

}  // namespace

// Outside Finite, exponent and significand stay 0 and only the sign and `pattern` carry
// information.
SoftOperand Unpack(SoftExtended value) {
  SoftOperand operand = {SoftClass::Finite, value.negative, false, 0, 0, value};
  const bool integerBit = (value.significand & SoftIntegerBit) != 0;
  if (value.exponentField == SpecialExponentField) {
    const uint64_t fraction = value.significand & ~SoftIntegerBit;
    operand.kind = !integerBit              ? SoftClass::Unsupported
                   : fraction == 0          ? SoftClass::Infinity
                   : value.significand & QuietBit ? SoftClass::QuietNaN
                                                  : SoftClass::SignalingNaN;
    return operand;
  }
  if (value.exponentField == 0) {
    if (value.significand == 0) {
      operand.kind = SoftClass::Zero;
      return operand;
    }
    // Denormals and pseudo-denormals: the smallest normal exponent.
    const int32_t shift = __builtin_clzll(value.significand);
    // The significand 1 gives shift 63, exponent 1 - 16383 - 63 = -16445 and significand 2^63, the
    // same value normalised. A pseudo-denormal has shift 0 and exponent -16382.
    operand.denormal = true;
    operand.exponent = 1 - ExtendedBias - shift;
    operand.significand = value.significand << shift;
    return operand;
  }
  if (!integerBit) {
    operand.kind = SoftClass::Unsupported;
    return operand;
  }
  operand.exponent = int32_t(value.exponentField) - ExtendedBias;
  operand.significand = value.significand;
  return operand;
}

int32_t PrecisionBits(uint16_t control) {
  switch (control & PrecisionControlMask) {
    case Precision24: return 24;
    case Precision53: return 53;
    default: return 64;
  }
}

SoftIntegral RoundShifted(SoftWide wide, int32_t shift, bool sticky, bool negative,
                          uint16_t control) {
  // Split: the integer above the units place, the rest below it.
  SoftWide integer = 0, rest = wide;
  // Shifting a 128-bit value by 128 or more is undefined; there the integer stays 0 and all of
  // `wide` is the rest.
  if (shift < 128) {
    integer = shift == 0 ? wide : wide >> shift;
    rest = shift == 0 ? 0 : wide & ((SoftWide(1) << shift) - 1);
  }
  const bool inexact = rest != 0 || sticky;
  if (!inexact) return {integer, false};
  bool up = false;
  switch (control & RoundingControlMask) {
    case RoundToNearest: {
      // Compare the rest with one half of the units place.
      if (shift > 128) break;  // below half
      // With shift 2, wide = 10 splits into integer 2 and rest 2, a tie that stays at the even 2,
      // or goes to 3 if sticky puts it above half. wide = 14 ties at the odd 3 and goes to 4.
      const SoftWide half = SoftWide(1) << (shift - 1);
      up = rest > half || (rest == half && (sticky || (integer & 1) != 0));
      break;
    }
    // The integer is a magnitude, so rounding down adds one only for negatives: -2.25 becomes -3.
    // Rounding toward zero takes the default and just truncates.
    case RoundDown: up = negative; break;
    case RoundUp: up = !negative; break;
    default: break;
  }
  return {integer + (up ? 1 : 0), true};
}

SoftRounded RoundExact(SoftExact exact, SoftFormat format, uint16_t control) {
  // Normalise: the top bit of `wide` at bit 127.
  const int32_t zeros = LeadingZeros(exact.wide);
  exact.wide <<= zeros;
  exact.exponent -= zeros;

  // Round: keep `precision` bits, fewer below the normal range.
  const bool belowNormal = exact.exponent < format.minExponent;
  // For the double format at exponent -1030 the shift is 75 + 8 = 83, leaving 45 bits. Far below
  // the range it passes 128, and the result is 0 or 1 unit.
  const int32_t shift =
      128 - format.precision + (belowNormal ? format.minExponent - exact.exponent : 0);
  const SoftIntegral rounded =
      RoundShifted(exact.wide, shift, exact.sticky, exact.negative, control);
  SoftWide kept = rounded.integer;
  int32_t exponent = belowNormal ? format.minExponent : exact.exponent;
  // Rounding up all ones gives exactly 2^precision, so the bit shifted out is 0. With 64 bits of
  // precision the carry is bit 64, which is why `kept` is a SoftWide.
  if (kept >> format.precision) {  // carried past the top
    kept >>= 1;
    ++exponent;
  }
  SoftRounded result = {exact.negative, false, exponent, uint64_t(kept), 0};
  if (rounded.inexact) result.flags |= FlagPrecision;

  // Tiny: below the smallest normal once rounded to the full precision with
  // an unbounded exponent (the unit looks after rounding).
  bool tiny = belowNormal;
  // Only in this last binade can full-precision rounding carry up to the smallest normal. For
  // doubles to nearest, 2^-1022 * (1 - 2^-54) carries and is not tiny; 2^-1022 * (1 - 2^-53) fits
  // 53 bits and stays tiny, though it too is delivered as 2^-1022.
  if (exact.exponent == format.minExponent - 1) {
    const SoftIntegral unbounded = RoundShifted(exact.wide, 128 - format.precision,
                                                exact.sticky, exact.negative, control);
    tiny = (unbounded.integer >> format.precision) == 0;
  }
  const bool underflowMasked = (control & FlagUnderflow) != 0;
  if (tiny && (rounded.inexact || !underflowMasked)) result.flags |= FlagUnderflow;

  // Overflow: the masked response is infinity or the largest finite value.
  if (result.exponent > format.maxExponent) {
    // The exponent tested includes any carry, so a value that rounds up past the largest finite
    // one overflows too.
    result.overflowed = true;
    result.flags |= FlagOverflow | FlagPrecision;
    const uint16_t rounding = control & RoundingControlMask;
    const bool toInfinity = rounding == RoundToNearest ||
                            (rounding == RoundUp && !exact.negative) ||
                            (rounding == RoundDown && exact.negative);
    result.exponent = format.maxExponent;
    // A kept value of 0 together with `overflowed` is how RoundToExtended recognises infinity;
    // otherwise all `precision` bits are ones.
    result.kept = toInfinity ? 0 : (uint64_t(-1) >> (64 - format.precision));
  }
  return result;
}

// The integer bit must be set and the exponent within -16382 to 16383, giving fields 1 to 0x7FFE;
// the cast would silently wrap others.
SoftExtended PackNormal(bool negative, int32_t exponent, uint64_t significand) {
  return {significand, uint16_t(exponent + ExtendedBias), negative};
}

SoftResult RoundToExtended(SoftExact exact, int32_t precision, uint16_t control) {
  const SoftRounded rounded = RoundExact(
      exact, {precision, ExtendedMinExponent, ExtendedMaxExponent}, control);
  if (rounded.overflowed && rounded.kept == 0)
    return {SoftInfinity(rounded.negative), rounded.flags};
  // Aligns the top kept bit with the integer bit: 24-bit precision shifts by 40. A denormal that
  // rounded up to the integer bit goes to PackNormal and gets field 1.
  const uint64_t significand = rounded.kept << (64 - precision);
  // Below the integer bit only at the smallest exponent: a denormal or zero.
  if ((significand & SoftIntegerBit) == 0)
    return {{significand, 0, rounded.negative}, rounded.flags};
  return {PackNormal(rounded.negative, rounded.exponent, significand), rounded.flags};
}

bool IsNaNOrUnsupported(const SoftOperand& operand) {
  return operand.kind == SoftClass::QuietNaN || operand.kind == SoftClass::SignalingNaN ||
         operand.kind == SoftClass::Unsupported;
}

// At least one operand must satisfy IsNaNOrUnsupported; otherwise `a` would come back with its
// quiet bit set.
SoftResult NaNResult(const SoftOperand& a, const SoftOperand* b) {
  const auto signals = [](const SoftOperand* operand) {
    return operand != nullptr && (operand->kind == SoftClass::SignalingNaN ||
                                  operand->kind == SoftClass::Unsupported);
  };
  const uint16_t flags = signals(&a) || signals(b) ? FlagInvalid : 0;
  const auto isNaN = [](const SoftOperand* operand) {
    return operand != nullptr && (operand->kind == SoftClass::QuietNaN ||
                                  operand->kind == SoftClass::SignalingNaN);
  };
  if ((a.kind == SoftClass::Unsupported) || (b != nullptr && b->kind == SoftClass::Unsupported))
    return {SoftDefaultNaN, flags};
  // A quiet NaN before a signaling one; else the larger significand, and
  // of equal ones the positive.
  const SoftOperand* chosen = &a;
  if (isNaN(b)) {
    const bool quietA = a.kind == SoftClass::QuietNaN, quietB = b->kind == SoftClass::QuietNaN;
    if (!isNaN(&a) || (quietB && !quietA) ||
        (quietA == quietB && (b->pattern.significand > a.pattern.significand ||
                              (b->pattern.significand == a.pattern.significand &&
                               a.negative && !b->negative))))
      chosen = b;
  }
  // Quieting keeps the sign and the other significand bits. The flags were settled before the
  // choice, so a signaling NaN passed over for a quiet one still reports invalid.
  SoftExtended quiet = chosen->pattern;
  quiet.significand |= QuietBit;
  return {quiet, flags};
}

// Zero cannot go through RoundExact, so its sign has to be chosen separately.
bool ExactZeroSign(uint16_t control) {
  return (control & RoundingControlMask) == RoundDown;
}
