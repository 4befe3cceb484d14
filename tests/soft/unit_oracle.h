// SPDX-License-Identifier: MIT
// The host's x87 unit as the oracle of the software arithmetic: each
// operation run on the unit under a given control word, its result and the
// exception flags it set read back without a trap (FNSTSW, then FNCLEX
// before any waiting instruction), so that unmasked conditions are seen as
// flags.  x86 only; the operands go to the unit through their 10-byte
// memory image, which this host defines.
#pragma once

#include <stdint.h>

#include "x87/soft/soft_extended.h"

struct UnitOutcome {
  SoftExtended value;
  uint16_t flags;  // status word bits 0-5
};

UnitOutcome UnitAdd(SoftExtended a, SoftExtended b, uint16_t control);
UnitOutcome UnitSubtract(SoftExtended a, SoftExtended b, uint16_t control);
UnitOutcome UnitMultiply(SoftExtended a, SoftExtended b, uint16_t control);
UnitOutcome UnitDivide(SoftExtended a, SoftExtended b, uint16_t control);
UnitOutcome UnitScale(SoftExtended a, SoftExtended power, uint16_t control);
UnitOutcome UnitSqrt(SoftExtended a, uint16_t control);
UnitOutcome UnitRoundToIntegral(SoftExtended a, uint16_t control);
UnitOutcome UnitLoadDouble(uint64_t bits, uint16_t control);
UnitOutcome UnitLog2E(uint16_t control);
UnitOutcome UnitLn2(uint16_t control);

struct UnitBitsOutcome {
  uint64_t bits;
  uint16_t flags;
};
UnitBitsOutcome UnitStoreDouble(SoftExtended a, uint16_t control);
UnitBitsOutcome UnitStoreInt64(SoftExtended a, uint16_t control);
// FCOM: bits = C3 C2 C0 as 0b(C3)(C2)(C0).
UnitBitsOutcome UnitCompare(SoftExtended a, SoftExtended b, uint16_t control);
