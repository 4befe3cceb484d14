// SPDX-License-Identifier: MIT
// The main block and its sweep over the step sizes h = 2^0 .. 2^-22.
#pragma once

#include <stdint.h>

#include "../schemes/schemes.h"

// exp(-2*pi^2): where the wide Gaussian window is cut off.
extern Double GaussCutoffWide;
// The tight cut-off: the Double nearest 10^-25.
inline constexpr Double GaussCutoffTight = 1e-25;

inline constexpr int32_t SweepLineCount = 23;
inline constexpr int32_t SweepColumnCount = 5;
// Each relative error stands in a field of this width, after one space.
inline constexpr int32_t ErrorWidth = 12;
// After the errors: this text, k and ")" name the step 2^-k of line k.
inline constexpr char StepText[] = "  2^(-";

// exp(-(2*pi)^2 / 2) as the main block computes it: every step extended,
// rounded to Double once at the end.
Double ComputeGaussCutoffWide();

// The relative errors of line k (step h = 2^-k) in column order:
// CentralDiff2, CentralDiff4, CentralDiff8, GaussDiff with the wide and
// with the tight cut-off.  Extended: they are never rounded to Double.
using SweepLineSink = void (*)(int32_t k, const Extended errors[SweepColumnCount]);

// The sweep's computation with f as the function differentiated (the
// program passes TestFunction): for each of the 23 steps the five
// estimates, their relative errors against D(e), and `sink` with them.
void SweepLines(RealFunction f, SweepLineSink sink);

// Writes line k of the table and tests the stream's error state after it.
void WriteSweepLine(int32_t k, const Extended errors[SweepColumnCount]);

// The 23 lines of relative errors: SweepLines(TestFunction, WriteSweepLine).
void RunSweep();

[[noreturn]] void MainBlock();
