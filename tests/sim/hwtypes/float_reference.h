#ifndef KELVRASIM_TESTS_FLOAT_REFERENCE_H
#define KELVRASIM_TESTS_FLOAT_REFERENCE_H

// MPFR bridges for the floating-point tests: the exact value of a number
// type's bits as an MPFR number, and the packed pattern that an exactly
// known value must round to. Neither uses the number types' own arithmetic.

#include <mpfr.h>

#include <cfenv>
#include <cstring>
#include <ostream>
#include <random>

#include "hw_reference.h"
#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWFloatOps.h"

namespace hwref {

// The binary64 bits of a host double, and the double of 64 bits.
inline unsigned long bitsOf(double d) {
  unsigned long u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}
inline double doubleOf(unsigned long u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// RAII holder of one MPFR number.
struct Mpfr {
  mpfr_t v;
  explicit Mpfr(mpfr_prec_t precision = 4096) { mpfr_init2(v, precision); }
  ~Mpfr() { mpfr_clear(v); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
};

// Sets out to the value of x's fields: NaN, signed infinity, signed zero,
// exponent 0 with a mantissa as m * 2^(1 - bias - (M-1)) (the IEEE denormal
// reading), others as (1 + m / 2^(M-1)) * 2^(e - bias). Exact at out's
// precision when that holds M bits.
template <unsigned int E, unsigned int M>
void toMpfr(mpfr_t out, const kelvrasim::HWFloat<E, M>& x) {
  const long bias = (1L << (E - 1)) - 1, all_ones = (1L << E) - 1;
  const long e = mpz_class(toMpz(x.getExponent())).get_si();
  const mpz_class m = toMpz(x.getMantissa());
  const int s = x.getSign() ? -1 : 1;
  if (e == all_ones && m != 0) {
    mpfr_set_nan(out);
  } else if (e == all_ones) {
    mpfr_set_inf(out, s);
  } else if (e == 0 && m == 0) {
    mpfr_set_zero(out, s);
  } else {
    const mpz_class q = e == 0 ? m : m + (mpz_class(1) << (M - 1));
    const long exp = (e == 0 ? 1 : e) - bias - static_cast<long>(M - 1);
    mpfr_set_z_2exp(out, mpz_class(s * q).get_mpz_t(), exp, MPFR_RNDN);
  }
}

// The packed E + M bit pattern of HWFloat<E,M> that v rounds to: nearest
// even at M bits, infinity above the largest binade, a zero of v's sign
// below the smallest normal (no denormals). v is not NaN.
template <unsigned int E, unsigned int M>
mpz_class packRounded(const mpfr_t v) {
  const long bias = (1L << (E - 1)) - 1, all_ones = (1L << E) - 1;
  const mpz_class sign_bit = mpz_class(mpfr_signbit(v) ? 1 : 0) << (E + M - 1);
  if (mpfr_inf_p(v)) return sign_bit + (mpz_class(all_ones) << (M - 1));
  if (mpfr_zero_p(v)) return sign_bit;
  Mpfr r(M);
  mpfr_set(r.v, v, MPFR_RNDN);
  const long exp = mpfr_get_exp(r.v) - 1;  // r = 1.f * 2^exp
  if (exp > bias) return sign_bit + (mpz_class(all_ones) << (M - 1));
  if (exp < 1 - bias) return sign_bit;
  mpz_class significand;
  mpfr_get_z_2exp(significand.get_mpz_t(), r.v);
  significand = abs(significand);
  return sign_bit + (mpz_class(exp + bias) << (M - 1)) + significand - (mpz_class(1) << (M - 1));
}

// A random finite non-zero HWFloat<E,M> with exponent in [lo, hi].
template <unsigned int E, unsigned int M>
kelvrasim::HWFloat<E, M> randomFloat(std::mt19937_64& rng, long lo, long hi) {
  const long e = lo + static_cast<long>(rng() % static_cast<unsigned long>(hi - lo + 1));
  return kelvrasim::HWFloat<E, M>(rng() % 2, kelvrasim::varint_u<E>(static_cast<unsigned long>(e)),
                                  fromMpz<M - 1>(randomBits<M - 1>(rng)));
}

// The results of one operation on its two paths: with the calling
// thread's inexact flag clear, where the float operations compute in
// integers, and with it raised, where they may use the host's double
// unit; and whether each left the flags as it found them.
struct BothPaths {
  unsigned long exact, host;
  bool flagsKept;
  bool operator==(const BothPaths& o) const { return exact == o.exact && host == o.host && flagsKept == o.flagsKept; }
};
inline std::ostream& operator<<(std::ostream& out, const BothPaths& r) {
  return out << std::hex << "integer path 0x" << r.exact << ", host path 0x" << r.host
             << (r.flagsKept ? "" : ", flags changed") << std::dec;
}
// What an operation whose correct result is want gives on both paths.
inline BothPaths agreeing(unsigned long want) { return {want, want, true}; }

// Runs op (returning a packed pattern) on both paths under the rounding
// direction mode, then restores the direction and clears the flags.
template <typename Op>
BothPaths onBothPaths(Op op, int mode = FE_TONEAREST) {
  const int saved = std::fegetround();
  std::fesetround(mode);
  std::feclearexcept(FE_ALL_EXCEPT);
  const unsigned long exact = op();
  const bool exactKept = std::fetestexcept(FE_ALL_EXCEPT) == 0;
  kelvrasim::allowHostFloatUnit();
  const unsigned long host = op();
  const bool hostKept = std::fetestexcept(FE_ALL_EXCEPT) == FE_INEXACT;
  std::fesetround(saved);
  std::feclearexcept(FE_ALL_EXCEPT);
  return {exact, host, exactKept && hostKept};
}

// The four rounding directions, for tests that cycle through them.
constexpr int ROUNDING_MODES[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

}  // namespace hwref

#endif
