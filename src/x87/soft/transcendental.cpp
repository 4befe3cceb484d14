// SPDX-License-Identifier: MIT
// Both results are approximated with a fixed number of working bits W,
// with a bound on the error; the rounding test decides the 64-bit result
// or the loop doubles W (a Ziv loop).  Neither function has an exact
// result outside the special cases handled first: 2^x - 1 is irrational
// for every x of the format but -1, 0 and 1, and log2 x is irrational for
// every x but the powers of two (whose product with y is exact), so the
// true value is never a rounding boundary and the loop ends.
//
// Each approximation carries well under 2^(GuardBits - W) of relative
// error: the series below use at most a few hundred terms, each truncated
// to W bits, and every factor's error is a few units of 2^-W.
#include "transcendental.h"

#include <utility>

#include "transcendental_from.h"
#include "transcendental_operands.h"
#include "transcendental_rounding.h"
#include "wide_number.h"

namespace {

// The first W: the rounding test then refuses about one operand in 2^15
// to 2^16 (where an interval of 2^(17 - W) relative width holds a rounding
// boundary of the 64-bit significand), which costs a second try at 192
// bits; starting at 128 bits would make retries rarer still, for a third
// more time on every call (bench/soft_bench).
constexpr int64_t FirstWorkingBits = 96;
constexpr int64_t GuardBits = 16;

// The fixed-point numbers below hold v as floor(v * 2^W).
WideNumber FixedOne(int64_t w) { return WidePowerOfTwo(w); }

WideNumber FixedMultiply(const WideNumber& a, const WideNumber& b, int64_t w) {
  return WideShiftRight(WideMultiply(a, b), w);
}

// ln 2 = sum over k >= 1 of 1 / (k 2^k), with 32 bits more than asked for
// to absorb the truncation of each term.
WideNumber Ln2Series(int64_t w) {
  const int64_t wide = w + 32;
  WideNumber sum;
  for (int64_t k = 1; k <= wide; ++k)
    sum = WideAdd(sum, WideDivideSmall(WideShiftRight(FixedOne(wide), k), uint32_t(k)));
  return WideShiftRight(sum, 32);
}

// A constant at the working precision last asked for, computed again only
// when the precision changes: nearly every call asks for the first one,
// and ln 2's series costs about five times the rest of an F2XM1.  The
// program has one thread.
struct KeptConstant {
  int64_t workingBits = 0;
  WideNumber value;
};

const WideNumber& Kept(KeptConstant& kept, int64_t w, WideNumber (*compute)(int64_t)) {
  if (kept.workingBits != w) {
    kept.value = compute(w);
    kept.workingBits = w;
  }
  return kept.value;
}

const WideNumber& Ln2Fixed(int64_t w) {
  static KeptConstant ln2;
  return Kept(ln2, w, Ln2Series);
}

// log2 e = 1 / ln 2, with w fraction bits.
const WideNumber& Log2EFixed(int64_t w) {
  static KeptConstant log2e;
  return Kept(log2e, w, [](int64_t bits) {
    return WideDivide(WidePowerOfTwo(2 * bits), Ln2Fixed(bits));
  });
}

// The approximation of magnitude `a` * 2^exponent with relative error
// below 2^(GuardBits - w).
WideApproximation WithRelativeError(WideNumber a, int64_t exponent, bool negative, int64_t w) {
  WideNumber error = WideAdd(WideShiftRight(a, w - GuardBits), WideFromUint64(1));
  return {std::move(a), std::move(error), exponent, negative};
}

// Doubles the working bits until the approximation decides the rounding.
template <typename Approximate>
SoftResult RoundedOnce(int64_t firstWorkingBits, Approximate approximate) {
  SoftResult result;
  for (int64_t w = firstWorkingBits;; w *= 2)
    if (RoundTranscendental(approximate(w), result)) return result;
}

// 2^x - 1 = t * R(t) with t = x ln 2, |t| < 0.7, and
// R(t) = (e^t - 1) / t = sum over k >= 0 of t^k / (k+1)!, at least 0.72:
// its fixed-point error is a relative one, also when x is tiny.
WideApproximation TwoToXMinus1Approximation(bool negative, ScaledOperand x, int64_t w) {
  const WideNumber xLn2 = WideMultiply(WideFromUint64(x.significand), Ln2Fixed(w));
  const WideNumber t = WideShiftRight(xLn2, -x.exponent);  // |x| < 1: exponent < -63
  WideNumber term = FixedOne(w), added = term, subtracted;
  for (uint32_t k = 1;; ++k) {
    term = WideDivideSmall(FixedMultiply(term, t, w), k + 1);
    if (WideIsZero(term)) break;
    if (negative && (k & 1))
      subtracted = WideAdd(subtracted, term);
    else
      added = WideAdd(added, term);
  }
  const WideNumber r = WideSubtract(added, subtracted);
  return WithRelativeError(WideMultiply(xLn2, r), x.exponent - 2 * w, negative, w);
}

// floor(sqrt 2 * 2^63): x's significand over 2^63 lies in [1, 2); above
// this it is halved and the exponent raised by one, so that the reduced
// argument m lies in [sqrt(1/2), sqrt 2].
constexpr uint64_t SqrtTwoSignificand = 0xB504F333F9DE6484;

// log2 x = e + ln m / ln 2 with x = m 2^e, and
// ln m = 2 u A(u^2), u = (m - 1) / (m + 1), |u| < 0.172,
// A(v) = sum over k >= 0 of v^k / (2k + 1).  For e = 0 the logarithm is
// kept as a relative quantity, so that x near 1 loses nothing.
WideApproximation YLog2XApproximation(bool negative, ScaledOperand y, ScaledOperand x,
                                      int64_t w) {
  int64_t e = x.exponent + 63;
  // m with 64 fraction bits.
  WideNumber m = WideFromUint64(x.significand);
  if (x.significand > SqrtTwoSignificand)
    ++e;
  else
    m = WideShiftLeft(m, 1);
  const WideNumber one = WidePowerOfTwo(64);
  const bool below = WideCompare(m, one) < 0;  // ln m < 0
  const WideNumber distance = below ? WideSubtract(one, m) : WideSubtract(m, one);
  // u = q * 2^-shift, q of about w bits.
  const int64_t shift = w + 65 - WideBitLength(distance);
  const WideNumber q = WideDivide(WideShiftLeft(distance, shift), WideAdd(m, one));
  const WideNumber v = WideShiftRight(WideMultiply(q, q), 2 * shift - w);
  WideNumber power = FixedOne(w), series = power;
  for (uint32_t k = 1;; ++k) {
    power = FixedMultiply(power, v, w);
    const WideNumber term = WideDivideSmall(power, 2 * k + 1);
    if (WideIsZero(term)) break;
    series = WideAdd(series, term);
  }
  const WideNumber& log2e = Log2EFixed(w);
  // ln m / ln 2 = lnRatio * 2^(-shift - 2w)
  const WideNumber lnRatio = WideShiftLeft(WideMultiply(WideMultiply(q, series), log2e), 1);
  WideNumber log2x;
  int64_t log2xExponent;
  bool log2xNegative;
  if (e == 0) {
    log2x = lnRatio;
    log2xExponent = -shift - 2 * w;
    log2xNegative = below;
  } else {
    const WideNumber fraction = WideShiftRight(lnRatio, shift + w);
    const WideNumber whole = WideShiftLeft(WideFromUint64(uint64_t(e < 0 ? -e : e)), w);
    log2x = (e < 0) == below ? WideAdd(whole, fraction) : WideSubtract(whole, fraction);
    log2xExponent = -w;
    log2xNegative = e < 0;
  }
  return WithRelativeError(WideMultiply(WideFromUint64(y.significand), log2x),
                           y.exponent + log2xExponent, negative != log2xNegative, w);
}

bool IsDenormal(SoftExtended v) { return KindOf(v) == OperandKind::Denormal; }

// The significand of 1 and of 0.5.
constexpr uint64_t UnitSignificand = SoftIntegerBit;

}  // namespace

