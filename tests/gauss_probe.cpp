// SPDX-License-Identifier: MIT
// GaussDiff of the test function, and the unit's transcendental
// instructions alone, under the program's control word, for comparison
// with the exact model (tests/reference/compare_gauss.py).  Reads lines and
// writes one line for each, values as bit patterns in hexadecimal (Double:
// 16 digits; extended: 20, sign and exponent field first):
//   gauss X H EPS  ->  GaussDiff(TestFunction, X, H, EPS), then the window's
//                      half-count k (2k + 1 samples)
//   f2xm1 R        ->  F2XM1 of R: 2^R - 1
//   fyl2x Y X      ->  FYL2X of Y and X: Y * log2 X
// The traps are live: GaussDiff claims none for these arguments, and one
// ends the probe with SIGFPE.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "extended_bits.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"

namespace {

bool ReadDouble(Double& value) {
  uint64_t bits;
  if (scanf("%16" SCNx64, &bits) != 1) return false;
  memcpy(&value, &bits, sizeof value);
  return true;
}

bool ReadExtended(Extended& value) {
  char hex[21];
  return scanf("%20s", hex) == 1 && ExtendedFromHex(hex, value);
}

void WriteExtended(Extended value) {
  const ExtendedFields fields = FieldsOf(value);
  printf("%04X%016" PRIX64 "\n", unsigned(SignAndExponentOf(fields)), fields.significand);
}

}  // namespace

int main() {
  ResetFpu();
  char request[8];
  while (scanf("%7s", request) == 1) {
    if (strcmp(request, "gauss") == 0) {
      Double x, h, eps;
      if (!ReadDouble(x) || !ReadDouble(h) || !ReadDouble(eps)) return 2;
      const Double estimate = GaussDiff(TestFunction, x, h, eps);
      uint64_t bits;
      memcpy(&bits, &estimate, sizeof bits);
      printf("%016" PRIX64 " %" PRId32 "\n", bits, GaussWindowOf(h, eps).halfCount);
    } else if (strcmp(request, "f2xm1") == 0) {
      Extended r;
      if (!ReadExtended(r)) return 2;
      WriteExtended(X87TwoToXMinus1(r));
    } else if (strcmp(request, "fyl2x") == 0) {
      Extended y, x;
      if (!ReadExtended(y) || !ReadExtended(x)) return 2;
      WriteExtended(X87YLog2X(y, x));
    } else {
      return 2;
    }
  }
  return 0;
}
