// SPDX-License-Identifier: MIT
#include "round_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The q-quantile of sorted values, interpolated between neighbours.
double Quantile(const std::vector<double>& sorted, double q) {
  const double position = q * double(sorted.size() - 1);
  const size_t low = size_t(position);
  // With a single value, low is already the last index, so the upper neighbour is clamped to it.
  const size_t high = std::min(low + 1, sorted.size() - 1);
  return sorted[low] + (sorted[high] - sorted[low]) * (position - double(low));
}

}  // namespace

const char* const SummaryLegend =
    "median [interquartile range] (95% confidence interval of the median)";

RoundSummary SummariseRounds(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const double n = double(values.size());
  const double reach = 1.96 * std::sqrt(n) / 2;
  // For 21 rounds reach is about 4.49, so the bounds are floor(6.01) = 6 and ceil(14.99) - 1 = 14,
  // the 7th smallest and 7th largest values. With three rounds or fewer the interval would run
  // past the data, and the clamps make it the whole range.
  const double low = std::max(0.0, std::floor(n / 2 - reach));
  const double high = std::min(n - 1, std::ceil(n / 2 + reach) - 1);
  return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75),
          values[size_t(low)], values[size_t(high)]};
}

std::string SummaryText(const RoundSummary& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f [%.3f-%.3f] (%.3f-%.3f)", s.median,
                s.firstQuartile, s.thirdQuartile, s.medianLow, s.medianHigh);
  return text;
}
