// SPDX-License-Identifier: MIT
// Extended values from and to their bit patterns: the 16 bits of sign and
// exponent field, then the 64-bit significand (integer bit included).  Any
// pattern, also those the unit never produces.
#pragma once

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "x87/extended.h"

inline Extended ExtendedFromBits(uint16_t signAndExponent,
                                 uint64_t significand) {
#if defined(DIFFSWEEP_SOFT_X87)
  // The software unit's value is its fields.
  return Extended(SoftExtended{significand, uint16_t(signAndExponent & 0x7FFF),
                               (signAndExponent & 0x8000) != 0});
#else
  unsigned char bytes[sizeof(Extended)] = {};
  memcpy(bytes, &significand, 8);
  bytes[8] = uint8_t(signAndExponent);
  bytes[9] = uint8_t(signAndExponent >> 8);
  Extended value;
  memcpy(&value, bytes, sizeof value);
  return value;
#endif
}

// The 16 bits of sign and exponent field, as ExtendedFromBits takes them.
inline uint16_t SignAndExponentOf(const ExtendedFields& fields) {
  return uint16_t(fields.exponentField | (fields.negative ? 0x8000 : 0));
}

inline Extended ExtendedFromFields(const ExtendedFields& fields) {
  return ExtendedFromBits(SignAndExponentOf(fields), fields.significand);
}

// The value of a pattern written as 20 hexadecimal digits, sign and
// exponent field first; false for any other text.
inline bool ExtendedFromHex(const char* hex, Extended& value) {
  unsigned signAndExponent = 0;
  uint64_t significand = 0;
  if (strlen(hex) != 20 || sscanf(hex, "%4x%16" SCNx64, &signAndExponent, &significand) != 2)
    return false;
  value = ExtendedFromBits(uint16_t(signAndExponent), significand);
  return true;
}

// The normal value of binary exponent `exponent` whose significand is
// `significand` with the integer bit set.
inline Extended NormalValue(bool negative, int exponent, uint64_t significand) {
  return ExtendedFromFields(
      {significand | IntegerBit, uint16_t(exponent + ExponentBias), negative});
}
