// SPDX-License-Identifier: MIT
// Gaussian-derivative estimator: the derivative of f convolved with a
// Gaussian of standard deviation sigma = 2h, as a sum over samples h apart
// out to the distance W where exp(-u^2/2) has fallen to eps:
//   norm * sum_m exp(-u^2/2) * f(x + m*h) * (-u) / sigma,  u = (x - A_m)/sigma,
// with norm = h / (sqrt(2*pi) * sigma).
#include <stddef.h>

#include "../runtime/cleanup_chain.h"
#include "../runtime/memory.h"
#include "schemes.h"

namespace {

// The two sample arrays of one call, released on every way out of it.
struct GaussSamples {
  CleanupRecord cleanup;  // first member: the record is the struct
  Double* abscissae;
  Double* values;
};
static_assert(offsetof(GaussSamples, cleanup) == 0,
              "a GaussSamples is found from its clean-up record");

void ReleaseArray(Double*& array) {
  Double* const block = array;
  array = nullptr;
  // The record forgets the array before it is released, so that a clean-up
  // run by a trap from here on cannot release it a second time.
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  ReleaseDoubles(block);
}

void ReleaseGaussSamples(CleanupRecord* record) {
  auto* samples = reinterpret_cast<GaussSamples*>(record);
  ReleaseArray(samples->abscissae);
  ReleaseArray(samples->values);
}

}  // namespace

GaussWindow GaussWindowOf(Double h, Double eps) {
  GaussWindow window;
  window.sigma = RoundToDouble(Extended(2) * h);
  window.norm = RoundToDouble(h / (X87Sqrt(TwoPi) * window.sigma));

  // L = ln(1/eps) = ln 2 * log2(1/eps); W = sqrt(2L) * sigma.
  const Extended reciprocal = 1 / Extended(eps);
  const Extended logTolerance = X87YLog2X(X87Ln2(), reciprocal);
  const Double halfWidth =
      RoundToDouble(X87Sqrt(Extended(2) * logTolerance) * window.sigma);
  window.halfCount = int32_t(RoundToInt64(Extended(halfWidth) / h));
  return window;
}

Double GaussDiff(RealFunction f, Double x, Double h, Double eps) {
  const GaussWindow window = GaussWindowOf(h, eps);
  const Double sigma = window.sigma;
  const int32_t k = window.halfCount;
  const int32_t n = 2 * k + 1;

  GaussSamples samples = {{nullptr, ReleaseGaussSamples}, nullptr, nullptr};
  PushCleanup(&samples.cleanup);
  samples.abscissae = NewZeroedDoubles(n);
  // Each array stands in the record before anything that can trap runs, so
  // that the clean-up finds it.
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  samples.values = NewZeroedDoubles(n);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  Double* const a = samples.abscissae;
  Double* const v = samples.values;

  // Each sample point is formed right before f is called on it.  Point and
  // value are rounded straight into their elements, where the sampled
  // function and the sum below read them.
  WithSampledFunction(f, [&](auto function) {
    for (int32_t m = -k; m <= k; ++m) {
      StoreRounded(a[k + m], Extended(m) * h + x);
      StoreRoundedPopping(v[k + m], function(a[k + m]));
    }
  });

  // The sum lives in memory, where each rounding puts it and the next
  // subtraction takes it as its operand: on the register stack it would
  // take a slot that the exponential's constants need.
  Double sum = +0.0;
  for (int32_t i = 0; i < n; ++i) {
    const Double u = RoundToDouble((x - Extended(a[i])) / sigma);
    const Extended g = ExtendedExp(((-Extended(u)) * u) / 2);
    const Extended term = (g * (Extended(v[i]) * u)) / sigma;
    StoreRoundedPopping(sum, sum - term);
  }

  ReleaseArray(samples.abscissae);
  ReleaseArray(samples.values);
  PopCleanup(&samples.cleanup);
  return RoundToDouble(Extended(window.norm) * sum);
}
