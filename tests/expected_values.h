// SPDX-License-Identifier: MIT
// Values the program must compute, bit for bit, as the independent model of
// the table (tests/reference/table_model.py) derives them.
#pragma once

#include <stdint.h>

// GaussCutoffWide, D(exp(-2*pi^2)) = 2.6752879910742397E-9.
inline constexpr uint64_t GaussCutoffWideBits = 0x3E26FB053FFDA150;
