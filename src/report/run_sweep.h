#pragma once

#include "../schemes/extended.h"

// exp(-2*pi^2): where the wide Gaussian window is cut off.
extern Double GaussCutoffWide;
// The tight cut-off: the Double nearest 10^-25.
inline constexpr Double GaussCutoffTight = 1e-25;

// The 23 lines of relative errors for h = 2^0 .. 2^-22.
void RunSweep();

[[noreturn]] void MainBlock();
