// SPDX-License-Identifier: MIT
// Unsigned integers of any length, for the software transcendental
// operations' working precision.  A value is its 32-bit limbs, least
// significant first, with no zero limb on top (zero has no limb), so that
// nothing depends on the host's byte order or on a 128-bit type.
#pragma once

#include <stdint.h>

#include <vector>

struct WideNumber {
  std::vector<uint32_t> limbs;
};

WideNumber WideFromUint64(uint64_t v);
// 2^bits.
WideNumber WidePowerOfTwo(int64_t bits);

bool WideIsZero(const WideNumber& a);
// The number of bits up to the highest set one (0 for zero).
int64_t WideBitLength(const WideNumber& a);
// -1, 0 or 1 as a < b, a == b, a > b.
int WideCompare(const WideNumber& a, const WideNumber& b);
// The 64 bits of a from bit `from` up.
uint64_t WideBitsFrom(const WideNumber& a, int64_t from);
// Whether any bit of a below bit `below` is set.
bool WideAnyBitBelow(const WideNumber& a, int64_t below);

WideNumber WideAdd(const WideNumber& a, const WideNumber& b);
// a - b, for a >= b.
WideNumber WideSubtract(const WideNumber& a, const WideNumber& b);
WideNumber WideMultiply(const WideNumber& a, const WideNumber& b);
// a * 2^bits, and floor(a / 2^bits).
WideNumber WideShiftLeft(const WideNumber& a, int64_t bits);
WideNumber WideShiftRight(const WideNumber& a, int64_t bits);
// floor(a / d), d > 0.
WideNumber WideDivideSmall(const WideNumber& a, uint32_t d);
// floor(a / b), b > 0.
WideNumber WideDivide(const WideNumber& a, const WideNumber& b);
