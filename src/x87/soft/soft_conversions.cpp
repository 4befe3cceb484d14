// SPDX-License-Identifier: MIT
// The unit's loads and stores of binary64 and integers, FRNDINT, FSCALE,
// FCOM and the two constants.
#include "soft_operations.h"
#include "soft_rounding.h"

namespace {

// Moves values between the software unit's extended form and binary64 or integers, and also rounds
// to integral, scales, compares and supplies constants. Extended operands are first unpacked into
// class, sign, exponent and significand; special classes are answered directly, and finite values
// go on to the shared rounding helpers or are compared field by field. Where an operation can meet
// a condition, its flags come back beside the value, and no state is kept between calls.
// Operations that can round take the control word; the loads and the comparison are exact and take
// none.
constexpr int32_t DoubleFractionBits = 52;
constexpr uint64_t DoubleFractionMask = (uint64_t(1) << DoubleFractionBits) - 1;
constexpr uint64_t DoubleSignBit = uint64_t(1) << 63;
constexpr uint32_t DoubleSpecialField = 0x7FF;
constexpr int32_t DoubleBias = 1023;
// The binary64 quiet bit, and the default NaN the unit stores.
constexpr uint64_t DoubleQuietBit = uint64_t(1) << 51;
constexpr uint64_t DoubleDefaultNaN = DoubleSignBit | uint64_t(DoubleSpecialField) << 52 |
                                      DoubleQuietBit;
// The significand bits below a binary64 fraction.
constexpr int32_t DoubleDropped = 63 - DoubleFractionBits;

// The integer indefinite of a 64-bit store.
constexpr int64_t Int64Indefinite = INT64_MIN;

// A nonzero integer magnitude as an exact extended value.
SoftExtended FromMagnitude(bool negative, uint64_t magnitude) {
  // The magnitude must be nonzero, since __builtin_clzll(0) is undefined. For 5, zeros is 61, so
  // the exponent is 2 and the significand 5 << 61, with the integer bit set.
  const int32_t zeros = __builtin_clzll(magnitude);
  return PackNormal(negative, 63 - zeros, magnitude << zeros);
}

// The rounding integer, and whether it fits the magnitude of a signed
// 64-bit value of the sign; `fits` false also for any value with exponent
// 64 or more.
struct SoftInteger {
  SoftWide magnitude;
  bool inexact;
  // Test this first: when it is false because the exponent is 64 or more, the other two fields are
  // only placeholders.
  bool fits;
};

SoftInteger RoundFiniteToInteger(const SoftOperand& a, uint16_t control) {
  if (a.exponent >= 64) return {0, false, false};
  // Not clamped: 2^-100 gives a shift of 163, more than SoftWide's 128 bits, so RoundShifted has
  // to accept such distances.
  const int32_t shift = 63 - a.exponent;
  const SoftIntegral rounded =
      shift >= 0 ? RoundShifted(SoftWide(a.significand), shift, false, a.negative, control)
                 : SoftIntegral{SoftWide(a.significand) << -shift, false};
  // Compared after rounding, because rounding can cross the limit: 2^63 - 0.5 rounded to nearest
  // becomes 2^63, which fits only with a negative sign.
  const SoftWide limit = (SoftWide(1) << 63) - (a.negative ? 0 : 1);
  return {rounded.integer, rounded.inexact, rounded.integer <= limit};
}

// A constant of the unit: its value's top 128 bits at binary exponent
// `exponent` (never exact), rounded by the control word.
SoftExtended Constant(SoftWide bits, int32_t exponent, uint16_t control) {
  // The sticky argument is true because the bits are a truncated irrational. The precision is 64
  // whatever the control word's precision field says, and the flags are dropped, so loading a
  // constant reports no inexact result.
  return RoundToExtended({false, exponent, bits, true}, 64, control).value;
}

SoftWide Bits128(uint64_t high, uint64_t low) { return SoftWide(high) << 64 | low; }

}  // namespace

