// SPDX-License-Identifier: MIT
// The function under test, its extended-precision building blocks and the
// four derivative estimators.  None of them validates its arguments: a bad
// argument shows itself as a floating-point trap.
#pragma once

#include <stdint.h>

#include "../x87/extended.h"
#include "../x87/instructions.h"

// A function under test: takes a Double, returns a Double; no bound state.
using RealFunction = Double (*)(Double);

// 2*pi rounded to the 64-bit significand: 6.283185307179586477.
inline constexpr Extended TwoPi = ExtendedConstant(0xC90FDAA22168C235, -61);

// e^x with the x87 2^x sequence; no range reduction beyond the split of
// x*log2 e into an integer and a fraction of at most 1/2.  Inline, as is
// TestFunction: an 80-bit argument or result passed through memory stalls
// the load that reads it back, and the unit cannot overlap one evaluation
// with the next.
inline Extended ExtendedExp(Extended x) {
  const Extended t = x * X87Log2E();
  const Extended z = X87RoundToIntegral(t);
  const Extended r = t - z;  // exact; |r| <= 1/2, inside F2XM1's domain
  const Extended p = X87TwoToXMinus1(r);
  return X87Scale(p + 1, z);
}

// v to the nearest signed 64-bit integer, ties to even; traps on a NaN or an
// out-of-range value.
inline int64_t RoundToInt64(Extended v) { return X87StoreInt64(v); }

// exp(x), rounded to Double: the function every estimate differentiates.
inline Double TestFunction(Double x) { return RoundToDouble(ExtendedExp(x)); }

// Runs `sampling` with f as a callable.  For TestFunction, the function the
// sweep passes, that callable is TestFunction inline: through the pointer,
// each sample would go through memory twice as a Double and no evaluation
// could overlap the next.
template <typename Sampling>
inline void WithSampledFunction(RealFunction f, Sampling sampling) {
  if (f == TestFunction)
    sampling([](Double t) { return TestFunction(t); });
  else
    sampling(f);
}

// Central differences of orders 2, 4 and 8 of f at x with step h.
Double CentralDiff2(RealFunction f, Double x, Double h);
Double CentralDiff4(RealFunction f, Double x, Double h);
Double CentralDiff8(RealFunction f, Double x, Double h);

// Derivative of f smoothed by a Gaussian of standard deviation 2h, sampled
// h apart and cut off where the Gaussian falls below eps times its peak.
Double GaussDiff(RealFunction f, Double x, Double h, Double eps);

// The window of a GaussDiff call, its first steps: sigma = D(2h), the
// normalisation D(h / (sqrt(2*pi) * sigma)) and the half-count k of the
// samples (2k + 1 in all), in this order, so that a bad h traps in the
// normalisation before eps is looked at.
struct GaussWindow {
  Double sigma;
  Double norm;
  int32_t halfCount;
};
GaussWindow GaussWindowOf(Double h, Double eps);
