// SPDX-License-Identifier: MIT
// The software arithmetic against the host's x87 unit, operation by
// operation: on the formats' edges (every pair) and on random operands,
// under the program's control word and every mask setting its scenarios
// use, and under each rounding and precision with every trap masked.
// Where the unit raises no unmasked condition, the result's bits and the
// six exception flags must be the unit's; where it does, the trap the run
// ends with (the first of invalid, division by zero, overflow, underflow
// or denormal, precision) must be the same.
#include <gtest/gtest.h>
#include <inttypes.h>
#include <stdio.h>

#include <string>

#include "contract.h"
#include "operands.h"
#include "unit_oracle.h"
#include "value_text.h"
#include "x87/soft/soft_operations.h"

namespace {

// The program's word, every trap masked, every trap live; then each
// rounding (nearest, down, up, toward zero) and each precision (24, 53 bits)
// with every trap masked.
constexpr uint16_t ControlWords[] = {contract::ProgramControlWord, 0x133F, 0x1300, 0x173F,
                                     0x1B3F, 0x1F3F, 0x103F, 0x123F, 0x1F00};

// Random operands (pairs) per operation and control word.
constexpr int64_t StandardOperands = 20000;

// The condition a run traps on: 0 for none, then the unit's order.
int TrapOf(uint16_t flags, uint16_t control) {
  const uint16_t pending = flags & ~control & 0x3F;
  if (pending == 0) return 0;
  if (pending & FlagInvalid) return 1;
  if (pending & FlagZeroDivide) return 2;
  if (pending & FlagOverflow) return 3;
  if (pending & (FlagUnderflow | FlagDenormal)) return 4;
  return 5;
}

std::string Text(uint64_t bits) {
  char text[24];
  snprintf(text, sizeof text, "%016" PRIX64, bits);
  return text;
}

bool operator==(SoftExtended a, SoftExtended b) {
  return a.significand == b.significand && a.exponentField == b.exponentField &&
         a.negative == b.negative;
}

// Counts the mismatches of one operation and shows the first few.
struct Tally {
  int64_t cases = 0;
  int64_t mismatches = 0;
};

template <typename Bits>
void Check(Tally& tally, const std::string& operands, uint16_t control, Bits softValue,
           uint16_t softFlags, Bits unitValue, uint16_t unitFlags) {
  ++tally.cases;
  const int unitTrap = TrapOf(unitFlags, control);
  const bool same = unitTrap != 0
                        ? TrapOf(softFlags, control) == unitTrap
                        : softValue == unitValue && softFlags == unitFlags;
  if (same) return;
  if (++tally.mismatches <= 8)
    ADD_FAILURE() << operands << " under " << std::hex << control << ": software "
                  << Text(softValue) << " flags " << softFlags << ", unit "
                  << Text(unitValue) << " flags " << unitFlags;
}

struct BinaryOperation {
  const char* name;
  SoftResult (*soft)(SoftExtended, SoftExtended, uint16_t);
  UnitOutcome (*unit)(SoftExtended, SoftExtended, uint16_t);
};

const BinaryOperation BinaryOperations[] = {
    {"Add", SoftAdd, UnitAdd},           {"Subtract", SoftSubtract, UnitSubtract},
    {"Multiply", SoftMultiply, UnitMultiply}, {"Divide", SoftDivide, UnitDivide},
    {"Scale", SoftScale, UnitScale},
};

void CheckBinary(const BinaryOperation& op, Tally& tally, SoftExtended a, SoftExtended b) {
  for (uint16_t control : ControlWords) {
    const SoftResult soft = op.soft(a, b, control);
    const UnitOutcome unit = op.unit(a, b, control);
    Check(tally, Text(a) + " " + Text(b), control, soft.value, soft.flags, unit.value,
          unit.flags);
  }
}

// GoogleTest names an operation by its name.
void PrintTo(const BinaryOperation& op, std::ostream* out) { *out << op.name; }

class Binary : public ::testing::TestWithParam<BinaryOperation> {};

TEST_P(Binary, MatchesTheUnit) {
  const BinaryOperation& op = GetParam();
  Tally tally;
  for (SoftExtended a : ExtendedEdges())
    for (SoftExtended b : ExtendedEdges()) CheckBinary(op, tally, a, b);
  OperandRandom random = SeededRandom();
  for (int64_t i = OperandCount(StandardOperands); i > 0; --i) {
    const SoftExtended a = RandomExtended(random);
    CheckBinary(op, tally, a, RandomPartner(random, a));
  }
  EXPECT_EQ(tally.mismatches, 0) << "of " << tally.cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, Binary, ::testing::ValuesIn(BinaryOperations),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnaryOperation {
  const char* name;
  SoftResult (*soft)(SoftExtended, uint16_t);
  UnitOutcome (*unit)(SoftExtended, uint16_t);
};

const UnaryOperation UnaryOperations[] = {
    {"Sqrt", SoftSqrt, UnitSqrt},
    {"RoundToIntegral", SoftRoundToIntegral, UnitRoundToIntegral},
};

// A value's bits and the flags met, from either side.
template <typename Bits>
struct Outcome {
  Bits value;
  uint16_t flags;
};

// Every operand of the edges and the random stream under every control
// word: `soft` and `unit` each give an Outcome for (operand, control word).
template <typename Soft, typename Unit>
void CheckEachOperand(Tally& tally, Soft soft, Unit unit) {
  const auto check = [&](SoftExtended a) {
    for (uint16_t control : ControlWords) {
      const auto s = soft(a, control);
      const auto u = unit(a, control);
      Check(tally, Text(a), control, s.value, s.flags, u.value, u.flags);
    }
  };
  for (SoftExtended a : ExtendedEdges()) check(a);
  OperandRandom random = SeededRandom();
  for (int64_t i = OperandCount(StandardOperands); i > 0; --i) check(RandomExtended(random));
}

void PrintTo(const UnaryOperation& op, std::ostream* out) { *out << op.name; }

class Unary : public ::testing::TestWithParam<UnaryOperation> {};

TEST_P(Unary, MatchesTheUnit) {
  const UnaryOperation& op = GetParam();
  Tally tally;
  CheckEachOperand(
      tally,
      [&](SoftExtended a, uint16_t control) {
        const SoftResult r = op.soft(a, control);
        return Outcome<SoftExtended>{r.value, r.flags};
      },
      [&](SoftExtended a, uint16_t control) {
        const UnitOutcome r = op.unit(a, control);
        return Outcome<SoftExtended>{r.value, r.flags};
      });
  EXPECT_EQ(tally.mismatches, 0) << "of " << tally.cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, Unary, ::testing::ValuesIn(UnaryOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// The stores to binary64 and to a 64-bit integer: the stored bits.
Outcome<uint64_t> SoftDoubleStore(SoftExtended a, uint16_t control) {
  const SoftDoubleResult r = SoftStoreDouble(a, control);
  return {r.bits, r.flags};
}

Outcome<uint64_t> SoftInt64Store(SoftExtended a, uint16_t control) {
  const SoftInt64Result r = SoftStoreInt64(a, control);
  return {uint64_t(r.value), r.flags};
}

struct StoreOperation {
  const char* name;
  Outcome<uint64_t> (*soft)(SoftExtended, uint16_t);
  UnitBitsOutcome (*unit)(SoftExtended, uint16_t);
};

const StoreOperation StoreOperations[] = {
    {"StoreDouble", SoftDoubleStore, UnitStoreDouble},
    {"StoreInt64", SoftInt64Store, UnitStoreInt64},
};

void PrintTo(const StoreOperation& op, std::ostream* out) { *out << op.name; }

class Store : public ::testing::TestWithParam<StoreOperation> {};

TEST_P(Store, MatchesTheUnit) {
  const StoreOperation& op = GetParam();
  Tally tally;
  CheckEachOperand(tally, op.soft, [&](SoftExtended a, uint16_t control) {
    const UnitBitsOutcome r = op.unit(a, control);
    return Outcome<uint64_t>{r.bits, r.flags};
  });
  EXPECT_EQ(tally.mismatches, 0) << "of " << tally.cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, Store, ::testing::ValuesIn(StoreOperations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conversions, LoadDoubleMatchesTheUnit) {
  Tally tally;
  OperandRandom random = SeededRandom();
  const auto check = [&](uint64_t bits) {
    for (uint16_t control : ControlWords) {
      const SoftResult soft = SoftLoadDouble(bits);
      const UnitOutcome unit = UnitLoadDouble(bits, control);
      Check(tally, Text(bits), control, soft.value, soft.flags, unit.value, unit.flags);
    }
  };
  for (uint64_t bits : DoubleEdges()) check(bits);
  for (int64_t i = OperandCount(StandardOperands); i > 0; --i) check(RandomDouble(random));
  EXPECT_EQ(tally.mismatches, 0) << "of " << tally.cases;
}

TEST(Conversions, CompareMatchesTheUnit) {
  Tally tally;
  const auto check = [&](SoftExtended a, SoftExtended b) {
    static constexpr uint64_t Codes[] = {0b001, 0b100, 0b000, 0b111};  // C3 C2 C0
    for (uint16_t control : ControlWords) {
      const SoftCompareResult soft = SoftCompare(a, b);
      const UnitBitsOutcome unit = UnitCompare(a, b, control);
      Check(tally, Text(a) + " " + Text(b), control, Codes[int(soft.order)], soft.flags,
            unit.bits, unit.flags);
    }
  };
  for (SoftExtended a : ExtendedEdges())
    for (SoftExtended b : ExtendedEdges()) check(a, b);
  OperandRandom random = SeededRandom();
  for (int64_t i = OperandCount(StandardOperands); i > 0; --i) {
    const SoftExtended a = RandomExtended(random);
    check(a, RandomPartner(random, a));
  }
  EXPECT_EQ(tally.mismatches, 0) << "of " << tally.cases;
}

TEST(Constants, MatchTheUnitUnderEveryRounding) {
  Tally tally;
  for (uint16_t control : ControlWords) {
    const UnitOutcome log2e = UnitLog2E(control), ln2 = UnitLn2(control);
    Check(tally, "FLDL2E", control, SoftLog2E(control), 0, log2e.value, log2e.flags);
    Check(tally, "FLDLN2", control, SoftLn2(control), 0, ln2.value, ln2.flags);
  }
  EXPECT_EQ(tally.mismatches, 0) << "of " << tally.cases;
}

}  // namespace
