// SPDX-License-Identifier: MIT
// Central differences: weighted sums of samples at x + j*h, j = -J..-1,
// +1..+J (the central point is not used), divided by Q*h.
#include "schemes.h"

namespace {

constexpr int32_t MaxHalfWidth = 4;

struct CentralScheme {
  int32_t halfWidth;                      // J
  int32_t weights[2 * MaxHalfWidth];      // for j = -J..-1, +1..+J
  int32_t denominator;                    // Q
};

// Where the weights come from: they make sum_j w_j * f(x + j*h) / (Q*h)
// exact for every polynomial of degree up to 2J (the central finite-
// difference formula of order 2J, from the Taylor expansion of each sample
// about x), scaled to integers with the common denominator Q.
//   Order 2, truncation error O(h^2).
constexpr CentralScheme Order2 = {1, {-1, +1}, 2};
//   Order 4, truncation error O(h^4).
constexpr CentralScheme Order4 = {2, {+1, -8, +8, -1}, 12};
//   Order 8, truncation error O(h^8).
constexpr CentralScheme Order8 = {
    4, {+3, -32, +168, -672, +672, -168, +32, -3}, 840};

// A constant function must differentiate to exactly zero.
constexpr bool WeightsSumToZero(const CentralScheme& scheme) {
  int32_t sum = 0;
  for (int32_t i = 0; i < 2 * scheme.halfWidth; ++i) sum += scheme.weights[i];
  return sum == 0;
}
static_assert(WeightsSumToZero(Order2) && WeightsSumToZero(Order4) &&
              WeightsSumToZero(Order8));

// The offset of sample i: -J..-1 for the first half, +1..+J for the second.
constexpr int32_t Offset(const CentralScheme& scheme, int32_t i) {
  return i < scheme.halfWidth ? i - scheme.halfWidth
                              : i - scheme.halfWidth + 1;
}

// |j| of each sample, in the order of the weights.
struct Distances {
  int32_t of[2 * MaxHalfWidth];
};

constexpr Distances DistancesOf(const CentralScheme& scheme) {
  Distances distances = {};
  for (int32_t i = 0; i < 2 * scheme.halfWidth; ++i) {
    const int32_t j = Offset(scheme, i);
    distances.of[i] = j < 0 ? -j : j;
  }
  return distances;
}

// One routine per scheme, with the scheme a constant: its arrays hold its
// samples and no more (nothing to zero-fill), its loops have constant
// counts, and the unit loads weights and distances from fixed addresses.
// Not unrolled: unrolled routines run faster once warm, but a run calls
// each only 23 times, and their larger code costs more than that on its
// way into the caches.  Out of line, as the one routine for all schemes
// was, so that a trap in it is reported in CentralDifference.
template <const CentralScheme& scheme>
[[gnu::noinline]] Double CentralDifference(RealFunction f, Double x, Double h) {
  constexpr int32_t count = 2 * scheme.halfWidth;

  // Every point before the first call of f: |j|*h is exact, and one
  // extended addition or subtraction puts it beside x.  The distances are
  // read from a table, as the weights are, rather than computed from the
  // loop index and stored for the unit to load.
  static constexpr Distances distances = DistancesOf(scheme);
  Double points[count];
  for (int32_t i = 0; i < count; ++i) {
    const Extended distance = Extended(distances.of[i]) * h;
    StoreRounded(points[i], i < scheme.halfWidth ? x - distance : x + distance);
  }

  Double values[count];
  WithSampledFunction(f, [&](auto function) {
    for (int32_t i = 0; i < count; ++i)
      StoreRoundedPopping(values[i], function(points[i]));
  });

  // Left to right; each weight*value product is exact (|w| < 2^10), each
  // addition rounds to the 64-bit significand.  Adding a negative product
  // is the same operation as subtracting the positive one.
  Extended sum = Extended(scheme.weights[0]) * values[0];
  for (int32_t i = 1; i < count; ++i)
    sum = sum + Extended(scheme.weights[i]) * values[i];

  const Extended denominator = Extended(scheme.denominator) * h;
  return RoundToDouble(sum / denominator);
}

}  // namespace

Double CentralDiff2(RealFunction f, Double x, Double h) {
  return CentralDifference<Order2>(f, x, h);
}

Double CentralDiff4(RealFunction f, Double x, Double h) {
  return CentralDifference<Order4>(f, x, h);
}

Double CentralDiff8(RealFunction f, Double x, Double h) {
  return CentralDifference<Order8>(f, x, h);
}
