// SPDX-License-Identifier: MIT
// The benchmarks' cycle: the time of one integer addition in a dependent
// chain (one cycle on every x86 core of this century), timed as the
// benchmark "cycles/add_chain10" of CycleSteps steps of ten additions.
// A figure in cycles is a ratio to it, taken round by round, so that a
// change of clock speed between rounds cancels.
#pragma once

#include <benchmark/benchmark.h>

#include <stdint.h>

#include "ratio_reporter.h"

inline constexpr int CycleSteps = 1024;

// Ten dependent additions to operand %0, for the reference here and for
// integer work beside other instructions.
#define DIFFSWEEP_ADD10                                            \
  "addl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\t" \
  "addl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\t" \
  "addl $1, %0\n\taddl $1, %0\n\t"

inline void AddChain10(benchmark::State& state) {
  for (auto _ : state) {
    int32_t count = 0;
    for (int i = 0; i < CycleSteps; ++i) asm volatile(DIFFSWEEP_ADD10 : "+r"(count) : : "cc");
  }
}

inline void RegisterCycleReference() {
  benchmark::RegisterBenchmark("cycles/add_chain10", AddChain10);
}

// The cycles of one unit of a benchmark's work, of which one iteration
// does `units`.
inline RatioFigure Cycles(const char* label, const char* benchmark, double units) {
  return {label, benchmark, "cycles/add_chain10", 10.0 * CycleSteps / units};
}
