// SPDX-License-Identifier: MIT
// The estimators, the exponential and the test function, operation by
// operation in exact arithmetic (exact_arithmetic.h): each extended
// operation rounded once to extended, each store rounded to Double, in the
// order the program's definition gives.  F2XM1 and FYL2X are not modelled:
// their results come from the unit under test, through an Oracle.
#pragma once

#include <vector>

#include "exact_arithmetic.h"

struct Oracle {
  Real (*twoToXMinus1)(const Real& r);           // 2^r - 1, |r| <= 1/2
  Real (*yLog2X)(const Real& y, const Real& x);  // y * log2 x, x > 0
};

// The steps of one evaluation of ExtendedExp, for a mismatch's report.
struct ExpSteps {
  Real product;  // x * log2 e
  long integral;
  Real fraction, twoToFractionMinus1, plusOne, result;
};

ExpSteps ExtendedExpSteps(const Oracle& oracle, const Real& x);
Real ExtendedExp(const Oracle& oracle, const Real& x);
Real TestFunction(const Oracle& oracle, const Real& x);

// One call of the function under test, as an estimator makes it.
struct Sample {
  Real point, value;
};

// The central difference of order 2, 4 or 8 of TestFunction at x with step
// h; its samples in the order of the calls.
Real CentralDiff(const Oracle& oracle, int order, const Real& x, const Real& h,
                 std::vector<Sample>& samples);

struct Window {
  Real sigma, norm;
  long halfCount;
};
Window GaussWindowOf(const Oracle& oracle, const Real& h, const Real& eps);
Real GaussDiff(const Oracle& oracle, const Real& x, const Real& h, const Real& eps,
               std::vector<Sample>& samples);

// The cut-offs of the table's two Gaussian columns: exp(-2 pi^2) as the
// program computes it (the unit's F2XM1 in it), and 10^-25, both Doubles.
Real WideCutoff(const Oracle& oracle);
Real TightCutoff();
