#ifndef KELVRASIM_HWTYPES_NORMALIZE_FLOAT_H
#define KELVRASIM_HWTYPES_NORMALIZE_FLOAT_H

// The one rounding step of every floating-point result: finds the leading
// one, rounds to nearest with ties to even at the mantissa width, carries a
// rounding overflow into the exponent, and turns an exponent overflow into
// infinity and an underflow into a signed zero (denormals are never made).

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/varint_s.h"

namespace kelvrasim {

// Brings an exact intermediate into HWFloat<E,M>. The value is
// (significand + guard/2 + round/4 + a positive amount below 1/4 when sticky)
// * 2^(exponent - bias - (M - 1)), significand and the three bits forming one
// two's complement number. The sign argument applies when the significand is
// not negative; a negative one gives a negative result. An exponent of all
// ones gives infinity; a result that would be denormal gives zero.
// Requires: |significand| < 2^(M+2); round and sticky clear when the leading
// one lies two or more places below bit M - 1; NaN operands handled by the
// caller (never returns NaN). The flag record is never touched (may be null);
// only the non-reporting form exists.
namespace hwdetail {

// The HWFloat<E,M> of the sign bit sign (0 or SIGN_BIT), the biased
// exponent exponent and a rounded significand in [2^(M-1), 2^M], 2^M when
// the rounding carried: the carry moves into the exponent, an exponent at
// or beyond all ones gives infinity and one at 0 or below a signed zero.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> packRounded(typename HWFloat<E, M>::Word sign, long exponent, unsigned long significand) {
  typedef HWFloat<E, M> F;
  typedef typename F::Word Word;
  constexpr long ALL_ONES = (1L << E) - 1;
  // The hidden bit adds the 1 that exponent - 1 lacks; a carry adds one more.
  if (__builtin_expect(exponent >= 1 && exponent < ALL_ONES, 1))
    return F::fromPackedBits(sign | ((static_cast<Word>(exponent - 1) << (M - 1)) + significand));
  if (exponent == 0 && (significand >> M) != 0) return F::fromPackedBits(sign | (static_cast<Word>(1) << (M - 1)));
  return F::fromPackedBits(exponent <= 0 ? sign : sign | F::EXPONENT_MASK);
}

// normalize_float for significands of one limb (M + 3 <= 62), on plain
// 64-bit words: the same steps, with the leading one found by counting
// leading zeros. The kernels' own format takes this path.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> normalizeOneLimb(bool sign, unsigned long exponent, unsigned long sig, bool guard,
                                      bool round, bool sticky) {
  constexpr unsigned int N = M + 3;
  constexpr unsigned long SIG_MASK = (1UL << N) - 1;
  constexpr unsigned long ALL_ONES = (1UL << E) - 1;
  if (exponent == ALL_ONES) return HWFloat<E, M>::Infty(sign);

  // The common case, a positive significand with its leading one at bit
  // M - 1, M or M + 1: rounded in one step with the three bits below it.
  if ((sig >> (M - 1)) != 0 && (sig >> (M + 2)) == 0) {
    const unsigned long extended = (sig << 3) | (static_cast<unsigned long>(guard) << 2) |
                                   (static_cast<unsigned long>(round) << 1) | static_cast<unsigned long>(sticky);
    const int shift = 63 - __builtin_clzl(sig) - (static_cast<int>(M) - 1);
    return packRounded<E, M>(sign ? HWFloat<E, M>::SIGN_BIT : 0, static_cast<long>(exponent) + shift,
                             roundedSignificand(extended, static_cast<unsigned int>(shift) + 3));
  }

  if (sig == 0) {
    if (!guard) return HWFloat<E, M>(sign, 0UL, 0UL);
    if (!round && !sticky) {
      // Exactly half a unit of bit 0: a power of two, exact when in range.
      if (exponent <= M) return HWFloat<E, M>(sign, 0UL, 0UL);
      return HWFloat<E, M>(sign, exponent - M, 0UL);
    }
    sig = 1;
    guard = round = sticky = false;
  }

  bool result_sign = sign;
  if ((sig >> (N - 1)) & 1) {
    // Exact negation of the extended number: the +1 of the two's complement
    // lands in the lowest non-zero part and stops there.
    result_sign = true;
    if (sticky) {
      sig = ~sig & SIG_MASK;
      guard = !guard;
      round = !round;
    } else if (round) {
      sig = ~sig & SIG_MASK;
      guard = !guard;
    } else if (guard) {
      sig = ~sig & SIG_MASK;
    } else {
      sig = -sig & SIG_MASK;
    }
  }

  // Leading one among bits 0 to M + 1; none left (only the guard) is -1.
  const unsigned long searched = sig & ((1UL << (M + 2)) - 1);
  const int p = searched ? 63 - __builtin_clzl(searched) : -1;
  int s = p - (static_cast<int>(M) - 1);

  bool round_up_allowed = true;
  if (s == 2) {
    sticky = sticky || guard || round;
    guard = (sig >> 1) & 1;
    round = sig & 1;
    sig >>= 2;
  } else if (s == 1) {
    sticky = sticky || round;
    round = guard;
    guard = sig & 1;
    sig >>= 1;
  } else if (s == -1) {
    sig = ((sig << 1) | (guard ? 1 : 0)) & SIG_MASK;
    guard = round;
    round = false;
  } else if (s <= -2) {
    sig = ((sig << -s) | (static_cast<unsigned long>(guard) << (-s - 1))) & SIG_MASK;
    round_up_allowed = false;
  }

  if (round_up_allowed && guard && ((sig & 1) || round || sticky)) {
    ++sig;
    if ((sig >> M) & 1) {
      sig >>= 1;
      ++s;
    }
  }

  const long e = static_cast<long>(exponent) + s;
  if (s > 0 && e >= static_cast<long>(ALL_ONES)) return HWFloat<E, M>::Infty(result_sign);
  if (e <= 0) return HWFloat<E, M>(result_sign, 0UL, 0UL);
  return HWFloat<E, M>(result_sign, static_cast<unsigned long>(e), sig & ((1UL << (M - 1)) - 1));
}

