// The sweep's arithmetic: RunSweep's whole table, written into memory,
// beside the 3,542 ExtendedExp evaluations the table is made of.  The parts
// of the difference are timed on their own for reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "runtime/memory.h"
#include "sample_values.h"
#include "schemes/schemes.h"
#include "sink_os.h"

namespace {

constexpr int LineCount = 23;

// One table as a run makes it: the stream opens on the first byte, and the
// rest of the buffer goes out at the end as termination hands it out.
void OneTable() {
  ResetSink();
  RunSweep();
  CloseOutput();
}

void RunSweepTable(benchmark::State& state) {
  PrepareCutoff();
  const std::string table = TableFixture();
  ProductFpu fpu;
  OneTable();
  if (SinkText() != table || table.size() != 1738) {
    state.SkipWithError("RunSweep's output is not tests/fixtures/table.txt");
    return;
  }
  for (auto _ : state) OneTable();
}

void ExpEvaluations(benchmark::State& state) {
  const std::vector<Extended> arguments = TableExpArguments();
  if (arguments.size() != TableExpCount) {
    state.SkipWithError("the table's exp arguments are not 3,542");
    return;
  }
  ProductFpu fpu;
  for (auto _ : state)
    for (const Extended x : arguments) {
      Extended y = ExtendedExp(x);
      benchmark::DoNotOptimize(y);
    }
}

// The 115 estimates of a table, without the text.
void Estimators(benchmark::State& state) {
  PrepareCutoff();
  ProductFpu fpu;
  for (auto _ : state) {
    Double h = 1.0;
    for (int line = 0; line < LineCount; ++line) {
      Double estimates[] = {
          CentralDiff2(TestFunction, 1.0, h),
          CentralDiff4(TestFunction, 1.0, h),
          CentralDiff8(TestFunction, 1.0, h),
          GaussDiff(TestFunction, 1.0, h, GaussCutoffWide),
          GaussDiff(TestFunction, 1.0, h, GaussCutoffTight),
      };
      benchmark::DoNotOptimize(estimates);
      h = RoundToDouble(h / 2.0f);
    }
  }
}

// The text of a table from its 115 errors, through the same stream calls.
void Output(benchmark::State& state) {
  const std::vector<Extended> errors = TableErrors();
  const std::string table = TableFixture();
  ProductFpu fpu;
  auto write = [&] {
    ResetSink();
    for (int line = 0; line < LineCount; ++line) {
      for (int i = 0; i < 5; ++i) {
        PutChar(' ');
        PutReal(errors[size_t(line * 5 + i)], 12);
      }
      PutBytes("  2^(-", 6);
      PutInteger(line);
      PutChar(')');
      EndLine();
    }
    CloseOutput();
  };
  write();
  if (SinkText() != table) {
    state.SkipWithError("the 115 errors do not print as the fixture");
    return;
  }
  for (auto _ : state) write();
}

// The 46 pairs of sample arrays of a table, allocated and released.
void GaussArrays(benchmark::State& state) {
  for (auto _ : state)
    for (int line = 0; line < LineCount; ++line)
      for (const int n : {27, 43}) {
        Double* a = NewZeroedDoubles(n);
        Double* v = NewZeroedDoubles(n);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(v);
        ReleaseDoubles(a);
        ReleaseDoubles(v);
      }
}

}  // namespace

int main(int argc, char** argv) {
  WithMinimum(benchmark::RegisterBenchmark("sweep/RunSweep", RunSweepTable));
  WithMinimum(
      benchmark::RegisterBenchmark("sweep/ExtendedExp_x3542", ExpEvaluations));
  WithMinimum(
      benchmark::RegisterBenchmark("part/estimators_x115", Estimators));
  WithMinimum(benchmark::RegisterBenchmark("part/output_x115", Output));
  WithMinimum(
      benchmark::RegisterBenchmark("part/gauss_arrays_x92", GaussArrays));
  return RunWithRatios(
      argc, argv,
      {{"RunSweep / ExtendedExp x3542", "sweep/RunSweep",
        "sweep/ExtendedExp_x3542", 1.15, true},
       {"estimators / ExtendedExp x3542", "part/estimators_x115",
        "sweep/ExtendedExp_x3542", 0, true},
       {"output / ExtendedExp x3542", "part/output_x115",
        "sweep/ExtendedExp_x3542", 0, true},
       {"sample arrays / ExtendedExp x3542", "part/gauss_arrays_x92",
        "sweep/ExtendedExp_x3542", 0, true}});
}
