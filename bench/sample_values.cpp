#include "sample_values.h"

#include "report/run_sweep.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"

namespace {

std::vector<Double>* RecordedPoints = nullptr;
std::vector<Extended>* RecordedErrors = nullptr;

Double RecordingTestFunction(Double x) {
  RecordedPoints->push_back(x);
  return TestFunction(x);
}

void IgnoreLine(int32_t, const Extended*) {}

void RecordLine(int32_t, const Extended errors[SweepColumnCount]) {
  RecordedErrors->insert(RecordedErrors->end(), errors, errors + SweepColumnCount);
}

}  // namespace

ProductFpu::ProductFpu() { ResetFpu(); }
ProductFpu::~ProductFpu() { asm volatile("fninit"); }

void PrepareCutoff() {
  ProductFpu fpu;
  GaussCutoffWide = ComputeGaussCutoffWide();
}

std::vector<Double> TableSamplePoints() {
  PrepareCutoff();
  ProductFpu fpu;
  std::vector<Double> points;
  RecordedPoints = &points;
  SweepLines(RecordingTestFunction, IgnoreLine);
  RecordedPoints = nullptr;
  return points;
}

std::vector<Extended> TableErrors() {
  PrepareCutoff();
  ProductFpu fpu;
  std::vector<Extended> errors;
  RecordedErrors = &errors;
  SweepLines(TestFunction, RecordLine);
  RecordedErrors = nullptr;
  return errors;
}
