// SPDX-License-Identifier: MIT
#include "loaded_state.h"

#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "runtime/frame_state.h"

void ResetFrame() { Frame = LoadedFrame; }

void ResetStdOutText() {
  // The error number lives outside the stream's record, so assigning the record alone would carry
  // the last run's failure over.
  StdOutText = ClosedStdOutText;
  IoErrorCode = 0;
}

void ResetMainBlock() { GaussCutoffWide = 0; }

void ResetLoadedState() {
  ResetFrame();
  ResetStdOutText();
  ResetMainBlock();
}
