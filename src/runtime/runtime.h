// SPDX-License-Identifier: MIT
// The run-time frame around the main block: the floating-point environment,
// the one termination sequence, and runtime errors.  Its state is Frame
// (frame_state.h).
#pragma once

#include <stdint.h>

#include "frame_state.h"

// The address the current function returns to: the instruction after the
// call that reported an error.
#define CallerAddress() \
  reinterpret_cast<uintptr_t>(__builtin_return_address(0))

void StartRuntime();
// FNINIT, then FLDCW with Frame.DefaultControlWord.
void ResetFpu();
[[noreturn]] void EndProgram();
// Makes `number` at `location` the run's failure when it has none yet: the
// two values first, then the one store that commits them.  False, and
// nothing recorded, when the run has failed already: the first failure
// stands.
bool RecordFailure(uint8_t number, uintptr_t location);
[[noreturn]] void EndWithRuntimeError(uint8_t number, uintptr_t location);
