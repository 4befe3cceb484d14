// SPDX-License-Identifier: MIT
// The x87 80-bit extended format as plain fields, for the software
// arithmetic that stands in for the unit on processors without one.  No
// memory image of a long double is assumed: a value is its three fields.
#pragma once

#include <stdint.h>

// A value of the 80-bit format: the sign, the 15-bit exponent field
// (biased by 16383; 0 for zeros and denormals, 0x7FFF for infinities and
// NaNs) and the 64-bit significand with its explicit integer bit (bit 63).
struct SoftExtended {
  uint64_t significand;
  uint16_t exponentField;
  bool negative;
};

// The exception flags, as the unit's status word holds them (bits 0-5);
// the control word's mask bits sit at the same positions.
inline constexpr uint16_t FlagInvalid = 0x01;
inline constexpr uint16_t FlagDenormal = 0x02;
inline constexpr uint16_t FlagZeroDivide = 0x04;
inline constexpr uint16_t FlagOverflow = 0x08;
inline constexpr uint16_t FlagUnderflow = 0x10;
inline constexpr uint16_t FlagPrecision = 0x20;

// An operation's outcome: the value the unit delivers when every condition
// met is masked, and the flags of the conditions met.  Whether a flag
// traps is the caller's decision, from the control word's masks.
struct SoftResult {
  SoftExtended value;
  uint16_t flags;
};
