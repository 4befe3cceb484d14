// The function under test, its extended-precision building blocks and the
// four derivative estimators.  None of them validates its arguments: a bad
// argument shows itself as a floating-point trap.
#pragma once

#include "extended.h"

// e^x with the x87 2^x sequence; no range reduction beyond the split of
// x*log2 e into an integer and a fraction of at most 1/2.
Extended ExtendedExp(Extended x);

// v to the nearest signed 64-bit integer, ties to even; traps on a NaN or an
// out-of-range value.
int64_t RoundToInt64(Extended v);

// exp(x), rounded to Double: the function every estimate differentiates.
Double TestFunction(Double x);

// Central differences of orders 2, 4 and 8 of f at x with step h.
Double CentralDiff2(RealFunction f, Double x, Double h);
Double CentralDiff4(RealFunction f, Double x, Double h);
Double CentralDiff8(RealFunction f, Double x, Double h);

// Derivative of f smoothed by a Gaussian of standard deviation 2h, sampled
// h apart and cut off where the Gaussian falls below eps times its peak.
Double GaussDiff(RealFunction f, Double x, Double h, Double eps);
