// SPDX-License-Identifier: MIT
// An extended value from its bit pattern: the 16 bits of sign and exponent
// field, then the 64-bit significand (integer bit included).  Any pattern,
// also those the unit never produces.
#pragma once

#include <stdint.h>
#include <string.h>

#include "x87/extended.h"

inline Extended ExtendedFromBits(uint16_t signAndExponent,
                                 uint64_t significand) {
  unsigned char bytes[sizeof(Extended)] = {};
  memcpy(bytes, &significand, 8);
  bytes[8] = uint8_t(signAndExponent);
  bytes[9] = uint8_t(signAndExponent >> 8);
  Extended value;
  memcpy(&value, bytes, sizeof value);
  return value;
}
