// SPDX-License-Identifier: MIT
// Values the program must compute, bit for bit, as the independent model of
// the table (tests/reference/table_model.py) derives them; the model's own
// checks read them from here.
#pragma once

#include <stdint.h>

#include <bit>

#include "x87/extended.h"

// D(e) = 2.718281828459045, against which every error is taken.
inline constexpr uint64_t ExactValueBits = 0x4005BF0A8B145769;

// GaussCutoffTight, the Double nearest 10^-25.
inline constexpr uint64_t GaussCutoffTightBits = 0x3ABEF2D0F5DA7DD9;

// GaussCutoffWide, D(exp(-2*pi^2)) = 2.6752879910742397E-9.
inline constexpr uint64_t GaussCutoffWideBits = 0x3E26FB053FFDA150;
inline constexpr Double ExpectedGaussCutoffWide = std::bit_cast<Double>(GaussCutoffWideBits);

// The half-counts k of the table's two Gaussian windows, with the wide and
// with the tight cut-off (2k + 1 = 27 and 43 samples).
inline constexpr int WideHalfCount = 13;
inline constexpr int TightHalfCount = 21;
