#ifndef KELVRASIM_HWTYPES_HWRAWBITS_H
#define KELVRASIM_HWTYPES_HWRAWBITS_H

#include <sstream>
#include <string>

#include "sim/hwtypes/varint_u.h"

namespace kelvrasim {

// An uninterpreted vector of W bits: what kernel models pack, cut and
// reinterpret when they move values between number types by their bits.
// A plain value; the bit operations are in HWBitOps.h.
template <unsigned int W>
class HWRawBits {
public:
  // All bits 0.
  HWRawBits() {}
  // The bits as they are.
  explicit HWRawBits(const varint_u<W>& bits) : m_bits(bits) {}
  // The low W bits of v (its two's complement bits when negative).
  explicit HWRawBits(long v) : m_bits(static_cast<unsigned long>(v)) {}

  // The low 64 bits of the pattern, zero-extended.
  long getValueAsLong() const { return m_bits.toInt64(); }
  // True when any bit is set.
  bool getValueAsBool() const { return m_bits != varint_u<W>(); }

  // The W-bit pattern.
  varint_u<W> getBitString() const { return m_bits; }

  // "{HWRawBits:W}".
  std::string getTypeString() const {
    std::ostringstream os;
    os << "{HWRawBits:" << W << "}";
    return os.str();
  }

private:
  varint_u<W> m_bits;
};

}  // namespace kelvrasim

#endif
