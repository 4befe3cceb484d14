// SPDX-License-Identifier: MIT
// Powers of ten for scaling extended values: 10^n for 0 <= n < 5120 is
// Pow10Units[n % 32] * Pow10By32[(n / 32) % 16 - 1] * Pow10By512[n / 512 - 1],
// a factor left out where its index would be -1.
#pragma once

#include "../x87/extended.h"

extern const Extended Pow10Units[32];  // 10^i
extern const Extended Pow10By32[15];   // 10^(32*i) at i - 1, i = 1..15
extern const Extended Pow10By512[9];   // 10^(512*i) at i - 1, i = 1..9
