// SPDX-License-Identifier: MIT
// The estimators in exact arithmetic (exact_schemes.h), written from their
// definitions.
#include "exact_schemes.h"

namespace {

// A constant rounded once to extended from MPFR's value at 256 bits.
Real ConstantOf(int (*compute)(mpfr_ptr, mpfr_rnd_t), bool reciprocal, int factor) {
  mpfr_t precise;
  mpfr_init2(precise, 256);
  compute(precise, MPFR_RNDN);
  if (reciprocal) mpfr_ui_div(precise, 1, precise, MPFR_RNDN);
  mpfr_mul_ui(precise, precise, factor, MPFR_RNDN);
  Real r;
  mpfr_set(r.v, precise, MPFR_RNDN);
  mpfr_clear(precise);
  return r;
}

// FLDL2E, FLDLN2 and the program's 2*pi: each the extended value nearest
// the real constant.
const Real& Log2E() {
  static const Real value = ConstantOf(mpfr_const_log2, true, 1);
  return value;
}
const Real& Ln2() {
  static const Real value = ConstantOf(mpfr_const_log2, false, 1);
  return value;
}
const Real& TwoPi() {
  static const Real value = ConstantOf(mpfr_const_pi, false, 2);
  return value;
}

// Offsets and integer weights of the central schemes, and the denominator
// Q of each: the estimate is sum_j w_j f(x + j h) / (Q h).
struct Central {
  int order;
  int offsets[8], weights[8];
  int count, denominator;
};
const Central Schemes[] = {
    {2, {-1, 1}, {-1, 1}, 2, 2},
    {4, {-2, -1, 1, 2}, {1, -8, 8, -1}, 4, 12},
    {8, {-4, -3, -2, -1, 1, 2, 3, 4}, {3, -32, 168, -672, 672, -168, 32, -3}, 8, 840},
};

}  // namespace

ExpSteps ExtendedExpSteps(const Oracle& oracle, const Real& x) {
  ExpSteps s;
  s.product = Mul(x, Log2E());
  s.integral = NearestInteger(s.product);
  s.fraction = Sub(s.product, FromInteger(s.integral));  // exact, |r| <= 1/2
  s.twoToFractionMinus1 = oracle.twoToXMinus1(s.fraction);
  s.plusOne = Add(s.twoToFractionMinus1, FromInteger(1));
  s.result = Scale(s.plusOne, s.integral);
  return s;
}

Real ExtendedExp(const Oracle& oracle, const Real& x) {
  return ExtendedExpSteps(oracle, x).result;
}

Real TestFunction(const Oracle& oracle, const Real& x) { return D(ExtendedExp(oracle, x)); }

Real CentralDiff(const Oracle& oracle, int order, const Real& x, const Real& h,
                 std::vector<Sample>& samples) {
  const Central* scheme = Schemes;
  while (scheme->order != order) ++scheme;
  // Each point D(x +- |j| h), |j| h exact; then the calls, in order.
  for (int i = 0; i < scheme->count; ++i) {
    const int j = scheme->offsets[i];
    const Real distance = Mul(FromInteger(j < 0 ? -j : j), h);
    samples.push_back({D(j < 0 ? Sub(x, distance) : Add(x, distance)), Real()});
  }
  for (Sample& sample : samples) sample.value = TestFunction(oracle, sample.point);
  // Left to right, each product exact, each sum rounded.
  Real sum = Mul(FromInteger(scheme->weights[0]), samples[0].value);
  for (int i = 1; i < scheme->count; ++i)
    sum = Add(sum, Mul(FromInteger(scheme->weights[i]), samples[i].value));
  return D(Div(sum, Mul(FromInteger(scheme->denominator), h)));
}

Window GaussWindowOf(const Oracle& oracle, const Real& h, const Real& eps) {
  Window w;
  w.sigma = D(Mul(FromInteger(2), h));
  w.norm = D(Div(h, Mul(Sqrt(TwoPi()), w.sigma)));
  // L = ln(1/eps) from FYL2X; the half-width W = D(sqrt(2L) sigma) in steps.
  const Real logTolerance = oracle.yLog2X(Ln2(), Div(FromInteger(1), eps));
  const Real halfWidth = D(Mul(Sqrt(Mul(FromInteger(2), logTolerance)), w.sigma));
  w.halfCount = NearestInteger(Div(halfWidth, h));
  return w;
}

Real GaussDiff(const Oracle& oracle, const Real& x, const Real& h, const Real& eps,
               std::vector<Sample>& samples) {
  const Window w = GaussWindowOf(oracle, h, eps);
  for (long m = -w.halfCount; m <= w.halfCount; ++m) {
    const Real point = D(Add(Mul(FromInteger(m), h), x));
    samples.push_back({point, TestFunction(oracle, point)});
  }
  // The running sum is a Double: each subtraction is stored.
  Real sum;
  for (const Sample& sample : samples) {
    const Real u = D(Div(Sub(x, sample.point), w.sigma));
    const Real g = ExtendedExp(oracle, Div(Mul(Neg(u), u), FromInteger(2)));
    const Real term = Div(Mul(g, Mul(sample.value, u)), w.sigma);
    sum = D(Sub(sum, term));
  }
  return D(Mul(w.norm, sum));
}

Real WideCutoff(const Oracle& oracle) {
  const Real minusTwoPiSquared = Neg(Mul(TwoPi(), TwoPi()));
  return D(ExtendedExp(oracle, Div(minusTwoPiSquared, FromInteger(2))));
}

Real TightCutoff() {
  // 10^-25 rounded once, straight to binary64.
  mpfr_t nearest;
  mpfr_init2(nearest, 53);
  mpfr_set_str(nearest, "1e-25", 10, MPFR_RNDN);
  Real r;
  mpfr_set(r.v, nearest, MPFR_RNDN);
  mpfr_clear(nearest);
  return r;
}
