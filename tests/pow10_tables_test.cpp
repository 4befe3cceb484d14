#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "report/pow10_tables.h"

namespace {

// The C library's correctly rounded decimal conversion: a second source of
// the nearest extended value, independent of the table generator.
Extended Parsed(int power) {
  const std::string text = "1e" + std::to_string(power);
  return std::strtold(text.c_str(), nullptr);
}

TEST(Pow10Tables, EveryEntryIsTheNearestExtendedPowerOfTen) {
  for (int i = 0; i < 32; ++i) EXPECT_EQ(Pow10Units[i], Parsed(i)) << i;
  for (int i = 1; i <= 15; ++i)
    EXPECT_EQ(Pow10By32[i - 1], Parsed(32 * i)) << 32 * i;
  for (int i = 1; i <= 9; ++i)
    EXPECT_EQ(Pow10By512[i - 1], Parsed(512 * i)) << 512 * i;
}

TEST(Pow10Tables, PowersThroughTenTo27AreExact) {
  unsigned __int128 power = 1;
  for (int i = 0; i <= 27; ++i, power *= 10) {
    // Split so that each half converts exactly.
    const Extended exact = Extended(uint64_t(power >> 64)) * 0x1p64L +
                           Extended(uint64_t(power));
    EXPECT_EQ(Pow10Units[i], exact) << i;
  }
}

}  // namespace
