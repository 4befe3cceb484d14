/*
 * Computes e^x in extended precision as 2^z * 2^r, which TestFunction then rounds to Double.
 */
#include "schemes.h"

Extended ExtendedExp(Extended x) {
  const Extended t = x * X87Log2E();
  const Extended z = X87RoundToIntegral(t);
  const Extended r = t - z;  // exact; |r| <= 1/2, inside F2XM1's domain
  const Extended p = X87TwoToXMinus1(r);
  // For x = 1, z = 1 and p + 1 = 1.359, scaled to 2.718.
  return X87Scale(p + 1, z);
}

int64_t RoundToInt64(Extended v) { return X87StoreInt64(v); }

Double TestFunction(Double x) { return RoundToDouble(ExtendedExp(x)); }
