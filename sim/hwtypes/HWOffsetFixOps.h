#ifndef KELVRASIM_HWTYPES_HWOFFSETFIXOPS_H
#define KELVRASIM_HWTYPES_HWOFFSETFIXOPS_H

// Fixed-point arithmetic, conversions, comparisons and one-bit logic of
// generated kernel models. Every operation forms an exact intermediate and
// converts it to the named result type with one rule: TRUNCATE or
// NEAREST_EVEN rounding, overflow wrapping modulo 2^W. The result type and
// rounding mode come first among the template arguments; operand types
// follow and are deduced. Forms with report = false never touch the flag.

#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/Int2Type.h"
#include "sim/hwtypes/varint_s.h"

namespace kelvrasim {

namespace hwdetail {

inline HWOffsetFix<1, 0, UNSIGNED> makeBool(bool b) {
  return HWOffsetFix<1, 0, UNSIGNED>(varint_u<1>(b ? 1UL : 0UL));
}

// Bit pos of a raw field read in its sign mode: positions at or above the
// width repeat the sign of a two's complement field.
template <unsigned int N>
inline bool extendedBit(const varint_u<N>& x, int pos, bool is_signed) {
  if (pos >= static_cast<int>(N)) return is_signed && x.get_bit(N - 1);
  return x.get_bit(pos);
}

// True when the value v * 2^shift_up (v read in its sign mode) lies in the
// range of a W-bit field of sign mode S.
template <unsigned int W, SignMode S, unsigned int N>
inline bool fitsFixed(const varint_u<N>& v, int shift_up, bool is_signed) {
  const bool negative = is_signed && v.get_bit(N - 1);
  if (S == UNSIGNED && negative) return false;
  // Every bit of the exact value from position top upward must equal fill.
  const int top = S == TWOSCOMPLEMENT ? static_cast<int>(W) - 1 : static_cast<int>(W);
  int from = top - shift_up;
  if (from < 0) {
    if (negative) return false;  // zeros below the shifted field differ from the fill
    from = 0;
  }
  return bitsFromAre(v, from, negative);
}

// The type that holds every sum of two fixed-point operands exactly: the
// smaller offset, and one bit above the higher top bit.
template <unsigned int Wa, int Oa, unsigned int Wb, int Ob>
struct FixedSumType {
  static constexpr int offset = Oa < Ob ? Oa : Ob;
  static constexpr int top = static_cast<int>(Wa) + Oa > static_cast<int>(Wb) + Ob
                                 ? static_cast<int>(Wa) + Oa
                                 : static_cast<int>(Wb) + Ob;
  static constexpr unsigned int width = static_cast<unsigned int>(top - offset + 1);
};

// The raw field of x moved to offset Os and extended to Ws bits in x's sign
// mode. Requires: Os <= O and Ws holds the moved field.
template <unsigned int Ws, int Os, unsigned int W, int O, SignMode S>
inline varint_u<Ws> alignFixed(const HWOffsetFix<W, O, S>& x) {
  return extendBits<Ws>(x.getBitString(), S == TWOSCOMPLEMENT) << (O - Os);
}

// Exact order of two fixed-point values: -1, 0 or 1.
template <unsigned int Wa, int Oa, SignMode Sa, unsigned int Wb, int Ob, SignMode Sb>
inline int compareFixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b) {
  typedef FixedSumType<Wa, Oa, Wb, Ob> T;
  const varint_u<T::width> va = alignFixed<T::width, T::offset>(a);
  const varint_u<T::width> vb = alignFixed<T::width, T::offset>(b);
  // The extra top bit keeps an unsigned operand non-negative when read signed.
  if (Sa == TWOSCOMPLEMENT || Sb == TWOSCOMPLEMENT) {
    const bool na = va.get_bit(T::width - 1);
    const bool nb = vb.get_bit(T::width - 1);
    if (na != nb) return na ? -1 : 1;
  }
  return va == vb ? 0 : (va < vb ? -1 : 1);
}

}  // namespace hwdetail

