#ifndef KELVRASIM_HWTYPES_HWFLOATOPS_H
#define KELVRASIM_HWTYPES_HWFLOATOPS_H

// Floating-point arithmetic and comparisons of generated kernel models,
// bit-exact to the hardware. Addition and multiplication work on integer
// significands and round once through normalize_float; an operand with
// exponent 0 counts as zero there. Division and square root run on the
// host's double unit rounding toward zero, and the host's inexact flag
// becomes the sticky bit of one final rounding to nearest even; they take
// exponent-0 operands as host denormals. Mantissas of 52 and 53 bits leave
// the double fewer than two bits below the result, so there the quotient
// and root are computed exactly in integers instead, with the same results
// the host path would give if the double were wider. No operation makes a
// denormal (underflow gives a signed zero); an invalid operation gives
// NaN(). Forms with report take a flag record that is never written (may be
// null). Reentrant; division and square root touch only the calling
// thread's floating-point environment and restore it before they return.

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
  return HWFloat<E, M>::fromPackedBits(sign ? HWFloat<E, M>::SIGN_BIT : 0);
}

// True when x is finite with a non-zero exponent: the operands of the
// straight-line paths of addition and multiplication.
template <unsigned int E, unsigned int M>
inline bool isNormalFinite(const HWFloat<E, M>& x) {
  const unsigned long exponent = static_cast<unsigned long>(x.getPackedBits() >> (M - 1)) & ((1UL << E) - 1);
  return exponent - 1 < (1UL << E) - 2;
}

// Exact sum of two finite values with non-zero exponents, rounded once to
// nearest even. The significands carry three bits below their last one;
// the smaller magnitude's is shifted into place with everything shifted out
// past them kept as one sticky bit. Cancellation of more than one leading
// place needs a shift of 0 or 1, which loses nothing, so the three bits
// always decide the rounding as the exact sum would.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> alignedSum(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  typedef HWFloat<E, M> F;
  typedef typename F::Word Word;
  constexpr unsigned long HIDDEN = 1UL << (M - 1);
  const Word wa = a.getPackedBits(), wb = b.getPackedBits();
  const Word ma = wa & ~F::SIGN_BIT, mb = wb & ~F::SIGN_BIT;
  const bool a_is_big = ma >= mb;
  const Word big = a_is_big ? ma : mb, small = a_is_big ? mb : ma;
  const Word sign = (a_is_big ? wa : wb) & F::SIGN_BIT;
  const long exponent = static_cast<long>(big >> (M - 1));
  const unsigned long d = static_cast<unsigned long>(exponent) - static_cast<unsigned long>(small >> (M - 1));
  const unsigned int shift = d < M + 3 ? static_cast<unsigned int>(d) : M + 3;  // M + 3 leaves only the sticky bit
  const unsigned long x = ((static_cast<unsigned long>(big) & (HIDDEN - 1)) | HIDDEN) << 3;
  const unsigned long y0 = ((static_cast<unsigned long>(small) & (HIDDEN - 1)) | HIDDEN) << 3;
  const unsigned long y = (y0 >> shift) | ((y0 & ((1UL << shift) - 1)) != 0 ? 1 : 0);
  // y or -y, without a branch on the signs.
  const unsigned long negate = 0 - static_cast<unsigned long>(((wa ^ wb) & F::SIGN_BIT) != 0);
  const unsigned long sum = x + ((y ^ negate) - negate);  // below 2^(M+4)
  if (sum == 0) return F();  // exact cancellation gives +0
  // Leading one to bit M + 2: one place down (the bit shifted out joins the
  // sticky bit) after a carry, or up by the places cancelled.
  const int lift = static_cast<int>(M + 2) - (63 - __builtin_clzl(sum));
  const unsigned long down = lift < 0 ? 1 : 0;
  const unsigned long s = ((sum >> down) | (sum & down)) << (lift < 0 ? 0 : lift);
  return packRounded<E, M>(sign, exponent - lift, roundedSignificand(s, 3));
}

// Mantissa widths whose division and square root are computed in integers:
// the double holds fewer than two bits below their last one.
template <unsigned int M>
constexpr bool exactHostOp() {
  return M >= 52;
}

