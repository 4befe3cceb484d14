// SPDX-License-Identifier: MIT
#include "operands.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// Supplies the operands on which the software arithmetic and the host's unit are compared: two
// fixed lists of edges, random values that favour the hard regions, and the count and seed of a
// run, which the environment can override. Random draws go through NextWord on an OperandRandom,
// so one draw more or less shifts those that follow. RandomExtended and RandomDouble also pick
// from the edge lists, by an index modulo the size, so a new edge changes the operands a given
// seed yields.
constexpr uint64_t IntegerBit = uint64_t(1) << 63;
constexpr uint16_t Bias = 16383;

SoftExtended Normal(bool negative, int32_t exponent, uint64_t significand) {
  return {significand | IntegerBit, uint16_t(exponent + Bias), negative};
}

// An exponent within `spread` of `centre`, clipped to the normal range.
int32_t ExponentNear(OperandRandom& random, int32_t centre, int32_t spread) {
  // The remainder runs from 0 to 2 * spread, hence an offset of -spread to spread. Clipping
  // gathers values at the ends: around 16383 with spread 70, 71 of the 141 offsets give 16383
  // itself.
  int32_t e = centre + int32_t(NextWord(random) % uint64_t(2 * spread + 1)) - spread;
  if (e < -16382) e = -16382;
  if (e > 16383) e = 16383;
  return e;
}

// A significand of a few random top bits, the rest zero or a lone bit: exact
// sums and products, and results on or next to a halfway point.
uint64_t ShortSignificand(OperandRandom& random) {
  const int32_t bits = int32_t(NextWord(random) % 64) + 1;
  uint64_t s = bits == 64 ? NextWord(random) : NextWord(random) << (64 - bits);
  switch (NextWord(random) % 4) {
    case 0: s |= 1; break;
    case 1: s |= uint64_t(1) << (NextWord(random) % 64); break;
    // The zeros at the bottom become ones, which puts the value one ulp below a short one.
    case 2: s = ~s; break;
    default: break;
  }
  return s | IntegerBit;
}

}  // namespace

