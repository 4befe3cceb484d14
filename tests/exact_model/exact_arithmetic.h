// SPDX-License-Identifier: MIT
// Exact x87 extended and binary64 arithmetic on MPFR, for the host-side
// model of the estimators (random_rows.cpp).  Every value is held with 64
// significant bits; an operation computes the exact result and rounds it
// once, to nearest with ties to even:
//   RN: to extended, a 64-bit significand, exponents down to -16382, then
//       gradual underflow with the fixed quantum 2^-16445;
//   D:  to binary64 (a store to Double), a 53-bit significand, exponents
//       down to -1022, then gradual underflow with the quantum 2^-1074.
// A result beyond a format's largest finite value sets Overflowed, where
// the program's unmasked overflow trap would fire.
#pragma once

#include <stdint.h>  // before mpfr.h, for its uintmax_t functions

#include <mpfr.h>

#include <string>

// A value with its 64-bit significand in the struct itself (MPFR's custom
// interface): no allocation per value.
struct Real {
  mpfr_t v;
  mp_limb_t limbs[(64 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS];
  Real();
  Real(const Real& other);
  Real& operator=(const Real& other);
};

// Sets MPFR's exponent range to extended's; first, before any Real is made.
void StartExactArithmetic();
extern bool Overflowed;

Real FromInteger(long n);
Real Add(const Real& a, const Real& b);
Real Sub(const Real& a, const Real& b);
Real Mul(const Real& a, const Real& b);
Real Div(const Real& a, const Real& b);
Real Sqrt(const Real& a);
Real Neg(const Real& a);
// a * 2^n, rounded to extended (FSCALE's result).
Real Scale(const Real& a, long n);
// The integer nearest a, ties to even (FRNDINT in the program's mode).
long NearestInteger(const Real& a);
Real D(const Real& a);

// Bit patterns in hexadecimal: extended 20 digits (sign and exponent field,
// then the significand with its integer bit), binary64 16 digits.  Only a
// finite extended value is read; any other pattern gives false.
bool ExtendedFromHex(const std::string& hex, Real& value);
std::string ExtendedHex(const Real& value);
std::string DoubleHex(const Real& value);
// A readable decimal text of a value (17 significant digits).
std::string DecimalText(const Real& value);
