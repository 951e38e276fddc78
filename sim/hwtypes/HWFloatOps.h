#ifndef KELVRASIM_HWTYPES_HWFLOATOPS_H
#define KELVRASIM_HWTYPES_HWFLOATOPS_H

// Floating-point arithmetic and comparisons of generated kernel models,
// bit-exact to the hardware. Addition and multiplication work on integer
// significands and round once through normalize_float; an operand with
// exponent 0 counts as zero there. Division and square root run on the
// host's double unit rounding toward zero, and the host's inexact flag
// becomes the sticky bit of one final rounding to nearest even; they take
// exponent-0 operands as host denormals. No operation makes a denormal
// (underflow gives a signed zero); an invalid operation gives NaN().
// Forms with report take a flag record that is never written (may be null).
// Reentrant; division and square root touch only the calling thread's
// floating-point environment and restore it before they return.

#include <cfenv>
#include <cmath>

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/HWValueAccess.h"
#include "sim/hwtypes/normalize_float.h"

namespace kelvrasim {

namespace hwdetail {

template <unsigned int E, unsigned int M>
inline HWFloat<E, M> signedZero(bool sign) {
  return HWFloat<E, M>(sign, varint_u<E>(), varint_u<M - 1>());
}

// Exact sum of two finite, non-zero values: the significands as (M + 3)-bit
// two's complement numbers, the smaller one's guard, round and sticky bits
// taken before it is shifted into place.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> alignedSum(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  constexpr int N = M + 3;
  constexpr unsigned long MASK = (1UL << N) - 1;
  const unsigned long ea = a.getExponent().get_chunk(0), eb = b.getExponent().get_chunk(0);
  const bool a_is_base = ea >= eb;
  const HWFloat<E, M>& base = a_is_base ? a : b;
  const HWFloat<E, M>& other = a_is_base ? b : a;
  const unsigned long d = a_is_base ? ea - eb : eb - ea;
  auto significand = [](const HWFloat<E, M>& x) {
    const unsigned long s = (1UL << (M - 1)) | x.getMantissa().get_chunk(0);
    return x.getSign() ? -s & MASK : s;
  };
  const unsigned long sb = significand(base), so = significand(other);
  // Read as a signed word, positions at or above bit N - 1 repeat the sign.
  const long so_signed = static_cast<long>(so << (64 - N)) >> (64 - N);
  auto bit = [so_signed](long i) { return i >= 0 && ((so_signed >> (i > 63 ? 63 : i)) & 1); };
  const bool guard = bit(static_cast<long>(d) - 1);
  const bool round = bit(static_cast<long>(d) - 2);
  const bool sticky = d >= 3 && (d - 2 >= 64 ? so != 0 : (static_cast<unsigned long>(so_signed) & ((1UL << (d - 2)) - 1)) != 0);
  const unsigned long shifted = static_cast<unsigned long>(so_signed >> (d > 63 ? 63 : d)) & MASK;
  return normalize_float<E, M, false>(false, varint_u<E>(base.getExponent()),
                                      varint_s<N>(varint_u<N>((sb + shifted) & MASK)), guard, round, sticky,
                                      nullptr);
}

// The double quotient or root q, computed rounding toward zero, rounded to
// HWFloat<11,M> to nearest even: the host's inexact flag stands for the
// bits beyond q. An exponent-0 q is read as if normal, so it gives zero, or
// the smallest normal when the rounding carries.
template <unsigned int M>
inline HWFloat<11, M> roundHostResult(double q, bool inexact) {
  constexpr int D = 53 - static_cast<int>(M);  // dropped mantissa bits
  const unsigned long u = bitsOfDouble(q);
  const bool sign = u >> 63;
  const unsigned long exponent = (u >> 52) & 0x7ff, mantissa = u & ((1UL << 52) - 1);
  // Infinity (division by zero, overflow) and NaN (0/0, inf/inf, negative
  // roots) pass as the narrowing conversion gives them; every other
  // result, including a carry into infinity, comes out of the rounding.
  if (exponent == 0x7ff) return mantissa ? HWFloat<11, M>::NaN() : HWFloat<11, M>::Infty(sign);
  const unsigned long significand = (1UL << (M - 1)) | (mantissa >> D);
  const bool guard = (mantissa >> (D - 1)) & 1, round = (mantissa >> (D - 2)) & 1;
  const bool sticky = inexact || (mantissa & ((1UL << (D - 2)) - 1)) != 0;
  return normalize_float<11, M, false>(sign, varint_u<11>(exponent), varint_s<M + 3>(varint_u<M + 3>(significand)),
                                       guard, round, sticky, nullptr);
}

// Runs op on the host under round-toward-zero with cleared exception flags
// and returns its result; *inexact tells whether it was rounded. The
// caller's environment is saved and restored around it. The volatile
// operands and result keep the compiler from moving the operation out of
// the window in which the rounding mode is set.
template <typename Op>
inline double hostTowardZero(Op op, double a, double b, bool* inexact) {
  std::fenv_t saved;
  std::fegetenv(&saved);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TOWARDZERO);
  volatile double va = a, vb = b;
  volatile double r = op(va, vb);
  *inexact = std::fetestexcept(FE_INEXACT) != 0;
  std::fesetenv(&saved);
  return r;
}

