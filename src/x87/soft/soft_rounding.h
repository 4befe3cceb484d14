// SPDX-License-Identifier: MIT
// The steps every software operation shares: taking an operand apart into
// its class and exact value, rounding an exact result to a format under
// the control word, and putting the rounded value together again.  Only
// the operations' own files use this header.
#pragma once

#include <stdint.h>

#include "soft_extended.h"

#if !defined(__SIZEOF_INT128__)
#error "The software x87 arithmetic needs unsigned __int128: build for a 64-bit target"
#endif

// An exact magnitude wider than any format: value = wide * 2^(exponent - 127).
using SoftWide = unsigned __int128;

// The unit's classes of an extended operand.  Unsupported covers the
// patterns the unit rejects as an invalid operand: unnormals (integer bit
// clear with a nonzero exponent field), pseudo-infinities and pseudo-NaNs.
enum class SoftClass { Zero, Finite, Infinity, QuietNaN, SignalingNaN, Unsupported };

// An operand taken apart.  For Finite: value = significand * 2^(exponent - 63)
// with the integer bit set (denormals normalised), and `denormal` tells
// whether the pattern was a denormal or pseudo-denormal.
struct SoftOperand {
  SoftClass kind;
  bool negative;
  bool denormal;
  int32_t exponent;
  uint64_t significand;
  SoftExtended pattern;
};

SoftOperand Unpack(SoftExtended value);

// The control word's fields.
inline constexpr uint16_t RoundingControlMask = 0x0C00;
inline constexpr uint16_t RoundToNearest = 0x0000;
inline constexpr uint16_t RoundDown = 0x0400;
inline constexpr uint16_t RoundUp = 0x0800;
inline constexpr uint16_t RoundTowardZero = 0x0C00;
inline constexpr uint16_t PrecisionControlMask = 0x0300;
inline constexpr uint16_t Precision24 = 0x0000;
inline constexpr uint16_t Precision53 = 0x0200;
inline constexpr uint16_t ExceptionMasks = 0x003F;

// The significand bits an arithmetic result keeps under the control word's
// precision field (24, 53 or 64; the reserved setting keeps 64).
int32_t PrecisionBits(uint16_t control);

// A destination format: its significand bits and its normal exponents.
struct SoftFormat {
  int32_t precision;
  int32_t minExponent;
  int32_t maxExponent;
};
inline constexpr int32_t ExtendedMinExponent = -16382;
inline constexpr int32_t ExtendedMaxExponent = 16383;
inline constexpr SoftFormat DoubleFormat = {53, -1022, 1023};

// An exact nonzero result, `sticky` standing for nonzero bits below `wide`.
struct SoftExact {
  bool negative;
  int32_t exponent;
  SoftWide wide;
  bool sticky;
};

// The result rounded to the format under the control word's rounding
// field: the kept significand (at most `precision` bits; below
// 2^(precision - 1) only for a denormal or zero) at binary exponent
// `exponent` of its top bit's place, and the flags met: precision,
// underflow (a tiny result: inexact, or any tiny one when underflow is
// unmasked), overflow (then `overflowed`, and the value is the masked
// response: infinity or the largest finite value, as the rounding says).
struct SoftRounded {
  bool negative;
  bool overflowed;
  int32_t exponent;
  uint64_t kept;
  uint16_t flags;
};
SoftRounded RoundExact(SoftExact exact, SoftFormat format, uint16_t control);

// The exact result rounded to the extended format with `precision` bits.
SoftResult RoundToExtended(SoftExact exact, int32_t precision, uint16_t control);

// Rounds `wide`, a magnitude with `shift` bits below its units place and
// `sticky` for nonzero bits beyond, to an integer by the control word's
// rounding: the integer and whether it was inexact.
struct SoftIntegral {
  SoftWide integer;
  bool inexact;
};
SoftIntegral RoundShifted(SoftWide wide, int32_t shift, bool sticky, bool negative,
                          uint16_t control);

// Special values.
inline constexpr uint16_t SpecialExponentField = 0x7FFF;
inline constexpr uint64_t SoftIntegerBit = uint64_t(1) << 63;
inline constexpr uint64_t QuietBit = uint64_t(1) << 62;
inline constexpr SoftExtended SoftDefaultNaN = {SoftIntegerBit | QuietBit,
                                                SpecialExponentField, true};
inline constexpr SoftExtended SoftZero(bool negative) { return {0, 0, negative}; }
inline constexpr SoftExtended SoftInfinity(bool negative) {
  return {SoftIntegerBit, SpecialExponentField, negative};
}

// An exact result in the extended format: the normalised magnitude.
SoftExtended PackNormal(bool negative, int32_t exponent, uint64_t significand);

// The NaN response of an operation with one or two NaN or unsupported
// operands (b = nullptr for one): invalid on a signaling NaN or an
// unsupported pattern, the default NaN for the latter, otherwise the NaN
// operand quieted (of two NaNs, the one with the larger significand).
bool IsNaNOrUnsupported(const SoftOperand& operand);
SoftResult NaNResult(const SoftOperand& a, const SoftOperand* b);

// An unmasked denormal operand stops an arithmetic operation before it
// computes: the destination keeps its operand, no other condition is met.
inline bool DenormalTraps(uint16_t denormalFlag, uint16_t control) {
  return denormalFlag != 0 && (control & FlagDenormal) == 0;
}

// An exact zero result's sign: negative only under rounding down.
bool ExactZeroSign(uint16_t control);
