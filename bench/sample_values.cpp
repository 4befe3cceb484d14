// SPDX-License-Identifier: MIT
#include "sample_values.h"

#include "report/run_sweep.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"

namespace {

// The callbacks passed to SweepLines have no context argument, so the table reaches them through
// this pointer, set only while RecordTable sweeps.
RecordedTable* Recording = nullptr;

Double RecordingTestFunction(Double x) {
  Recording->samplePoints.push_back(x);
  return TestFunction(x);
}

void RecordLine(int32_t, const Extended errors[SweepColumnCount]) {
  Recording->errors.insert(Recording->errors.end(), errors, errors + SweepColumnCount);
}

}  // namespace

ProductFpu::ProductFpu() { ResetFpu(); }
ProductFpu::~ProductFpu() { asm volatile("fninit"); }

void PrepareCutoff() {
  ProductFpu fpu;
  GaussCutoffWide = ComputeGaussCutoffWide();
}

RecordedTable RecordTable() {
  PrepareCutoff();
  // Created after PrepareCutoff returns: that function's own ProductFpu runs fninit on leaving,
  // which would undo this one's control word.
  ProductFpu fpu;
  RecordedTable table;
  Recording = &table;
  SweepLines(RecordingTestFunction, RecordLine);
  Recording = nullptr;
  return table;
}