// Converts x to (W, O, S) with rounding R; the worker of every fixed-point
// result. With report, *flag is set on every call to 1 when the rounded
// value does not fit the result type (the result wraps either way) and to 0
// otherwise. Requires: flag valid when report is true.
template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wi, int Oi, SignMode Si,
          bool report>
inline HWOffsetFix<W, O, S> _cast_fixed2fixed(const HWOffsetFix<Wi, Oi, Si>& x,
                                              HWOffsetFix<1, 0, UNSIGNED>* flag, Int2Type<1>) {
  static_assert(R == TRUNCATE || R == NEAREST_EVEN, "rounding mode 1 is not implemented");
  constexpr bool in_signed = Si == TWOSCOMPLEMENT;
  constexpr int d = O - Oi;  // fraction bits dropped
  const varint_u<Wi> raw = x.getBitString();
  if constexpr (d <= 0) {
    if constexpr (report) *flag = hwdetail::makeBool(!hwdetail::fitsFixed<W, S>(raw, -d, in_signed));
    return HWOffsetFix<W, O, S>(hwdetail::extendBits<W>(raw, in_signed) << -d);
  } else {
    // q = floor(raw / 2^d), kept in Wi bits: with d >= 1 the rounded q
    // still fits, so the carry of the increment is not lost.
    varint_u<Wi> q = in_signed ? varint_u<Wi>(varint_s<Wi>(raw) >> d) : raw >> d;
    if (R == NEAREST_EVEN) {
      const bool half = hwdetail::extendedBit(raw, d - 1, in_signed);
      const bool lsb = hwdetail::extendedBit(raw, d, in_signed);
      if (half && (lsb || hwdetail::anyBitBelow(raw, d - 1))) q = q + varint_u<Wi>(1UL);
    }
    if constexpr (report) *flag = hwdetail::makeBool(!hwdetail::fitsFixed<W, S>(q, 0, in_signed));
    return HWOffsetFix<W, O, S>(hwdetail::extendBits<W>(q, in_signed));
  }
}

// x converted to (W, O, S) with rounding R, without report.
template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wi, int Oi, SignMode Si>
inline HWOffsetFix<W, O, S> cast_fixed2fixed(const HWOffsetFix<Wi, Oi, Si>& x) {
  return _cast_fixed2fixed<W, O, S, R, Wi, Oi, Si, false>(x, nullptr, Int2Type<1>());
}

// a + b, formed exactly in the sum type and converted to (W, O, S) with R;
// the flag as in _cast_fixed2fixed. Requires: both operands of one sign mode.
template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wa, int Oa, SignMode Sa,
          unsigned int Wb, int Ob, SignMode Sb, bool report>
inline HWOffsetFix<W, O, S> add_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b,
                                      HWOffsetFix<1, 0, UNSIGNED>* flag) {
  static_assert(Sa == Sb, "add_fixed needs operands of one sign mode");
  typedef hwdetail::FixedSumType<Wa, Oa, Wb, Ob> T;
  const varint_u<T::width> sum =
      hwdetail::alignFixed<T::width, T::offset>(a) + hwdetail::alignFixed<T::width, T::offset>(b);
  return _cast_fixed2fixed<W, O, S, R, T::width, T::offset, Sa, report>(
      HWOffsetFix<T::width, T::offset, Sa>(sum), flag, Int2Type<1>());
}

// a + b converted to (W, O, S) with R, without report.
template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wa, int Oa, SignMode Sa,
          unsigned int Wb, int Ob, SignMode Sb>
inline HWOffsetFix<W, O, S> add_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b) {
  return add_fixed<W, O, S, R, Wa, Oa, Sa, Wb, Ob, Sb, false>(a, b, nullptr);
}

// a * b, formed exactly in Wa + Wb bits at offset Oa + Ob and converted to
// (W, O, S) with R: the worker of both forms below. Requires: both operands
// of one sign mode, Wa + Wb <= 124.
template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wa, int Oa, SignMode Sa,
          unsigned int Wb, int Ob, SignMode Sb, bool report>
