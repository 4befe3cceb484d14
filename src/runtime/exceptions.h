// Processor exceptions: the outer handler and the runtime-error numbers of
// the system's exception codes.
#pragma once

#include <cstdint>

#include "../platform/os.h"

// The frame's own exception code; nothing in this program raises it.
inline constexpr uint32_t FrameExceptionCode = 0x0EEDFADE;

// The runtime-error number of a system exception code; 255 for a code the
// table does not know.
uint8_t MapExceptionCode(uint32_t code);

// Resets the unit, runs the clean-ups of every routine still active,
// innermost first, and ends the run with the exception's runtime error.
OsDisposition OuterExceptionHandler(const OsExceptionRecord& record);
