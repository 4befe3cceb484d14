// SPDX-License-Identifier: MIT
// The run-time frame around the main block: the floating-point environment,
// the one termination sequence, and runtime errors.
#pragma once

#include <stdint.h>

// Chooses the console form of the runtime-error report (standard output).
extern bool ConsoleFlag;
// The exit status; the runtime-error number after a failure.
extern int32_t ExitStatus;
// The code address at which the run's failure was detected.
extern uintptr_t ErrorLocation;
// Loaded by ResetFpu: 64-bit significand, round to nearest even, traps for
// invalid operation, division by zero and overflow.
extern uint16_t DefaultControlWord;
// The run's failure and its report, in the order they go.  Each stage is
// entered by one store, so that a fault signal finds the run in one stage
// or the next, never between.
enum ReportStage : int32_t {
  NoFailure,             // clean so far: ExitStatus is 0
  ReportDue,             // ExitStatus and ErrorLocation hold the failure
  ReportingOnStdOutput,  // the report is being handed to standard output
  ReportHandedOver,      // to standard output, standard error or a message
};
// Where the termination sequence stands.  A failure inside it (a fault
// signal, say) does not start it again: the step it interrupted is
// abandoned and the sequence goes on with the next one.
struct TerminationState {
  int32_t stepsBegun;          // each step is begun at most once; 0 before
                               // the sequence starts
  ReportStage report;
  bool stdOutputTakesReports;  // false once a report failed or was
                               // interrupted there, or its close began
};
inline constexpr TerminationState NotTerminating = {0, NoFailure, true};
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
// Makes `number` at `location` the run's failure when it has none yet: the
// two values first, then the one store that commits them.  False, and
// nothing recorded, when the run has failed already: the first failure
// stands.
bool RecordFailure(uint8_t number, uintptr_t location);
[[noreturn]] void EndWithRuntimeError(uint8_t number, uintptr_t location);