SoftResult SoftLoadDouble(uint64_t bits) {
  const bool negative = (bits & DoubleSignBit) != 0;
  const uint32_t field = uint32_t(bits >> DoubleFractionBits) & DoubleSpecialField;
  const uint64_t fraction = bits & DoubleFractionMask;
  if (field == DoubleSpecialField) {
    if (fraction == 0) return {SoftInfinity(negative), 0};
    const bool quiet = (fraction & DoubleQuietBit) != 0;
    // The fraction moves up 11 bits, so binary64's quiet bit 51 lands on bit 62. Setting QuietBit
    // turns a signaling NaN into a quiet one with its payload kept.
    return {{SoftIntegerBit | QuietBit | fraction << DoubleDropped, SpecialExponentField,
             negative},
            uint16_t(quiet ? 0 : FlagInvalid)};
  }
  if (field == 0) {
    if (fraction == 0) return {SoftZero(negative), 0};
    // fraction * 2^-1074
    const SoftExtended magnitude = FromMagnitude(negative, fraction);
    // FromMagnitude treated the fraction as an integer, so its bias is removed and the 2^-1074
    // scale applied. A fraction of 1 gives exponent -1074, which is a normal value in the extended
    // format.
    const int32_t exponent = int32_t(magnitude.exponentField) - 16383 - 1074;
    return {PackNormal(negative, exponent, magnitude.significand), FlagDenormal};
  }
  return {PackNormal(negative, int32_t(field) - DoubleBias,
                     SoftIntegerBit | fraction << DoubleDropped),
          0};
}

SoftDoubleResult SoftStoreDouble(SoftExtended bits, uint16_t control) {
  const SoftOperand a = Unpack(bits);
  const uint64_t sign = a.negative ? DoubleSignBit : 0;
  const uint64_t special = uint64_t(DoubleSpecialField) << DoubleFractionBits;
  switch (a.kind) {
    case SoftClass::Unsupported: return {DoubleDefaultNaN, FlagInvalid};
    case SoftClass::QuietNaN:
    case SoftClass::SignalingNaN: {
      const SoftResult quiet = NaNResult(a, nullptr);
      // Significand bits 62 to 11 become the fraction; the mask removes the explicit integer bit,
      // which binary64 does not store.
      return {sign | special | ((quiet.value.significand >> DoubleDropped) & DoubleFractionMask),
              quiet.flags};
    }
    case SoftClass::Infinity: return {sign | special, 0};
    case SoftClass::Zero: return {sign, 0};
    case SoftClass::Finite: break;
  }
  const SoftRounded rounded =
      RoundExact({a.negative, a.exponent, SoftWide(a.significand) << 64, false},
                 DoubleFormat, control);
  // An overflow with nothing kept means infinity. An overflow that kept a significand, as directed
  // rounding can, is encoded below as a finite value.
  if (rounded.overflowed && rounded.kept == 0) return {sign | special, rounded.flags};
  const uint64_t hidden = uint64_t(1) << DoubleFractionBits;
  // Without the hidden bit the result is zero or a binary64 denormal, whose exponent field is 0. A
  // denormal that rounds up to 2^52 has the bit and takes the normal path.
  if ((rounded.kept & hidden) == 0) return {sign | rounded.kept, rounded.flags};
  const uint64_t field = uint64_t(rounded.exponent + DoubleBias) << DoubleFractionBits;
  return {sign | field | (rounded.kept & DoubleFractionMask), rounded.flags};
}

SoftExtended SoftLoadInt32(int32_t value) {
  if (value == 0) return SoftZero(false);
  // Widened before negating, so INT32_MIN yields 2^31 without signed overflow.
  const uint64_t magnitude = value < 0 ? 0 - uint64_t(int64_t(value)) : uint64_t(value);
  return FromMagnitude(value < 0, magnitude);
}

SoftInt64Result SoftStoreInt64(SoftExtended bits, uint16_t control) {
  const SoftOperand a = Unpack(bits);
  if (a.kind == SoftClass::Zero) return {0, 0};
  if (a.kind != SoftClass::Finite) return {Int64Indefinite, FlagInvalid};
  const SoftInteger integer = RoundFiniteToInteger(a, control);
  if (!integer.fits) return {Int64Indefinite, FlagInvalid};
  const uint64_t magnitude = uint64_t(integer.magnitude);
  // Negated as unsigned, so a magnitude of 2^63 yields INT64_MIN. That equals the integer
  // indefinite, and only FlagInvalid tells the two apart.
  return {a.negative ? int64_t(0 - magnitude) : int64_t(magnitude),
          uint16_t(integer.inexact ? FlagPrecision : 0)};
}

SoftResult SoftRoundToIntegral(SoftExtended bits, uint16_t control) {
  const SoftOperand a = Unpack(bits);
  if (IsNaNOrUnsupported(a)) return NaNResult(a, nullptr);
  // From exponent 63 up, the significand's lowest bit is worth at least 1, so there is no fraction
  // to round.
  if (a.kind != SoftClass::Finite || a.exponent >= 63) return {bits, 0};
  const SoftIntegral rounded = RoundShifted(SoftWide(a.significand), 63 - a.exponent, false,
                                            a.negative, control);
  const uint16_t flags = uint16_t((rounded.inexact ? FlagPrecision : 0) |
                                  (a.denormal ? FlagDenormal : 0));
  // Handled apart because FromMagnitude cannot take zero; the sign survives, so -0.25 rounded to
  // nearest gives -0.
  if (rounded.integer == 0) return {SoftZero(a.negative), flags};
  return {FromMagnitude(a.negative, uint64_t(rounded.integer)), flags};
}

