#ifndef KELVRASIM_HWTYPES_HWFLOATFIXCASTS_H
#define KELVRASIM_HWTYPES_HWFLOATFIXCASTS_H

// Conversions between floating point and fixed point, as the kernel
// hardware makes them. Floating to fixed rounds to nearest with ties to
// even and saturates, the range being tested on the value truncated toward
// minus infinity before rounding (so a value that only rounding carries past
// the top wraps). Fixed to floating builds a float wide enough to hold the
// fixed value exactly and converts that to the target format.

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWFloatCasts.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/Int2Type.h"
#include "sim/hwtypes/normalize_float.h"
#include "sim/hwtypes/varint_s.h"

namespace kelvrasim {

namespace hwdetail {

// Number of bits needed to write v (0 for 0).
constexpr unsigned int bitLength(unsigned long v) { return v ? 1 + bitLength(v >> 1) : 0; }

constexpr unsigned long absInt(long v) { return v < 0 ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v); }

// The float format that holds every value of HWOffsetFix<W,O,S> exactly:
// a significand of W bits (2 for W = 1) and an exponent wide enough for the
// weights of the lowest and highest raw bits, with room to spare.
template <unsigned int W, int O>
struct ExactFloatFormat {
  static constexpr unsigned long reach = absInt(O) > absInt(static_cast<long>(W) - 1 + O)
                                             ? absInt(O)
                                             : absInt(static_cast<long>(W) - 1 + O);
  static constexpr unsigned int e = 2 + bitLength(reach);
  static constexpr unsigned int m = W == 1 ? 2 : W;
};

// True when a finite non-zero value (-1)^negative * q * 2^s, q of exactly
// M significant bits, lies in the range of (W, S) once truncated toward
// minus infinity. Its magnitude has M + s bits before the binary point; a
// negative one may also be exactly 2^(W-1) for TWOSCOMPLEMENT. A negative
// value lies below every UNSIGNED range.
template <unsigned int W, SignMode S, unsigned int M>
inline bool floorInFixedRange(bool negative, bool power_of_two, long s) {
  if (S == UNSIGNED && negative) return false;
  const long top = S == TWOSCOMPLEMENT ? static_cast<long>(W) - 1 : static_cast<long>(W);
  const long length = static_cast<long>(M) + s;
  return length <= top || (negative && power_of_two && length == top + 1);
}

// q * 2^-d rounded to the nearest integer, ties to even, modulo 2^W.
// Requires: d >= 1.
template <unsigned int W, unsigned int M>
inline varint_u<W> roundShiftedEven(const varint_u<M>& q, long d) {
  const int shift = d > static_cast<long>(M) ? static_cast<int>(M) : static_cast<int>(d);
  const varint_u<W> whole(q >> shift);
  const bool half = q.get_bit(shift - 1);
  if (half && (whole.get_bit(0) || anyBitBelow(q, shift - 1))) return whole + varint_u<W>(1UL);
  return whole;
}

}  // namespace hwdetail

// x rounded to HWOffsetFix<W,O,S>, ties to even on the signed value. NaN
// gives 0 (UNSIGNED) or the most negative value; +infinity and values above
// the range the largest value; -infinity and values below the range the
// smallest. With report, *flags is set on every call to 0 (zero or in
// range), 2 (out of range), 4 (NaN) or 6 (infinity); without it the pointer
// is not touched and may be null. Exponent 0 counts as normal here (a
// non-zero mantissa has the hidden bit). Requires: M <= 63.
template <unsigned int W, int O, SignMode S, unsigned int E, unsigned int M, bool report>
inline HWOffsetFix<W, O, S> cast_float2fixed(const HWFloat<E, M>& x, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  typedef varint_u<W> Raw;
  const bool negative = x.getSign();
  const Raw largest = S == TWOSCOMPLEMENT ? Raw::allOnes() >> 1 : Raw::allOnes();
  const Raw smallest = S == TWOSCOMPLEMENT ? Raw(1UL) << static_cast<int>(W - 1) : Raw();
  unsigned long record = 0;
  Raw raw;
  if (x.isNan()) {
    raw = smallest;
    record = 4;
  } else if (x.isInfinity()) {
    raw = negative ? smallest : largest;
    record = 6;
  } else if (!x.isZero()) {
    constexpr long BIAS = (1L << (E - 1)) - 1;
    varint_u<M> q(x.getMantissa());
    q.set_bits(M - 1, 1, 1);  // the hidden bit, also for exponent 0
    const long s = static_cast<long>(x.getExponent().get_chunk(0)) - BIAS - (static_cast<long>(M) - 1) - O;
    if (!hwdetail::floorInFixedRange<W, S, M>(negative, x.getMantissa() == varint_u<M - 1>(), s)) {
      raw = negative ? smallest : largest;
      record = 2;
    } else {
      raw = s >= 0 ? Raw(q) << static_cast<int>(s) : hwdetail::roundShiftedEven<W>(q, -s);
      if (negative) raw = -varint_s<W>(raw);
    }
  }
  if constexpr (report) *flags = HWOffsetFix<4, 0, UNSIGNED>(varint_u<4>(record));
  (void)flags;
  return HWOffsetFix<W, O, S>(raw);
}

// The reporting conversion: cast_float2fixed with report = true.
// Requires: flags valid.
template <unsigned int W, int O, SignMode S, unsigned int E, unsigned int M>
inline HWOffsetFix<W, O, S> cast_float2fixed(const HWFloat<E, M>& x, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  return cast_float2fixed<W, O, S, E, M, true>(x, flags);
}

// x as the nearest HWFloat<E,M>: exact when the target mantissa holds W
// bits, else rounded to nearest even. The flag record is passed on to the
// format conversion and never written.
template <unsigned int E, unsigned int M, unsigned int W, int O, SignMode S, bool report>
inline HWFloat<E, M> cast_fixed2float(const HWOffsetFix<W, O, S>& x, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  typedef hwdetail::ExactFloatFormat<W, O> F;
  constexpr unsigned int Ei = F::e, Mi = F::m;
  constexpr long BIAS = (1L << (Ei - 1)) - 1;
  // The raw pattern's top bit at the hidden-bit place Mi - 1.
  const varint_u<Mi + 3> significand =
      hwdetail::extendBits<Mi + 3>(x.getBitString(), S == TWOSCOMPLEMENT) << static_cast<int>(Mi - W);
  const HWFloat<Ei, Mi> exact = normalize_float<Ei, Mi, false>(
      false, varint_u<Ei>(static_cast<unsigned long>(BIAS + static_cast<long>(W) - 1 + O)),
      varint_s<Mi + 3>(significand), false, false, false, nullptr);
  return _cast_float2float<E, M, Ei, Mi, report>(exact, flags, Int2Type<1>());
}

}  // namespace kelvrasim

#endif
