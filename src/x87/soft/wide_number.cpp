// SPDX-License-Identifier: MIT
// Schoolbook arithmetic on 32-bit limbs with 64-bit intermediates.
#include "wide_number.h"

#include <stddef.h>

namespace {

constexpr int LimbBits = 32;

// Restores the form the other functions rely on: WideIsZero tests for no limbs, WideCompare
// compares limb counts first, and WideBitLength counts from the top limb.
void Trim(WideNumber& a) {
  while (!a.limbs.empty() && a.limbs.back() == 0) a.limbs.pop_back();
}

// Reads as zero past either end, so loops can run beyond the shorter operand.
uint32_t LimbAt(const WideNumber& a, int64_t i) {
  return i >= 0 && size_t(i) < a.limbs.size() ? a.limbs[size_t(i)] : 0;
}

// a = floor(a / 2).
void HalveInPlace(WideNumber& a) {
  // Goes upward so that limb i + 1 is still unhalved when its low bit moves down: 2^32, limbs {0,
  // 1}, becomes {0x80000000, 0} and is then trimmed.
  for (size_t i = 0; i < a.limbs.size(); ++i)
    a.limbs[i] = a.limbs[i] >> 1 | uint32_t(uint64_t(LimbAt(a, int64_t(i) + 1)) << (LimbBits - 1));
  Trim(a);
}

// a -= b, for a >= b.
void SubtractFrom(WideNumber& a, const WideNumber& b) {
  int64_t borrow = 0;
  for (size_t i = 0; i < a.limbs.size(); ++i) {
    // At worst 0 - (2^32 - 1) - 1 = -2^32, so adding 2^32 once always brings d back into range. A
    // borrow left after the top limb is dropped, hence the need for a >= b.
    int64_t d = int64_t(a.limbs[i]) - int64_t(LimbAt(b, int64_t(i))) - borrow;
    borrow = d < 0;
    if (d < 0) d += int64_t(1) << LimbBits;
    a.limbs[i] = uint32_t(d);
  }
  Trim(a);
}

}  // namespace

WideNumber WideFromUint64(uint64_t v) {
  WideNumber a{{uint32_t(v), uint32_t(v >> LimbBits)}};
  Trim(a);
  return a;
}

WideNumber WidePowerOfTwo(int64_t bits) {
  return WideShiftLeft(WideFromUint64(1), bits);
}

bool WideIsZero(const WideNumber& a) { return a.limbs.empty(); }

int64_t WideBitLength(const WideNumber& a) {
  if (a.limbs.empty()) return 0;
  // Limbs below the top one count in full: 2^32 has limbs {0, 1}, giving 32 + 1 = 33.
  int64_t bits = int64_t(a.limbs.size() - 1) * LimbBits;
  for (uint32_t top = a.limbs.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

int WideCompare(const WideNumber& a, const WideNumber& b) {
  // More limbs means a larger value only because the top limb is never zero.
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (size_t i = a.limbs.size(); i-- > 0;)
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  return 0;
}

uint64_t WideBitsFrom(const WideNumber& a, int64_t from) {
  const WideNumber shifted = WideShiftRight(a, from);
  return uint64_t(LimbAt(shifted, 0)) | uint64_t(LimbAt(shifted, 1)) << LimbBits;
}

bool WideAnyBitBelow(const WideNumber& a, int64_t below) {
  if (below <= 0) return false;
  const int64_t whole = below / LimbBits;
  for (int64_t i = 0; i < whole; ++i)
    if (LimbAt(a, i) != 0) return true;
  // When the boundary falls between limbs, partial is 0 and the loop has seen everything. For
  // below = 33, one whole limb is checked, then bit 0 of the next.
  const int partial = int(below % LimbBits);
  return partial != 0 && (LimbAt(a, whole) & ((uint32_t(1) << partial) - 1)) != 0;
}

WideNumber WideAdd(const WideNumber& a, const WideNumber& b) {
  const size_t n = a.limbs.size() > b.limbs.size() ? a.limbs.size() : b.limbs.size();
  WideNumber sum;
  // One limb more than the longer operand holds the last carry; Trim removes it when unused.
  sum.limbs.resize(n + 1);
  uint64_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    carry += uint64_t(LimbAt(a, int64_t(i))) + LimbAt(b, int64_t(i));
    sum.limbs[i] = uint32_t(carry);
    carry >>= LimbBits;
  }
  sum.limbs[n] = uint32_t(carry);
  Trim(sum);
  return sum;
}

WideNumber WideSubtract(const WideNumber& a, const WideNumber& b) {
  WideNumber difference = a;
  SubtractFrom(difference, b);
  return difference;
}

WideNumber WideMultiply(const WideNumber& a, const WideNumber& b) {
  if (a.limbs.empty() || b.limbs.empty()) return {};
  WideNumber product;
  product.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
  for (size_t i = 0; i < a.limbs.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.limbs.size(); ++j) {
      // Cannot overflow: (2^32 - 1)^2 plus two further terms of at most 2^32 - 1 is exactly 2^64 -
      // 1.
      carry += uint64_t(a.limbs[i]) * b.limbs[j] + product.limbs[i + j];
      product.limbs[i + j] = uint32_t(carry);
      carry >>= LimbBits;
    }
    // No earlier row has reached this limb, so it is assigned rather than added to.
    product.limbs[i + b.limbs.size()] = uint32_t(carry);
  }
  Trim(product);
  return product;
}

