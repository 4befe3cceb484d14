// SPDX-License-Identifier: MIT
// The sweep's arithmetic: RunSweep's whole table, written into memory,
// beside the evaluations of the function under test at the 1,932 points
// the sweep samples.  The parts of the difference are timed on their own
// for reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cycle_reference.h"
#include "ratio_reporter.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "runtime/memory.h"
#include "sample_values.h"
#include "schemes/schemes.h"
#include "sink_os.h"
#include "table_fixture.h"

namespace {

// One table as a run makes it: the stream opens on the first byte, and the
// rest of the buffer goes out at the end as termination hands it out.
void OneTable() {
  ResetSink();
  RunSweep();
  CloseOutput();
}

void RunSweepTable(benchmark::State& state) {
  PrepareCutoff();
  ProductFpu fpu;
  OneTable();
  if (SinkText() != TableFixture()) {
    state.SkipWithError("RunSweep's output is not tests/fixtures/table.txt");
    return;
  }
  for (auto _ : state) OneTable();
}

// TestFunction alone, at every point the sweep samples it.
void Samples(benchmark::State& state) {
  const std::vector<Double> points = RecordTable().samplePoints;
  ProductFpu fpu;
  for (auto _ : state)
    for (const Double x : points) {
      Double y = TestFunction(x);
      benchmark::DoNotOptimize(y);
    }
  state.counters["points"] = double(points.size());
}

void IgnoreLine(int32_t, const Extended*) {}

// The estimators of one kind alone, at the sweep's point and steps.
void CentralDifferences(benchmark::State& state) {
  ProductFpu fpu;
  for (auto _ : state) {
    Double h = 1.0;
    for (int32_t k = 0; k < SweepLineCount; ++k, h /= 2) {
      Double d[] = {CentralDiff2(TestFunction, 1.0, h), CentralDiff4(TestFunction, 1.0, h),
                    CentralDiff8(TestFunction, 1.0, h)};
      benchmark::DoNotOptimize(d);
    }
  }
}

void GaussDifferences(benchmark::State& state) {
  PrepareCutoff();
  ProductFpu fpu;
  for (auto _ : state) {
    Double h = 1.0;
    for (int32_t k = 0; k < SweepLineCount; ++k, h /= 2) {
      Double d[] = {GaussDiff(TestFunction, 1.0, h, GaussCutoffWide),
                    GaussDiff(TestFunction, 1.0, h, GaussCutoffTight)};
      benchmark::DoNotOptimize(d);
    }
  }
}

// The 115 estimates and their errors, without the text.
void Estimators(benchmark::State& state) {
  PrepareCutoff();
  ProductFpu fpu;
  for (auto _ : state) SweepLines(TestFunction, IgnoreLine);
}

// The text of a table from its 115 errors, through the sweep's own writer.
void Output(benchmark::State& state) {
  const std::vector<Extended> errors = RecordTable().errors;
  ProductFpu fpu;
  auto write = [&] {
    ResetSink();
    for (int32_t k = 0; k < SweepLineCount; ++k)
      WriteSweepLine(k, &errors[size_t(k * SweepColumnCount)]);
    CloseOutput();
  };
  write();
  if (SinkText() != TableFixture()) {
    state.SkipWithError("the 115 errors do not print as the fixture");
    return;
  }
  for (auto _ : state) write();
}

// The 46 pairs of sample arrays of a table, allocated and released, in the
// sizes of the sweep's windows.
void GaussArrays(benchmark::State& state) {
  PrepareCutoff();
  std::vector<int32_t> sizes;
  {
    ProductFpu fpu;
    Double h = 1.0;
    for (int32_t k = 0; k < SweepLineCount; ++k, h /= 2)
      for (const Double eps : {GaussCutoffWide, GaussCutoffTight})
        sizes.push_back(2 * GaussWindowOf(h, eps).halfCount + 1);
  }
  for (auto _ : state)
    for (const int32_t n : sizes) {
      Double* a = NewZeroedDoubles(n);
      Double* v = NewZeroedDoubles(n);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(v);
      ReleaseDoubles(a);
      ReleaseDoubles(v);
    }
}

}  // namespace

// The samples of a table: 23 * (2 + 4 + 8) of the central differences,
// 23 * (27 + 43) of the Gaussian estimator; each Gaussian sample evaluates
// the exponential twice, in TestFunction and in its weight.
constexpr double CentralSamples = 322;
constexpr double GaussSamples = 1610;
constexpr double ExpEvaluations = CentralSamples + 2 * GaussSamples;

int main(int argc, char** argv) {
  RegisterCycleReference();
  benchmark::RegisterBenchmark("sweep/RunSweep", RunSweepTable);
  benchmark::RegisterBenchmark("sweep/TestFunction_x1932", Samples);
  benchmark::RegisterBenchmark("part/estimators_x115", Estimators);
  benchmark::RegisterBenchmark("part/central_x69", CentralDifferences);
  benchmark::RegisterBenchmark("part/gauss_x46", GaussDifferences);
  benchmark::RegisterBenchmark("part/output_x115", Output);
  benchmark::RegisterBenchmark("part/gauss_arrays_x92", GaussArrays);
  return RunWithRatios(
      argc, argv,
      {{"RunSweep / TestFunction x1932", "sweep/RunSweep", "sweep/TestFunction_x1932"},
       {"estimators / TestFunction x1932", "part/estimators_x115",
        "sweep/TestFunction_x1932"},
       {"output / TestFunction x1932", "part/output_x115", "sweep/TestFunction_x1932"},
       {"sample arrays / TestFunction x1932", "part/gauss_arrays_x92",
        "sweep/TestFunction_x1932"},
       Cycles("cycles per TestFunction, x1932", "sweep/TestFunction_x1932",
               CentralSamples + GaussSamples),
       Cycles("cycles per exp evaluation, estimators", "part/estimators_x115",
              ExpEvaluations),
       Cycles("cycles per sample, central differences", "part/central_x69", CentralSamples),
       Cycles("cycles per sample, Gaussian estimator", "part/gauss_x46", GaussSamples)});
}
