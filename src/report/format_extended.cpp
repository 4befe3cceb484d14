// SPDX-License-Identifier: MIT
#include "format_extended.h"

#include <string.h>

#include "../runtime/preconditions.h"
#include "../x87/instructions.h"
#include "pow10_tables.h"

namespace {

constexpr uint16_t SpecialExponent = 0x7FFF;

// 19728 = floor(log10(2) * 65536): e * 19728 / 65536, floored, never exceeds
// log10 of a value with binary exponent e, and falls short by at most one.
constexpr int32_t Log10Of2Times65536 = 19728;

// The characters of a finite text besides its N digits: the sign position,
// '.', 'E', the exponent's sign and its four digits.
constexpr int32_t FixedCharacters = 1 + 1 + 1 + 1 + 4;
// The shortest text: two digits.
constexpr int32_t ShortestText = FixedCharacters + 2;

constexpr uint64_t Pow10Integer[] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
};

// n / 10^j for j = 0..J, each with a constant divisor: the compiler turns
// every one into a multiplication, where a variable divisor costs a divide.
template <int32_t J = 16>
uint64_t DividedByPow10(uint64_t n, int32_t j) {
  if constexpr (J == 0)
    return n;
  else
    return j == J ? n / Pow10Integer[J] : DividedByPow10<J - 1>(n, j);
}

// "00" .. "99": two digits per step halve the chain of divisions.
struct DigitPairTable {
  char pairs[200];
};

constexpr DigitPairTable MakeDigitPairs() {
  DigitPairTable table = {};
  for (int i = 0; i < 100; ++i) {
    table.pairs[2 * i] = char('0' + i / 10);
    table.pairs[2 * i + 1] = char('0' + i % 10);
  }
  return table;
}

constexpr DigitPairTable DigitPairs = MakeDigitPairs();

void Append(RealText& text, char c) { text.chars[text.length++] = c; }

void AppendSpaces(RealText& text, int32_t count) {
  DIFFSWEEP_ASSERT(count > 0);
  for (int32_t i = 0; i < count; ++i) Append(text, ' ');
}

void AppendSpecialValue(RealText& text, const ExtendedFields& bits,
                        int32_t width) {
  const char* name = bits.significand != IntegerBit ||
                             bits.exponentField != SpecialExponent
                         ? "Nan"
                     : bits.negative                ? "-Inf"
                                                    : "+Inf";
  const int32_t length = int32_t(strlen(name));
  if (width > length) AppendSpaces(text, width - length);  // right-aligned
  for (int32_t i = 0; i < length; ++i) Append(text, name[i]);
}

}  // namespace

Extended MulPow10(Extended v, int32_t n) {
  if (n == 0) return v;
  const uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  if (m >= uint32_t(Pow10Limit)) return n > 0 ? ExtendedInfinity : Extended(0);
  const uint32_t units = m % Pow10UnitCount, by32 = (m % Pow10By512Step) / Pow10By32Step,
                 by512 = m / Pow10By512Step;
  // A negative power divides by each entry: a reciprocal would add a
  // rounding of its own.
  if (n > 0) {
    v = v * Pow10Units[units];
    if (by32 != 0) v = v * Pow10By32[by32 - 1];
    if (by512 != 0) v = v * Pow10By512[by512 - 1];
  } else {
    v = v / Pow10Units[units];
    if (by32 != 0) v = v / Pow10By32[by32 - 1];
    if (by512 != 0) v = v / Pow10By512[by512 - 1];
  }
  return v;
}

ScaledDecimal ScaleDecimal(Extended v, ExtendedFields bits) {
  // The value stays on the unit while it is scaled: only a copy of it goes
  // through memory to be decoded, and only when a second pass needs it.
  int32_t exponent = 0;
  for (;;) {
    if (bits.exponentField == 0 && bits.significand == 0) break;
    // A denormal's field is 0 and counts as e = -16383.
    const int32_t e = int16_t(bits.exponentField - ExponentBias);
    const int32_t k = (e * Log10Of2Times65536) >> 16;  // floor
    if (k == 0) break;  // 0 <= e <= 3: 1 <= value < 16
    exponent += k;
    v = MulPow10(v, -k);
    // 1 <= value < 16 is exactly k == 0, tested on the unit without a
    // second decoding.
    if (v >= 1 && v < 16) break;
    bits = FieldsOf(v);
  }
  return {v, exponent};
}

