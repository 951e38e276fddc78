#ifndef KELVRASIM_HWTYPES_HWFLOATCASTS_H
#define KELVRASIM_HWTYPES_HWFLOATCASTS_H

// Conversions between floating-point formats: exact when the target
// mantissa is at least as wide, else rounded once to nearest even by
// normalize_float, with overflow to infinity. Zero and infinity keep their
// sign; every NaN becomes the target's canonical NaN. An exponent-0 pattern
// with a non-zero mantissa is read as if its exponent were normal.

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/Int2Type.h"
#include "sim/hwtypes/normalize_float.h"

namespace kelvrasim {

// x converted to HWFloat<Et,Mt>; the exponent is rebased by the difference
// of the biases. The flag record is never touched (may be null). A target
// exponent narrower than the source's (no kernel conversion has one) bounds
// the rebased exponent: beyond the top gives infinity, below the bottom
// zero, both of x's sign, as a result that leaves the range always does.
template <unsigned int Et, unsigned int Mt, unsigned int Es, unsigned int Ms, bool report>
inline HWFloat<Et, Mt> _cast_float2float(const HWFloat<Es, Ms>& x, HWOffsetFix<4, 0, UNSIGNED>* flags,
                                         Int2Type<1>) {
  static_assert(!report, "the format conversions report no flags: only report = false exists");
  if constexpr (Et == Es && Et + Mt <= 64 && Es + Ms <= 64) {
    // The same exponent field: the packed magnitude moves as a whole, and
    // when narrowing its rounding carry runs on into the exponent (up to
    // infinity) or lifts an exponent-0 pattern to the smallest normal.
    (void)flags;
    const unsigned long w = x.getPackedBits();
    const unsigned long sign = (w >> (Es + Ms - 1)) << (Et + Mt - 1);
    const unsigned long magnitude = w & ~HWFloat<Es, Ms>::SIGN_BIT;
    if (x.isNan()) return HWFloat<Et, Mt>::NaN();
    if constexpr (Mt >= Ms) {
      return HWFloat<Et, Mt>::fromPackedBits(sign | (magnitude << (Mt - Ms)));
    } else {
      const unsigned long r = hwdetail::roundedSignificand(magnitude, Ms - Mt);
      return HWFloat<Et, Mt>::fromPackedBits((r >> (Mt - 1)) != 0 ? sign | r : sign);  // exponent 0 left: zero
    }
  }
  constexpr long DELTA = ((1L << (Et - 1)) - 1) - ((1L << (Es - 1)) - 1);
  constexpr long ALL_ONES = (1L << Et) - 1;
  const bool sign = x.getSign();
  const HWFloat<Et, Mt> zero(sign, varint_u<Et>(), varint_u<Mt - 1>());
  if (x.isZero()) return zero;
  if (x.isNan()) return HWFloat<Et, Mt>::NaN();
  if (x.isInfinity()) return HWFloat<Et, Mt>::Infty(sign);
  // With Et >= Es the rebased exponent always lies inside the target range.
  const long exponent = static_cast<long>(x.getExponent().get_chunk(0)) + DELTA;
  if constexpr (Et < Es) {
    if (exponent >= ALL_ONES) return HWFloat<Et, Mt>::Infty(sign);
    if (exponent < (Mt >= Ms ? 1 : 0)) return zero;
  }
  const varint_u<Et> e(static_cast<unsigned long>(exponent));
  if constexpr (Mt >= Ms) {
    return HWFloat<Et, Mt>(sign, e, varint_u<Mt - 1>(x.getMantissa()) << static_cast<int>(Mt - Ms));
  } else {
    constexpr int D = static_cast<int>(Ms - Mt);  // dropped mantissa bits
    const varint_u<Ms - 1> m = x.getMantissa();
    varint_u<Mt + 3> significand(m >> D);
    significand.set_bits(Mt - 1, 1, 1);  // the hidden bit
    return normalize_float<Et, Mt, false>(sign, e, varint_s<Mt + 3>(significand), m.get_bit(D - 1), m.get_bit(D - 2),
                                          hwdetail::anyBitBelow(m, D - 2), flags);
  }
}

// x converted to HWFloat<Et,Mt> as _cast_float2float does it.
template <unsigned int Et, unsigned int Mt, unsigned int Es, unsigned int Ms, bool report>
inline HWFloat<Et, Mt> cast_float2float(const HWFloat<Es, Ms>& x, HWOffsetFix<4, 0, UNSIGNED>* flags) {
  return _cast_float2float<Et, Mt, Es, Ms, report>(x, flags, Int2Type<1>());
}

// x converted to HWFloat<Et,Mt>, without a flag record.
template <unsigned int Et, unsigned int Mt, unsigned int Es, unsigned int Ms>
inline HWFloat<Et, Mt> cast_float2float(const HWFloat<Es, Ms>& x) {
  return _cast_float2float<Et, Mt, Es, Ms, false>(x, nullptr, Int2Type<1>());
}

}  // namespace kelvrasim

#endif
