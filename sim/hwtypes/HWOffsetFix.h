#ifndef KELVRASIM_HWTYPES_HWOFFSETFIX_H
#define KELVRASIM_HWTYPES_HWOFFSETFIX_H

#include <sstream>
#include <string>

#include "sim/hwtypes/HWTypesFwd.h"
#include "sim/hwtypes/varint_u.h"

namespace kelvrasim {

// A fixed-point number of generated kernel models: a W-bit raw field whose
// value is raw * 2^O, raw read as unsigned or as W-bit two's complement.
// Width 1, offset 0, UNSIGNED is the kernels' boolean. A plain value.
template <unsigned int W, int O, SignMode S>
class HWOffsetFix {
public:
  // Raw 0.
  HWOffsetFix() {}

  // Raw field = the given W bits, taken as they are.
  explicit HWOffsetFix(const varint_u<W>& raw) : m_raw(raw) {}

  // The integer v placed at the binary point: raw = (v * 2^-O) mod 2^W, with
  // the two's complement bits of a negative v for either sign mode. A type
  // without integer bits (-O >= W) gets 0. For a positive offset the low O
  // bits of v are dropped, rounding toward minus infinity.
  explicit HWOffsetFix(long v) {
    if constexpr (O > 0) v >>= (O > 63 ? 63 : O);
    m_raw = hwdetail::extendBits<W>(varint_u<64>(static_cast<unsigned long>(v)), true);
    if (O < 0) m_raw <<= -O;
  }
  explicit HWOffsetFix(int v) : HWOffsetFix(static_cast<long>(v)) {}

  // The double d rounded to the nearest multiple of 2^O, ties to even, as
  // the floating-to-fixed conversion does it: values beyond the range
  // saturate, NaN gives 0 (UNSIGNED) or the most negative value.
  explicit HWOffsetFix(double d) : m_raw(hwdetail::fixedRawFromDouble<W, O, S>(d)) {}

  // The value rounded to the nearest integer, ties to even.
  long getValueAsLong() const { return hwdetail::fixedToLong(*this); }
  // The value as a double: exact up to 53 significant bits, else rounded to
  // nearest even.
  double getValueAsDouble() const { return hwdetail::fixedToDouble(*this); }
  // True when the raw field is not 0.
  bool getValueAsBool() const { return m_raw != varint_u<W>(); }

  // The raw W-bit field.
  varint_u<W> getBitString() const { return m_raw; }

  // "{HWOffsetFix:W, O, UNSIGNED}" or "... TWOSCOMPLEMENT}".
  std::string getTypeString() const {
    std::ostringstream os;
    os << "{HWOffsetFix:" << W << ", " << O << ", " << (S == UNSIGNED ? "UNSIGNED" : "TWOSCOMPLEMENT") << "}";
    return os.str();
  }

private:
  varint_u<W> m_raw;
};

}  // namespace kelvrasim

#include "sim/hwtypes/HWValueAccess.h"

#endif