DecimalDigits ExtractDigits(Extended v, int32_t count) {
  DIFFSWEEP_ASSERT(count >= 2 && count <= MaxSignificantDigits);
  constexpr Double Pow10To17 = 1e17;
  constexpr uint64_t Pow10To18 = 1000000000000000000ull;

  // Scale: 10^17 <= I < 1.6 * 10^18 for 1 <= v < 16, I = 0 for v = 0.
  const uint64_t integer = uint64_t(X87StoreInt64(v * Pow10To17));
  DecimalDigits result = {{}, integer >= Pow10To18 ? 1 : 0};
  const int32_t available = 18 + result.correction;

  // Round: half-up on the one digit after the shown ones.
  uint64_t shown = integer;
  if (available > count) {
    const uint64_t withNext = DividedByPow10(integer, available - count - 1);
    shown = withNext / 10 + (withNext % 10 >= 5 ? 1 : 0);
  }
  if (shown == Pow10Integer[count]) {  // the carry ran past the first digit
    shown = Pow10Integer[count - 1];
    result.correction = 1;
  }

  // Extract digits, leading zeros included (only zero has them).
  int32_t i = count;
  for (; i >= 2; i -= 2) {
    const uint64_t pair = shown % 100;
    shown /= 100;
    result.digits[i - 2] = DigitPairs.pairs[2 * pair];
    result.digits[i - 1] = DigitPairs.pairs[2 * pair + 1];
  }
  if (i == 1) result.digits[0] = char('0' + shown);
  return result;
}

// Flattened: the scaling and the digits inline into this one routine, since
// an 80-bit value passed or returned through memory stalls the load that
// reads it back.
[[gnu::flatten]] RealText FormatExtended(Extended value, int32_t width) {
  // One result object, returned in place: no copy of its 256 bytes.
  RealText text;
  text.length = 0;
  const int32_t field = width < MaxRealTextLength ? width : MaxRealTextLength;
  const ExtendedFields bits = FieldsOf(value);
  // An unnormal (integer bit clear outside the denormal range) is no
  // number to the unit either: it treats it as an invalid operand.
  if (bits.exponentField == SpecialExponent ||
      (bits.exponentField != 0 && (bits.significand & IntegerBit) == 0)) {
    AppendSpecialValue(text, bits, field);
    return text;
  }

  const ScaledDecimal scaled = ScaleDecimal(bits.negative ? -value : value, bits);
  // N = F - 8 within 2..18, compared before subtracting so that no width
  // overflows.
  const int32_t count =
      field < ShortestText                             ? 2
      : field > MaxSignificantDigits + FixedCharacters ? MaxSignificantDigits
                                                       : field - FixedCharacters;
  const DecimalDigits digits = ExtractDigits(scaled.value, count);
  const int32_t exponent = scaled.exponent + digits.correction;
  const int32_t magnitude = exponent < 0 ? -exponent : exponent;

  // spaces + sign + digit + '.' + (count - 1) digits + 'E' + sign + 4 digits
  if (field > count + FixedCharacters)
    AppendSpaces(text, field - count - FixedCharacters);
  // Written through a cursor and counted once: a char store may alias the
  // length byte, which would otherwise be reloaded after every character.
  char* out = text.chars + text.length;
  *out++ = bits.negative ? '-' : ' ';
  *out++ = digits.digits[0];
  *out++ = '.';
  for (int32_t i = 1; i < count; ++i) *out++ = digits.digits[i];
  *out++ = 'E';
  *out++ = exponent < 0 ? '-' : '+';
  *out++ = char('0' + magnitude / 1000);
  *out++ = char('0' + magnitude / 100 % 10);
  *out++ = char('0' + magnitude / 10 % 10);
  *out++ = char('0' + magnitude % 10);
  text.length = uint8_t(out - text.chars);
  return text;
}
