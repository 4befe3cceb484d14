// SPDX-License-Identifier: MIT
// The exception codes in which the system reports a processor exception
// (the Windows STATUS_ values).  The Windows layer passes on the system's
// own; the Linux layer translates each fault signal into one of them.
#pragma once

#include <stdint.h>

inline constexpr uint32_t StatusDatatypeMisalignment = 0x80000002;
inline constexpr uint32_t StatusAccessViolation = 0xC0000005;
inline constexpr uint32_t StatusInPageError = 0xC0000006;
inline constexpr uint32_t StatusIllegalInstruction = 0xC000001D;
inline constexpr uint32_t StatusArrayBoundsExceeded = 0xC000008C;
inline constexpr uint32_t StatusFloatDenormalOperand = 0xC000008D;
inline constexpr uint32_t StatusFloatDivideByZero = 0xC000008E;
inline constexpr uint32_t StatusFloatInexactResult = 0xC000008F;
inline constexpr uint32_t StatusFloatInvalidOperation = 0xC0000090;
inline constexpr uint32_t StatusFloatOverflow = 0xC0000091;
inline constexpr uint32_t StatusFloatStackCheck = 0xC0000092;
inline constexpr uint32_t StatusFloatUnderflow = 0xC0000093;
inline constexpr uint32_t StatusIntegerDivideByZero = 0xC0000094;
inline constexpr uint32_t StatusIntegerOverflow = 0xC0000095;
inline constexpr uint32_t StatusPrivilegedInstruction = 0xC0000096;
inline constexpr uint32_t StatusStackOverflow = 0xC00000FD;
inline constexpr uint32_t StatusControlCExit = 0xC000013A;

// The run-time frame's own exception code; nothing in this program raises
// it.
inline constexpr uint32_t FrameExceptionCode = 0x0EEDFADE;
