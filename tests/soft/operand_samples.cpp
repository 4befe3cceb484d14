// SPDX-License-Identifier: MIT
#include "operand_samples.h"

namespace {

// Supplies operands for checking the two software functions: random ones, lists of edges, and
// special patterns. Small helpers shape a significand, Normal turns it into a value, and the
// public functions choose among such shapes. The two IsRounded predicates define the domains:
// YLog2XEdges filters its crossed pairs through one, while the random generators have to stay
// inside by the ranges they draw. Every draw advances the caller's state, so adding or removing
// one shifts the operands after it.
constexpr uint64_t IntegerBit = uint64_t(1) << 63;
constexpr uint16_t Bias = 16383;
constexpr uint16_t MaxNormalField = 0x7FFE;
constexpr uint16_t SpecialField = 0x7FFF;
constexpr uint64_t AllOnes = ~uint64_t(0);
// floor(sqrt 2 * 2^63): where the logarithm's reduction changes its side.
constexpr uint64_t SqrtTwoSignificand = 0xB504F333F9DE6484;
// ln 2 and 1 / ln 2 rounded to 64 bits: FLDLN2 and FLDL2E.
constexpr uint64_t Ln2Significand = 0xB17217F7D1CF79AC;
constexpr uint64_t Log2ESignificand = 0xB8AA3B295C17F0BC;

// Gives 0 to bound - 1; bound must not be zero.
uint64_t Below(uint64_t& state, uint64_t bound) { return NextRandom(state) % bound; }

// The integer bit is or-ed in, so significand 0 means an exact power of two (Normal(false, 3, 0)
// is 8) and 1 the next value up. The exponent must lie in -16382..16383, which maps to fields
// 1..0x7FFE; the cast does not check it.
SoftExtended Normal(bool negative, int exponent, uint64_t significand) {
  return {significand | IntegerBit, uint16_t(exponent + Bias), negative};
}

// A denormal (or zero-free pattern of exponent field 0) of random width.
uint64_t RandomDenormalSignificand(uint64_t& state) {
  // The shift of at least one clears the integer bit, and its random size spreads the magnitudes.
  // A 0 left over becomes 1, as zero is outside both domains.
  const uint64_t s = NextRandom(state) >> (1 + Below(state, 63));
  return s == 0 ? 1 : s;
}

// A significand close to 1 or to 2 (in ulps counted from a random bit).
uint64_t NearOne(uint64_t& state) { return IntegerBit | (NextRandom(state) >> (1 + Below(state, 63))); }
// At most 2^63 - 1 is taken from all ones, so the integer bit survives.
uint64_t NearTwo(uint64_t& state) { return AllOnes - (NextRandom(state) >> (1 + Below(state, 63))); }

SoftExtended RandomFinite(uint64_t& state, bool negative) {
  if (Below(state, 16) == 0) return {RandomDenormalSignificand(state), 0, negative};
  return {NextRandom(state) | IntegerBit, uint16_t(1 + Below(state, MaxNormalField)), negative};
}

// Each value with its neighbours one and two ulps away, where they stay
// normal and positive.
void AddWithNeighbours(std::vector<SoftExtended>& list, SoftExtended v) {
  for (int delta = -2; delta <= 2; ++delta) {
    SoftExtended n = v;
    n.significand += uint64_t(int64_t(delta));
    // Example: 1 is 2^63 in field 16383. With delta -1 the significand is 0x7FFFFFFFFFFFFFFF,
    // which becomes all ones in field 16382, that is 1 - 2^-64.
    if (v.exponentField != 0 && !(n.significand & IntegerBit)) {  // below a power of two
      n.significand |= IntegerBit;
      --n.exponentField;
    }
    if (n.significand == 0 && v.exponentField != 0) continue;
    list.push_back(n);
  }
}

// Field 0 passes with or without the integer bit (denormals and pseudo-denormals); in the other
// fields a clear integer bit marks an unnormal and fails.
bool IsFiniteNonzero(SoftExtended v) {
  return v.exponentField != SpecialField && v.significand != 0 &&
         (v.exponentField == 0 || (v.significand & IntegerBit));
}

}  // namespace

