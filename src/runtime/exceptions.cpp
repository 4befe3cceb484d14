// SPDX-License-Identifier: MIT
#include "exceptions.h"

#include "../platform/exception_codes.h"
#include "cleanup_chain.h"
#include "runtime.h"
#include "runtime_errors.h"

uint8_t MapExceptionCode(uint32_t code) {
  struct Mapping {
    uint32_t code;
    uint8_t number;
  };
  static constexpr Mapping Table[] = {
      {StatusAccessViolation, AccessViolationError},
      {StatusArrayBoundsExceeded, RangeCheckError},
      {StatusFloatDenormalOperand, FloatUnderflowError},
      {StatusFloatDivideByZero, DivisionByZeroError},
      {StatusFloatInexactResult, InvalidOperationError},
      {StatusFloatInvalidOperation, InvalidOperationError},
      {StatusFloatOverflow, FloatOverflowError},
      {StatusFloatStackCheck, InvalidOperationError},
      {StatusFloatUnderflow, FloatUnderflowError},
      {StatusIntegerDivideByZero, DivisionByZeroError},
      {StatusIntegerOverflow, IntegerOverflowError},
      {StatusPrivilegedInstruction, PrivilegedInstructionError},
      {StatusStackOverflow, StackOverflowError},
      {StatusControlCExit, FrameExceptionError},
  };
  for (const Mapping& m : Table)
    if (m.code == code) return m.number;
  return UnknownExceptionError;
}

void OuterExceptionHandler(const OsExceptionRecord& record) {
  if (record.unwinding) return;
  // No call of the system's UnhandledExceptionFilter here: on Windows that
  // filter is what calls the platform's handler, and only when no debugger
  // takes the exception; Linux has no such hand-off.
  // The clean-ups, the report and the finalization run on a clean unit.
  ResetFpu();
  const uint8_t number = record.code == FrameExceptionCode
                             ? FrameExceptionError
                             : MapExceptionCode(record.code);
  // The failure is recorded before any clean-up runs, so that it stands
  // whatever a clean-up meets.  A fault or a failed check inside a
  // clean-up (or anywhere once the run has failed) finds it recorded: that
  // failure is dropped, and the termination skips the clean-ups left.
  if (RecordFailure(number, record.address)) RunActiveCleanups();
  EndProgram();
}
