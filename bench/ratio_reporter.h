// SPDX-License-Identifier: MIT
// Runs the registered benchmarks in rounds and ends with ratios of their
// CPU times.  Each round runs every benchmark once, in a new random order,
// so that the two sides of a ratio see the same machine within a fraction
// of a second; a ratio is taken per round, and its figures over the rounds
// are printed (round_summary.h).
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct RatioFigure {
  std::string label;
  std::string numerator;    // benchmark names
  std::string denominator;
  // The figure is scale * numerator / denominator: a count of the
  // denominator's units of work per numerator's iteration (cycles, say).
  double scale = 1;
};

// --rounds=N (default 21) sets the number of rounds; the other flags are
// Google Benchmark's (--benchmark_filter, --benchmark_min_time, ...).
// Returns 0 when every benchmark ran.
int RunWithRatios(int argc, char** argv, const std::vector<RatioFigure>& ratios);