// The order of two non-NaN values, -1, 0 or 1; zeros of either sign equal.
template <unsigned int E, unsigned int M>
inline int compareFloat(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  const bool za = a.isZero(), zb = b.isZero();
  if (za || zb) {
    if (za && zb) return 0;
    if (za) return b.getSign() ? 1 : -1;
    return a.getSign() ? -1 : 1;
  }
  if (a.getSign() != b.getSign()) return a.getSign() ? -1 : 1;
  int magnitude = 0;
  if (a.getExponent() != b.getExponent())
    magnitude = a.getExponent() < b.getExponent() ? -1 : 1;
  else if (a.getMantissa() != b.getMantissa())
    magnitude = a.getMantissa() < b.getMantissa() ? -1 : 1;
  return a.getSign() ? -magnitude : magnitude;
}

}  // namespace hwdetail

// a + b. Exponent-0 operands count as zero: zero + zero is -0 only when
// both are negative, zero + x is x unchanged (a NaN x too).
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> add_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "the arithmetic reports no flags: only report = false exists");
  static_assert(M + 3 <= 62, "the significands are held in one limb");
  (void)flags;
  const bool za = a.isZeroOrDenormal(), zb = b.isZeroOrDenormal();
  if (za && zb) return hwdetail::signedZero<E, M>(a.getSign() && b.getSign());
  if (za) return b;
  if (zb) return a;
  if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
  if (a.isInfinity()) return b.isInfinity() && b.getSign() != a.getSign() ? HWFloat<E, M>::NaN() : a;
  if (b.isInfinity()) return b;
  return hwdetail::alignedSum(a, b);
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> add_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return add_float<E, M, false>(a, b, nullptr);
}

// a - b: a + b with b's sign inverted, except that a NaN b passes unchanged.
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> sub_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  const HWFloat<E, M> nb = b.isNan() ? b : HWFloat<E, M>(!b.getSign(), b.getExponent(), b.getMantissa());
  return add_float<E, M, report>(a, nb, flags);
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> sub_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return sub_float<E, M, false>(a, b, nullptr);
}

// -a: the sign inverted, NaN included.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> neg_float(const HWFloat<E, M>& a) {
  return HWFloat<E, M>(!a.getSign(), a.getExponent(), a.getMantissa());
}