SoftResult SoftTwoToXMinus1(SoftExtended x) { return TwoToXMinus1From(x, FirstWorkingBits); }

SoftResult SoftYLog2X(SoftExtended y, SoftExtended x) { return YLog2XFrom(y, x, FirstWorkingBits); }

SoftResult TwoToXMinus1From(SoftExtended x, int64_t firstWorkingBits) {
  switch (KindOf(x)) {
    case OperandKind::Unsupported: return InvalidOperation();
    case OperandKind::QuietNan:
    case OperandKind::SignalingNan: return PropagatedNan(x);
    case OperandKind::Infinity:
      return {x.negative ? SoftExtended{UnitSignificand, SoftExponentBias, true} : x, 0};
    case OperandKind::Zero: return {x, 0};
    case OperandKind::Denormal:
    case OperandKind::Normal: break;
  }
  if (x.exponentField > SoftExponentBias ||
      (x.exponentField == SoftExponentBias && x.significand != UnitSignificand))
    return {x, FlagPrecision};  // |x| > 1
  if (x.exponentField == SoftExponentBias)  // 2^1 - 1 = 1, 2^-1 - 1 = -0.5
    return {{UnitSignificand, uint16_t(SoftExponentBias - (x.negative ? 1 : 0)), x.negative},
            FlagPrecision};
  const ScaledOperand scaled = ScaledOf(x);
  SoftResult result = RoundedOnce(
      firstWorkingBits, [&](int64_t w) { return TwoToXMinus1Approximation(x.negative, scaled, w); });
  if (IsDenormal(x)) result.flags |= FlagDenormal;
  return result;
}

