// SPDX-License-Identifier: MIT
// The unit's operations in software, each a pure function of its operands
// and the control word: the value the unit delivers when every condition
// met is masked, and the flags of the conditions met.  Whether a flag
// traps is the caller's decision (soft_unit.h).
#pragma once

#include <stdint.h>

#include "soft_extended.h"

// FADD, FSUB (a - b), FMUL, FDIV (a / b), FSQRT: rounded to the control
// word's precision and rounding.
SoftResult SoftAdd(SoftExtended a, SoftExtended b, uint16_t control);
SoftResult SoftSubtract(SoftExtended a, SoftExtended b, uint16_t control);
SoftResult SoftMultiply(SoftExtended a, SoftExtended b, uint16_t control);
SoftResult SoftDivide(SoftExtended a, SoftExtended b, uint16_t control);
SoftResult SoftSqrt(SoftExtended a, uint16_t control);

// FRNDINT: to an integral value under the control word's rounding.
SoftResult SoftRoundToIntegral(SoftExtended a, uint16_t control);
// FSCALE: a * 2^trunc(power).
SoftResult SoftScale(SoftExtended a, SoftExtended power, uint16_t control);

// FLD m64: a binary64 pattern, exact.
SoftResult SoftLoadDouble(uint64_t bits);
// FST m64: the binary64 pattern, rounded under the control word's rounding.
struct SoftDoubleResult {
  uint64_t bits;
  uint16_t flags;
};
SoftDoubleResult SoftStoreDouble(SoftExtended a, uint16_t control);
// FILD m32: exact.
SoftExtended SoftLoadInt32(int32_t value);
// FISTP m64, under the control word's rounding; the integer indefinite
// (the most negative value) for a NaN or an out-of-range value.
struct SoftInt64Result {
  int64_t value;
  uint16_t flags;
};
SoftInt64Result SoftStoreInt64(SoftExtended a, uint16_t control);

// FLDL2E, FLDLN2: log2 e and ln 2 under the control word's rounding.
SoftExtended SoftLog2E(uint16_t control);
SoftExtended SoftLn2(uint16_t control);

// FCOM: the order of a and b; invalid for any NaN or unsupported operand,
// then Unordered.
enum class SoftOrder { Less, Equal, Greater, Unordered };
struct SoftCompareResult {
  SoftOrder order;
  uint16_t flags;
};
SoftCompareResult SoftCompare(SoftExtended a, SoftExtended b);
