#ifndef KELVRASIM_HWTYPES_HWBITOPS_H
#define KELVRASIM_HWTYPES_HWBITOPS_H

// Pure bit moves between the number types: concatenation, slices of a
// packed float, bitwise AND and OR of raw bits, and reinterpretation of a
// pattern as fixed point or floating point. Nothing is rounded or reported;
// offsets and sign modes of fixed-point operands play no part.

#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/HWRawBits.h"

namespace kelvrasim {

namespace hwdetail {

// hi in bits B to A + B - 1 above lo in bits 0 to B - 1.
template <unsigned int A, unsigned int B>
inline HWRawBits<A + B> catBits(const varint_u<A>& hi, const varint_u<B>& lo) {
  return HWRawBits<A + B>((varint_u<A + B>(hi) << static_cast<int>(B)) | varint_u<A + B>(lo));
}

}  // namespace hwdetail

// The first operand's bits above the second's: A + B bits.
template <unsigned int A, unsigned int B>
inline HWRawBits<A + B> cat(const HWRawBits<A>& a, const HWRawBits<B>& b) {
  return hwdetail::catBits(a.getBitString(), b.getBitString());
}
template <unsigned int A, unsigned int B, int Ob, SignMode Sb>
inline HWRawBits<A + B> cat(const HWRawBits<A>& a, const HWOffsetFix<B, Ob, Sb>& b) {
  return hwdetail::catBits(a.getBitString(), b.getBitString());
}
template <unsigned int A, int Oa, SignMode Sa, unsigned int B, int Ob, SignMode Sb>
inline HWRawBits<A + B> cat(const HWOffsetFix<A, Oa, Sa>& a, const HWOffsetFix<B, Ob, Sb>& b) {
  return hwdetail::catBits(a.getBitString(), b.getBitString());
}

// Bits offset to offset + width - 1 of the packed form of x; positions above
// the pattern read as 0.
template <int offset, unsigned int width, unsigned int E, unsigned int M>
inline HWRawBits<width> slice(const HWFloat<E, M>& x) {
  return HWRawBits<width>(varint_u<width>(x.getBitString() >> offset));
}

template <unsigned int W>
inline HWRawBits<W> and_bits(const HWRawBits<W>& a, const HWRawBits<W>& b) {
  return HWRawBits<W>(a.getBitString() & b.getBitString());
}
template <unsigned int W>
inline HWRawBits<W> or_bits(const HWRawBits<W>& a, const HWRawBits<W>& b) {
  return HWRawBits<W>(a.getBitString() | b.getBitString());
}

// The raw field of x as raw bits.
template <unsigned int W, int O, SignMode S>
inline HWRawBits<W> cast_fixed2bits(const HWOffsetFix<W, O, S>& x) {
  return HWRawBits<W>(x.getBitString());
}

// The bits as the raw field of a fixed-point value.
template <unsigned int W, int O, SignMode S>
inline HWOffsetFix<W, O, S> cast_bits2fixed(const HWRawBits<W>& x) {
  return HWOffsetFix<W, O, S>(x.getBitString());
}

// The bits as a packed float: sign on top, then exponent, then mantissa.
template <unsigned int E, unsigned int M>
inline HWFloat<E, M> cast_bits2float(const HWRawBits<E + M>& x) {
  return HWFloat<E, M>(x.getBitString());
}

}  // namespace kelvrasim

#endif
