// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "extended_bits.h"
#include "program_control_word.h"
#include "report/format_extended.h"
#include "report/run_sweep.h"

namespace {

// Every test runs under the program's control word: the text claims no
// trap for every extended value and every width.
using FormatExtendedTest = UnderProgramControlWord;
using ScaleDecimalTest = UnderProgramControlWord;
using MulPow10Test = UnderProgramControlWord;

std::string Text(Extended value, int32_t width) {
  const RealText text = FormatExtended(value, width);
  return std::string(text.chars, text.length);
}

struct FormatCase {
  const char* label;
  Extended value;
  int32_t width;
  std::string expected;
};

TEST_F(FormatExtendedTest, Examples) {
  const Extended infinity = std::numeric_limits<Extended>::infinity();
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const FormatCase cases[] = {
      {"zero", 0.0L, 12, " 0.000E+0000"},
      {"negative zero", -0.0L, 12, "-0.000E+0000"},
      {"one", 1.0L, 12, " 1.000E+0000"},
      {"negative", -2.5L, 12, "-2.500E+0000"},
      {"carry past the first digit", 9.9996, 12, " 1.000E+0001"},
      {"19 digits, no scaling", 12.5L, 12, " 1.250E+0001"},
      {"scaled to 19 digits", 123456.789, 12, " 1.235E+0005"},
      {"small", 1.5e-10, 12, " 1.500E-0010"},
      {"tenth", 0.1, 12, " 1.000E-0001"},
      {"googol", 1e100, 12, " 1.000E+0100"},
      {"half-up, never to even", 0.125L, 10, " 1.3E-0001"},
      {"+infinity", infinity, 12, "        +Inf"},
      {"-infinity", -infinity, 12, "        -Inf"},
      {"NaN", nan, 12, "         Nan"},
      {"negative NaN", -nan, 12, "         Nan"},
      {"NaN in a narrow field", nan, 2, "Nan"},
      // Encodings the unit never produces and treats as invalid operands.
      {"unnormal", ExtendedFromBits(0x3FFF, 0x4000000000000000), 12, "         Nan"},
      {"pseudo-infinity", ExtendedFromBits(0x7FFF, 0), 12, "         Nan"},
      {"pseudo-denormal", ExtendedFromBits(0x0000, uint64_t(1) << 63), 12,
       " 3.362E-4932"},
      {"infinity in a field of its length", infinity, 4, "+Inf"},
      {"width 0", 1.0L, 0, " 1.0E+0000"},
      {"width 9", 1.0L, 9, " 1.0E+0000"},
      {"width 10", 1.0L, 10, " 1.0E+0000"},
      {"width 11", 1.0L, 11, " 1.00E+0000"},
      {"width 26", 1.0L, 26, " 1.00000000000000000E+0000"},
      {"width 30", 1.0L, 30, "     1.00000000000000000E+0000"},
      {"width -5", -1.0L, -5, "-1.0E+0000"},
      {"most negative width", 1.0L, INT32_MIN, " 1.0E+0000"},
      {"most negative width, infinity",
       std::numeric_limits<Extended>::infinity(), INT32_MIN, "+Inf"},
      {"18th digit rounded on the 19th", 0.1, 26,
       " 1.00000000000000006E-0001"},
      // The Double nearest 1/3, written out: 1.0 / 3.0 may be evaluated in
      // extended precision on a 32-bit build.
      {"third", 0x1.5555555555555p-2, 26, " 3.33333333333333315E-0001"},
      {"all nines carry with 18 digits", 9.99999999999999999999L, 26,
       " 1.00000000000000000E+0001"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Text(c.value, c.width), c.expected);
  }
}

TEST_F(FormatExtendedTest, EndsOfTheFormatWithBothSigns) {
  // The largest and smallest magnitudes of each kind, at the table's width;
  // the sign position is the only difference between the two signs.  The
  // texts are those of tests/reference/format_model.py.
  const struct {
    const char* label;
    uint16_t exponentField;
    uint64_t significand;
    const char* unsignedText;
  } cases[] = {
      {"largest finite", 0x7FFE, ~uint64_t(0), "1.190E+4932"},
      {"smallest normal", 0x0001, uint64_t(1) << 63, "3.362E-4932"},
      {"largest denormal", 0x0000, 0x7FFFFFFFFFFFFFFF, "3.362E-4932"},
      {"smallest denormal", 0x0000, 1, "3.645E-4951"},
  };
  for (const auto& c : cases) {
    for (const bool negative : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.label << (negative ? ", negative" : ""));
      const Extended value = ExtendedFromFields({c.significand, c.exponentField, negative});
      EXPECT_EQ(Text(value, ErrorWidth), (negative ? "-" : " ") + std::string(c.unsignedText));
    }
  }
}

TEST_F(FormatExtendedTest, LengthIsTheFieldWithinTenTo255) {
  const Extended values[] = {0.0L, -1.0L, 7.25e-300L,
                             std::numeric_limits<Extended>::max()};
  for (const Extended value : values) {
    for (int32_t width = -5; width <= 300; ++width) {
      SCOPED_TRACE(width);
      const size_t expected = width < 10 ? 10 : width > 255 ? 255 : width;
      EXPECT_EQ(Text(value, width).size(), expected);
    }
  }
  EXPECT_EQ(Text(1.0L, 300),
            std::string(229, ' ') + " 1.00000000000000000E+0000");
  EXPECT_EQ(Text(std::numeric_limits<Extended>::infinity(), 300),
            std::string(251, ' ') + "+Inf");
}

TEST_F(ScaleDecimalTest, EndsBetweenOneAndSixteen) {
  struct Case {
    const char* label;
    Extended value;
    int32_t exponent;
  };
  const Case cases[] = {
      {"zero", 0.0L, 0},
      {"one", 1.0L, 0},
      {"just below one: e = -1 gives k = -1", 0.75L, -1},
      {"fifteen needs no pass", 15.0L, 0},
      {"sixteen", 16.0L, 1},
      {"smallest denormal", ExtendedFromBits(0x0000, 1), -4951},
      {"largest finite", ExtendedFromBits(0x7FFE, ~uint64_t(0)), 4931},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ScaledDecimal scaled = ScaleDecimal(c.value, FieldsOf(c.value));
    EXPECT_EQ(scaled.exponent, c.exponent);
    if (c.value != 0) {
      EXPECT_GE(scaled.value, 1.0L);
      EXPECT_LT(scaled.value, 16.0L);
    }
  }
}

TEST_F(MulPow10Test, AppliesTableFactorsInOrder) {
  EXPECT_EQ(MulPow10(3.0L, 0), 3.0L);
  EXPECT_EQ(MulPow10(3.0L, 27), 3e27L);  // exact through 10^27
  EXPECT_EQ(MulPow10(1.0L, 5120), std::numeric_limits<Extended>::infinity());
  EXPECT_EQ(MulPow10(1.0L, -5120), 0.0L);
  // 10^4932 as 10^4, then 10^320, then 10^4608, each rounded on its own.
  const Extended v = 2.5e-4000L;
  Extended expected = v * 1e4L;
  expected = expected * 1e320L;
  expected = expected * 1e4608L;
  EXPECT_EQ(MulPow10(v, 4932), expected);
  Extended divided = 7.0L / 1e11L;
  divided = divided / 1e160L;
  EXPECT_EQ(MulPow10(7.0L, -171), divided);
}

}  // namespace
