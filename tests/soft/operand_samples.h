// SPDX-License-Identifier: MIT
// Operands for the software F2XM1 and FYL2X: random bit patterns over each
// domain, the formats' edges, and the special patterns whose results are
// the unit's conventions rather than a rounding.
#pragma once

#include <stdint.h>

#include <vector>

#include "x87/soft/soft_extended.h"

struct OperandPair {
  SoftExtended y, x;
};

// splitmix64: the next pseudo-random number of `state`.
uint64_t NextRandom(uint64_t& state);

// Finite, nonzero, |x| < 1: F2XM1's rounded results.
SoftExtended RandomTwoToXOperand(uint64_t& state);
std::vector<SoftExtended> TwoToXEdges();

// y finite and nonzero, x finite, positive and not 1: FYL2X's rounded
// results (x a power of two among them: the exact products).
OperandPair RandomYLog2XOperands(uint64_t& state);
std::vector<OperandPair> YLog2XEdges();

// Zeros, infinities, NaNs of both kinds, the unsupported patterns, +-1,
// operands outside F2XM1's domain, and a few finite values to pair them
// with.
std::vector<SoftExtended> SpecialPatterns();

// Whether the MPFR oracle covers the operands (as above).
bool IsRoundedTwoToX(SoftExtended x);
bool IsRoundedYLog2X(SoftExtended y, SoftExtended x);
