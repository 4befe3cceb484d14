// SPDX-License-Identifier: MIT
#include "run_sweep.h"

#include "std_out_text.h"

namespace {

// |(estimate - exact) / exact|, kept extended until it becomes text.
Extended RelativeError(Double estimate, Double exact) {
  return X87Abs((Extended(estimate) - exact) / exact);
}

}  // namespace

void SweepLines(RealFunction f, SweepLineSink sink) {
  const Double exact = RoundToDouble(ExtendedExp(1.0));
  const Double wideCutoff = GaussCutoffWide;
  Double h = 1.0;
  for (int32_t k = 0; k < SweepLineCount; ++k) {
    const Double estimates[SweepColumnCount] = {
        CentralDiff2(f, 1.0, h),
        CentralDiff4(f, 1.0, h),
        CentralDiff8(f, 1.0, h),
        GaussDiff(f, 1.0, h, wideCutoff),
        GaussDiff(f, 1.0, h, GaussCutoffTight),
    };
    // All five are formed before any text of the line is written.
    Extended errors[SweepColumnCount];
    for (int32_t i = 0; i < SweepColumnCount; ++i)
      errors[i] = RelativeError(estimates[i], exact);
    sink(k, errors);
    h = RoundToDouble(h / 2.0f);
  }
}

void WriteSweepLine(int32_t k, const Extended errors[SweepColumnCount]) {
  for (int32_t i = 0; i < SweepColumnCount; ++i) {
    PutChar(' ');
    PutReal(errors[i], ErrorWidth);
  }
  PutBytes(StepText, int32_t(sizeof StepText) - 1);
  PutInteger(k);
  PutChar(')');
  EndLine();
  // The calls above only record a failure in IoErrorCode; testing it here ends the run before the
  // next line is computed.
  CheckIoError();
}

void RunSweep() { SweepLines(TestFunction, WriteSweepLine); }
