// SPDX-License-Identifier: MIT
// Operands for the software arithmetic's tests: the formats' edges, and
// random patterns drawn to reach them (any bit pattern, normals over the
// whole range and near 1, denormals and pseudo-denormals, values around
// the binary64 range's ends, short significands that make exact and
// halfway results, and second operands close to the first).
#pragma once

#include <stdint.h>

#include <vector>

#include "x87/soft/soft_extended.h"

// A reproducible stream of 64-bit words (SplitMix64).
struct OperandRandom {
  uint64_t state;
};
uint64_t NextWord(OperandRandom& random);

// Every edge value of the extended format the tests cover.
const std::vector<SoftExtended>& ExtendedEdges();
// Every edge pattern of binary64.
const std::vector<uint64_t>& DoubleEdges();

SoftExtended RandomExtended(OperandRandom& random);
// A second operand, often near `first` (exponent or significand).
SoftExtended RandomPartner(OperandRandom& random, SoftExtended first);
uint64_t RandomDouble(OperandRandom& random);

// The random operands per operation: DIFFSWEEP_SOFT_OPERANDS if set (the
// long runs), else `standard`; the seed from DIFFSWEEP_SOFT_SEED if set
// ("fresh": from the clock, printed once).
int64_t OperandCount(int64_t standard);
OperandRandom SeededRandom();