uint64_t NextWord(OperandRandom& random) {
  uint64_t z = (random.state += 0x9E3779B97F4A7C15);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

const std::vector<SoftExtended>& ExtendedEdges() {
  // Built on the first call and kept, so the reference stays valid. The binary tests run every
  // pair under nine control words, so their cost grows with the square of this list.
  static const std::vector<SoftExtended> edges = [] {
    std::vector<SoftExtended> v;
    for (bool negative : {false, true}) {
      const auto add = [&](uint16_t field, uint64_t significand) {
        v.push_back({significand, field, negative});
      };
      add(0, 0);                           // zero
      add(0, 1);                           // smallest denormal
      add(0, 0x7FFFFFFFFFFFFFFF);          // largest denormal
      add(0, 0x4000000000000000);
      add(0, IntegerBit);                  // pseudo-denormal
      add(0, 0xFFFFFFFFFFFFFFFF);
      add(1, IntegerBit);                  // smallest normal
      add(1, 0xFFFFFFFFFFFFFFFF);
      add(0x7FFE, 0xFFFFFFFFFFFFFFFF);     // largest normal
      add(0x7FFE, IntegerBit);
      add(0x7FFF, IntegerBit);             // infinity
      add(0x7FFF, 0xC000000000000000);     // quiet NaN (the default NaN's pattern)
      add(0x7FFF, 0xC000000000000001);
      add(0x7FFF, 0xFFFFFFFFFFFFFFFF);
      add(0x7FFF, 0x8000000000000001);     // signaling NaNs
      add(0x7FFF, 0xBFFFFFFFFFFFFFFF);
      add(0x7FFF, 0);                      // pseudo-infinity
      add(0x7FFF, 0x4000000000000000);     // pseudo-NaN
      add(Bias, 0);                        // unnormals
      add(Bias + 5, 0x4000000000000000);
      // 1, powers of two and their neighbours, one ulp apart.
      for (int32_t e : {0, 1, -1, 63, 64, -64, 62, 100, -100}) {
        add(uint16_t(Bias + e), IntegerBit);
        add(uint16_t(Bias + e), IntegerBit | 1);
        add(uint16_t(Bias + e - 1), 0xFFFFFFFFFFFFFFFF);
        add(uint16_t(Bias + e), 0xC000000000000000);  // 1.5: halfway material
        // A 53-bit significand drops the low 11 bits; 0x400 is the highest of them, exactly half a
        // unit.
        add(uint16_t(Bias + e), IntegerBit | 0x400);  // halfway at 53 bits
        add(uint16_t(Bias + e), IntegerBit | 0x80000000000);  // halfway at 24 bits
      }
      // The binary64 range's ends: largest, overflow threshold, smallest
      // normal, smallest denormal and half of it.
      add(Bias + 1023, 0xFFFFFFFFFFFFF800);
      // The largest binary64 value plus half its ulp: a tie that rounding to nearest sends to
      // overflow, while the next entry, a little lower, comes back to the largest.
      add(Bias + 1023, 0xFFFFFFFFFFFFFC00);
      add(Bias + 1023, 0xFFFFFFFFFFFFFBFF);
      add(Bias + 1024, IntegerBit);
      add(Bias - 1022, IntegerBit);
      // 2^-1022 - 2^-1075, midway between the largest denormal and the smallest normal of
      // binary64.
      add(Bias - 1023, 0xFFFFFFFFFFFFF800);
      add(Bias - 1023, 0xFFFFFFFFFFFFFC00);
      add(Bias - 1074, IntegerBit);
      add(Bias - 1075, IntegerBit);
      add(Bias - 1075, IntegerBit | 1);
      add(Bias - 1076, 0xFFFFFFFFFFFFFFFF);
      // Integers around 2^63 and 2^64, and halves.
      add(Bias + 62, 0xFFFFFFFFFFFFFFFF);
      add(Bias - 1, IntegerBit);                 // 0.5
      add(Bias + 1, 0xA000000000000000);         // 2.5
      add(Bias + 16, 0x8000800000000000);        // 65536.5
    }
    return v;
  }();
  return edges;
}

const std::vector<uint64_t>& DoubleEdges() {
  static const std::vector<uint64_t> edges = [] {
    std::vector<uint64_t> v;
    for (uint64_t sign : {uint64_t(0), uint64_t(1) << 63})
      for (uint64_t bits :
           {0x0ull, 0x1ull, 0x000FFFFFFFFFFFFFull, 0x0008000000000000ull,
            0x0010000000000000ull, 0x3FF0000000000000ull, 0x3FF0000000000001ull,
            0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull, 0x7FF8000000000000ull,
            0x7FF0000000000001ull, 0x7FF7FFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull})
        v.push_back(sign | bits);
    return v;
  }();
  return edges;
}

SoftExtended RandomExtended(OperandRandom& random) {
  const bool negative = (NextWord(random) & 1) != 0;
  switch (NextWord(random) % 8) {
    case 0: {
      // Raw bits, with sign and field from one word: apart from the edges, the one branch that can
      // give NaNs, infinities and unnormals.
      const uint64_t top = NextWord(random);
      return {NextWord(random), uint16_t(top & 0x7FFF), (top & 0x8000) != 0};
    }
    case 1:
      return Normal(negative, ExponentNear(random, 0, 16383), NextWord(random));
    case 2:
      return Normal(negative, ExponentNear(random, 0, 70), NextWord(random));
    case 3: {
      const auto& edges = ExtendedEdges();
      return edges[NextWord(random) % edges.size()];
    }
    case 4: {
      const int32_t shift = int32_t(NextWord(random) % 64);
      return {NextWord(random) >> shift, 0, negative};
    }
    case 5: {
      static constexpr int32_t Ends[] = {1024, -1022, -1074, 16383, -16382};
      return Normal(negative, ExponentNear(random, Ends[NextWord(random) % 5], 70),
                    NextWord(random));
    }
    case 6:
      return Normal(negative, ExponentNear(random, 0, 70), ShortSignificand(random));
    default:
      return Normal(negative, ExponentNear(random, 0, 16383), ShortSignificand(random));
  }
}

SoftExtended RandomPartner(OperandRandom& random, SoftExtended first) {
  // Fields 0 and 0x7FFF give no ordinary exponent to stay near, so they get an independent
  // partner, as does about half of the rest.
  if (first.exponentField == 0 || first.exponentField == 0x7FFF || NextWord(random) % 2 == 0)
    return RandomExtended(random);
  const bool negative = (NextWord(random) & 1) != 0;
  const int32_t e = int32_t(first.exponentField) - Bias;
  switch (NextWord(random) % 3) {
    case 0:  // the same significand nearby: cancellation, exact results
      // The sum wraps modulo 2^64 and the integer bit is not restored: a significand of 2^63 less
      // one makes an unnormal, so this branch is not limited to normals.
      return {first.significand + (NextWord(random) % 5) - 2,
              uint16_t(ExponentNear(random, e, 2) + Bias), negative};
    case 1:  // 60 to 70 binary places below: the rounding of a sum
      return Normal(negative, ExponentNear(random, e - 65, 5), ShortSignificand(random));
    default:
      return Normal(negative, ExponentNear(random, e, 70), NextWord(random));
  }
}

uint64_t RandomDouble(OperandRandom& random) {
  switch (NextWord(random) % 3) {
    case 0: return NextWord(random);
    case 1: {
      const auto& edges = DoubleEdges();
      return edges[NextWord(random) % edges.size()];
    }
    default:  // denormals
      // A shift of 12 to 63 clears the sign and exponent bits, leaving a fraction of 52 bits or
      // fewer, possibly zero.
      return (NextWord(random) & (uint64_t(1) << 63)) | (NextWord(random) >> (12 + NextWord(random) % 52));
  }
}

int64_t OperandCount(int64_t standard) {
  const char* text = getenv("DIFFSWEEP_SOFT_OPERANDS");
  // Text without digits reads as 0, and the callers' loops then run no random operands, just the
  // edges.
  return text != nullptr ? strtoll(text, nullptr, 10) : standard;
}

OperandRandom SeededRandom() {
  // The seed is settled once per process, but each call returns a new stream starting from it, so
  // a test's operands do not depend on which tests ran before.
  static const uint64_t seed = [] {
    const char* text = getenv("DIFFSWEEP_SOFT_SEED");
    if (text == nullptr) return uint64_t(0x1332);
    // Base 0 accepts the 0x form in which a fresh seed is printed.
    if (strcmp(text, "fresh") != 0) return uint64_t(strtoull(text, nullptr, 0));
    // A new seed, printed so that a failure can be run again.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t fresh = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    printf("DIFFSWEEP_SOFT_SEED=%#" PRIx64 "\n", fresh);
    return fresh;
  }();
  return {seed};
}
