#ifndef KELVRASIM_HWTYPES_HWFLOATOPS_H
#define KELVRASIM_HWTYPES_HWFLOATOPS_H

// Floating-point arithmetic and comparisons of generated kernel models,
// bit-exact to the hardware. Addition and multiplication work on integer
// significands taken from the packed words and round once (packRounded);
// an operand with exponent 0 counts as zero there. Division and square
// root give what the host's double unit gives rounding toward zero when its
// inexact flag becomes the sticky bit of one final rounding to nearest even
// (at 52 and 53 mantissa bits: as if the double were wider); they take
// exponent-0 operands as host denormals. They are computed in integers, the
// quotient and root with their remainders. No operation makes a denormal
// (underflow gives a signed zero); an invalid operation gives NaN(). Forms
// with report take a flag record that is never written (may be null).
// Reentrant.
//
// For the formats with an 11-bit exponent and at most 52 significand bits,
// an operation on normal operands whose result lies well inside the normal
// range is first tried in the host's double unit (hwdetail::hostUnitFree,
// hostRounded): the same result, faster, whatever the host's rounding
// direction. It is tried only where it changes nothing of the calling
// thread's floating-point state, so no operation reads the caller's
// rounding mode or changes its flags. allowHostFloatUnit() opens the way
// on a thread of the simulator's own.

#include <cmath>
#include <cstdint>
// Whether the host has the double unit used below; the exact paths behind
// it, rarely taken where it is used, then stay out of the callers' code.
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define KELVRASIM_HOST_FLOAT_UNIT 1
#define KELVRASIM_EXACT_PATH __attribute__((noinline))
#else
#define KELVRASIM_HOST_FLOAT_UNIT 0
#define KELVRASIM_EXACT_PATH inline
#endif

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

// True for the formats whose results the host's double unit can give, on
// a host that has one: its exponent width, and room below the last bit
// for the halfway point.
template <unsigned int E, unsigned int M>
constexpr bool hostUnitFits() {
  return KELVRASIM_HOST_FLOAT_UNIT && E == 11 && M >= 2 && M <= 52;
}

#if KELVRASIM_HOST_FLOAT_UNIT
// The inexact flag and its trap mask in the host's SSE control word.
constexpr unsigned int CSR_INEXACT_RAISED = 0x20, CSR_INEXACT_MASKED = 0x1000;
#endif

// True when an operation of the host's double unit on normal operands,
// with an exact result in the normal range, cannot change the calling
// thread's floating-point state: the inexact flag, the only one such an
// operation raises, is already raised and its trap is masked. Always false
// on hosts other than x86-64.
inline bool hostUnitFree() {
#if KELVRASIM_HOST_FLOAT_UNIT
  return (_mm_getcsr() & (CSR_INEXACT_RAISED | CSR_INEXACT_MASKED)) == (CSR_INEXACT_RAISED | CSR_INEXACT_MASKED);
#else
  return false;
#endif
}

// The host's square root of x, without the library's error handling.
inline double hostRoot(double x) {
#if KELVRASIM_HOST_FLOAT_UNIT
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
#else
  return std::sqrt(x);
#endif
}

// The host's result r of an operation, rounded to HWFloat<11,M> to nearest
// even, in *out; false, leaving the exact computation to the caller, when r
// lies outside the normal range, or exactly halfway between two M-bit
// values unless the caller knows r to be exact. Every rounding direction of
// the host maps the exact value monotonically onto a grid that holds the
// M-bit values and the points halfway between them, so r lies on the same
// side of each halfway point as the exact value, unless it lies on one:
// away from them, rounding r is rounding the exact value, whatever the
// host's rounding direction. A carry out of the mantissa moves into the
// exponent, up to infinity.
template <unsigned int M>
inline bool hostRounded(double r, bool exact, HWFloat<11, M>* out) {
  constexpr unsigned int DROPPED = 53 - M;
  constexpr std::uint64_t HALF = std::uint64_t(1) << (DROPPED - 1), SIGN = std::uint64_t(1) << 63;
  const std::uint64_t bits = bitsOfDouble(r);
  const std::uint64_t magnitude = bits & ~SIGN;
  if (((magnitude & (2 * HALF - 1)) == HALF && !exact) || (magnitude >> 52) - 1 >= 2046) return false;
  const std::uint64_t rounded = (magnitude + (HALF - 1) + ((magnitude >> DROPPED) & 1)) >> DROPPED;
  *out = HWFloat<11, M>::fromPackedBits(((bits & SIGN) >> DROPPED) | rounded);
  return true;
}

