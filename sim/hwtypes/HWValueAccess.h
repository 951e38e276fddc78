#ifndef KELVRASIM_HWTYPES_HWVALUEACCESS_H
#define KELVRASIM_HWTYPES_HWVALUEACCESS_H

// The members of HWOffsetFix and HWFloat that convert (the double and
// integer constructors, getValueAsLong, getValueAsDouble) and the stream
// output of HWFloat. They go through the conversion templates, so they are
// defined here, after both classes; the class headers include this one.

#include <cstring>
#include <ostream>

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWFloatCasts.h"
#include "sim/hwtypes/HWFloatFixCasts.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/HWOffsetFixOps.h"
#include "sim/hwtypes/Int2Type.h"

namespace kelvrasim {

namespace hwdetail {

inline unsigned long bitsOfDouble(double d) {
  unsigned long u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

inline double doubleOfBits(unsigned long u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// The binary64 bits of d as HWFloat<11,53>, exactly.
inline HWFloat<11, 53> exactDouble(double d) {
  return HWFloat<11, 53>::fromPackedBits(bitsOfDouble(d));
}

// x as a double, exactly: the same sign and exponent, the mantissa widened
// by zeros (HWFloat<11,53> is the double's own layout).
template <unsigned int M>
inline double hostDouble(const HWFloat<11, M>& x) {
  static_assert(M <= 53, "the double holds at most 53 significand bits");
  return doubleOfBits(static_cast<unsigned long>(x.getPackedBits()) << (53 - M));
}

template <unsigned int W, int O, SignMode S>
varint_u<W> fixedRawFromDouble(double d) {
  return cast_float2fixed<W, O, S, 11, 53, false>(exactDouble(d), nullptr).getBitString();
}

template <unsigned int W, int O, SignMode S>
long fixedToLong(const HWOffsetFix<W, O, S>& x) {
  return _cast_fixed2fixed<64, 0, TWOSCOMPLEMENT, NEAREST_EVEN, W, O, S, false>(x, nullptr, Int2Type<1>())
      .getBitString()
      .toInt64();
}

template <unsigned int W, int O, SignMode S>
double fixedToDouble(const HWOffsetFix<W, O, S>& x) {
  return hostDouble(cast_fixed2float<11, 53, W, O, S, false>(x, nullptr));
}

template <unsigned int E, unsigned int M>
HWFloat<E, M> floatFromDouble(double d) {
  if constexpr (E == 11 && M == 53) {
    return exactDouble(d);
  } else {
    return _cast_float2float<E, M, 11, 53, false>(exactDouble(d), nullptr, Int2Type<1>());
  }
}

template <unsigned int E, unsigned int M>
HWFloat<E, M> floatFromLong(long v) {
  const unsigned long u = static_cast<unsigned long>(v);
  const unsigned long limbs[2] = {u & ((1UL << 62) - 1), u >> 62};
  return cast_fixed2float<E, M, 64, 0, TWOSCOMPLEMENT, false>(
      HWOffsetFix<64, 0, TWOSCOMPLEMENT>(varint_u<64>(limbs, 2)), nullptr);
}

template <unsigned int E, unsigned int M>
long floatToLong(const HWFloat<E, M>& x) {
  return cast_float2fixed<64, 0, TWOSCOMPLEMENT, E, M, false>(x, nullptr).getBitString().toInt64();
}

template <unsigned int E, unsigned int M>
double floatToDouble(const HWFloat<E, M>& x) {
  if constexpr (E == 11 && M == 53) {
    return hostDouble(x);
  } else {
    return hostDouble(cast_float2float<11, 53, E, M, false>(x, nullptr));
  }
}

}  // namespace hwdetail

// Writes x to os. With the decimal base flag set, x goes out as the double
// of the same value (widened or rounded to HWFloat<11,53>) in the stream's
// own floating-point format; otherwise its packed pattern goes out through
// the varint_u output (hexadecimal digits with the hex flag, else binary
// digits). Returns os.
template <unsigned int E, unsigned int M>
std::ostream& operator<<(std::ostream& os, const HWFloat<E, M>& x) {
  if (os.flags() & std::ios_base::dec) return os << hwdetail::floatToDouble(x);
  return os << x.getBitString();
}

}  // namespace kelvrasim

#endif
