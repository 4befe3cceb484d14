#include "format_extended.h"

#include <cstring>

#include "pow10_tables.h"

namespace {

struct ExtendedBits {
  uint64_t significand;  // the integer bit is bit 63
  uint16_t exponentField;
  bool negative;
};

ExtendedBits Decode(Extended value) {
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  ExtendedBits bits;
  std::memcpy(&bits.significand, bytes, 8);
  const uint16_t signAndExponent = uint16_t(bytes[8] | bytes[9] << 8);
  bits.exponentField = signAndExponent & 0x7FFF;
  bits.negative = (signAndExponent & 0x8000) != 0;
  return bits;
}

constexpr uint16_t ExponentBias = 16383;
constexpr uint16_t SpecialExponent = 0x7FFF;
constexpr uint64_t IntegerBit = uint64_t(1) << 63;

// 19728 = floor(log10(2) * 65536): e * 19728 / 65536, floored, never exceeds
// log10 of a value with binary exponent e, and falls short by at most one.
constexpr int32_t Log10Of2Times65536 = 19728;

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

void Append(RealText& text, char c) { text.chars[text.length++] = c; }

// count > 0
void AppendSpaces(RealText& text, int32_t count) {
  for (int32_t i = 0; i < count; ++i) Append(text, ' ');
}

RealText SpecialValueText(const ExtendedBits& bits, int32_t width) {
  const char* name = bits.significand != IntegerBit ||
                             bits.exponentField != SpecialExponent
                         ? "Nan"
                     : bits.negative                ? "-Inf"
                                                    : "+Inf";
  const int32_t length = int32_t(std::strlen(name));
  RealText text;
  text.length = 0;
  if (width > length) AppendSpaces(text, width - length);  // right-aligned
  for (int32_t i = 0; i < length; ++i) Append(text, name[i]);
  return text;
}

}  // namespace

Extended MulPow10(Extended v, int32_t n) {
  if (n == 0) return v;
  const uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  if (m >= 5120) return n > 0 ? __builtin_infl() : 0.0L;
  const uint32_t units = m % 32, by32 = (m / 32) % 16, by512 = m / 512;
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

ScaledDecimal ScaleDecimal(Extended v) {
  ScaledDecimal scaled = {v, 0};
  for (;;) {
    const ExtendedBits bits = Decode(scaled.value);
    if (bits.exponentField == 0 && bits.significand == 0) break;
    // A denormal's field is 0 and counts as e = -16383.
    const int32_t e = int16_t(bits.exponentField - ExponentBias);
    const int32_t k = (e * Log10Of2Times65536) >> 16;  // floor
    if (k == 0) break;  // 0 <= e <= 3: 1 <= value < 16
    scaled.exponent += k;
    scaled.value = MulPow10(scaled.value, -k);
  }
  return scaled;
}

DecimalDigits ExtractDigits(Extended v, int32_t count) {
  constexpr Double Pow10To17 = 1e17;
  constexpr uint64_t Pow10To18 = 1000000000000000000ull;

  // Scale: 10^17 <= I < 1.6 * 10^18 for 1 <= v < 16, I = 0 for v = 0.
  const uint64_t integer = uint64_t(X87StoreInt64(v * Pow10To17));
  DecimalDigits result = {{}, integer >= Pow10To18 ? 1 : 0};
  const int32_t available = 18 + result.correction;

  // Round: half-up on the one digit after the shown ones.
  uint64_t shown = integer;
  if (available > count) {
    const uint64_t withNext = integer / Pow10Integer[available - count - 1];
    shown = withNext / 10 + (withNext % 10 >= 5 ? 1 : 0);
  }
  if (shown == Pow10Integer[count]) {  // the carry ran past the first digit
    shown = Pow10Integer[count - 1];
    result.correction = 1;
  }

  // Extract digits, leading zeros included (only zero has them).
  for (int32_t i = count - 1; i >= 0; --i) {
    result.digits[i] = char('0' + shown % 10);
    shown /= 10;
  }
  return result;
}

RealText FormatExtended(Extended value, int32_t width) {
  const int32_t field = width < MaxRealTextLength ? width : MaxRealTextLength;
  const ExtendedBits bits = Decode(value);
  // An unnormal (integer bit clear outside the denormal range) is no
  // number to the unit either: it treats it as an invalid operand.
  if (bits.exponentField == SpecialExponent ||
      (bits.exponentField != 0 && (bits.significand & IntegerBit) == 0))
    return SpecialValueText(bits, field);

  const ScaledDecimal scaled = ScaleDecimal(bits.negative ? -value : value);
  // N = F - 8 within 2..18, compared before subtracting so that no width
  // overflows.
  const int32_t count = field < 10                         ? 2
                        : field > MaxSignificantDigits + 8 ? MaxSignificantDigits
                                                           : field - 8;
  const DecimalDigits digits = ExtractDigits(scaled.value, count);
  const int32_t exponent = scaled.exponent + digits.correction;
  const int32_t magnitude = exponent < 0 ? -exponent : exponent;

  // spaces + sign + digit + '.' + (count - 1) digits + 'E' + sign + 4 digits
  RealText text;
  text.length = 0;
  if (field > count + 8) AppendSpaces(text, field - count - 8);
  Append(text, bits.negative ? '-' : ' ');
  Append(text, digits.digits[0]);
  Append(text, '.');
  for (int32_t i = 1; i < count; ++i) Append(text, digits.digits[i]);
  Append(text, 'E');
  Append(text, exponent < 0 ? '-' : '+');
  Append(text, char('0' + magnitude / 1000));
  Append(text, char('0' + magnitude / 100 % 10));
  Append(text, char('0' + magnitude / 10 % 10));
  Append(text, char('0' + magnitude % 10));
  return text;
}
