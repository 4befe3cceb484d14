// SPDX-License-Identifier: MIT
// The run-time frame around the main block: the floating-point environment,
// the one termination sequence, and runtime errors.
#pragma once

#include <stdint.h>

// Chooses the console form of the runtime-error report (standard output).
extern bool ConsoleFlag;
// The exit status; the runtime-error number after a failure.
extern int32_t ExitStatus;
// The code address at which a waiting runtime error was detected; nonzero
// exactly while a report is due.
extern uintptr_t ErrorLocation;
// Loaded by ResetFpu: 64-bit significand, round to nearest even, traps for
// invalid operation, division by zero and overflow.
extern uint16_t DefaultControlWord;
// Where the termination sequence stands.  A failure inside it (a fault
// signal, say) does not start it again: the step it interrupted is
// abandoned and the sequence goes on with the next one.
struct TerminationState {
  int32_t stepsBegun;          // each step is begun at most once; 0 before
                               // the sequence starts
  bool stdOutputTakesReports;  // false once a report failed or was
                               // interrupted there, or its close began
  bool reportingOnStdOutput;   // a report is being handed to it
};
inline constexpr TerminationState NotTerminating = {0, true, false};
extern TerminationState Termination;
inline constexpr uint16_t StandardControlWord = 0x1332;

// The address the current function returns to: the instruction after the
// call that reported an error.
#define CallerAddress() \
  reinterpret_cast<uintptr_t>(__builtin_return_address(0))

void StartRuntime();
// FNINIT, then FLDCW with DefaultControlWord.
void ResetFpu();
[[noreturn]] void EndProgram();
[[noreturn]] void EndWithRuntimeError(uint8_t number, uintptr_t location);
