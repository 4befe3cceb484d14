// SPDX-License-Identifier: MIT
// The x87 instructions the program's arithmetic is defined by, on the
// software unit: the same names as the hardware wrappers of
// instructions.h, which includes this header in the software build.  Each
// one that can meet a condition is out of line: a trap is located at the
// instruction after its call, as the unit's FWAIT locates it there.
#pragma once

#include <stdint.h>

#include "../extended.h"

// D(v) into `target` (FST m64 under the control word's rounding).
void StoreRounded(Double& target, Extended v);
inline void StoreRoundedPopping(Double& target, Extended v) { StoreRounded(target, v); }
Double RoundToDouble(Extended v);

// FLDL2E, FLDLN2.
Extended X87Log2E();
Extended X87Ln2();

Extended X87RoundToIntegral(Extended v);  // FRNDINT
Extended X87TwoToXMinus1(Extended r);     // F2XM1
Extended X87Scale(Extended v, Extended power);  // FSCALE
Extended X87YLog2X(Extended y, Extended x);     // FYL2X
Extended X87Sqrt(Extended v);                   // FSQRT
int64_t X87StoreInt64(Extended v);              // FISTP m64

// Nothing to hide from the optimiser: the compiler cannot fold these calls.
inline Extended Unfolded(Extended v) { return v; }

// |v| (FABS): no condition.
inline Extended X87Abs(Extended v) {
  v.fields.negative = false;
  return v;
}

// FNINIT, then FLDCW `control`.
void X87Reset(const uint16_t& control);
