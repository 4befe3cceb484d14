#include "../platform/os.h"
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
