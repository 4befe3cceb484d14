// SPDX-License-Identifier: MIT
// Exact extended and binary64 rounding on MPFR (exact_arithmetic.h).
#include "exact_arithmetic.h"

#include <stdio.h>

namespace {

constexpr mpfr_prec_t Precision = 64;  // every Real: an extended significand
// MPFR writes a value as 0.f * 2^e.  Extended's smallest denormal, 2^-16445,
// has e = -16444, and its largest finite value lies below 2^16384.
constexpr mpfr_exp_t ExtendedEmin = -16444;
constexpr mpfr_exp_t ExtendedEmax = 16384;
constexpr long ExtendedQuantum = -16445;  // log2 of the denormal quantum
constexpr long DoubleQuantum = -1074;
constexpr long DoubleSmallestNormal = -1022;
constexpr mpfr_exp_t DoubleEmax = 1024;

// The exact result of an operation rounded to extended: `ternary` is MPFR's
// sign of the rounding error of the 64-bit result, which the gradual
// underflow needs to round a second time correctly.
void Subnormalize(Real& r, int ternary) {
  mpfr_subnormalize(r.v, ternary, MPFR_RNDN);
  if (mpfr_inf_p(r.v)) Overflowed = true;
}

}  // namespace

bool Overflowed = false;

static_assert(sizeof Real::limbs * 8 >= Precision);

Real::Real() { mpfr_custom_init_set(v, MPFR_ZERO_KIND, 0, Precision, limbs); }
Real::Real(const Real& other) : Real() { mpfr_set(v, other.v, MPFR_RNDN); }
Real& Real::operator=(const Real& other) {
  mpfr_set(v, other.v, MPFR_RNDN);
  return *this;
}

void StartExactArithmetic() {
  mpfr_set_emin(ExtendedEmin);
  mpfr_set_emax(ExtendedEmax);
}

Real FromInteger(long n) {
  Real r;
  Subnormalize(r, mpfr_set_si(r.v, n, MPFR_RNDN));
  return r;
}

namespace {

Real RN(int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t), const Real& a,
        const Real& b) {
  Real r;
  Subnormalize(r, op(r.v, a.v, b.v, MPFR_RNDN));
  return r;
}

}  // namespace

Real Add(const Real& a, const Real& b) { return RN(mpfr_add, a, b); }
Real Sub(const Real& a, const Real& b) { return RN(mpfr_sub, a, b); }
Real Mul(const Real& a, const Real& b) { return RN(mpfr_mul, a, b); }
Real Div(const Real& a, const Real& b) { return RN(mpfr_div, a, b); }

Real Sqrt(const Real& a) {
  Real r;
  Subnormalize(r, mpfr_sqrt(r.v, a.v, MPFR_RNDN));
  return r;
}

Real Neg(const Real& a) {
  Real r;
  mpfr_neg(r.v, a.v, MPFR_RNDN);  // exact
  return r;
}

Real Scale(const Real& a, long n) {
  Real r;
  Subnormalize(r, mpfr_mul_2si(r.v, a.v, n, MPFR_RNDN));
  return r;
}

long NearestInteger(const Real& a) {
  Real r;
  mpfr_rint(r.v, a.v, MPFR_RNDN);  // an integer of at most 64 bits: exact
  return mpfr_get_si(r.v, MPFR_RNDN);
}

Real D(const Real& a) {
  Real r;
  if (mpfr_zero_p(a.v) || mpfr_get_exp(a.v) - 1 >= DoubleSmallestNormal) {
    // A normal binary64 value: 53 significant bits, exponent unbounded below.
    mpfr_t narrow;
    mp_limb_t limbs[sizeof r.limbs / sizeof r.limbs[0]];
    mpfr_custom_init_set(narrow, MPFR_ZERO_KIND, 0, 53, limbs);
    mpfr_set(narrow, a.v, MPFR_RNDN);
    if (!mpfr_zero_p(narrow) && mpfr_get_exp(narrow) > DoubleEmax) Overflowed = true;
    mpfr_set(r.v, narrow, MPFR_RNDN);
    return r;
  }
  // Below the normal range: the nearest multiple of 2^-1074, ties to even.
  mpfr_mul_2si(r.v, a.v, -DoubleQuantum, MPFR_RNDN);  // exact
  mpfr_rint(r.v, r.v, MPFR_RNDN);
  mpfr_mul_2si(r.v, r.v, DoubleQuantum, MPFR_RNDN);
  if (mpfr_zero_p(r.v) && mpfr_signbit(a.v)) mpfr_setsign(r.v, r.v, 1, MPFR_RNDN);
  return r;
}

namespace {

// The value sign * significand * 2^exponent, exact.
void FromParts(Real& value, bool negative, uint64_t significand, long exponent) {
  mpfr_set_uj(value.v, significand, MPFR_RNDN);
  mpfr_mul_2si(value.v, value.v, exponent, MPFR_RNDN);
  if (negative) mpfr_neg(value.v, value.v, MPFR_RNDN);
}

// The significand of |value| in units of 2^exponent: an integer below 2^64.
uint64_t UnitsOf(const Real& value, long exponent) {
  Real units;
  mpfr_abs(units.v, value.v, MPFR_RNDN);
  mpfr_mul_2si(units.v, units.v, -exponent, MPFR_RNDN);
  return mpfr_get_uj(units.v, MPFR_RNDN);
}

// The binary exponent of a non-zero value: 2^e <= |value| < 2^(e+1).
long BinaryExponent(const Real& value) { return mpfr_get_exp(value.v) - 1; }

}  // namespace

bool ExtendedFromHex(const std::string& hex, Real& value) {
  unsigned signAndField;
  unsigned long long significand;
  if (hex.size() != 20 || sscanf(hex.c_str(), "%4x%16llx", &signAndField, &significand) != 2)
    return false;
  const unsigned field = signAndField & 0x7FFF;
  if (field == 0x7FFF) return false;
  // A denormal's field 0 scales as field 1 does: no integer bit.
  const long exponent = long(field == 0 ? 1 : field) - 16383 - 63;
  FromParts(value, signAndField >> 15, significand, exponent);
  return true;
}

std::string ExtendedHex(const Real& value) {
  unsigned field = 0;
  uint64_t significand = 0;
  if (!mpfr_zero_p(value.v)) {
    const long e = BinaryExponent(value);
    field = e < -16382 ? 0 : unsigned(e + 16383);
    significand = UnitsOf(value, field == 0 ? ExtendedQuantum : e - 63);
  }
  char text[21];
  snprintf(text, sizeof text, "%04X%016llX",
           (mpfr_signbit(value.v) ? 0x8000u : 0u) | field, (unsigned long long)significand);
  return text;
}

std::string DoubleHex(const Real& value) {
  uint64_t bits = 0;
  if (!mpfr_zero_p(value.v)) {
    const long e = BinaryExponent(value);
    if (e < DoubleSmallestNormal) {
      bits = UnitsOf(value, DoubleQuantum);
    } else {
      bits = uint64_t(e + 1023) << 52 |
             (UnitsOf(value, e - 52) & ((uint64_t(1) << 52) - 1));
    }
  }
  if (mpfr_signbit(value.v)) bits |= uint64_t(1) << 63;
  char text[17];
  snprintf(text, sizeof text, "%016llX", (unsigned long long)bits);
  return text;
}

std::string DecimalText(const Real& value) {
  char text[64];
  mpfr_snprintf(text, sizeof text, "%.17Rg", value.v);
  return text;
}
