// SPDX-License-Identifier: MIT
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "round_summary.h"

namespace {

// Keeps each benchmark's CPU time per iteration, one per round; prints the
// machine's description once and nothing per round.
class RoundReporter : public benchmark::BenchmarkReporter {
 public:
  // Runs again at each round, since one reporter serves them all, so the flag keeps the
  // description to a single printing. Returning true lets the library go on with the benchmarks.
  bool ReportContext(const Context& context) override {
    if (!contextPrinted) PrintBasicContext(&GetErrorStream(), context);
    contextPrinted = true;
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (run.error_occurred) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), run.error_message.c_str());
        // Stays set to the end and turns the exit status to 1, while the other benchmarks are
        // still timed and printed.
        failed = true;
        continue;
      }
      // Aggregates such as means are skipped, so that each stored value is one round's
      // measurement.
      if (run.run_type != Run::RT_Iteration) continue;
      // The time comes in the run's own unit; the multiplier is units per second. 2.5 us gives 2.5
      // / 1e6 * 1e9 = 2500 ns.
      times[name].push_back(run.GetAdjustedCPUTime() /
                            benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9);
    }
  }

  bool failed = false;
  std::map<std::string, std::vector<double>> times;  // ns, one per round, by name

 private:
  bool contextPrinted = false;
};

}  // namespace

int RunWithRatios(int argc, char** argv, const std::vector<RatioFigure>& ratios) {
  int rounds = 21;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char minTime[] = "--benchmark_min_time=0.05";
  static char once[] = "--benchmark_repetitions=1";
  // The defaults go before the caller's arguments, so a flag given on the command line overrides
  // them.
  std::vector<char*> args = {argv[0], interleave, minTime};
  for (int i = 1; i < argc; ++i) {
    // Kept from the library, which would reject it as unrecognised. Text that is not a number
    // becomes 0 and is refused below.
    if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::atoi(argv[i] + 9);
    else
      args.push_back(argv[i]);
  }
  if (rounds < 1) {
    std::fprintf(stderr, "%s: --rounds must be at least 1\n", argv[0]);
    return 2;
  }
  args.push_back(once);  // last, so that it wins: a round is one repetition
  // Taken before the terminating null is added, as argc leaves out argv's.
  int count = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  RoundReporter reporter;
  for (int round = 0; round < rounds; ++round)
    if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) break;  // none matched
  benchmark::Shutdown();
  if (reporter.times.empty() && !reporter.failed) {
    std::fprintf(stderr, "%s: no benchmark ran\n", argv[0]);
    return 1;
  }

  std::printf("\n%d rounds, each benchmark once per round in a new order\n", rounds);
  std::printf("%-40s %s\n", "CPU time per iteration (us)", SummaryLegend);
  for (const auto& [name, times] : reporter.times) {
    std::vector<double> us;
    for (const double ns : times) us.push_back(ns / 1e3);
    std::printf("%-40s %s\n", name.c_str(), SummaryText(SummariseRounds(us)).c_str());
  }
  std::printf("\n%-40s %s\n", "ratio of CPU times, one per round", SummaryLegend);
  for (const RatioFigure& figure : ratios) {
    const auto top = reporter.times.find(figure.numerator);
    const auto bottom = reporter.times.find(figure.denominator);
    if (top == reporter.times.end() || bottom == reporter.times.end()) continue;  // filtered out
    std::vector<double> values;
    // Dividing within a round cancels drift between rounds. With scale 10, 600 ns over 3000 ns
    // gives 2.
    for (size_t r = 0; r < top->second.size() && r < bottom->second.size(); ++r)
      values.push_back(figure.scale * top->second[r] / bottom->second[r]);
    std::printf("%-40s %s\n", figure.label.c_str(), SummaryText(SummariseRounds(values)).c_str());
  }
  return reporter.failed ? 1 : 0;
}
