// SPDX-License-Identifier: MIT
// Processor exceptions: the outer handler and the runtime-error numbers of
// the system's exception codes.
#pragma once

#include <stdint.h>

#include "../platform/os.h"

// The runtime-error number of a system exception code;
// UnknownExceptionError for a code the table does not know.
uint8_t MapExceptionCode(uint32_t code);

// Resets the unit, runs the clean-ups of every routine still active,
// innermost first, and ends the run with the exception's runtime error.
// Returns only when it declines the exception (an unwind in progress).
void OuterExceptionHandler(const OsExceptionRecord& record);
