// SPDX-License-Identifier: MIT
#include "transcendental_operands.h"

namespace {

constexpr uint64_t QuietBit = uint64_t(1) << 62;
// Every bit but the integer bit, the quiet bit included.
constexpr uint64_t FractionMask = ~SoftIntegerBit;
// The weight of a denormal's significand: 2^(1 - 16383 - 63).
constexpr int64_t DenormalExponent = 1 - SoftExponentBias - 63;

bool IsNan(OperandKind kind) {
  return kind == OperandKind::QuietNan || kind == OperandKind::SignalingNan;
}

}  // namespace

OperandKind KindOf(SoftExtended v) {
  const bool integerBit = (v.significand & SoftIntegerBit) != 0;
  if (v.exponentField == SoftSpecialField) {
    if (!integerBit) return OperandKind::Unsupported;
    if ((v.significand & FractionMask) == 0) return OperandKind::Infinity;
    return (v.significand & QuietBit) ? OperandKind::QuietNan : OperandKind::SignalingNan;
  }
  // Field 0 is decided before the integer bit counts, so a field-0 value with that bit set is
  // still Denormal, not Unsupported.
  if (v.exponentField == 0) return v.significand == 0 ? OperandKind::Zero : OperandKind::Denormal;
  return integerBit ? OperandKind::Normal : OperandKind::Unsupported;
}

ScaledOperand ScaledOf(SoftExtended v) {
  // Field 0 weighs the same as field 1. For 1.0, field 16383 gives exponent -63 with significand
  // 2^63.
  ScaledOperand s{v.significand,
                  v.exponentField == 0 ? DenormalExponent
                                       : int64_t(v.exponentField) - SoftExponentBias - 63};
  // Needs a nonzero significand, or the loop never ends. The smallest denormal, significand 1,
  // takes 63 shifts and ends at exponent -16508.
  while (!(s.significand & SoftIntegerBit)) {
    s.significand <<= 1;
    --s.exponent;
  }
  return s;
}

SoftResult InvalidOperation() {
  return {{SoftIntegerBit | QuietBit, SoftSpecialField, true}, FlagInvalid};
}

SoftResult PropagatedNan(SoftExtended nan) {
  // Read before the quiet bit goes in, which would hide that the NaN was signaling.
  const bool signaling = KindOf(nan) == OperandKind::SignalingNan;
  nan.significand |= QuietBit;
  return {nan, uint16_t(signaling ? FlagInvalid : 0)};
}

SoftResult PropagatedNan(SoftExtended first, SoftExtended second) {
  const OperandKind a = KindOf(first), b = KindOf(second);
  if (!IsNan(b)) return PropagatedNan(first);
  if (!IsNan(a)) return PropagatedNan(second);
  SoftExtended chosen = first;
  // On a full tie the second wins if positive; otherwise the first stays, which is then either the
  // positive one or identical.
  if (a != b)
    chosen = a == OperandKind::QuietNan ? first : second;
  else if (second.significand > first.significand ||
           (second.significand == first.significand && !second.negative))
    chosen = second;
  SoftResult result = PropagatedNan(chosen);
  // The chosen NaN may be the quiet one, whose own result carries no flag, so a signaling partner
  // is accounted for here.
  if (a == OperandKind::SignalingNan || b == OperandKind::SignalingNan)
    result.flags |= FlagInvalid;
  return result;
}
