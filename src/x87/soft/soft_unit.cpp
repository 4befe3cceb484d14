// SPDX-License-Identifier: MIT
#include "soft_unit.h"

namespace {
// FNINIT's control word: every exception masked, 64 bits, to nearest.
constexpr uint16_t InitialControlWord = 0x037F;
constexpr uint16_t ExceptionFlags = 0x3F;
}  // namespace

SoftUnitState SoftUnit = {InitialControlWord, 0};

void SoftResetUnit(uint16_t control) { SoftUnit = {control, 0}; }

void SoftRecordFlags(uint16_t flags, uintptr_t location) {
  SoftUnit.flags |= flags;
  const uint16_t pending = SoftUnit.flags & ~SoftUnit.control & ExceptionFlags;
  if (pending != 0) SoftTrap(pending, location);
}