inline HWOffsetFix<W, O, S> mul_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b,
                                      HWOffsetFix<1, 0, UNSIGNED>* flag) {
  static_assert(Sa == Sb, "mul_fixed needs operands of one sign mode");
  constexpr unsigned int Wp = Wa + Wb;
  // Extended operands multiply to the exact product modulo 2^Wp, which for
  // two's complement is the product's own bit pattern.
  const varint_u<Wp> product = hwdetail::extendBits<Wp>(a.getBitString(), Sa == TWOSCOMPLEMENT) *
                               hwdetail::extendBits<Wp>(b.getBitString(), Sb == TWOSCOMPLEMENT);
  return _cast_fixed2fixed<W, O, S, R, Wp, Oa + Ob, Sa, report>(HWOffsetFix<Wp, Oa + Ob, Sa>(product),
                                                                  flag, Int2Type<1>());
}

// a * b converted to (W, O, S) with R, without report.
template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wa, int Oa, SignMode Sa,
          unsigned int Wb, int Ob, SignMode Sb>
inline HWOffsetFix<W, O, S> mul_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b) {
  return mul_fixed<W, O, S, R, Wa, Oa, Sa, Wb, Ob, Sb, false>(a, b, nullptr);
}

// a * b converted to (W, O, S) with R; *flag is set on every call to 1 when
// the result did not fit, else 0. Requires: flag valid.
template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wa, int Oa, SignMode Sa,
          unsigned int Wb, int Ob, SignMode Sb>
inline HWOffsetFix<W, O, S> mul_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b,
                                      HWOffsetFix<1, 0, UNSIGNED>* flag) {
  return mul_fixed<W, O, S, R, Wa, Oa, Sa, Wb, Ob, Sb, true>(a, b, flag);
}

// Comparisons of the exact values; the result is the one-bit boolean.
template <unsigned int Wa, int Oa, SignMode Sa, unsigned int Wb, int Ob, SignMode Sb>
inline HWOffsetFix<1, 0, UNSIGNED> eq_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b) {
  return hwdetail::makeBool(hwdetail::compareFixed(a, b) == 0);
}
template <unsigned int Wa, int Oa, SignMode Sa, unsigned int Wb, int Ob, SignMode Sb>
inline HWOffsetFix<1, 0, UNSIGNED> neq_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b) {
  return hwdetail::makeBool(hwdetail::compareFixed(a, b) != 0);
}
template <unsigned int Wa, int Oa, SignMode Sa, unsigned int Wb, int Ob, SignMode Sb>
inline HWOffsetFix<1, 0, UNSIGNED> lt_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b) {
  return hwdetail::makeBool(hwdetail::compareFixed(a, b) < 0);
}
template <unsigned int Wa, int Oa, SignMode Sa, unsigned int Wb, int Ob, SignMode Sb>
inline HWOffsetFix<1, 0, UNSIGNED> gte_fixed(const HWOffsetFix<Wa, Oa, Sa>& a, const HWOffsetFix<Wb, Ob, Sb>& b) {
  return hwdetail::makeBool(hwdetail::compareFixed(a, b) >= 0);
}

// Bitwise AND and OR of the raw fields.
template <unsigned int W, int O, SignMode S>
inline HWOffsetFix<W, O, S> and_fixed(const HWOffsetFix<W, O, S>& a, const HWOffsetFix<W, O, S>& b) {
  return HWOffsetFix<W, O, S>(a.getBitString() & b.getBitString());
}
template <unsigned int W, int O, SignMode S>
inline HWOffsetFix<W, O, S> or_fixed(const HWOffsetFix<W, O, S>& a, const HWOffsetFix<W, O, S>& b) {
  return HWOffsetFix<W, O, S>(a.getBitString() | b.getBitString());
}

// Bitwise complement of the raw field: 1 - x for the one-bit boolean.
template <unsigned int W, int O, SignMode S>
inline HWOffsetFix<W, O, S> not_fixed(const HWOffsetFix<W, O, S>& x) {
  return HWOffsetFix<W, O, S>(~varint_s<W>(x.getBitString()));
}

}  // namespace kelvrasim

#endif
