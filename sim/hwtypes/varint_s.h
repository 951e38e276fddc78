#ifndef KELVRASIM_HWTYPES_VARINT_S_H
#define KELVRASIM_HWTYPES_VARINT_S_H

#include "sim/hwtypes/varint_u.h"

namespace kelvrasim {

// An N-bit two's complement integer whose sign is bit N - 1. It has exactly
// the storage and bits of varint_u<N>; bit access and the operations whose
// result does not depend on the sign (product, bit fields) are the unsigned
// ones. Used as the working significand of floating-point rounding.
template <unsigned int N>
class varint_s : public varint_u<N> {
  typedef varint_u<N> Base;
  typedef typename Base::word_type word_type;
  using Base::MASK;

public:
  // Value 0.
  varint_s() {}
  // The same N bits, read as two's complement.
  explicit varint_s(const varint_u<N>& bits) : Base(bits) {}

  bool isNegative() const { return (this->get_word() >> (N - 1)) & 1; }

  // Arithmetic shift right by s: the vacated top bits take the sign; s >= N
  // gives all sign bits. A negative s shifts left.
  varint_s& operator>>=(int s) {
    if (s < 0) {
      Base::operator>>=(s);
      return *this;
    }
    // floor(x / 2^s) is ~(~x >> s) for a negative x: shift the bits with the
    // sign's complement applied and reapply it.
    const word_type sign = isNegative() ? MASK : 0;
    this->set_word(s >= static_cast<int>(N) ? sign : ((this->get_word() ^ sign) >> s) ^ sign);
    return *this;
  }
  varint_s operator>>(int s) const {
    varint_s r(*this);
    return r >>= s;
  }

  // Shift left by s modulo 2^N; a negative s shifts right filling zeros.
  varint_s& operator<<=(int s) {
    Base::operator<<=(s);
    return *this;
  }
  varint_s operator<<(int s) const {
    varint_s r(*this);
    return r <<= s;
  }

  // Every bit of the width inverted.
  varint_s operator~() const { return varint_s(Base::of_word(~this->get_word())); }

  // Two's complement negation modulo 2^N; -2^(N-1) negates to itself.
  varint_s operator-() const { return varint_s(Base::of_word(-this->get_word())); }

  // Sum modulo 2^N.
  varint_s operator+(const varint_s& b) const { return varint_s(Base::operator+(b)); }

  // The unsigned order of the base would misorder negative values.
  bool operator<(const varint_s&) const = delete;
};

}  // namespace kelvrasim

#endif
