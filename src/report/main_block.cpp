#include "../runtime/runtime.h"
#include "../schemes/schemes.h"
#include "run_sweep.h"

Double GaussCutoffWide = 0;

void MainBlock() {
  ConsoleFlag = true;
  StartRuntime();
  // exp(-(2*pi)^2 / 2), every step extended, rounded once at the end.
  const Extended twoPi = Unfolded(TwoPi);
  const Extended squared = twoPi * twoPi;
  GaussCutoffWide = RoundToDouble(ExtendedExp(-squared / 2.0f));
  RunSweep();
  EndProgram();
}
