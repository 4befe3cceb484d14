#include "sample_values.h"

#include <cmath>

#include "report/run_sweep.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"

namespace {

constexpr int LineCount = 23;
constexpr Double X = 1.0;

// Central differences sample x + j*h, j = -J..-1, +1..+J.
void AddCentralArguments(std::vector<Extended>& out, int halfWidth, Double h) {
  for (int j = -halfWidth; j <= halfWidth; ++j) {
    if (j == 0) continue;
    const Extended distance = Extended(j < 0 ? -j : j) * h;
    out.push_back(RoundToDouble(j < 0 ? X - distance : X + distance));
  }
}

// The samples f(x + m*h), then the weights exp(-u^2/2), as GaussDiff forms
// them.
void AddGaussArguments(std::vector<Extended>& out, Double h, Double eps) {
  const Double sigma = RoundToDouble(Extended(2) * h);
  const Extended logTolerance = X87YLog2X(X87Ln2(), 1 / Extended(eps));
  const Double halfWidth =
      RoundToDouble(X87Sqrt(Extended(2) * logTolerance) * sigma);
  const int k = int(RoundToInt64(Extended(halfWidth) / h));
  std::vector<Double> points;
  for (int m = -k; m <= k; ++m) {
    points.push_back(RoundToDouble(Extended(m) * h + X));
    out.push_back(points.back());
  }
  for (const Double a : points) {
    const Double u = RoundToDouble((X - Extended(a)) / sigma);
    out.push_back(((-Extended(u)) * u) / 2);
  }
}

}  // namespace

ProductFpu::ProductFpu() { ResetFpu(); }
ProductFpu::~ProductFpu() { asm volatile("fninit"); }

void PrepareCutoff() {
  ProductFpu fpu;
  const Extended twoPi = Unfolded(TwoPi);
  const Extended squared = twoPi * twoPi;
  GaussCutoffWide = RoundToDouble(ExtendedExp(-squared / 2.0f));
}

std::vector<Extended> TableExpArguments() {
  PrepareCutoff();
  ProductFpu fpu;
  std::vector<Extended> out;
  Double h = 1.0;
  for (int line = 0; line < LineCount; ++line) {
    AddCentralArguments(out, 1, h);
    AddCentralArguments(out, 2, h);
    AddCentralArguments(out, 4, h);
    AddGaussArguments(out, h, GaussCutoffWide);
    AddGaussArguments(out, h, GaussCutoffTight);
    h = RoundToDouble(h / 2.0f);
  }
  return out;
}

std::vector<Extended> TableErrors() {
  PrepareCutoff();
  ProductFpu fpu;
  const Double exact = RoundToDouble(ExtendedExp(1.0L));
  std::vector<Extended> out;
  Double h = 1.0;
  for (int line = 0; line < LineCount; ++line) {
    const Double estimates[] = {
        CentralDiff2(TestFunction, X, h),
        CentralDiff4(TestFunction, X, h),
        CentralDiff8(TestFunction, X, h),
        GaussDiff(TestFunction, X, h, GaussCutoffWide),
        GaussDiff(TestFunction, X, h, GaussCutoffTight),
    };
    for (const Double e : estimates)
      out.push_back(std::fabs((Extended(e) - exact) / exact));
    h = RoundToDouble(h / 2.0f);
  }
  return out;
}