// The double quotient or root q, computed rounding toward zero, rounded to
// HWFloat<11,M> to nearest even: the host's inexact flag stands for the
// bits beyond q. An exponent-0 q is read as if normal, so it gives zero, or
// the smallest normal when the rounding carries.
template <unsigned int M>
inline HWFloat<11, M> roundHostResult(double q, bool inexact) {
  static_assert(!exactHostOp<M>(), "the double must hold the guard and round bits");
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

// A finite non-zero double as sig * 2^exp with sig in [2^52, 2^53).
struct ExactDouble {
  bool sign;
  unsigned long sig;
  long exp;
};
inline ExactDouble splitDouble(double d) {
  const unsigned long u = bitsOfDouble(d);
  const unsigned long field = (u >> 52) & 0x7ff, mantissa = u & ((1UL << 52) - 1);
  ExactDouble x{(u >> 63) != 0, field ? (1UL << 52) | mantissa : mantissa,
                field ? static_cast<long>(field) - 1075 : -1074};
  const int lift = __builtin_clzl(x.sig) - 11;  // a denormal's leading one moves up to bit 52
  x.sig <<= lift;
  x.exp -= lift;
  return x;
}

// The positive value (sig + a positive amount below 1 when sticky) * 2^exp
// rounded to HWFloat<11,M> to nearest even, with the sign given. Above the
// largest finite value it is infinity. Below the smallest normal it is read
// as the host path reads a denormal double, as if its exponent 0 were
// normal: the smallest normal from (1 - 2^-M) * 2^-1022 up, else zero.
// Requires: sig has at least M + 2 significant bits.
template <unsigned int M>
inline HWFloat<11, M> roundExact(bool sign, unsigned __int128 sig, long exp, bool sticky) {
  const int high = static_cast<unsigned long>(sig >> 64) ? 127 - __builtin_clzl(static_cast<unsigned long>(sig >> 64))
                                                        : 63 - __builtin_clzl(static_cast<unsigned long>(sig));
  const int shift = high - (static_cast<int>(M) - 1);  // at least 3
  const unsigned long significand = static_cast<unsigned long>(sig >> shift);
  const bool guard = (sig >> (shift - 1)) & 1, round = (sig >> (shift - 2)) & 1;
  sticky = sticky || (sig & ((static_cast<unsigned __int128>(1) << (shift - 2)) - 1)) != 0;
  const long exponent = high + exp + 1023;  // biased, for the leading one
  if (exponent >= 2047) return HWFloat<11, M>::Infty(sign);
  if (exponent <= 0) {
    if (exponent == 0 && significand == (1UL << M) - 1) return HWFloat<11, M>(sign, 1UL, 0UL);
    return signedZero<11, M>(sign);
  }
  return normalize_float<11, M, false>(sign, varint_u<11>(static_cast<unsigned long>(exponent)),
                                       varint_s<M + 3>(varint_u<M + 3>(significand)), guard, round, sticky, nullptr);
}

// a / b for finite non-zero doubles, exactly: a 64-bit quotient of the
// significands and its remainder.
template <unsigned int M>
inline HWFloat<11, M> exactQuotient(double a, double b) {
  const ExactDouble x = splitDouble(a), y = splitDouble(b);
  const unsigned __int128 n = static_cast<unsigned __int128>(x.sig) << 64;
  return roundExact<M>(x.sign != y.sign, n / y.sig, x.exp - y.exp - 64, n % y.sig != 0);
}

// The square root of a positive finite double, exactly: the integer root
// of its significand scaled to an even power of two, digit by digit.
template <unsigned int M>
inline HWFloat<11, M> exactRoot(double a) {
  const ExactDouble x = splitDouble(a);
  const bool odd = x.exp & 1;
  const unsigned __int128 n = static_cast<unsigned __int128>(x.sig) << (odd ? 65 : 64);  // in [2^116, 2^118)
  unsigned __int128 rest = n, root = 0;
  for (unsigned __int128 bit = static_cast<unsigned __int128>(1) << 116; bit != 0; bit >>= 2) {
    if (rest >= root + bit) {
      rest -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return roundExact<M>(false, root, (x.exp - (odd ? 65 : 64)) / 2, rest != 0);
}

// Runs op on the host under round-toward-zero with cleared exception flags
// and returns its result; *inexact tells whether it was rounded. The
// caller's environment is saved before and restored exactly after.
template <typename Op>
inline double hostTowardZero(Op op, double a, double b, bool* inexact) {
#if defined(__x86_64__) && defined(__SSE2_MATH__)
  // Double arithmetic runs on SSE here, so its control and status register
  // is the whole environment the operation sees; switching it alone costs
  // a few cycles where the C library calls reload the x87 state as well.
  // The operands and the result pass through the register instructions, so
  // the operation cannot move out of the window.
  unsigned int saved, status;
  asm volatile("stmxcsr %0" : "=m"(saved));
  const unsigned int toward_zero = (saved & ~0x603Fu) | 0x6000u;  // flags (bits 0-5) clear, RC = 3
  asm volatile("ldmxcsr %2" : "+x"(a), "+x"(b) : "m"(toward_zero));
  double r = op(a, b);
  asm volatile("stmxcsr %0" : "=m"(status), "+x"(r));
  asm volatile("ldmxcsr %0" : : "m"(saved));
  *inexact = (status & 0x20u) != 0;  // PE, the precision (inexact) flag
  return r;
#else
  // The volatile operands and result keep the compiler from moving the
  // operation out of the window in which the rounding mode is set.
  std::fenv_t saved;
  std::fegetenv(&saved);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TOWARDZERO);
  volatile double va = a, vb = b;
  volatile double r = op(va, vb);
  *inexact = std::fetestexcept(FE_INEXACT) != 0;
  std::fesetenv(&saved);
  return r;
#endif
}

// A key whose unsigned order is the order of the values, the two zeros
// equal: magnitudes above the sign bit's place for positive values, below
// it counting down for negative ones. NaN patterns get keys too, beyond
// the infinities.
template <unsigned int E, unsigned int M>
inline typename HWFloat<E, M>::Word orderKey(const HWFloat<E, M>& x) {
  typedef HWFloat<E, M> F;
  const typename F::Word w = x.getPackedBits(), magnitude = w & ~F::SIGN_BIT;
  return (w & F::SIGN_BIT) ? F::SIGN_BIT - magnitude : F::SIGN_BIT + magnitude;
}

}  // namespace hwdetail

// a + b. Exponent-0 operands count as zero: zero + zero is -0 only when
// both are negative, zero + x is x unchanged (a NaN x too).
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> add_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "the arithmetic reports no flags: only report = false exists");
  static_assert(M + 3 <= 62, "the significands are held in one limb");
  (void)flags;
  if (hwdetail::isNormalFinite(a) && hwdetail::isNormalFinite(b)) return hwdetail::alignedSum(a, b);
  const bool za = a.isZeroOrDenormal(), zb = b.isZeroOrDenormal();
  if (za && zb) return hwdetail::signedZero<E, M>(a.getSign() && b.getSign());
  if (za) return b;
  if (zb) return a;
  if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
  if (a.isInfinity()) return b.isInfinity() && b.getSign() != a.getSign() ? HWFloat<E, M>::NaN() : a;
  return b;  // infinity
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> add_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return add_float<E, M, false>(a, b, nullptr);
}

