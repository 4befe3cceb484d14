// Runs the registered benchmarks and ends with ratios of their median (and
// minimum) CPU times against goals; the goal is judged on the medians.  Repetitions are interleaved at random by default, so
// the two sides of a ratio see the same machine noise.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct RatioGoal {
  std::string label;
  std::string numerator;    // benchmark names
  std::string denominator;
  double limit;  // 0: shown for reference, no goal
  bool atMost;  // goal: ratio <= limit; otherwise ratio >= limit
};

// Adds the fastest repetition to a benchmark's statistics: on a shared
// machine the noise only adds time, so the minimum is a second, steadier
// view beside the median.
benchmark::internal::Benchmark* WithMinimum(benchmark::internal::Benchmark* b);

// Returns 0 when every benchmark ran; a missed goal is reported, not failed.
int RunWithRatios(int argc, char** argv, const std::vector<RatioGoal>& goals);
