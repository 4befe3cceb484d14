// SPDX-License-Identifier: MIT
// F2XM1 and FYL2X with the first working precision of their Ziv loop
// given: SoftTwoToXMinus1 and SoftYLog2X are these at their default.  A
// low first precision makes the rounding test refuse most intervals and
// the loop retry, which the tests use to exercise both.
#pragma once

#include <stdint.h>

#include "soft_extended.h"

SoftResult TwoToXMinus1From(SoftExtended x, int64_t firstWorkingBits);
SoftResult YLog2XFrom(SoftExtended y, SoftExtended x, int64_t firstWorkingBits);
