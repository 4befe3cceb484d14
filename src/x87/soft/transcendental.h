// SPDX-License-Identifier: MIT
// The unit's two transcendental instructions the program uses, in
// software: each result rounded once, to nearest even at the 64-bit
// significand, with the unit's special cases and flags.
#pragma once

#include "soft_extended.h"

// F2XM1: 2^x - 1 for x in [-1, +1].  Examples: 0.5 -> 0x3FFD D413CCCFE7799211
// (0.41421356237309504880), -1 -> -0.5, +-0 -> +-0, -inf -> -1, +inf -> +inf.
// Outside [-1, +1] the unit's result is undefined; this one is x itself
// with the precision flag, as this machine's unit (an AMD EPYC) delivers it.
SoftResult SoftTwoToXMinus1(SoftExtended x);

// FYL2X: y * log2 x.  Examples: (1, 2) -> 1 (with the precision flag, as
// the unit raises it), (FLDLN2, 10) -> 0x4000 935D8DDDAAA8AC17 (about
// ln 10), (1, 0) -> -inf with division by zero, (1, -1) -> the default
// NaN with invalid.
SoftResult SoftYLog2X(SoftExtended y, SoftExtended x);
