// SPDX-License-Identifier: MIT
// Checked dynamic arrays of Doubles.  A failed check ends the process at
// once with its runtime error; no clean-up runs.
#pragma once

#include <stdint.h>

#include "../x87/extended.h"

// `count` zero elements; null for a count of zero.  A negative count, or one
// whose size in bytes exceeds the 32-bit signed range, is RangeCheckError; a
// request that gets no storage is OutOfMemoryError (runtime_errors.h).
Double* NewZeroedDoubles(int32_t count);
// A release that the memory manager refuses is InvalidPointerError.
void ReleaseDoubles(Double* array);