uint64_t NextRandom(uint64_t& state) {
  // The state moves by addition alone and a copy of it is mixed, so a zero state works like any
  // other.
  uint64_t z = (state += 0x9E3779B97F4A7C15);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

SoftExtended RandomTwoToXOperand(uint64_t& state) {
  const bool negative = NextRandom(state) & 1;
  switch (Below(state, 8)) {
    case 0: return {RandomDenormalSignificand(state), 0, negative};
    // Fields 1 to Bias - 1: normals of every magnitude below 1.
    case 1: return {NextRandom(state) | IntegerBit, uint16_t(1 + Below(state, Bias - 1)), negative};
    case 2: return Normal(negative, -1, NearTwo(state));   // just below 1
    case 3: return Normal(negative, -int(1 + Below(state, 64)), NearOne(state));
    default: return Normal(negative, -int(1 + Below(state, 64)), NextRandom(state));
  }
}

std::vector<SoftExtended> TwoToXEdges() {
  std::vector<SoftExtended> list;
  for (bool negative : {false, true}) {
    for (uint64_t s : {uint64_t(1), uint64_t(2), IntegerBit - 1, IntegerBit | 1, AllOnes})
      list.push_back({s, 0, negative});  // denormals and pseudo-denormals
    for (int e = -16382; e <= -16300; e += 41) AddWithNeighbours(list, Normal(negative, e, 0));
    // Around 2^-16382 / ln 2, whose result meets the smallest normal.
    AddWithNeighbours(list, Normal(negative, -16382, Log2ESignificand));
    for (int e = -1; e >= -80; --e) AddWithNeighbours(list, Normal(negative, e, 0));
    // AllOnes - 2 is the highest start that works: two ulps more reach AllOnes, and a third would
    // carry out of the significand.
    AddWithNeighbours(list, Normal(negative, -1, AllOnes - 2));  // up to 1 - ulp
    AddWithNeighbours(list, Normal(negative, -1, 0xC000000000000000));
  }
  return list;
}

OperandPair RandomYLog2XOperands(uint64_t& state) {
  SoftExtended y = RandomFinite(state, NextRandom(state) & 1);
  SoftExtended x;
  switch (Below(state, 8)) {
    case 0: x = Normal(false, 0, NearOne(state)); break;
    case 1: x = Normal(false, -1, NearTwo(state)); break;
    case 2: x = Normal(false, int(Below(state, 32766)) - 16382, 0); break;  // exact
    case 3: x = {RandomDenormalSignificand(state), 0, false}; break;
    case 4:  // the Double range's ends
      x = Normal(false, (NextRandom(state) & 1 ? 1 : -1) * int(1020 + Below(state, 56)),
                 NextRandom(state));
      break;
    default: x = RandomFinite(state, false); break;
  }
  // log2 1 is 0, which is no rounded result, and several cases above can draw exactly 1; the
  // lowest bit turns it into 1 + 2^-63.
  if (x.exponentField == Bias && x.significand == IntegerBit) x.significand |= 1;
  return {y, x};
}

std::vector<OperandPair> YLog2XEdges() {
  std::vector<SoftExtended> xs;
  // e = 0 brings in x = 1 itself along with its neighbours; IsRoundedYLog2X drops it when the
  // pairs are formed.
  for (int e : {0, -1, 1, 3, -3, -1022, -1023, -1074, 1023, 1024, -16382, 16383})
    AddWithNeighbours(xs, Normal(false, e, 0));
  for (int e : {0, -1, 7, -16382})
    AddWithNeighbours(xs, Normal(false, e, SqrtTwoSignificand));
  AddWithNeighbours(xs, Normal(false, 1023, AllOnes << 11));  // the largest Double
  AddWithNeighbours(xs, Normal(false, 16383, AllOnes - 2));
  for (uint64_t s : {uint64_t(1), uint64_t(2), IntegerBit - 1, AllOnes})
    xs.push_back({s, 0, false});
  std::vector<SoftExtended> ys;
  for (bool negative : {false, true}) {
    ys.push_back(Normal(negative, 0, 0));
    // Times 3 (x = 8): 65 bits ending in a 1, a tie, rounded up and down.
    ys.push_back(Normal(negative, 0, 1));
    // 3 * (2^63 + 1) lies halfway between two 64-bit significands and goes up to the even
    // 0xC000000000000002; 3 * (2^63 + 3) goes down to 0xC000000000000004.
    ys.push_back(Normal(negative, 0, 3));
    ys.push_back(Normal(negative, -1, Ln2Significand));  // FLDLN2
    ys.push_back(Normal(negative, 1, 0xC000000000000000));
    ys.push_back(Normal(negative, 16383, AllOnes));
    ys.push_back(Normal(negative, 16370, AllOnes));
    ys.push_back(Normal(negative, -16382, 0));
    ys.push_back(Normal(negative, -16370, AllOnes));
    ys.push_back({1, 0, negative});
    ys.push_back({IntegerBit - 1, 0, negative});
  }
  std::vector<OperandPair> list;
  // Just below the smallest normal, rounded up to it: not tiny for the
  // unit, which asks after the rounding (found with MPFR near
  // y = 2^-16382 / log2 x).
  list.push_back({{0xEE86E6384E168990, 1, false}, {0xB9AC82C8410C3C68, Bias, false}});
  // The same edge with a minus sign: about 1.1495 * 2^-16381 times log2 x = 0.4349 comes to almost
  // 2^-16382 in size.
  list.push_back({{0x9324A95454230F66, 2, true}, {0xAD09E446BF6820E2, Bias, false}});
  for (SoftExtended y : ys)
    for (SoftExtended x : xs)
      if (IsRoundedYLog2X(y, x)) list.push_back({y, x});
  return list;
}

std::vector<SoftExtended> SpecialPatterns() {
  std::vector<SoftExtended> list;
  for (bool negative : {false, true}) {
    list.push_back({0, 0, negative});
    list.push_back({IntegerBit, SpecialField, negative});                       // infinity
    for (uint64_t s : {0xC000000000000000, 0xC000000000000001, AllOnes})
      list.push_back({s, SpecialField, negative});                              // quiet NaNs
    // Bit 62 is clear, which makes a NaN signaling, and some lower bit is set, without which the
    // pattern would be infinity.
    for (uint64_t s : {0xA000000000000000, IntegerBit | 1, 0xBFFFFFFFFFFFFFFF})
      list.push_back({s, SpecialField, negative});                              // signaling
    list.push_back({0, SpecialField, negative});                                // pseudo-infinity
    list.push_back({0x4000000000000001, SpecialField, negative});               // pseudo-NaN
    list.push_back({0x4000000000000000, Bias, negative});                       // unnormals
    list.push_back({0, 1, negative});
    list.push_back({1, 0, negative});                                           // denormal
    list.push_back({IntegerBit | 1, 0, negative});                              // pseudo-denormal
    list.push_back(Normal(negative, 0, 0));                                     // 1
    list.push_back(Normal(negative, 0, 1));                                     // 1 + ulp
    list.push_back(Normal(negative, 1, 0));                                     // 2
    list.push_back(Normal(negative, -1, 0));                                    // 0.5
    list.push_back(Normal(negative, 13, 0x9C40000000000000));                   // 10000
    list.push_back(Normal(negative, 16383, AllOnes));                           // the largest
  }
  return list;
}

// A field below Bias means |x| < 1, so -1 and 1 themselves are left out.
bool IsRoundedTwoToX(SoftExtended x) { return IsFiniteNonzero(x) && x.exponentField < Bias; }

bool IsRoundedYLog2X(SoftExtended y, SoftExtended x) {
  return IsFiniteNonzero(y) && IsFiniteNonzero(x) && !x.negative &&
         !(x.exponentField == Bias && x.significand == IntegerBit);
}
