// SPDX-License-Identifier: MIT
// The program's two number formats: Double, the IEEE binary64 storage of
// every argument, result, sample and array element, and Extended, the x87
// 80-bit format in which all arithmetic between two stores runs.
#pragma once

#include <stdint.h>

// A normal value's exponent field is its binary exponent plus the bias,
// and its significand has the integer bit set.
inline constexpr uint16_t ExponentBias = 16383;
inline constexpr uint64_t IntegerBit = uint64_t(1) << 63;

// The fields of an extended value, as the format lays them out: the sign
// bit, the 15-bit exponent field (biased by ExponentBias; 0 for zero and
// denormals, 0x7FFF for infinities and NaNs) and the 64-bit significand,
// whose integer bit is bit 63 (IntegerBit).
struct ExtendedFields {
  uint64_t significand;
  uint16_t exponentField;
  bool negative;
};

#if defined(DIFFSWEEP_SOFT_X87)
// Processors without an x87: Extended is the software unit's value.
#include "soft/soft_extended_value.h"
#else
#include <float.h>
#include <string.h>

using Double = double;
using Extended = long double;

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "Extended must be the x87 80-bit format: build for x86 with "
              "the 80-bit long double (no -mlong-double-64/-128), or "
              "configure with DIFFSWEEP_SOFT_X87 (the soft-x87 preset)");
static_assert(DBL_MANT_DIG == 53 && DBL_MAX_EXP == 1024,
              "Double must be IEEE binary64");

inline ExtendedFields FieldsOf(Extended value) {
  unsigned char bytes[10];
  memcpy(bytes, &value, sizeof bytes);
  ExtendedFields fields;
  memcpy(&fields.significand, bytes, 8);
  const uint16_t signAndExponent = uint16_t(bytes[8] | bytes[9] << 8);
  fields.exponentField = signAndExponent & 0x7FFF;
  fields.negative = (signAndExponent & 0x8000) != 0;
  return fields;
}

// The positive value significand * 2^power, for constants written as their
// bits; every step is exact (a 64-bit significand, then powers of two).
constexpr Extended ExtendedConstant(uint64_t significand, int32_t power) {
  Extended value = Extended(significand);
  for (; power > 0; --power) value *= 2;
  for (; power < 0; ++power) value /= 2;
  return value;
}

inline constexpr Extended ExtendedInfinity = __builtin_infl();
#endif