// a * b. Exponent-0 operands count as zero; infinity times zero is NaN().
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> mul_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "the arithmetic reports no flags: only report = false exists");
  static_assert(M + 3 <= 62 && E + 1 <= 62, "the significands are held in one limb");
  (void)flags;
  const bool sign = a.getSign() != b.getSign();
  if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
  const bool za = a.isZeroOrDenormal(), zb = b.isZeroOrDenormal();
  if ((a.isInfinity() && zb) || (b.isInfinity() && za)) return HWFloat<E, M>::NaN();
  if (a.isInfinity() || b.isInfinity()) return HWFloat<E, M>::Infty(sign);
  if (za || zb) return hwdetail::signedZero<E, M>(sign);

  constexpr unsigned long HIDDEN = 1UL << (M - 1);
  constexpr unsigned long BIAS = (1UL << (E - 1)) - 1;
  const unsigned __int128 p = static_cast<unsigned __int128>(HIDDEN | a.getMantissa().get_chunk(0)) *
                              (HIDDEN | b.getMantissa().get_chunk(0));
  const unsigned long low = static_cast<unsigned long>(p);
  const unsigned long significand = static_cast<unsigned long>(p >> (M - 1));
  const bool guard = (low >> (M - 2)) & 1, round = (low >> (M - 3)) & 1;
  const bool sticky = (low & ((1UL << (M - 3)) - 1)) != 0;
  // One exponent bit more, so that a sum that wraps below zero or leaves
  // the range at the top is still told apart after normalisation.
  const unsigned long eb = b.getExponent().get_chunk(0);
  const unsigned long exponent = (a.getExponent().get_chunk(0) + eb - BIAS) & ((1UL << (E + 1)) - 1);
  const HWFloat<E + 1, M> r = normalize_float<E + 1, M, false>(
      sign, varint_u<E + 1>(exponent), varint_s<M + 3>(varint_u<M + 3>(significand)), guard, round, sticky, nullptr);
  const unsigned long re = r.getExponent().get_chunk(0);
  if (re >> E) return eb < BIAS ? hwdetail::signedZero<E, M>(sign) : HWFloat<E, M>::Infty(sign);
  if (re == (1UL << E) - 1) return HWFloat<E, M>::Infty(sign);
  return HWFloat<E, M>(r.getSign(), varint_u<E>(re), r.getMantissa());
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> mul_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return mul_float<E, M, false>(a, b, nullptr);
}

// a / b, rounded once to nearest even. x/0 is infinity of the quotient's
// sign, 0/0 and inf/inf NaN(); exponent-0 operands are host denormals.
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> div_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "the arithmetic reports no flags: only report = false exists");
  static_assert(E == 11 && M >= 4 && M <= 53, "division runs on the host's doubles");
  (void)flags;
  const double da = hwdetail::floatToDouble(a), db = hwdetail::floatToDouble(b);
  bool inexact;
  const double q = hwdetail::hostTowardZero([](double x, double y) { return x / y; }, da, db, &inexact);
  if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
  return hwdetail::roundHostResult<M>(q, inexact);
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> div_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return div_float<E, M, false>(a, b, nullptr);
}

// The square root of a, rounded once to nearest even: sqrt(-0) = -0, a
// negative non-zero a gives NaN(). Exponent-0 operands are host denormals.
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> sqrt_float(const HWFloat<E, M>& a, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "the arithmetic reports no flags: only report = false exists");
  static_assert(E == 11 && M >= 4 && M <= 53, "the square root runs on the host's doubles");
  (void)flags;
  // The host gives NaN for these too; answering first keeps the library's
  // square root from setting errno.
  if (a.isNan() || (a.getSign() && !a.isZero())) return HWFloat<E, M>::NaN();
  bool inexact;
  const double r = hwdetail::hostTowardZero([](double x, double) { return std::sqrt(x); },
                                            hwdetail::floatToDouble(a), 0.0, &inexact);
  return hwdetail::roundHostResult<M>(r, inexact);
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> sqrt_float(const HWFloat<E, M>& a) {
  return sqrt_float<E, M, false>(a, nullptr);
}

// Ordered comparisons: 1 for true. +0 and -0 are equal; every comparison
// with a NaN is false except neq_float, which is true.
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> gt_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(!a.isNan() && !b.isNan() && hwdetail::compareFloat(a, b) > 0);
}
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> gte_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(!a.isNan() && !b.isNan() && hwdetail::compareFloat(a, b) >= 0);
}
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> lt_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(!a.isNan() && !b.isNan() && hwdetail::compareFloat(a, b) < 0);
}
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> neq_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(a.isNan() || b.isNan() || hwdetail::compareFloat(a, b) != 0);
}

}  // namespace kelvrasim

#endif
