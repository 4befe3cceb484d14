// SPDX-License-Identifier: MIT
// The software unit: its control word and the exception flags of its
// status word, and the step every operation ends with, which records the
// flags and traps on an unmasked one as the unit's next waiting
// instruction would.
#pragma once

#include <stdint.h>

#include "soft_extended.h"

struct SoftUnitState {
  uint16_t control;
  uint16_t flags;  // the status word's exception flags, bits 0-5
};
extern SoftUnitState SoftUnit;

// FNINIT, then FLDCW `control`.
void SoftResetUnit(uint16_t control);

// The flags of an operation into the status word; an unmasked one among
// the status word's flags ends the run with SoftTrap at `location`.
void SoftRecordFlags(uint16_t flags, uintptr_t location);

// The end of a run on an unmasked condition: `pending` holds the unmasked
// flags, `location` the return address of the operation that met them.
// The run-time frame defines it.
[[noreturn]] void SoftTrap(uint16_t pending, uintptr_t location);
