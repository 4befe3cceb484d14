// SPDX-License-Identifier: MIT
// The one rounding of a transcendental result to the 64-bit significand,
// to nearest even, with the extended format's exponent range: normal,
// denormal, overflow to infinity.  An approximation is a magnitude
// A * 2^exponent known to lie within B * 2^exponent of the true value; it
// is rounded only when every value of that interval rounds alike (the
// rounding test of a Ziv loop), otherwise the caller retries with more bits.
#pragma once

#include <stdint.h>

#include "soft_extended.h"
#include "wide_number.h"

struct WideApproximation {
  WideNumber magnitude;  // A, not zero
  WideNumber error;      // B: 0 for an exact value
  int64_t exponent;
  bool negative;
};

// The result of the unit for the value, with the flags the unit raises for
// a transcendental result: precision always (it does so for exactly
// representable results too), underflow when the result is tiny, overflow
// when it is too large.  False when the interval does not decide.
bool RoundTranscendental(const WideApproximation& approximation, SoftResult& result);
