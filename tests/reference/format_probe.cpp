// SPDX-License-Identifier: MIT
// Reads lines "<20 hex digits> <width>" (sign and exponent field, then the
// 64-bit significand) and writes the text of each value for that width,
// one line each, for comparison with an independent model.  It formats
// under the program's control word, whose traps are live: the text claims
// none for any value and width, and a trap ends the probe with SIGFPE.
#include <cstdio>

#include "extended_bits.h"
#include "report/format_extended.h"
#include "runtime/runtime.h"

int main() {
  ResetFpu();
  char hex[32];
  long width;
  while (std::scanf("%31s %ld", hex, &width) == 2) {
    Extended value;
    if (!ExtendedFromHex(hex, value)) return 2;
    const RealText text = FormatExtended(value, static_cast<int32_t>(width));
    std::fwrite(text.chars, 1, text.length, stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
