// SPDX-License-Identifier: MIT
// The operands of the software transcendental operations as the unit sees
// them: the kind of each bit pattern, its value as an integer times a power
// of two, and the unit's NaN results.
#pragma once

#include <stdint.h>

#include "soft_extended.h"

enum class OperandKind {
  Zero,
  Denormal,     // exponent field 0, significand not 0 (integer bit set or not)
  Normal,
  Infinity,
  QuietNan,
  SignalingNan,
  Unsupported,  // unnormals, pseudo-infinities and pseudo-NaNs: invalid
};

OperandKind KindOf(SoftExtended v);

// A finite nonzero operand as significand * 2^exponent, the significand
// shifted up until its integer bit is set.
struct ScaledOperand {
  uint64_t significand;
  int64_t exponent;
};
ScaledOperand ScaledOf(SoftExtended v);

// The unit's default NaN (the real indefinite) with the invalid flag.
SoftResult InvalidOperation();
// A NaN operand's result: the NaN made quiet, invalid for a signaling one.
SoftResult PropagatedNan(SoftExtended nan);
// Of two NaN operands: the quiet one when only one is quiet, else the one
// of the larger significand; of equal significands the positive one.
SoftResult PropagatedNan(SoftExtended first, SoftExtended second);

// Values the operations deliver.
inline constexpr uint64_t SoftIntegerBit = uint64_t(1) << 63;
inline constexpr uint16_t SoftExponentBias = 16383;
inline constexpr uint16_t SoftSpecialField = 0x7FFF;
inline SoftExtended SoftInfinity(bool negative) {
  return {SoftIntegerBit, SoftSpecialField, negative};
}
inline SoftExtended SoftZero(bool negative) { return {0, 0, negative}; }
