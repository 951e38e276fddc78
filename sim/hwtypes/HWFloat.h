#ifndef KELVRASIM_HWTYPES_HWFLOAT_H
#define KELVRASIM_HWTYPES_HWFLOAT_H

#include <sstream>
#include <string>
#include <type_traits>

#include "sim/hwtypes/HWTypesFwd.h"
#include "sim/hwtypes/varint_u.h"

namespace kelvrasim {

namespace hwdetail {

// The word that holds a packed pattern of N bits: one 64-bit word up to
// N = 64, else two.
template <unsigned int N>
using PackedWord = typename std::conditional<N <= 64, unsigned long, unsigned __int128>::type;

// The low N bits of w as varint_u<N>.
template <unsigned int N, typename Word>
inline varint_u<N> varintOfWord(Word w) {
  if constexpr (N <= 64) {
    return varint_u<N>(static_cast<unsigned long>(w));
  } else {
    const unsigned long limbs[2] = {static_cast<unsigned long>(w) & varint_u<N>::LIMB_MASK,
                                    static_cast<unsigned long>(w >> 62) & varint_u<N>::TOP_MASK};
    return varint_u<N>(limbs, 2);
  }
}

// The value of x in a word of type Word.
template <typename Word, unsigned int N>
inline Word wordOfVarint(const varint_u<N>& x) {
  Word w = x.get_chunk(0);
  if constexpr (varint_u<N>::LIMBS > 1) w |= static_cast<Word>(x.get_chunk(1)) << 62;
  return w;
}

// s with its low drop bits rounded off, to nearest with ties to even: the
// rounding of packed patterns and significands.
// Requires: 1 <= drop <= 62.
inline unsigned long roundedSignificand(unsigned long s, unsigned int drop) {
  const unsigned long kept = s >> drop, rest = s & ((1UL << drop) - 1);
  return kept + ((rest + (kept & 1) + (1UL << (drop - 1)) - 1) >> drop);
}

}  // namespace hwdetail

// A floating-point value of generated kernel models: sign, E-bit exponent
// with bias 2^(E-1) - 1 and M - 1 stored mantissa bits below a hidden one.
// Exponent all ones is infinity (mantissa 0) or NaN; exponent 0 with
// mantissa 0 is zero of either sign. Packed form, E + M bits: mantissa in
// bits 0 to M - 2, exponent in bits M - 1 to E + M - 2, sign in the top bit
// (IEEE binary64 for HWFloat<11,53>). Held in that packed form, in one
// 64-bit word up to E + M = 64 (the kernels' formats), else in two. A plain
// value; nothing checks fields.
template <unsigned int E, unsigned int M>
class HWFloat {
  static_assert(E >= 2 && E <= 62, "HWFloat supports exponent widths 2 to 62");
  static_assert(M >= 2 && E + M <= 124, "HWFloat supports mantissas of 2 bits up to E + M = 124");

public:
  // The storage word; the packed pattern lies in its low E + M bits and
  // every bit above is zero.
  typedef hwdetail::PackedWord<E + M> Word;
  static constexpr Word MANTISSA_MASK = (static_cast<Word>(1) << (M - 1)) - 1;
  static constexpr Word EXPONENT_MASK = ((static_cast<Word>(1) << E) - 1) << (M - 1);
  static constexpr Word SIGN_BIT = static_cast<Word>(1) << (E + M - 1);

  // Positive zero.
  HWFloat() : m_bits(0) {}

  // The three fields as they are passed.
  HWFloat(bool sign, const varint_u<E>& exponent, const varint_u<M - 1>& mantissa)
      : m_bits((sign ? SIGN_BIT : 0) | (static_cast<Word>(exponent.get_chunk(0)) << (M - 1)) |
               hwdetail::wordOfVarint<Word>(mantissa)) {}

  // Unpacks the packed E + M bit pattern.
  explicit HWFloat(const varint_u<E + M>& bits) : m_bits(hwdetail::wordOfVarint<Word>(bits)) {}

  // The double d: for HWFloat<11,53> its binary64 bits exactly (denormals
  // and NaN payloads kept); for other formats that value converted as
  // _cast_float2float does it (rounded to nearest even, overflow to
  // infinity, denormals to zero, every NaN to NaN()). No host arithmetic.
  explicit HWFloat(double d) : HWFloat(hwdetail::floatFromDouble<E, M>(d)) {}

  // The integer v, rounded to nearest even when it has more than M
  // significant bits. No host arithmetic.
  explicit HWFloat(long v) : HWFloat(hwdetail::floatFromLong<E, M>(v)) {}
  explicit HWFloat(int v) : HWFloat(static_cast<long>(v)) {}

  // The value of the packed pattern bits. Requires: bits has no bit set at
  // E + M or above.
  static HWFloat fromPackedBits(Word bits) {
    HWFloat x;
    x.m_bits = bits;
    return x;
  }

  // The canonical NaN: sign clear, exponent all ones, only the top mantissa bit.
  static HWFloat NaN() { return fromPackedBits(EXPONENT_MASK | (static_cast<Word>(1) << (M - 2))); }

  // Infinity of the given sign.
  static HWFloat Infty(bool sign) { return fromPackedBits((sign ? SIGN_BIT : 0) | EXPONENT_MASK); }

  bool isNanInfinity() const { return (m_bits & EXPONENT_MASK) == EXPONENT_MASK; }
  bool isNan() const { return (m_bits & ~SIGN_BIT) > EXPONENT_MASK; }
  bool isInfinity() const { return (m_bits & ~SIGN_BIT) == EXPONENT_MASK; }
  // Exponent and mantissa 0; the sign is not looked at.
  bool isZero() const { return (m_bits & ~SIGN_BIT) == 0; }
  bool isZeroOrDenormal() const { return (m_bits & EXPONENT_MASK) == 0; }

  // Raw fields: no bias removed, no hidden bit added.
  bool getSign() const { return (m_bits >> (E + M - 1)) != 0; }
  varint_u<E> getExponent() const {
    return varint_u<E>(static_cast<unsigned long>(m_bits >> (M - 1)) & ((1UL << E) - 1));
  }
  varint_u<M - 1> getMantissa() const { return hwdetail::varintOfWord<M - 1>(m_bits & MANTISSA_MASK); }

  // The packed E + M bit pattern as an integer: what getBitString holds,
  // without the limb layout.
  Word getPackedBits() const { return m_bits; }

  // The value rounded to the nearest integer, ties to even; NaN and values
  // below -2^63 give -2^63, values of 2^63 or more give 2^63 - 1.
  long getValueAsLong() const { return hwdetail::floatToLong(*this); }
  // HWFloat<11,53>: the bits as a double, unchanged. Other formats: the
  // value widened or rounded to HWFloat<11,53> first (every NaN becomes the
  // one quiet NaN).
  double getValueAsDouble() const { return hwdetail::floatToDouble(*this); }
  // False only for zero of either sign.
  bool getValueAsBool() const { return !isZero(); }

  // "{HWFloat:E, M}".
  std::string getTypeString() const {
    std::ostringstream os;
    os << "{HWFloat:" << E << ", " << M << "}";
    return os.str();
  }

  // The packed E + M bit pattern.
  varint_u<E + M> getBitString() const { return hwdetail::varintOfWord<E + M>(m_bits); }

private:
  Word m_bits;
};

}  // namespace kelvrasim

#include "sim/hwtypes/HWValueAccess.h"

#endif
