#ifndef KELVRASIM_TESTS_HW_REFERENCE_H
#define KELVRASIM_TESTS_HW_REFERENCE_H

// Big-integer bridges and random values for the number-type tests. The
// expected results of the tests are computed with GMP (and MPFR) from these
// plain integers, never with the number types' own operations.

#include <gmpxx.h>

#include <random>

#include "sim/hwtypes/varint_u.h"

namespace hwref {

// The value of x as an unsigned big integer, read from its limbs.
template <unsigned int N>
mpz_class toMpz(const kelvrasim::varint_u<N>& x) {
  mpz_class r = 0;
  for (unsigned int i = kelvrasim::varint_u<N>::LIMBS; i-- > 0;) {
    r <<= 62;
    r += mpz_class(x.get_chunk(i));
  }
  return r;
}

// x read as an N-bit two's complement number.
template <unsigned int N>
mpz_class toSignedMpz(const kelvrasim::varint_u<N>& x) {
  mpz_class r = toMpz(x);
  if (mpz_tstbit(r.get_mpz_t(), N - 1)) r -= mpz_class(1) << N;
  return r;
}

// v mod 2^n (non-negative also for a negative v).
inline mpz_class wrap(const mpz_class& v, unsigned int n) {
  mpz_class r;
  mpz_fdiv_r_2exp(r.get_mpz_t(), v.get_mpz_t(), n);
  return r;
}

// floor(v / 2^n).
inline mpz_class floorShift(const mpz_class& v, unsigned int n) {
  mpz_class r;
  mpz_fdiv_q_2exp(r.get_mpz_t(), v.get_mpz_t(), n);
  return r;
}

// A varint_u holding v mod 2^N, built through the limb-array constructor.
template <unsigned int N>
kelvrasim::varint_u<N> fromMpz(const mpz_class& v) {
  mpz_class w = wrap(v, N);
  unsigned long limbs[2] = {0, 0};
  for (unsigned int i = 0; i < kelvrasim::varint_u<N>::LIMBS; ++i) {
    mpz_class low = wrap(w, 62);
    limbs[i] = mpz_get_ui(low.get_mpz_t());
    w >>= 62;
  }
  return kelvrasim::varint_u<N>(limbs, kelvrasim::varint_u<N>::LIMBS);
}

// A random N-bit value: uniform bits, or (one time in four) a run of ones or
// zeros at a random place, so that carries and sign edges come up often.
template <unsigned int N>
mpz_class randomBits(std::mt19937_64& rng) {
  mpz_class r = 0;
  for (unsigned int b = 0; b < N; b += 32) r = (r << 32) + mpz_class(static_cast<unsigned long>(rng() >> 32));
  r = wrap(r, N);
  if (rng() % 4 == 0) {
    const unsigned int from = rng() % N;
    const mpz_class run = (mpz_class(1) << (N - from)) - 1;
    r = (rng() % 2) ? wrap(r | (run << from), N) : wrap(r, from);
  }
  return r;
}

}  // namespace hwref

#endif
