// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "expected_values.h"
#include "report/run_sweep.h"
#include "schemes/schemes.h"

namespace {

// Pins down how the differentiation schemes behave: where they sample the function and in which
// order, how their error shrinks with the step, and what NaNs, tiny steps and extreme cutoffs
// give. RecordingExp passes each call on to TestFunction and appends the argument to CalledAt,
// which a test then compares with the list Points builds. The tests share CalledAt and the
// recorder only appends, so it must be cleared before every recorded run.
std::vector<Double> CalledAt;

Double RecordingExp(Double x) {
  CalledAt.push_back(x);
  return TestFunction(x);
}

// The result is compared with == against the recorded arguments, so the rounding must match too.
// The callers pass powers of two as h: j * h is then exact and the sum alone rounds.
std::vector<Double> Points(Double x, Double h, std::vector<int> offsets) {
  std::vector<Double> points;
  for (const int j : offsets) points.push_back(x + j * h);
  return points;
}

TEST(ExtendedExp, Values) {
  EXPECT_EQ(ExtendedExp(0.0L), 1.0L);
  // The Double nearest e, compared as bits so that one ulp off fails.
  EXPECT_EQ(std::bit_cast<uint64_t>(TestFunction(1.0)), 0x4005BF0A8B145769u);
  EXPECT_TRUE(std::isnan(ExtendedExp(std::numeric_limits<Extended>::quiet_NaN())));
  // No special case for infinities: inf - inf inside gives NaN (a trap when
  // invalid operation is unmasked), never inf or 0.
  EXPECT_TRUE(std::isnan(ExtendedExp(std::numeric_limits<Extended>::infinity())));
  EXPECT_TRUE(std::isnan(ExtendedExp(-std::numeric_limits<Extended>::infinity())));
}

TEST(TestFunction, UnderflowsGraduallyToZero) {
  // exp(-746) is about 2^-1076.3, under half the smallest denormal 2^-1074, so it rounds to zero.
  // The sign needs its own check because -0.0 == 0.0.
  EXPECT_EQ(TestFunction(-746.0), 0.0);
  EXPECT_FALSE(std::signbit(TestFunction(-746.0)));
  const Double denormal = TestFunction(-720.0);
  EXPECT_GT(denormal, 0.0);
  EXPECT_LT(denormal, std::numeric_limits<Double>::min());
  EXPECT_EQ(TestFunction(-708.0) >= std::numeric_limits<Double>::min(), true);
}

TEST(RoundToInt64, TiesToEven) {
  // The last value, 2^63 - 1.5, takes all 64 significand bits and lies midway between 2^63 - 2 and
  // 2^63 - 1; the even one is INT64_MAX - 1.
  const struct {
    Extended value;
    int64_t expected;
  } cases[] = {{12.5L, 12}, {13.5L, 14}, {-2.5L, -2}, {-3.5L, -4},
               {0.49999999999999999L, 0}, {-0.0L, 0},
               {9223372036854775807.0L - 0.5L, INT64_MAX - 1}};
  for (const auto& c : cases) EXPECT_EQ(RoundToInt64(c.value), c.expected) << double(c.value);
}

TEST(CentralDifferences, CallOrder) {
  const Double x = 1.0, h = 0.125;
  const struct {
    const char* label;
    Double (*scheme)(RealFunction, Double, Double);
    std::vector<int> offsets;
  } cases[] = {
      {"order 2", CentralDiff2, {-1, 1}},
      {"order 4", CentralDiff4, {-2, -1, 1, 2}},
      {"order 8", CentralDiff8, {-4, -3, -2, -1, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CalledAt.clear();
    c.scheme(RecordingExp, x, h);
    EXPECT_EQ(CalledAt, Points(x, h, c.offsets));
  }
}

TEST(CentralDifferences, ErrorFallsAtTheSchemesOrder) {
  // Where truncation dominates, halving h divides the error by 2^order.
  const Double exact = TestFunction(1.0);
  // Higher orders start from larger steps, since their truncation error sinks into rounding noise
  // sooner. exp is its own derivative, so the exact value is the function's own.
  const struct {
    Double (*scheme)(RealFunction, Double, Double);
    int order;
    Double h;
  } cases[] = {{CentralDiff2, 2, 0.0625}, {CentralDiff4, 4, 0.125},
               {CentralDiff8, 8, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    const Double coarse = std::fabs(c.scheme(TestFunction, 1.0, c.h) - exact);
    const Double fine = std::fabs(c.scheme(TestFunction, 1.0, c.h / 2) - exact);
    const Double expected = std::ldexp(1.0, c.order);
    // For order 8 the ratio must lie between 230.4 and 332.8, around 2^8 = 256.
    EXPECT_GT(coarse / fine, 0.9 * expected);
    EXPECT_LT(coarse / fine, 1.3 * expected);
  }
}

TEST(CentralDifferences, StepBelowResolutionGivesZero) {
  // Every sample rounds back to x, and the weights sum to zero.
  for (const auto scheme : {CentralDiff2, CentralDiff4, CentralDiff8}) {
    const Double estimate = scheme(TestFunction, 1.0, 1e-300);
    EXPECT_EQ(estimate, 0.0);
    EXPECT_FALSE(std::signbit(estimate));
  }
}

TEST(CentralDifferences, QuietNaNPropagates) {
  const Double nan = std::numeric_limits<Double>::quiet_NaN();
  for (const auto scheme : {CentralDiff2, CentralDiff4, CentralDiff8}) {
    EXPECT_TRUE(std::isnan(scheme(TestFunction, nan, 0.5)));
    EXPECT_TRUE(std::isnan(scheme(TestFunction, 1.0, nan)));
  }
}

std::vector<int> Window(int k) {
  std::vector<int> offsets;
  for (int m = -k; m <= k; ++m) offsets.push_back(m);
  return offsets;
}

TEST(GaussDiff, EveryStepOfTheSweepGetsTheSameWindow) {
  const Double wide = std::bit_cast<Double>(GaussCutoffWideBits);
  Double h = 1.0;
  for (int k = 0; k < SweepLineCount; ++k, h /= 2) {
    SCOPED_TRACE(k);
    CalledAt.clear();
    GaussDiff(RecordingExp, 1.0, h, wide);
    // The window is counted in steps, so halving h pulls the points closer without changing their
    // number: 27 for the wide cutoff, 43 for 1e-25.
    EXPECT_EQ(CalledAt, Points(1.0, h, Window(13)));
    CalledAt.clear();
    GaussDiff(RecordingExp, 1.0, h, 1e-25);
    EXPECT_EQ(CalledAt, Points(1.0, h, Window(21)));
  }
}

TEST(GaussDiff, WindowSizes) {
  const struct {
    const char* label;
    Double eps;
    int k;
  } cases[] = {
      {"one", 1.0, 0},
      {"just above exp(-1/32)", 0.96924, 0},
      {"smallest positive Double", std::numeric_limits<Double>::denorm_min(), 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CalledAt.clear();
    const Double estimate = GaussDiff(RecordingExp, 1.0, 0.25, c.eps);
    EXPECT_EQ(CalledAt, Points(1.0, 0.25, Window(c.k)));
    if (c.k == 0) {
      EXPECT_EQ(estimate, 0.0);  // u = 0 at x itself: the term is zero
      EXPECT_FALSE(std::signbit(estimate));
    }
  }
}

TEST(GaussDiff, QuietNaNAsPointStillSamplesTheWindow) {
  CalledAt.clear();
  const Double estimate =
      GaussDiff(RecordingExp, std::numeric_limits<Double>::quiet_NaN(), 0.5, 1e-25);
  EXPECT_TRUE(std::isnan(estimate));
  // NaN compares unequal to itself, so a list from Points could not match here; the count 2 * 21 +
  // 1 is checked instead.
  EXPECT_EQ(CalledAt.size(), 43u);
}

}  // namespace
