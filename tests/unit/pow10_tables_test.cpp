// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program_control_word.h"
#include "report/pow10_tables.h"

namespace {

// Under the program's control word, as the number text that reads them.
using Pow10Tables = UnderProgramControlWord;

// The C library's correctly rounded decimal conversion: a second source of
// the nearest extended value, independent of the table generator.
Extended Parsed(int power) {
  const std::string text = "1e" + std::to_string(power);
  return std::strtold(text.c_str(), nullptr);
}

TEST_F(Pow10Tables, EveryEntryIsTheNearestExtendedPowerOfTen) {
  for (int i = 0; i < 32; ++i) EXPECT_EQ(Pow10Units[i], Parsed(i)) << i;
  for (int i = 1; i <= 15; ++i)
    EXPECT_EQ(Pow10By32[i - 1], Parsed(32 * i)) << 32 * i;
  for (int i = 1; i <= 9; ++i)
    EXPECT_EQ(Pow10By512[i - 1], Parsed(512 * i)) << 512 * i;
}

TEST_F(Pow10Tables, PowersThroughTenTo27AreExact) {
  // 10^i = 5^i * 2^i, and 5^27 < 2^63: both factors, and so their product,
  // are exact extended values.
  uint64_t powerOf5 = 1;
  for (int i = 0; i <= 27; ++i, powerOf5 *= 5) {
    const Extended exact = Extended(powerOf5) * Extended(uint64_t(1) << i);
    EXPECT_EQ(Pow10Units[i], exact) << i;
  }
}

}  // namespace
