#include "../platform/os.h"
#include "../report/std_out_text.h"
#include "runtime.h"

bool ConsoleFlag = false;

void StartRuntime() {
  OsPrepareProcess();
  ResetFpu();  // before the main block's first floating-point instruction
  MarkOutputClosed();
}
