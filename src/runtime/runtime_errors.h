// SPDX-License-Identifier: MIT
// The runtime-error numbers: each is the exit status of a failed run and the
// number its report shows.
#pragma once

#include <stdint.h>

inline constexpr uint8_t DivisionByZeroError = 200;      // also integer
inline constexpr uint8_t RangeCheckError = 201;          // array length or bounds
inline constexpr uint8_t StackOverflowError = 202;
inline constexpr uint8_t OutOfMemoryError = 203;         // a request got no block
inline constexpr uint8_t InvalidPointerError = 204;      // a release was refused
inline constexpr uint8_t FloatOverflowError = 205;
inline constexpr uint8_t FloatUnderflowError = 206;      // or a denormal operand
inline constexpr uint8_t InvalidOperationError = 207;    // also an inexact result
inline constexpr uint8_t IntegerOverflowError = 215;
inline constexpr uint8_t AccessViolationError = 216;
inline constexpr uint8_t FrameExceptionError = 217;      // also a control-C exit
inline constexpr uint8_t PrivilegedInstructionError = 218;
// The platform refused a part of the start-up that fault handling or the
// output's failure reporting needs (Linux: the alternate stack, the fault
// signals' mask or handlers, the ignoring of SIGPIPE and SIGXFSZ): the run
// ends before its first line, as a later fault could not be reported.
inline constexpr uint8_t StartUpError = 219;
inline constexpr uint8_t UnknownExceptionError = 255;

// The I/O error number that the output stream records when standard output
// cannot be opened for output.
inline constexpr int32_t CannotOpenOutput = 105;

// The runtime error of a failed output request: the low eight bits of its
// error number, and 255 where those are 0, so that no failure can end with
// exit status 0.
constexpr uint8_t IoRuntimeError(int32_t ioErrorCode) {
  const uint8_t low = uint8_t(ioErrorCode & 0xFF);
  return low != 0 ? low : 255;
}
static_assert(IoRuntimeError(28) == 28 && IoRuntimeError(256 + 32) == 32 &&
              IoRuntimeError(512) == 255);
