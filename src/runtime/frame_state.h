// SPDX-License-Identifier: MIT
// The run-time frame's process state, as one record.  The program starts
// with it as LoadedFrame holds it and changes it only field by field, each
// in the routine that owns it; nothing in the program assigns it whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cleanup_chain.h"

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

inline constexpr uint16_t StandardControlWord = 0x1332;

struct FrameState {
  // Chooses the console form of the runtime-error report (standard output).
  bool ConsoleFlag;
  // The exit status; the runtime-error number after a failure.
  int32_t ExitStatus;
  // The code address at which the run's failure was detected.
  uintptr_t ErrorLocation;
  // Loaded by ResetFpu: 64-bit significand, round to nearest even, traps
  // for invalid operation, division by zero and overflow.
  uint16_t DefaultControlWord;
  TerminationState Termination;
  // The clean-up chain's innermost record (cleanup_chain.h); null when
  // none is linked.
  CleanupRecord* InnermostCleanup;
  // The memory manager's zone (memory_manager.h): its used part is
  // [0, Top), and LiveBlocks of the blocks there are live.
  size_t Top;
  size_t LiveBlocks;
};

// The state as the process is loaded.
inline constexpr FrameState LoadedFrame = {
    .ConsoleFlag = false,
    .ExitStatus = 0,
    .ErrorLocation = 0,
    .DefaultControlWord = StandardControlWord,
    .Termination = {.stepsBegun = 0, .report = NoFailure, .stdOutputTakesReports = true},
    .InnermostCleanup = nullptr,
    .Top = 0,
    .LiveBlocks = 0,
};

extern FrameState Frame;
