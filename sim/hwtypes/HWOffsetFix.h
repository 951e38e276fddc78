#ifndef KELVRASIM_HWTYPES_HWOFFSETFIX_H
#define KELVRASIM_HWTYPES_HWOFFSETFIX_H

#include "sim/hwtypes/varint_u.h"

namespace kelvrasim {

// How the raw field of a fixed-point value is read.
enum SignMode { UNSIGNED = 0, TWOSCOMPLEMENT = 1 };

// Rounding of the fixed-point operations. TRUNCATE drops the low bits (toward
// minus infinity for two's complement); NEAREST_EVEN rounds half to even. The
// value 1 exists but no operation implements it.
enum RoundMode { TRUNCATE = 0, NEAREST_EVEN = 2 };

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

  // The raw W-bit field.
  varint_u<W> getBitString() const { return m_raw; }

private:
  varint_u<W> m_raw;
};

}  // namespace kelvrasim

#endif
