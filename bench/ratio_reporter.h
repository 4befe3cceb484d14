// SPDX-License-Identifier: MIT
// Runs the registered benchmarks and ends with ratios of their median and
// minimum CPU times.  Repetitions are interleaved at random by default, so
// the two sides of a ratio see the same machine noise.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct RatioFigure {
  std::string label;
  std::string numerator;    // benchmark names
  std::string denominator;
};

// Adds the fastest repetition to a benchmark's statistics: on a shared
// machine the noise only adds time, so the minimum is a second, steadier
// view beside the median.
benchmark::internal::Benchmark* WithMinimum(benchmark::internal::Benchmark* b);

// Returns 0 when every benchmark ran.
int RunWithRatios(int argc, char** argv, const std::vector<RatioFigure>& ratios);
