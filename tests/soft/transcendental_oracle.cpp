// SPDX-License-Identifier: MIT
// MPFR at a working precision with its own (practically unbounded)
// exponent range first; then the extended format's range through
// mpfr_set_emin/emax, mpfr_check_range and mpfr_subnormalize, carrying the
// first rounding's ternary value so that nothing is rounded twice.
#include "transcendental_oracle.h"

#include <mpfr.h>
#include <stdint.h>

namespace {

static_assert(sizeof(unsigned long) == 8, "the operands go through mpfr_set_ui_2exp");

constexpr mpfr_prec_t SignificandBits = 64;
constexpr long ExponentBias = 16383;
constexpr long MinNormalExponent = 1 - ExponentBias;  // -16382
constexpr long DenormalExponent = MinNormalExponent - 63;  // weight of a denormal's last bit
// MPFR's exponents are those of a significand in [1/2, 1): one more.
constexpr mpfr_exp_t ExtendedEmin = DenormalExponent + 1;
constexpr mpfr_exp_t ExtendedEmax = ExponentBias + 1;

struct Mpfr {
  mpfr_t v;
  explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(v, precision); }
  ~Mpfr() { mpfr_clear(v); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
};

bool IsDenormal(SoftExtended v) { return v.exponentField == 0 && v.significand != 0; }

void SetExact(mpfr_t target, SoftExtended v) {
  const long exponent = v.exponentField == 0 ? DenormalExponent
                                             : long(v.exponentField) - ExponentBias - 63;
  mpfr_set_ui_2exp(target, v.significand, exponent, MPFR_RNDN);  // exact: 64 bits
  if (v.negative) mpfr_neg(target, target, MPFR_RNDN);
}

// `value`, rounded to 64 bits (ternary `ternary` from that rounding), in
// the extended format's range, with the unit's flags for a transcendental
// result: precision, underflow when tiny after the rounding to 64 bits (with
// an unbounded exponent), overflow.
SoftResult ToExtended(mpfr_t value, int ternary) {
  SoftResult result{{0, 0, mpfr_signbit(value) != 0}, FlagPrecision};
  Mpfr smallestNormal(2);
  mpfr_set_ui_2exp(smallestNormal.v, 1, MinNormalExponent, MPFR_RNDN);
  if (mpfr_cmpabs(value, smallestNormal.v) < 0) result.flags |= FlagUnderflow;

  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(ExtendedEmin);
  mpfr_set_emax(ExtendedEmax);
  ternary = mpfr_check_range(value, ternary, MPFR_RNDN);
  mpfr_subnormalize(value, ternary, MPFR_RNDN);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);

  Mpfr scaled(SignificandBits);
  mpfr_abs(scaled.v, value, MPFR_RNDN);
  if (mpfr_inf_p(value)) {
    result.flags |= FlagOverflow;
    result.value.exponentField = 0x7FFF;
    result.value.significand = uint64_t(1) << 63;
  } else if (mpfr_get_exp(value) - 1 >= MinNormalExponent) {
    const mpfr_exp_t e = mpfr_get_exp(value);
    mpfr_mul_2si(scaled.v, scaled.v, SignificandBits - e, MPFR_RNDN);
    result.value.significand = mpfr_get_ui(scaled.v, MPFR_RNDN);
    result.value.exponentField = uint16_t(e - 1 + ExponentBias);
  } else {
    mpfr_mul_2si(scaled.v, scaled.v, -DenormalExponent, MPFR_RNDN);
    result.value.significand = mpfr_get_ui(scaled.v, MPFR_RNDN);
  }
  return result;
}

uint16_t DenormalFlag(SoftExtended v) { return IsDenormal(v) ? FlagDenormal : 0; }

}  // namespace

SoftResult OracleTwoToXMinus1(SoftExtended x) {
  Mpfr operand(SignificandBits), result(SignificandBits);
  SetExact(operand.v, x);
  const int ternary = mpfr_exp2m1(result.v, operand.v, MPFR_RNDN);
  SoftResult r = ToExtended(result.v, ternary);
  r.flags |= DenormalFlag(x);
  return r;
}

SoftResult OracleYLog2X(SoftExtended y, SoftExtended x) {
  Mpfr yv(SignificandBits), xv(SignificandBits), rounded(SignificandBits);
  SetExact(yv.v, y);
  SetExact(xv.v, x);
  int ternary;
  if (mpfr_cmp_ui_2exp(xv.v, 1, mpfr_get_exp(xv.v) - 1) == 0) {
    // x = 2^k: y * k is exact in 64 + 64 bits, rounded once.
    Mpfr product(2 * SignificandBits);
    mpfr_mul_si(product.v, yv.v, long(mpfr_get_exp(xv.v) - 1), MPFR_RNDN);
    ternary = mpfr_set(rounded.v, product.v, MPFR_RNDN);
  } else {
    // log2 x and the product, each correctly rounded at p bits: a relative
    // error below 2^(2-p), which mpfr_can_round is told as p - 3 bits.
    for (mpfr_prec_t p = 2 * SignificandBits;; p *= 2) {
      Mpfr log2x(p), product(p);
      mpfr_log2(log2x.v, xv.v, MPFR_RNDN);
      mpfr_mul(product.v, log2x.v, yv.v, MPFR_RNDN);
      if (mpfr_can_round(product.v, p - 3, MPFR_RNDN, MPFR_RNDZ, SignificandBits + 1)) {
        ternary = mpfr_set(rounded.v, product.v, MPFR_RNDN);
        break;
      }
    }
  }
  SoftResult r = ToExtended(rounded.v, ternary);
  r.flags |= DenormalFlag(x) | DenormalFlag(y);
  return r;
}