// a - b: a + b with b's sign inverted, except that a NaN b passes unchanged.
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> sub_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  const typename HWFloat<E, M>::Word w = b.getPackedBits();
  const HWFloat<E, M> nb = HWFloat<E, M>::fromPackedBits(b.isNan() ? w : w ^ HWFloat<E, M>::SIGN_BIT);
  return add_float<E, M, report>(a, nb, flags);
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> sub_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return sub_float<E, M, false>(a, b, nullptr);
}

// -a: the sign inverted, NaN included.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> neg_float(const HWFloat<E, M>& a) {
  return HWFloat<E, M>::fromPackedBits(a.getPackedBits() ^ HWFloat<E, M>::SIGN_BIT);
}

// a * b. Exponent-0 operands count as zero; infinity times zero is NaN().
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> mul_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "the arithmetic reports no flags: only report = false exists");
  static_assert(M + 3 <= 62 && E + 1 <= 62, "the significands are held in one limb");
  (void)flags;
  typedef typename HWFloat<E, M>::Word Word;
  const Word wa = a.getPackedBits(), wb = b.getPackedBits();
  const Word sign = (wa ^ wb) & HWFloat<E, M>::SIGN_BIT;
  if (hwdetail::isNormalFinite(a) && hwdetail::isNormalFinite(b)) {
    constexpr unsigned long HIDDEN = 1UL << (M - 1);
    constexpr long BIAS = (1L << (E - 1)) - 1;
    // The exact product, in [2^(2M-2), 2^(2M)), with its leading one moved
    // to bit 2M - 1 and rounded there to M bits.
    const unsigned long sa = (static_cast<unsigned long>(wa) & (HIDDEN - 1)) | HIDDEN;
    const unsigned long sb = (static_cast<unsigned long>(wb) & (HIDDEN - 1)) | HIDDEN;
    const unsigned __int128 p = static_cast<unsigned __int128>(sa) * sb;
    const unsigned int top = static_cast<unsigned int>(p >> (2 * M - 1));
    const unsigned __int128 q = p << (1 - top);
    const unsigned long kept = static_cast<unsigned long>(q >> M);
    const unsigned long rest = static_cast<unsigned long>(q) & ((1UL << M) - 1);
    const unsigned long rounded = kept + ((rest + (kept & 1) + (HIDDEN - 1)) >> M);
    const long ea = static_cast<long>(static_cast<unsigned long>(wa >> (M - 1)) & ((1UL << E) - 1));
    const long eb = static_cast<long>(static_cast<unsigned long>(wb >> (M - 1)) & ((1UL << E) - 1));
    return hwdetail::packRounded<E, M>(sign, ea + eb - BIAS + static_cast<long>(top), rounded);
  }
  if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
  const bool za = a.isZeroOrDenormal(), zb = b.isZeroOrDenormal();
  if ((a.isInfinity() && zb) || (b.isInfinity() && za)) return HWFloat<E, M>::NaN();
  if (a.isInfinity() || b.isInfinity()) return HWFloat<E, M>::Infty(sign != 0);
  return hwdetail::signedZero<E, M>(sign != 0);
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
  if constexpr (hwdetail::exactHostOp<M>()) {
    // The host's answers for the operands that are not finite and non-zero.
    const bool sign = a.getSign() != b.getSign();
    if (a.isNan() || b.isNan() || (a.isInfinity() && b.isInfinity()) || (a.isZero() && b.isZero()))
      return HWFloat<E, M>::NaN();
    if (a.isInfinity() || b.isZero()) return HWFloat<E, M>::Infty(sign);
    if (b.isInfinity() || a.isZero()) return hwdetail::signedZero<E, M>(sign);
    return hwdetail::exactQuotient<M>(da, db);
  } else {
    bool inexact;
    const double q = hwdetail::hostTowardZero([](double x, double y) { return x / y; }, da, db, &inexact);
    if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
    return hwdetail::roundHostResult<M>(q, inexact);
  }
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
  if constexpr (hwdetail::exactHostOp<M>()) {
    if (a.isZero() || a.isInfinity()) return a;
    return hwdetail::exactRoot<M>(hwdetail::floatToDouble(a));
  } else {
    bool inexact;
    const double r = hwdetail::hostTowardZero([](double x, double) { return std::sqrt(x); },
                                              hwdetail::floatToDouble(a), 0.0, &inexact);
    return hwdetail::roundHostResult<M>(r, inexact);
  }
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> sqrt_float(const HWFloat<E, M>& a) {
  return sqrt_float<E, M, false>(a, nullptr);
}

// Ordered comparisons: 1 for true. +0 and -0 are equal; every comparison
// with a NaN is false except neq_float, which is true.
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> gt_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(!a.isNan() & !b.isNan() & (hwdetail::orderKey(a) > hwdetail::orderKey(b)));
}
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> gte_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(!a.isNan() & !b.isNan() & (hwdetail::orderKey(a) >= hwdetail::orderKey(b)));
}
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> lt_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(!a.isNan() & !b.isNan() & (hwdetail::orderKey(a) < hwdetail::orderKey(b)));
}
template <unsigned int E, unsigned int M>
inline HWOffsetFix<1, 0, UNSIGNED> neq_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  return hwdetail::makeBool(a.isNan() | b.isNan() | (hwdetail::orderKey(a) != hwdetail::orderKey(b)));
}

}  // namespace kelvrasim

#endif