SoftResult YLog2XFrom(SoftExtended y, SoftExtended x, int64_t firstWorkingBits) {
  const OperandKind yKind = KindOf(y), xKind = KindOf(x);
  if (yKind == OperandKind::Unsupported || xKind == OperandKind::Unsupported)
    return InvalidOperation();
  if (yKind == OperandKind::QuietNan || yKind == OperandKind::SignalingNan ||
      xKind == OperandKind::QuietNan || xKind == OperandKind::SignalingNan)
    return PropagatedNan(x, y);
  const bool xZero = xKind == OperandKind::Zero, yZero = yKind == OperandKind::Zero;
  const bool xInfinite = xKind == OperandKind::Infinity;
  const bool yInfinite = yKind == OperandKind::Infinity;
  const bool xOne = x.exponentField == SoftExponentBias && x.significand == UnitSignificand;
  if ((x.negative && !xZero) || (yZero && (xZero || xInfinite)) || (yInfinite && xOne && !x.negative))
    return InvalidOperation();
  if (xZero)  // log2 0 = -inf
    return {SoftInfinity(!y.negative), uint16_t(yInfinite ? 0 : FlagZeroDivide)};
  const uint16_t denormal = IsDenormal(x) || IsDenormal(y) ? FlagDenormal : 0;
  // log2 x < 0: x below 1.
  const bool logNegative = !xInfinite && x.exponentField < SoftExponentBias;
  if (xInfinite || yInfinite) return {SoftInfinity(y.negative != logNegative), denormal};
  if (yZero || xOne) return {SoftZero(y.negative != logNegative), denormal};
  const ScaledOperand ys = ScaledOf(y), xs = ScaledOf(x);
  SoftResult result;
  if (xs.significand == SoftIntegerBit) {  // a power of two: y * its exponent, exact
    const int64_t e = xs.exponent + 63;
    const WideNumber product =
        WideMultiply(WideFromUint64(ys.significand), WideFromUint64(uint64_t(e < 0 ? -e : e)));
    RoundTranscendental({product, {}, ys.exponent, y.negative != (e < 0)}, result);
  } else {
    result = RoundedOnce(
        firstWorkingBits, [&](int64_t w) { return YLog2XApproximation(y.negative, ys, xs, w); });
  }
  result.flags |= denormal;
  return result;
}
