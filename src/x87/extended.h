// The program's two number formats: Double, the IEEE binary64 storage of
// every argument, result, sample and array element, and Extended, the x87
// 80-bit format in which all arithmetic between two stores runs.
#pragma once

#include <float.h>

using Double = double;
using Extended = long double;

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "Extended must be the x87 80-bit format: build for x86 with "
              "the 80-bit long double (no -mlong-double-64/-128)");
static_assert(DBL_MANT_DIG == 53 && DBL_MAX_EXP == 1024,
              "Double must be IEEE binary64");