WideNumber WideShiftLeft(const WideNumber& a, int64_t bits) {
  if (a.limbs.empty()) return {};
  // The shift count must not be negative; RoundMagnitude calls this with -dropped only when
  // dropped <= 0.
  const size_t whole = size_t(bits / LimbBits);
  const int partial = int(bits % LimbBits);
  WideNumber shifted;
  shifted.limbs.assign(whole + a.limbs.size() + 1, 0);
  for (size_t i = 0; i < a.limbs.size(); ++i) {
    // Widened to 64 bits so that the bits pushed out of the limb survive and go into the next one
    // up.
    const uint64_t moved = uint64_t(a.limbs[i]) << partial;
    shifted.limbs[whole + i] |= uint32_t(moved);
    shifted.limbs[whole + i + 1] |= uint32_t(moved >> LimbBits);
  }
  Trim(shifted);
  return shifted;
}

WideNumber WideShiftRight(const WideNumber& a, int64_t bits) {
  const int64_t whole = bits / LimbBits;
  // Everything is shifted out, so the result is zero; returning here also keeps the size computed
  // below from wrapping.
  if (whole >= int64_t(a.limbs.size())) return {};
  const int partial = int(bits % LimbBits);
  WideNumber shifted;
  shifted.limbs.resize(a.limbs.size() - size_t(whole));
  for (size_t i = 0; i < shifted.limbs.size(); ++i) {
    // Two neighbouring limbs joined, so the bits coming down from the upper one are in place and a
    // partial of 0 needs no special case.
    const uint64_t pair = uint64_t(LimbAt(a, whole + int64_t(i))) |
                          uint64_t(LimbAt(a, whole + int64_t(i) + 1)) << LimbBits;
    shifted.limbs[i] = uint32_t(pair >> partial);
  }
  Trim(shifted);
  return shifted;
}

WideNumber WideDivideSmall(const WideNumber& a, uint32_t d) {
  WideNumber quotient;
  quotient.limbs.resize(a.limbs.size());
  uint64_t remainder = 0;
  for (size_t i = a.limbs.size(); i-- > 0;) {
    // The remainder is below d, so the joined value fits 64 bits and its quotient by d fits one
    // limb.
    remainder = remainder << LimbBits | a.limbs[i];
    quotient.limbs[i] = uint32_t(remainder / d);
    remainder %= d;
  }
  Trim(quotient);
  return quotient;
}

// Restoring division, one quotient bit a step: b shifted to the top
// quotient bit, then halved after each step, the remainder reduced in place.
WideNumber WideDivide(const WideNumber& a, const WideNumber& b) {
  // The highest quotient bit that can be set. For 7 / 2 the lengths 3 and 2 give top = 1; part is
  // 4, then 2, the remainder goes 7, 3, 1, and both bits are set: 3.
  const int64_t top = WideBitLength(a) - WideBitLength(b);
  if (top < 0) return {};
  WideNumber quotient;
  quotient.limbs.assign(size_t(top / LimbBits + 1), 0);
  WideNumber remainder = a;
  WideNumber part = WideShiftLeft(b, top);
  for (int64_t shift = top; shift >= 0; --shift) {
    // The remainder is below twice part at each step, so one subtraction is enough and the
    // quotient digit is 0 or 1.
    if (WideCompare(remainder, part) >= 0) {
      SubtractFrom(remainder, part);
      quotient.limbs[size_t(shift / LimbBits)] |= uint32_t(1) << (shift % LimbBits);
    }
    // Exact while shift > 0, since part is b * 2^shift; only the halving after the last step can
    // lose a bit, and that value is not used.
    HalveInPlace(part);
  }
  Trim(quotient);
  return quotient;
}