// normalize_float on the limbs of a significand of any width.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> normalizeLimbs(bool sign, varint_u<E> exponent, varint_s<M + 3> significand, bool guard,
                                    bool round, bool sticky) {
  typedef varint_s<M + 3> Sig;
  const varint_u<E> all_ones = varint_u<E>::allOnes();
  const HWFloat<E, M> signed_zero(sign, varint_u<E>(), varint_u<M - 1>());

  if (exponent == all_ones) return HWFloat<E, M>::Infty(sign);

  if (significand == Sig()) {
    if (!guard) return signed_zero;
    if (!round && !sticky) {
      // Exactly half a unit of bit 0: a power of two, exact when in range.
      if (exponent.get_bits(0, E) <= M) return signed_zero;
      return HWFloat<E, M>(sign, varint_u<E>(exponent.get_bits(0, E) - M), varint_u<M - 1>());
    }
    significand = Sig(varint_u<M + 3>(1UL));
    guard = round = sticky = false;
  }

  bool result_sign = sign;
  if (significand.isNegative()) {
    // Exact negation of the extended number: the +1 of the two's complement
    // lands in the lowest non-zero part and stops there.
    result_sign = true;
    if (sticky) {
      significand = ~significand;
      guard = !guard;
      round = !round;
    } else if (round) {
      significand = ~significand;
      guard = !guard;
    } else if (guard) {
      significand = ~significand;
    } else {
      significand = -significand;
    }
  }

  int p = static_cast<int>(M) + 1;
  while (p >= 0 && !significand.get_bit(p)) --p;
  int s = p - (static_cast<int>(M) - 1);  // p = -1 (only the guard left) gives s = -M

  bool round_up_allowed = true;
  if (s == 2) {
    sticky = sticky || guard || round;
    guard = significand.get_bit(1);
    round = significand.get_bit(0);
    significand >>= 2;
  } else if (s == 1) {
    sticky = sticky || round;
    round = guard;
    guard = significand.get_bit(0);
    significand >>= 1;
  } else if (s == -1) {
    significand <<= 1;
    significand.set_bits(0, 1, guard ? 1 : 0);
    guard = round;
    round = false;
  } else if (s <= -2) {
    significand <<= -s;
    significand.set_bits(-s - 1, 1, guard ? 1 : 0);
    round_up_allowed = false;
  }

  if (round_up_allowed && guard && (significand.get_bit(0) || round || sticky)) {
    significand = significand + Sig(varint_u<M + 3>(1UL));
    if (significand.get_bit(M)) {
      significand >>= 1;
      ++s;
    }
  }

  const long e = static_cast<long>(exponent.get_bits(0, E)) + s;
  const long x = static_cast<long>(all_ones.get_bits(0, E));
  if (s > 0 && e >= x) return HWFloat<E, M>::Infty(result_sign);
  if (e <= 0) return HWFloat<E, M>(result_sign, varint_u<E>(), varint_u<M - 1>());
  return HWFloat<E, M>(result_sign, varint_u<E>(static_cast<unsigned long>(e)), varint_u<M - 1>(significand));
}

}  // namespace hwdetail

template <unsigned int E, unsigned int M, bool report>
inline HWFloat<E, M> normalize_float(bool sign, varint_u<E> exponent, varint_s<M + 3> significand,
                                     bool guard, bool round, bool sticky,
                                     HWOffsetFix<4, 0, UNSIGNED>* flags) {
  static_assert(!report, "normalize_float reports no flags: only report = false exists");
  (void)flags;
  if constexpr (M + 3 <= 62) {
    return hwdetail::normalizeOneLimb<E, M>(sign, exponent.get_chunk(0), significand.get_chunk(0), guard, round,
                                            sticky);
  } else {
    return hwdetail::normalizeLimbs<E, M>(sign, exponent, significand, guard, round, sticky);
  }
}

}  // namespace kelvrasim

#endif
