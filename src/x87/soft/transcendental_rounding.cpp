// SPDX-License-Identifier: MIT
#include "transcendental_rounding.h"

#include "transcendental_operands.h"

namespace {

constexpr int SignificandBits = 64;
constexpr int64_t MinNormalExponent = 1 - SoftExponentBias;  // -16382
// The weight of a denormal's last bit: 2^-16445.
constexpr int64_t DenormalLastBit = MinNormalExponent - (SignificandBits - 1);

// A value rounded: the fields, and what the unit's flags depend on.
struct Rounded {
  uint64_t significand;
  int64_t exponentField;  // may exceed the format's: overflow
  bool tiny;
};

bool operator==(const Rounded& a, const Rounded& b) {
  return a.significand == b.significand && a.exponentField == b.exponentField &&
         a.tiny == b.tiny;
}

// Whether a (a > 0) rounded to nearest even at 64 significant bits carries
// into a new binade: its top 64 bits all ones, the next one set.
bool CarriesAt64Bits(const WideNumber& a) {
  const int64_t bits = WideBitLength(a);
  return bits > SignificandBits && WideBitsFrom(a, bits - SignificandBits) == ~uint64_t(0) &&
         (WideBitsFrom(a, bits - SignificandBits - 1) & 1);
}

// a * 2^exponent (a > 0) rounded to nearest even at the last bit the
// format keeps there.  Tiny means below the smallest normal once rounded
// to 64 bits with an unbounded exponent, as the unit decides it.
Rounded RoundMagnitude(const WideNumber& a, int64_t exponent) {
  const int64_t top = exponent + WideBitLength(a) - 1;
  int64_t lastBit = top - (SignificandBits - 1);
  if (lastBit < DenormalLastBit) lastBit = DenormalLastBit;
  const int64_t dropped = lastBit - exponent;
  uint64_t kept;
  if (dropped <= 0) {
    kept = WideBitsFrom(WideShiftLeft(a, -dropped), 0);
  } else {
    kept = WideBitsFrom(a, dropped);
    const bool half = WideBitsFrom(a, dropped - 1) & 1;
    const bool sticky = WideAnyBitBelow(a, dropped - 1);
    if (half && (sticky || (kept & 1))) {
      ++kept;
      if (kept == 0) {  // carried out of the significand
        kept = SoftIntegerBit;
        ++lastBit;
      }
    }
  }
  const int64_t field =
      (kept & SoftIntegerBit) ? lastBit + (SignificandBits - 1) + SoftExponentBias : 0;
  const bool tiny = top < MinNormalExponent - 1 ||
                    (top == MinNormalExponent - 1 && !CarriesAt64Bits(a));
  return {kept, field, tiny};
}

}  // namespace

bool RoundTranscendental(const WideApproximation& approximation, SoftResult& result) {
  const WideApproximation& v = approximation;
  if (WideCompare(v.error, v.magnitude) >= 0) return false;
  const Rounded low = RoundMagnitude(WideSubtract(v.magnitude, v.error), v.exponent);
  const Rounded high = RoundMagnitude(WideAdd(v.magnitude, v.error), v.exponent);
  if (!(low == high)) return false;
  result.flags = FlagPrecision;
  if (low.tiny) result.flags |= FlagUnderflow;
  if (low.exponentField >= SoftSpecialField) {
    result.flags |= FlagOverflow;
    result.value = SoftInfinity(v.negative);
  } else {
    result.value = {low.significand, uint16_t(low.exponentField), v.negative};
  }
  return true;
}
