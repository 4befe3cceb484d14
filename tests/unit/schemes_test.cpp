// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "expected_values.h"
#include "program_control_word.h"
#include "report/run_sweep.h"
#include "schemes/schemes.h"

namespace {

// Every test runs under the program's control word; the suites whose names
// are the functions they test carry the suffix Test.
using ExtendedExpTest = UnderProgramControlWord;
using TestFunctionTest = UnderProgramControlWord;
using RoundToInt64Test = UnderProgramControlWord;
using CentralDifferences = UnderProgramControlWord;
using GaussDiffTest = UnderProgramControlWord;
using Estimators = UnderProgramControlWord;

std::vector<Double> CalledAt;

Double RecordingExp(Double x) {
  CalledAt.push_back(x);
  return TestFunction(x);
}

std::vector<Double> Points(Double x, Double h, std::vector<int> offsets) {
  std::vector<Double> points;
  for (const int j : offsets) points.push_back(x + j * h);
  return points;
}

TEST_F(ExtendedExpTest, Values) {
  EXPECT_EQ(ExtendedExp(0.0L), 1.0L);
  EXPECT_EQ(std::bit_cast<uint64_t>(TestFunction(1.0)), ExactValueBits);
  EXPECT_TRUE(std::isnan(ExtendedExp(std::numeric_limits<Extended>::quiet_NaN())));
  // No special case for infinities: inf - inf inside is an invalid
  // operation, which traps under this control word (the trap probe's
  // exp-infinite and exp-negative-infinite).
}

TEST_F(TestFunctionTest, UnderflowsGraduallyToZero) {
  EXPECT_EQ(TestFunction(-746.0), 0.0);
  EXPECT_FALSE(std::signbit(TestFunction(-746.0)));
  const Double denormal = TestFunction(-720.0);
  EXPECT_GT(denormal, 0.0);
  EXPECT_LT(denormal, std::numeric_limits<Double>::min());
  EXPECT_EQ(TestFunction(-708.0) >= std::numeric_limits<Double>::min(), true);
}

TEST_F(RoundToInt64Test, TiesToEven) {
  const struct {
    Extended value;
    int64_t expected;
  } cases[] = {{12.5L, 12}, {13.5L, 14}, {-2.5L, -2}, {-3.5L, -4},
               {0.49999999999999999L, 0}, {-0.0L, 0},
               {9223372036854775807.0L - 0.5L, INT64_MAX - 1}};
  for (const auto& c : cases) EXPECT_EQ(RoundToInt64(c.value), c.expected) << double(c.value);
}

// The central schemes with the offsets of their samples from x, in units of
// h, in the order f is called.
const struct {
  const char* label;
  Double (*scheme)(RealFunction, Double, Double);
  std::vector<int> offsets;
} CentralSchemes[] = {
    {"order 2", CentralDiff2, {-1, 1}},
    {"order 4", CentralDiff4, {-2, -1, 1, 2}},
    {"order 8", CentralDiff8, {-4, -3, -2, -1, 1, 2, 3, 4}},
};

TEST_F(CentralDifferences, CallOrder) {
  const Double x = 1.0, h = 0.125;
  for (const auto& c : CentralSchemes) {
    SCOPED_TRACE(c.label);
    CalledAt.clear();
    c.scheme(RecordingExp, x, h);
    EXPECT_EQ(CalledAt, Points(x, h, c.offsets));
  }
}

TEST_F(CentralDifferences, ErrorFallsAtTheSchemesOrder) {
  // Where truncation dominates, halving h divides the error by 2^order.
  const Double exact = TestFunction(1.0);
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
    EXPECT_GT(coarse / fine, 0.9 * expected);
    EXPECT_LT(coarse / fine, 1.3 * expected);
  }
}

TEST_F(CentralDifferences, QuietNaNPropagates) {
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

TEST_F(Estimators, StepBelowResolutionGivesPositiveZero) {
  // Every sample point rounds back to x: the central weights sum to zero,
  // and every Gaussian term has u = +0.  The smallest step is a denormal,
  // and so are sigma and the window's half-width then.  Each estimate runs
  // with the table's function (the estimators sample it inline) and with
  // a recording one through the pointer, which shows the points.
  for (const Double h : {1e-300, std::numeric_limits<Double>::denorm_min()}) {
    const auto expectZeroFromX = [&](const char* label, auto estimate, size_t samples) {
      SCOPED_TRACE(testing::Message() << label << ", h = " << h);
      CalledAt.clear();
      for (const Double result : {estimate(TestFunction), estimate(RecordingExp)}) {
        EXPECT_EQ(result, 0.0);
        EXPECT_FALSE(std::signbit(result));
      }
      EXPECT_EQ(CalledAt, std::vector<Double>(samples, 1.0));
    };
    for (const auto& c : CentralSchemes)
      expectZeroFromX(c.label, [&](RealFunction f) { return c.scheme(f, 1.0, h); },
                      c.offsets.size());
    expectZeroFromX("Gauss, wide cut-off",
                    [&](RealFunction f) { return GaussDiff(f, 1.0, h, ExpectedGaussCutoffWide); },
                    Window(WideHalfCount).size());
    expectZeroFromX("Gauss, tight cut-off",
                    [&](RealFunction f) { return GaussDiff(f, 1.0, h, GaussCutoffTight); },
                    Window(TightHalfCount).size());
  }
}

TEST_F(GaussDiffTest, EveryStepOfTheSweepGetsTheSameWindow) {
  Double h = 1.0;
  for (int k = 0; k < SweepLineCount; ++k, h /= 2) {
    SCOPED_TRACE(k);
    CalledAt.clear();
    GaussDiff(RecordingExp, 1.0, h, ExpectedGaussCutoffWide);
    EXPECT_EQ(CalledAt, Points(1.0, h, Window(WideHalfCount)));
    CalledAt.clear();
    GaussDiff(RecordingExp, 1.0, h, GaussCutoffTight);
    EXPECT_EQ(CalledAt, Points(1.0, h, Window(TightHalfCount)));
  }
}

TEST_F(GaussDiffTest, WindowSizes) {
  const struct {
    const char* label;
    Double eps;
    int k;
  } cases[] = {
      {"one", 1.0, 0},
      {"just above exp(-1/32)", 0.96924, 0},
      // A Double literal: numeric_limits' denorm_min() is a long double
      // converted, and MinGW-w64 g++ 12 with -frounding-math puts that
      // long double's ten bytes into the table's static image.
      {"smallest positive Double", 0x1p-1074, 77},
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

TEST_F(GaussDiffTest, QuietNaNAsPointStillSamplesTheWindow) {
  CalledAt.clear();
  const Double estimate =
      GaussDiff(RecordingExp, std::numeric_limits<Double>::quiet_NaN(), 0.5, GaussCutoffTight);
  EXPECT_TRUE(std::isnan(estimate));
  EXPECT_EQ(CalledAt.size(), Window(TightHalfCount).size());
}

}  // namespace
