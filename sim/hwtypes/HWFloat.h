#ifndef KELVRASIM_HWTYPES_HWFLOAT_H
#define KELVRASIM_HWTYPES_HWFLOAT_H

#include <sstream>
#include <string>

#include "sim/hwtypes/HWTypesFwd.h"
#include "sim/hwtypes/varint_u.h"

namespace kelvrasim {

// A floating-point value of generated kernel models: sign, E-bit exponent
// with bias 2^(E-1) - 1 and M - 1 stored mantissa bits below a hidden one.
// Exponent all ones is infinity (mantissa 0) or NaN; exponent 0 with
// mantissa 0 is zero of either sign. Packed form, E + M bits: mantissa in
// bits 0 to M - 2, exponent in bits M - 1 to E + M - 2, sign in the top bit
// (IEEE binary64 for HWFloat<11,53>). A plain value; nothing checks fields.
template <unsigned int E, unsigned int M>
class HWFloat {
  static_assert(E >= 2 && E <= 62, "HWFloat supports exponent widths 2 to 62");
  static_assert(M >= 2 && E + M <= 124, "HWFloat supports mantissas of 2 bits up to E + M = 124");

public:
  // Positive zero.
  HWFloat() : m_sign(false) {}

  // The three fields as they are passed.
  HWFloat(bool sign, const varint_u<E>& exponent, const varint_u<M - 1>& mantissa)
      : m_sign(sign), m_exponent(exponent), m_mantissa(mantissa) {}

  // Unpacks the packed E + M bit pattern.
  explicit HWFloat(const varint_u<E + M>& bits)
      : m_sign(bits.get_bit(E + M - 1)),
        m_exponent(bits.get_bits(M - 1, E)),
        m_mantissa(bits) {}

  // The double d: for HWFloat<11,53> its binary64 bits exactly (denormals
  // and NaN payloads kept); for other formats that value converted as
  // _cast_float2float does it (rounded to nearest even, overflow to
  // infinity, denormals to zero, every NaN to NaN()). No host arithmetic.
  explicit HWFloat(double d) : HWFloat(hwdetail::floatFromDouble<E, M>(d)) {}

  // The integer v, rounded to nearest even when it has more than M
  // significant bits. No host arithmetic.
  explicit HWFloat(long v) : HWFloat(hwdetail::floatFromLong<E, M>(v)) {}
  explicit HWFloat(int v) : HWFloat(static_cast<long>(v)) {}

  // The canonical NaN: sign clear, exponent all ones, only the top mantissa bit.
  static HWFloat NaN() {
    varint_u<M - 1> mantissa;
    mantissa.set_bits(M - 2, 1, 1);
    return HWFloat(false, varint_u<E>::allOnes(), mantissa);
  }

  // Infinity of the given sign.
  static HWFloat Infty(bool sign) { return HWFloat(sign, varint_u<E>::allOnes(), varint_u<M - 1>()); }

  bool isNanInfinity() const { return m_exponent == varint_u<E>::allOnes(); }
  bool isNan() const { return isNanInfinity() && m_mantissa != varint_u<M - 1>(); }
  bool isInfinity() const { return isNanInfinity() && m_mantissa == varint_u<M - 1>(); }
  // Exponent and mantissa 0; the sign is not looked at.
  bool isZero() const { return isZeroOrDenormal() && m_mantissa == varint_u<M - 1>(); }
  bool isZeroOrDenormal() const { return m_exponent == varint_u<E>(); }

  // Raw fields: no bias removed, no hidden bit added.
  bool getSign() const { return m_sign; }
  varint_u<E> getExponent() const { return m_exponent; }
  varint_u<M - 1> getMantissa() const { return m_mantissa; }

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
  varint_u<E + M> getBitString() const {
    varint_u<E + M> bits(m_mantissa);
    bits.set_bits(M - 1, E, m_exponent.get_bits(0, E));
    bits.set_bits(E + M - 1, 1, m_sign ? 1 : 0);
    return bits;
  }

private:
  bool m_sign;
  varint_u<E> m_exponent;
  varint_u<M - 1> m_mantissa;
};

}  // namespace kelvrasim

#include "sim/hwtypes/HWValueAccess.h"

#endif
