// SPDX-License-Identifier: MIT
// The program's documented behaviour as the tests expect it, stated here
// once for every C++ test and never taken from the program's own headers:
// the runtime-error numbers (each also the exit status of its failure), the
// report's text, the frame's own exception code, the output stream's block
// and the table's size.  tests/contract.py states the same for the Python
// drivers.  Only C headers: the static musl-built trap probe includes it.
#pragma once

#include <stdint.h>

namespace contract {

// Runtime-error numbers.
inline constexpr int DivisionByZeroError = 200;  // also integer division
inline constexpr int RangeCheckError = 201;      // a dynamic array's length
inline constexpr int StackOverflowError = 202;
inline constexpr int OutOfMemoryError = 203;     // a memory request got no block
inline constexpr int InvalidPointerError = 204;  // a release was refused
inline constexpr int FloatOverflowError = 205;
inline constexpr int InvalidOperationError = 207;  // also an inexact result
inline constexpr int AccessViolationError = 216;
inline constexpr int FrameExceptionError = 217;  // the frame's own exception
inline constexpr int PrivilegedInstructionError = 218;
inline constexpr int StartUpRefusedError = 219;  // the system refused a start-up call
inline constexpr int UnknownExceptionError = 255;  // a code the frame does not map

// The I/O error number of a standard output that cannot be opened for
// output; as a runtime error, its low eight bits.
inline constexpr int CannotOpenOutput = 105;

// The registry key below HKEY_LOCAL_MACHINE and its value that may override
// the control word's exception masks (Windows).
inline constexpr char MaskKeyPath[] = "SOFTWARE\\diffsweep\\Runtime";
inline constexpr char MaskValueName[] = "FPUMaskValue";

// The x87 control word the program runs under: 64-bit significand, rounding
// to nearest, traps live for invalid operation, division by zero and
// overflow.
inline constexpr uint16_t ProgramControlWord = 0x1332;

// The exception code of the frame's own kind (reported as 217).
inline constexpr uint32_t FrameExceptionCode = 0x0EEDFADE;

// The report: "Runtime error NNN at XXXXXXXX", the number right-aligned in
// positions 15 to 17, the location in eight upper-case hexadecimal digits,
// 22 to 29 (positions from 1), then the line end.
inline constexpr char ReportTemplate[] = "Runtime error     at 00000000";
inline constexpr int NumberEnd = 17;
inline constexpr int NumberDigits = 3;
inline constexpr int LocationEnd = 29;
inline constexpr int LocationDigits = 8;
static_assert(sizeof ReportTemplate - 1 == LocationEnd);
// What ends each line of the table and the report.
inline constexpr char LineEnd[] = "\r\n";

// Into a file or a pipe the output goes in blocks of this many bytes.
inline constexpr int BlockSize = 128;

// The table: 23 lines, each error in a field of 12 (" d.dddE+dddd") after
// one space.
inline constexpr int TableLines = 23;
inline constexpr int NumberWidth = 12;

}  // namespace contract
