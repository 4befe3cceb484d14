// SPDX-License-Identifier: MIT
// The software F2XM1 and FYL2X against MPFR (every rounded result, value
// and flags bit for bit) and against the host's unit (every special case:
// NaNs, infinities, zeros, unsupported patterns, invalid operands and
// division by zero, bit for bit with the masked responses).  Random
// operands come from a fixed seed; DIFFSWEEP_SOFT_SEED (a number, or
// "fresh" for one from the clock, printed) and DIFFSWEEP_SOFT_OPERANDS
// (the count per function) set others, as the soft-fuzz tests do.
#include <gtest/gtest.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "../support/program_control_word.h"
#include "host_unit.h"
#include "operand_samples.h"
#include "transcendental_oracle.h"
#include "value_text.h"
#include "x87/soft/transcendental.h"
#include "x87/soft/transcendental_from.h"

namespace {

constexpr uint64_t SuiteSeed = 1;
constexpr long SuiteOperands = 20000;
constexpr int ReportedMismatches = 10;

uint64_t Seed() {
  const char* text = getenv("DIFFSWEEP_SOFT_SEED");
  if (text == nullptr) return SuiteSeed;
  if (strcmp(text, "fresh") == 0) return uint64_t(time(nullptr)) * 2654435761u;
  return strtoull(text, nullptr, 0);
}

long OperandCount() {
  const char* text = getenv("DIFFSWEEP_SOFT_OPERANDS");
  return text == nullptr ? SuiteOperands : strtol(text, nullptr, 0);
}

std::string Text(SoftResult r) {
  char flags[16];
  snprintf(flags, sizeof flags, " flags %02X", unsigned(r.flags));
  return Text(r.value) + flags;
}

bool Same(SoftResult a, SoftResult b) {
  return a.flags == b.flags && a.value.significand == b.value.significand &&
         a.value.exponentField == b.value.exponentField && a.value.negative == b.value.negative;
}

// Counts the operands whose result differs from the reference, reporting
// the first few.
struct Mismatches {
  long count = 0;
  void Check(const std::string& operands, SoftResult got, SoftResult expected, const char* by) {
    if (Same(got, expected)) return;
    if (++count <= ReportedMismatches)
      ADD_FAILURE() << operands << ": " << Text(got) << ", " << by << " " << Text(expected);
  }
};

void CheckTwoToX(Mismatches& m, SoftExtended x) {
  m.Check("F2XM1 " + Text(x), SoftTwoToXMinus1(x), OracleTwoToXMinus1(x), "MPFR");
}

void CheckYLog2X(Mismatches& m, SoftExtended y, SoftExtended x) {
  m.Check("FYL2X " + Text(y) + " " + Text(x), SoftYLog2X(y, x), OracleYLog2X(y, x), "MPFR");
}

using SoftTranscendental = UnderProgramControlWord;

TEST_F(SoftTranscendental, TwoToXMinus1EdgesAsMpfr) {
  Mismatches m;
  for (SoftExtended x : TwoToXEdges()) {
    ASSERT_TRUE(IsRoundedTwoToX(x)) << Text(x);
    CheckTwoToX(m, x);
  }
  EXPECT_EQ(m.count, 0);
}

TEST_F(SoftTranscendental, TwoToXMinus1RandomAsMpfr) {
  uint64_t state = Seed();
  printf("seed %" PRIu64 ", %ld operands\n", state, OperandCount());
  Mismatches m;
  for (long i = 0; i < OperandCount(); ++i) CheckTwoToX(m, RandomTwoToXOperand(state));
  EXPECT_EQ(m.count, 0);
}

TEST_F(SoftTranscendental, YLog2XEdgesAsMpfr) {
  Mismatches m;
  for (const OperandPair& p : YLog2XEdges()) CheckYLog2X(m, p.y, p.x);
  EXPECT_EQ(m.count, 0);
}

TEST_F(SoftTranscendental, YLog2XRandomAsMpfr) {
  uint64_t state = Seed();
  printf("seed %" PRIu64 ", %ld operands\n", state, OperandCount());
  Mismatches m;
  for (long i = 0; i < OperandCount(); ++i) {
    const OperandPair p = RandomYLog2XOperands(state);
    ASSERT_TRUE(IsRoundedYLog2X(p.y, p.x)) << Text(p.y) << " " << Text(p.x);
    CheckYLog2X(m, p.y, p.x);
  }
  EXPECT_EQ(m.count, 0);
}

TEST_F(SoftTranscendental, TwoToXMinus1SpecialsAsUnit) {
  Mismatches m;
  for (SoftExtended x : SpecialPatterns())
    if (!IsRoundedTwoToX(x))
      m.Check("F2XM1 " + Text(x), SoftTwoToXMinus1(x), HostTwoToXMinus1(x, AllMaskedControlWord),
              "unit");
  EXPECT_EQ(m.count, 0);
}

TEST_F(SoftTranscendental, YLog2XSpecialsAsUnit) {
  Mismatches m;
  const std::vector<SoftExtended> patterns = SpecialPatterns();
  for (SoftExtended y : patterns)
    for (SoftExtended x : patterns)
      if (!IsRoundedYLog2X(y, x))
        m.Check("FYL2X " + Text(y) + " " + Text(x), SoftYLog2X(y, x),
                HostYLog2X(y, x, AllMaskedControlWord), "unit");
  EXPECT_EQ(m.count, 0);
}

// With a first working precision too low to decide most roundings (72
// bits: an error bound wider than an ulp; 84 and 96: a few bits short),
// every result still comes out as MPFR's: the rounding test refuses what
// it cannot decide, and the retries decide it.
TEST_F(SoftTranscendental, RetriesAsMpfr) {
  constexpr long Operands = 2000;
  printf("seed %" PRIu64 " (plus the first precision)\n", Seed());
  for (int64_t firstBits : {72, 84, 96}) {
    uint64_t state = Seed() + uint64_t(firstBits);
    Mismatches m;
    for (long i = 0; i < Operands; ++i) {
      const SoftExtended x = RandomTwoToXOperand(state);
      m.Check("F2XM1 " + Text(x), TwoToXMinus1From(x, firstBits), OracleTwoToXMinus1(x), "MPFR");
      const OperandPair p = RandomYLog2XOperands(state);
      m.Check("FYL2X " + Text(p.y) + " " + Text(p.x), YLog2XFrom(p.y, p.x, firstBits),
              OracleYLog2X(p.y, p.x), "MPFR");
    }
    EXPECT_EQ(m.count, 0) << "from " << firstBits << " bits";
  }
}

// The examples of transcendental.h.
struct Example {
  const char* name;
  SoftExtended y, x;  // y unused for F2XM1
  bool isTwoToX;
  SoftResult expected;
};

constexpr uint64_t One = uint64_t(1) << 63;
const Example Examples[] = {
    {"2^0.5 - 1", {}, {One, 0x3FFE, false}, true, {{0xD413CCCFE7799211, 0x3FFD, false}, 0x20}},
    {"2^-1 - 1", {}, {One, 0x3FFF, true}, true, {{One, 0x3FFE, true}, 0x20}},
    {"2^-0 - 1", {}, {0, 0, true}, true, {{0, 0, true}, 0}},
    {"2^-inf - 1", {}, {One, 0x7FFF, true}, true, {{One, 0x3FFF, true}, 0}},
    {"2^+inf - 1", {}, {One, 0x7FFF, false}, true, {{One, 0x7FFF, false}, 0}},
    {"1 log2 2", {One, 0x3FFF, false}, {One, 0x4000, false}, false, {{One, 0x3FFF, false}, 0x20}},
    {"ln2 log2 10", {0xB17217F7D1CF79AC, 0x3FFE, false}, {0xA000000000000000, 0x4002, false},
     false, {{0x935D8DDDAAA8AC17, 0x4000, false}, 0x20}},
    {"1 log2 0", {One, 0x3FFF, false}, {0, 0, false}, false, {{One, 0x7FFF, true}, 0x04}},
    {"1 log2 -1", {One, 0x3FFF, false}, {One, 0x3FFF, true}, false,
     {{0xC000000000000000, 0x7FFF, true}, 0x01}},
};

TEST_F(SoftTranscendental, DocumentedExamples) {
  for (const Example& e : Examples) {
    const SoftResult got = e.isTwoToX ? SoftTwoToXMinus1(e.x) : SoftYLog2X(e.y, e.x);
    EXPECT_TRUE(Same(got, e.expected)) << e.name << ": " << Text(got);
  }
}

}  // namespace
