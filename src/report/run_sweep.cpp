#include "run_sweep.h"

#include <cmath>

#include "../schemes/schemes.h"
#include "std_out_text.h"

namespace {

constexpr int32_t LineCount = 23;
constexpr int32_t ErrorWidth = 12;
constexpr int32_t EstimateCount = 5;

// |(estimate - exact) / exact|, kept extended until it becomes text.
Extended RelativeError(Double estimate, Double exact) {
  return std::fabs((Extended(estimate) - exact) / exact);
}

}  // namespace

void RunSweep() {
  const Double exact = RoundToDouble(ExtendedExp(1.0L));
  const Double wideCutoff = GaussCutoffWide;
  Double h = 1.0;
  for (int32_t k = 0; k < LineCount; ++k) {
    const Double estimates[EstimateCount] = {
        CentralDiff2(TestFunction, 1.0, h),
        CentralDiff4(TestFunction, 1.0, h),
        CentralDiff8(TestFunction, 1.0, h),
        GaussDiff(TestFunction, 1.0, h, wideCutoff),
        GaussDiff(TestFunction, 1.0, h, GaussCutoffTight),
    };
    Extended errors[EstimateCount];
    for (int32_t i = 0; i < EstimateCount; ++i)
      errors[i] = RelativeError(estimates[i], exact);

    for (int32_t i = 0; i < EstimateCount; ++i) {
      PutChar(' ');
      PutReal(errors[i], ErrorWidth);
    }
    PutBytes("  2^(-", 6);
    PutInteger(k);
    PutChar(')');
    EndLine();
    CheckIoError();

    h = RoundToDouble(h / 2.0f);
  }
}