// The biased exponent field of x.
template <unsigned int E, unsigned int M>
inline unsigned long exponentField(const HWFloat<E, M>& x) {
  return static_cast<unsigned long>(x.getPackedBits() >> (M - 1)) & ((1UL << E) - 1);
}

// True when x is finite with a non-zero exponent: the operands of the
// straight-line paths of addition and multiplication.
template <unsigned int E, unsigned int M>
inline bool isNormalFinite(const HWFloat<E, M>& x) {
  return exponentField(x) - 1 < (1UL << E) - 2;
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

// A finite non-zero operand of division or square root as sig * 2^exp. An
// exponent-0 pattern is read as the host reads a denormal double: no
// hidden one, the smallest normal's exponent.
struct ScaledSignificand {
  unsigned long sig;
  long exp;
};
template <unsigned int M>
inline ScaledSignificand splitOperand(const HWFloat<11, M>& x) {
  const unsigned long exponent = x.getExponent().get_chunk(0), mantissa = x.getMantissa().get_chunk(0);
  const bool normal = exponent != 0;
  return {(static_cast<unsigned long>(normal) << (M - 1)) | mantissa,
          static_cast<long>(exponent + !normal) - 1022 - static_cast<long>(M)};
}

// The positive value (sig + a positive amount below 1 when sticky) * 2^exp,
// sig's leading one at bit high, rounded to HWFloat<11,M> to nearest even,
// with the sign given: what the host's double unit gives when it computes
// the value rounding toward zero and its inexact flag stands for the bits
// beyond. Above the largest finite value it is infinity. Below the smallest
// normal it is read as the host's denormal double would be, as if its
// exponent 0 were normal: the smallest normal from (1 - 2^-M) * 2^-1022 up,
// else zero. Requires: M + 1 <= high <= 63.
template <unsigned int M>
inline HWFloat<11, M> roundSignificand(bool sign, unsigned long sig, int high, long exp, bool sticky) {
  const int shift = high - static_cast<int>(M - 1);  // bits below the result's last one
  const unsigned long significand = sig >> shift;
  const unsigned long rest = sig & ((1UL << shift) - 1), half = 1UL << (shift - 1);
  const long exponent = high + exp + 1023;  // biased, of the leading one
  const unsigned long sign_bit = static_cast<unsigned long>(sign) << (M + 10);
  if (exponent >= 2047) return HWFloat<11, M>::Infty(sign);
  if (exponent <= 0) {
    const bool carry = exponent == 0 && significand == (1UL << M) - 1;
    return HWFloat<11, M>(varint_u<11 + M>(sign_bit | (carry ? 1UL << (M - 1) : 0)));
  }
  const bool up = rest > half || (rest == half && (sticky || (significand & 1)));
  // The hidden one adds 1 to the exponent field, and a carry out of the
  // mantissa moves into it, up to infinity.
  const unsigned long bits = (static_cast<unsigned long>(exponent - 1) << (M - 1)) + significand + up;
  return HWFloat<11, M>(varint_u<11 + M>(sign_bit | bits));
}

// 2^16 / sqrt(v) in the middle of each interval [i / 64, (i + 1) / 64)
// of [1, 4), i = 64 .. 255, rounded down: sqrt(2^39 / (2i + 1)) by
// integer Newton steps from above.
struct RootTable {
  unsigned short y[192];
};
constexpr RootTable makeRootTable() {
  RootTable t{};
  for (unsigned long i = 64; i < 256; ++i) {
    const unsigned long n = (1UL << 39) / (2 * i + 1);
    unsigned long r = 1UL << 16;
    while (r * r > n) r = (r + n / r) / 2;
    t.y[i - 64] = static_cast<unsigned short>(r);
  }
  return t;
}
inline constexpr RootTable ROOT_TABLE = makeRootTable();

inline unsigned long mulHigh(unsigned long a, unsigned long b) {
  return static_cast<unsigned long>((static_cast<unsigned __int128>(a) * b) >> 64);
}

// floor(sqrt(s * 2^48)), in [2^55, 2^56), for s in [2^62, 2^64); *inexact
// tells whether the root is not exact.
inline unsigned long rootWide(unsigned long s, bool* inexact) {
  // With v = s / 2^62 in [1, 4), y * 2^63 approximates 1 / sqrt(v): 8 bits
  // from the table, then two Newton steps y (3 - v y^2) / 2 to about 30
  // bits. Each step approaches from below.
  unsigned long y = static_cast<unsigned long>(ROOT_TABLE.y[(s >> 56) - 64]) << 47;
  for (int i = 0; i < 2; ++i) {
    const unsigned long vyy = mulHigh(mulHigh(s, y), y);  // v y^2 * 2^60
    y = mulHigh(y, (3UL << 60) - vyy) << 3;
  }
  // r = v y approximates sqrt(v) as r * 2^61, and the step r (3 - r y) / 2
  // takes it to about 59 bits, so the root comes out within one of the
  // floor.
  const unsigned long r = mulHigh(s, y);
  unsigned long root = mulHigh(r, (3UL << 60) - mulHigh(r, y)) >> 3;
  // The remainder s 2^48 - root^2 of a root this close lies well inside
  // 64 bits, so it is computed modulo 2^64.
  long rest = static_cast<long>((s << 48) - root * root);
  while (rest < 0) {
    --root;
    rest += static_cast<long>(2 * root + 1);
  }
  while (rest > static_cast<long>(2 * root)) {
    rest -= static_cast<long>(2 * root + 1);
    ++root;
  }
  *inexact = rest != 0;
  return root;
}

// floor(high * 2^64 / divisor); *inexact tells whether the remainder is
// not zero. Requires: high < divisor, so that the quotient has 64 bits.
inline unsigned long divideWide(unsigned long high, unsigned long divisor, bool* inexact) {
#if defined(__x86_64__)
  // One divide instruction, where the compiler's 128-bit division calls a
  // library routine that first finds out whether the quotient fits.
  unsigned long quotient, remainder;
  asm("divq %4" : "=a"(quotient), "=d"(remainder) : "0"(0UL), "1"(high), "rm"(divisor) : "cc");
  *inexact = remainder != 0;
  return quotient;
#else
  const unsigned __int128 n = static_cast<unsigned __int128>(high) << 64;
  *inexact = n % divisor != 0;
  return static_cast<unsigned long>(n / divisor);
#endif
}

// x / y for finite non-zero operands, with the sign given.
template <unsigned int M>
inline HWFloat<11, M> quotient(bool sign, const ScaledSignificand& x, const ScaledSignificand& y) {
  const int lx = __builtin_clzl(x.sig), ly = __builtin_clzl(y.sig);
  // The dividend's leading one at bit 62 of the high word, the divisor's
  // at bit 63: the quotient lies in (2^62, 2^64).
  bool inexact;
  const unsigned long q = divideWide(x.sig << lx >> 1, y.sig << ly, &inexact);
  return roundSignificand<M>(sign, q, q >> 63 ? 63 : 62, x.exp - y.exp - lx + 1 + ly - 64, inexact);
}

// The square root of a finite positive operand.
template <unsigned int M>
inline HWFloat<11, M> root(const ScaledSignificand& x) {
  const int lz = __builtin_clzl(x.sig);
  const long e = x.exp - lz;  // x = (sig << lz) * 2^e
  const int odd = e & 1;
  // x = s * 2^(e + odd) with s in [2^62, 2^64) and an even power; the shift
  // drops no bit, since sig has at most 53.
  bool inexact;
  const unsigned long r = rootWide(x.sig << lz >> odd, &inexact);
  return roundSignificand<M>(false, r, 55, (e + odd - 48) / 2, inexact);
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

// The exact computations of the operators below, without the host unit;
// where the unit is used they are rarely called and stay out of line.
template <unsigned int E, unsigned int M>
KELVRASIM_EXACT_PATH HWFloat<E, M> exactSum(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  if (isNormalFinite(a) && isNormalFinite(b)) return alignedSum(a, b);
  const bool za = a.isZeroOrDenormal(), zb = b.isZeroOrDenormal();
  if (za && zb) return signedZero<E, M>(a.getSign() && b.getSign());
  if (za) return b;
  if (zb) return a;
  if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
  if (a.isInfinity()) return b.isInfinity() && b.getSign() != a.getSign() ? HWFloat<E, M>::NaN() : a;
  return b;  // infinity
}

template <unsigned int E, unsigned int M>
KELVRASIM_EXACT_PATH HWFloat<E, M> exactProduct(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  typedef typename HWFloat<E, M>::Word Word;
  const Word wa = a.getPackedBits(), wb = b.getPackedBits();
  const Word sign = (wa ^ wb) & HWFloat<E, M>::SIGN_BIT;
  if (isNormalFinite(a) && isNormalFinite(b)) {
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
    return packRounded<E, M>(sign, ea + eb - BIAS + static_cast<long>(top), rounded);
  }
  if (a.isNan() || b.isNan()) return HWFloat<E, M>::NaN();
  const bool za = a.isZeroOrDenormal(), zb = b.isZeroOrDenormal();
  if ((a.isInfinity() && zb) || (b.isInfinity() && za)) return HWFloat<E, M>::NaN();
  if (a.isInfinity() || b.isInfinity()) return HWFloat<E, M>::Infty(sign != 0);
  return signedZero<E, M>(sign != 0);
}

template <unsigned int E, unsigned int M>
KELVRASIM_EXACT_PATH HWFloat<E, M> exactQuotient(const HWFloat<E, M>& a, const HWFloat<E, M>& b) {
  const bool sign = a.getSign() != b.getSign();
  const unsigned long ea = a.getExponent().get_chunk(0), eb = b.getExponent().get_chunk(0);
  // Exponent 0 or all ones on either side: the host's answers for the
  // operands that are not finite and non-zero.
  if (ea - 1 >= 2046 || eb - 1 >= 2046) {
    if (a.isNan() || b.isNan() || (a.isInfinity() && b.isInfinity()) || (a.isZero() && b.isZero()))
      return HWFloat<E, M>::NaN();
    if (a.isInfinity() || b.isZero()) return HWFloat<E, M>::Infty(sign);
    if (b.isInfinity() || a.isZero()) return signedZero<E, M>(sign);
  }
  return quotient<M>(sign, splitOperand(a), splitOperand(b));
}

template <unsigned int E, unsigned int M>
KELVRASIM_EXACT_PATH HWFloat<E, M> exactRoot(const HWFloat<E, M>& a) {
  if (a.getSign() || a.getExponent().get_chunk(0) - 1 >= 2046) {
    if (a.isNan() || (a.getSign() && !a.isZero())) return HWFloat<E, M>::NaN();
    if (a.isZero() || a.isInfinity()) return a;
  }
  return root<M>(splitOperand(a));
}

}  // namespace hwdetail

// a + b. Exponent-0 operands count as zero: zero + zero is -0 only when
// both are negative, zero + x is x unchanged (a NaN x too).
template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> add_float(const HWFloat<E, M>& a, const HWFloat<E, M>& b, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "the arithmetic reports no flags: only report = false exists");
  static_assert(M + 3 <= 62, "the significands are held in one limb");
  (void)flags;
  if constexpr (hwdetail::hostUnitFits<E, M>()) {
    // Exponents in [M + 1, 2045]: the sum stays finite, and a sum that is
    // not zero is a multiple of 2^-1021 at least, so normal. With
    // exponents at most 52 - M apart the sum has at most 53 bits, so the
    // double is exact (often halfway, when they are close).
    const unsigned long ea = hwdetail::exponentField(a), eb = hwdetail::exponentField(b);
    HWFloat<E, M> r;
    const bool exact = ea - eb + (52 - M) <= 2 * (52 - M);
    if (ea - (M + 1) <= 2044 - M && eb - (M + 1) <= 2044 - M && hwdetail::hostUnitFree() &&
        hwdetail::hostRounded(hwdetail::hostDouble(a) + hwdetail::hostDouble(b), exact, &r))
      return r;
  }
  return hwdetail::exactSum(a, b);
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
  if constexpr (hwdetail::hostUnitFits<E, M>()) {
    // Exponents summing to 1025 .. 3067: the product lies in [2^-1021, 2^1023).
    const unsigned long ea = hwdetail::exponentField(a), eb = hwdetail::exponentField(b);
    HWFloat<E, M> r;
    if (ea - 1 < 2046 && eb - 1 < 2046 && ea + eb - 1025 <= 2042 && hwdetail::hostUnitFree() &&
        hwdetail::hostRounded(hwdetail::hostDouble(a) * hwdetail::hostDouble(b), false, &r))
      return r;
  }
  return hwdetail::exactProduct(a, b);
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
  static_assert(E == 11 && M >= 4 && M <= 53, "division rounds as the host's doubles do");
  (void)flags;
  if constexpr (hwdetail::hostUnitFits<E, M>()) {
    // Exponents differing by -1020 .. 1022: the quotient lies in (2^-1021, 2^1023).
    const unsigned long ea = hwdetail::exponentField(a), eb = hwdetail::exponentField(b);
    HWFloat<E, M> r;
    if (ea - 1 < 2046 && eb - 1 < 2046 && ea - eb + 1020 <= 2042 && hwdetail::hostUnitFree() &&
        hwdetail::hostRounded(hwdetail::hostDouble(a) / hwdetail::hostDouble(b), false, &r))
      return r;
  }
  return hwdetail::exactQuotient(a, b);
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
  static_assert(E == 11 && M >= 4 && M <= 53, "the square root rounds as the host's doubles do");
  (void)flags;
  if constexpr (hwdetail::hostUnitFits<E, M>()) {
    // A positive normal operand: the root lies in [2^-511, 2^512).
    HWFloat<E, M> r;
    if (!a.getSign() && hwdetail::exponentField(a) - 1 < 2046 && hwdetail::hostUnitFree() &&
        hwdetail::hostRounded(hwdetail::hostRoot(hwdetail::hostDouble(a)), false, &r))
      return r;
  }
  return hwdetail::exactRoot(a);
}
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> sqrt_float(const HWFloat<E, M>& a) {
  return sqrt_float<E, M, false>(a, nullptr);
}

// Raises the calling thread's inexact flag, unless its trap is unmasked, so
// that the operations above may compute in the host's double unit on this
// thread from then on (hwdetail::hostUnitFree). For threads of the
// simulator's own, whose floating-point flags no caller reads.
inline void allowHostFloatUnit() {
#if KELVRASIM_HOST_FLOAT_UNIT
  const unsigned int csr = _mm_getcsr();
  if (csr & hwdetail::CSR_INEXACT_MASKED) _mm_setcsr(csr | hwdetail::CSR_INEXACT_RAISED);
#endif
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
