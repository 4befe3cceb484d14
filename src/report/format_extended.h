// SPDX-License-Identifier: MIT
// Text of an extended value in exponential notation for a field width:
// a sign position, N significant digits with a point after the first, "E",
// an exponent sign and four exponent digits, N = width - 8 within 2..18.
//
//   FormatExtended(0, 12)          == " 0.000E+0000"
//   FormatExtended(-2.5, 12)       == "-2.500E+0000"
//   FormatExtended(9.9996, 12)     == " 1.000E+0001"
//   FormatExtended(1.5e-10, 12)    == " 1.500E-0010"
//   FormatExtended(0.125, 10)      == " 1.3E-0001"   (half-up, never to even)
//   FormatExtended(1, 9)           == " 1.0E+0000"   (never shorter than 10)
//   FormatExtended(1, 30)          == "     1.00000000000000000E+0000"
//   FormatExtended(+infinity, 12)  == "        +Inf"
//   FormatExtended(NaN, 2)         == "Nan"
#pragma once

#include <stdint.h>

#include "../x87/extended.h"

inline constexpr int32_t MaxRealTextLength = 255;

// A counted text: `length` characters at the start of `chars`.
struct RealText {
  uint8_t length;
  char chars[MaxRealTextLength];
};

// The text is at most 255 characters; a wider field is the caller's to pad.
RealText FormatExtended(Extended value, int32_t width);

// A finite v >= 0 as value * 10^exponent with 1 <= value < 16, or 0 and 0.
// `fields` are v's (its sign bit aside), decoded once by the caller, who
// has them already: a second decoding would stall on the value's store.
// For example 123456.789 gives {12.3456789, 4} (up to the scaling's
// rounding), 0.75 gives {7.5, -1}.
struct ScaledDecimal {
  Extended value;
  int32_t exponent;
};
ScaledDecimal ScaleDecimal(Extended v, ExtendedFields fields);

// v * 10^n, each table factor applied as its own extended multiplication
// (or division, for n < 0).
Extended MulPow10(Extended v, int32_t n);

inline constexpr int32_t MaxSignificantDigits = 18;

// The first `count` (2..18) decimal digits of v (0, or 1 <= v < 16), rounded
// half-up on the next digit, and 1 when the decimal exponent must grow by
// one (v >= 10, or a carry past the first digit).
struct DecimalDigits {
  char digits[MaxSignificantDigits];
  int32_t correction;
};
DecimalDigits ExtractDigits(Extended v, int32_t count);
