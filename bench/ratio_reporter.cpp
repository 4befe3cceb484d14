// SPDX-License-Identifier: MIT
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed = true;
        continue;
      }
      const std::string name = run.run_name.str();
      const double ns = run.GetAdjustedCPUTime() /
                        benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians[name] = ns;
        if (run.aggregate_name == "min") minima[name] = ns;
      } else {
        samples[name].push_back(ns);
      }
    }
  }

  // The median of the repetitions, however they were displayed.
  bool Median(const std::string& name, double& ns) const {
    if (const auto m = medians.find(name); m != medians.end()) {
      ns = m->second;
      return true;
    }
    const auto s = samples.find(name);
    if (s == samples.end() || s->second.empty()) return false;
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    ns = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return true;
  }

  bool Minimum(const std::string& name, double& ns) const {
    if (const auto m = minima.find(name); m != minima.end()) {
      ns = m->second;
      return true;
    }
    const auto s = samples.find(name);
    if (s == samples.end() || s->second.empty()) return false;
    ns = *std::min_element(s->second.begin(), s->second.end());
    return true;
  }

  bool failed = false;

 private:
  std::map<std::string, double> medians;
  std::map<std::string, double> minima;
  std::map<std::string, std::vector<double>> samples;
};

}  // namespace

benchmark::internal::Benchmark* WithMinimum(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  });
}

int RunWithRatios(int argc, char** argv, const std::vector<RatioFigure>& ratios) {
  // Defaults first: flags given on the command line come later and win.
  std::vector<char*> args = {argv[0]};
  static char repetitions[] = "--benchmark_repetitions=15";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_display_aggregates_only=true";
  static char minTime[] = "--benchmark_min_time=0.05";
  args.insert(args.end(), {repetitions, interleave, aggregates, minTime});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-40s %12s %12s %7s %7s\n", "ratio of CPU times", "numerator",
              "denominator", "median", "minimum");
  for (const RatioFigure& figure : ratios) {
    double top, bottom, fastestTop, fastestBottom;
    if (!reporter.Median(figure.numerator, top) ||
        !reporter.Median(figure.denominator, bottom))
      continue;  // filtered out
    const double ratio = top / bottom;
    const double fastest =
        reporter.Minimum(figure.numerator, fastestTop) &&
                reporter.Minimum(figure.denominator, fastestBottom)
            ? fastestTop / fastestBottom
            : ratio;
    std::printf("%-40s %9.1f ns %9.1f ns %7.3f %7.3f\n", figure.label.c_str(),
                top, bottom, ratio, fastest);
  }
  return reporter.failed ? 1 : 0;
}
