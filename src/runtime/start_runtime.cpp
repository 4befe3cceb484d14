// SPDX-License-Identifier: MIT
#include "../platform/os.h"
// The frame marks the stream closed here and hands it out at termination:
// the stream's side of the one mutual reference of the two subsystems.
#include "../report/std_out_text.h"
#include "exceptions.h"
#include "mask_override.h"
#include "runtime.h"
#include "runtime_errors.h"

namespace {

// A start-up step the platform refused ends the run before its first line,
// located at the instruction after this routine's call.
[[gnu::noinline]] void CheckStartUp(bool done) {
  if (!done) EndWithRuntimeError(StartUpError, CallerAddress());
}

}  // namespace

void StartRuntime() {
  // First, so that no signal of a failed write ends the process before the
  // report of a refused later step, or of an early fault, is out.
  CheckStartUp(OsPrepareProcess());
  CheckStartUp(OsRegisterOuterHandler(OuterExceptionHandler));
  if (KeyboardTypeProbe()) LoadMaskOverride();
  ResetFpu();  // before the main block's first floating-point instruction
  MarkOutputClosed();
}
