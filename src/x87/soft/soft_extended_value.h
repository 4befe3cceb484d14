// SPDX-License-Identifier: MIT
// Double and Extended where the arithmetic runs on the software unit:
// Extended is a plain struct holding the value's fields, and each x87
// operation the program uses is a free function or operator.  Every one of
// them that can meet a condition is out of line, so that a trap is
// located at the instruction after its call.  Included by extended.h.
#pragma once

#include <float.h>
#include <stdint.h>

#include "soft_extended.h"

static_assert(DBL_MANT_DIG == 53 && DBL_MAX_EXP == 1024, "Double must be IEEE binary64");
using Double = double;

struct Extended {
  SoftExtended fields;

  Extended() = default;
  constexpr explicit Extended(SoftExtended value) : fields(value) {}
  // FLD m64 and FILD m32.
  Extended(Double value);
  Extended(int32_t value);
};

inline ExtendedFields FieldsOf(Extended value) {
  return {value.fields.significand, value.fields.exponentField, value.fields.negative};
}

// The positive value significand * 2^power (significand nonzero).
constexpr Extended ExtendedConstant(uint64_t significand, int32_t power) {
  const int32_t zeros = __builtin_clzll(significand);
  return Extended(SoftExtended{significand << zeros,
                               uint16_t(power + 63 - zeros + ExponentBias), false});
}

inline constexpr Extended ExtendedInfinity = Extended(SoftExtended{IntegerBit, 0x7FFF, false});

Extended operator+(Extended a, Extended b);
Extended operator-(Extended a, Extended b);
Extended operator*(Extended a, Extended b);
Extended operator/(Extended a, Extended b);
// FCHS: no condition, not even on a NaN.
inline Extended operator-(Extended a) {
  a.fields.negative = !a.fields.negative;
  return a;
}
// FCOM: an invalid operation on a NaN operand, whose order is unordered.
bool operator<(Extended a, Extended b);
bool operator>=(Extended a, Extended b);
