// SPDX-License-Identifier: MIT
// The figures of a quantity measured once per round (a time, or the ratio
// of two times taken in the same round): its median, its quartiles, and a
// 95% confidence interval of the median.
#pragma once

#include <string>
#include <vector>

struct RoundSummary {
  double median;
  double firstQuartile;
  double thirdQuartile;
  // The order statistics n/2 -+ 1.96 sqrt(n)/2: the median of the rounds'
  // distribution lies between them with 95% confidence, whatever that
  // distribution is, as long as the rounds are independent.
  double medianLow;
  double medianHigh;
};

// One value per round, at least one.
RoundSummary SummariseRounds(std::vector<double> values);

// "median [first quartile-third quartile] (median low-median high)",
// each with three decimals.
std::string SummaryText(const RoundSummary& summary);

// What SummaryText's figures are, for a heading.
extern const char* const SummaryLegend;