SoftResult SoftScale(SoftExtended aBits, SoftExtended powerBits, uint16_t control) {
  const SoftOperand a = Unpack(aBits), power = Unpack(powerBits);
  if (IsNaNOrUnsupported(a) || IsNaNOrUnsupported(power)) return NaNResult(a, &power);
  if (power.kind == SoftClass::Infinity) {
    // 0 * 2^+inf and inf * 2^-inf have no value.
    const bool toInfinity = !power.negative;
    if (a.kind == (toInfinity ? SoftClass::Zero : SoftClass::Infinity))
      return {SoftDefaultNaN, FlagInvalid};
    const uint16_t denormal = a.denormal ? FlagDenormal : 0;
    if (a.kind != SoftClass::Finite) return {aBits, denormal};
    return {toInfinity ? SoftInfinity(a.negative) : SoftZero(a.negative), denormal};
  }
  const uint16_t denormal = a.denormal || power.denormal ? FlagDenormal : 0;
  // An unmasked denormal condition returns the operand unscaled, with that flag alone.
  if (DenormalTraps(denormal, control)) return {aBits, FlagDenormal};
  if (a.kind != SoftClass::Finite) return {aBits, denormal};
  // trunc(power), held within a range past every finite result's.
  constexpr int32_t Beyond = 1 << 17;
  // Stays 0 when |power| < 1. Otherwise the shift keeps just the integer bits, truncating toward
  // zero in every rounding mode: 2.75 has exponent 1, so its top two bits give 2, and -2.75 gives
  // -2.
  int32_t n = 0;
  if (power.kind == SoftClass::Finite && power.exponent >= 0)
    n = power.exponent >= 17 ? Beyond : int32_t(power.significand >> (63 - power.exponent));
  if (power.negative) n = -n;
  // At 64 bits of precision the significand already fits, so bits are lost only when the scaled
  // result leaves the normal exponent range.
  const SoftResult result =
      RoundToExtended({a.negative, a.exponent + n, SoftWide(a.significand) << 64, false}, 64,
                      control);
  return {result.value, uint16_t(result.flags | denormal)};
}

SoftExtended SoftLog2E(uint16_t control) {
  // log2 e = 1.4426950408889634074
  return Constant(Bits128(0xB8AA3B295C17F0BB, 0xBE87FED0691D3E88), 0, control);
}

SoftExtended SoftLn2(uint16_t control) {
  // ln 2 = 0.69314718055994530942
  return Constant(Bits128(0xB17217F7D1CF79AB, 0xC9E3B39803F2F6AF), -1, control);
}

SoftCompareResult SoftCompare(SoftExtended aBits, SoftExtended bBits) {
  const SoftOperand a = Unpack(aBits), b = Unpack(bBits);
  // Even a quiet NaN raises the invalid flag here.
  if (IsNaNOrUnsupported(a) || IsNaNOrUnsupported(b))
    return {SoftOrder::Unordered, FlagInvalid};
  const uint16_t denormal = a.denormal || b.denormal ? FlagDenormal : 0;
  // The magnitudes' order, zero below every finite value below infinity.
  const auto rank = [](const SoftOperand& x) {
    return x.kind == SoftClass::Zero ? 0 : x.kind == SoftClass::Finite ? 1 : 2;
  };
  const auto magnitudeOrder = [&]() {
    if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
    // Two infinities are equal in magnitude, and their exponents and significands are not
    // consulted.
    if (a.kind != SoftClass::Finite) return 0;
    // Letting the exponent decide first is valid only because finite significands are normalised,
    // with the integer bit set.
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    if (a.significand != b.significand) return a.significand < b.significand ? -1 : 1;
    return 0;
  };
  int32_t order = 0;
  // Must precede the sign test, which would otherwise order -0 below +0. For two negatives the
  // magnitude order is reversed: -2 against -3 gives -1, negated to Greater.
  if (a.kind == SoftClass::Zero && b.kind == SoftClass::Zero)
    order = 0;
  else if (a.negative != b.negative)
    order = a.negative ? -1 : 1;
  else
    order = a.negative ? -magnitudeOrder() : magnitudeOrder();
  return {order < 0 ? SoftOrder::Less : order == 0 ? SoftOrder::Equal : SoftOrder::Greater,
          denormal};
}
