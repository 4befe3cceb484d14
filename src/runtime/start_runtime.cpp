// SPDX-License-Identifier: MIT
#include "../platform/os.h"
// The frame marks the stream closed here and hands it out at termination:
// the stream's side of the one mutual reference of the two subsystems.
#include "../report/std_out_text.h"
#include "exceptions.h"
#include "mask_override.h"
#include "runtime.h"

bool ConsoleFlag = false;

void StartRuntime() {
  OsRegisterOuterHandler(OuterExceptionHandler);
  if (KeyboardTypeProbe()) LoadMaskOverride();
  ResetFpu();  // before the main block's first floating-point instruction
  OsPrepareProcess();
  MarkOutputClosed();
}
