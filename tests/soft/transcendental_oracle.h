// SPDX-License-Identifier: MIT
// The correctly rounded F2XM1 and FYL2X of finite operands, from MPFR used
// through its interface: the value rounded once to nearest even at 64 bits
// in the extended format's exponent range (denormals included), with the
// flags the unit raises for such a result.
#pragma once

#include "x87/soft/soft_extended.h"

// For finite x with 0 < |x| < 1.
SoftResult OracleTwoToXMinus1(SoftExtended x);
// For finite nonzero y and finite x > 0, x != 1.
SoftResult OracleYLog2X(SoftExtended y, SoftExtended x);
