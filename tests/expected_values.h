// SPDX-License-Identifier: MIT
// Values the program must compute, bit for bit, as the independent model of
// the table (tests/reference/table_model.py) derives them.
#pragma once

#include <stdint.h>

#include <bit>

#include "x87/extended.h"

// GaussCutoffWide, D(exp(-2*pi^2)) = 2.6752879910742397E-9.
inline constexpr uint64_t GaussCutoffWideBits = 0x3E26FB053FFDA150;
inline constexpr Double ExpectedGaussCutoffWide = std::bit_cast<Double>(GaussCutoffWideBits);

// The half-counts k of the table's two Gaussian windows, with the wide and
// with the tight cut-off (2k + 1 = 27 and 43 samples).
inline constexpr int WideHalfCount = 13;
inline constexpr int TightHalfCount = 21;
