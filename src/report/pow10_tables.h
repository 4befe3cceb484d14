// SPDX-License-Identifier: MIT
// Powers of ten for scaling extended values: 10^n for 0 <= n < 5120 is
// Pow10Units[n % 32] * Pow10By32[(n / 32) % 16 - 1] * Pow10By512[n / 512 - 1],
// a factor left out where its index would be -1.  The sizes are named once
// here; tools/gen_pow10.py reads them, and the tables it writes assert
// them.
#pragma once

#include <stdint.h>

#include "../x87/extended.h"

inline constexpr int32_t Pow10UnitCount = 32;
inline constexpr int32_t Pow10By32Count = 15;
inline constexpr int32_t Pow10By512Count = 9;
// The steps of the second and third table, and the first power beyond them.
inline constexpr int32_t Pow10By32Step = Pow10UnitCount;
inline constexpr int32_t Pow10By512Step = Pow10By32Step * (Pow10By32Count + 1);
inline constexpr int32_t Pow10Limit = Pow10By512Step * (Pow10By512Count + 1);
static_assert(Pow10By512Step == 512 && Pow10Limit == 5120);

// Without bounds here: each definition's bound is its entries' count, which
// a static_assert beside it ties to the size above.
extern const Extended Pow10Units[];  // 10^i, i = 0..Pow10UnitCount - 1
extern const Extended Pow10By32[];   // 10^(32*i) at i - 1, i = 1..Pow10By32Count
extern const Extended Pow10By512[];  // 10^(512*i) at i - 1, i = 1..Pow10By512Count
