// SPDX-License-Identifier: MIT
#include "../runtime/runtime.h"
#include "run_sweep.h"

Double GaussCutoffWide = 0;

Double ComputeGaussCutoffWide() {
  const Extended twoPi = Unfolded(TwoPi);
  const Extended squared = twoPi * twoPi;
  return RoundToDouble(ExtendedExp(-squared / 2.0f));
}

void MainBlock() {
  Frame.ConsoleFlag = true;
  StartRuntime();
  GaussCutoffWide = ComputeGaussCutoffWide();
  RunSweep();
  EndProgram();
}
