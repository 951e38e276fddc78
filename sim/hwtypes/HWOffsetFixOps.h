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

// The signed machine word in which the operations form an exact value of
// magnitude below 2^N: long up to N = 62, __int128 above (N <= 124). Two
// bits stay free, so that a rounding increment of up to half the word
// cannot overflow.
template <unsigned int N>
using exact_int = typename std::conditional<(N <= 62), long, __int128>::type;

// The raw field x read in its sign mode, as an integer of the signed word I.
// Requires: I is exact_int of N or of a larger width.
template <typename I, unsigned int N>
inline I fieldValue(const varint_u<N>& x, bool is_signed) {
  if constexpr (N <= 64) {
    // A field of one word is widened from long or unsigned long, so that a
    // product of two such fields is one widening multiply.
    const unsigned long u = static_cast<unsigned long>(x.get_word());
    if (is_signed) return I(static_cast<long>(u << (64 - N)) >> (64 - N));
    return I(u);
  } else {
    typedef unsigned __int128 U;
    const U u = U(x.get_word());
    if (is_signed) return I(static_cast<__int128>(u << (128 - N)) >> (128 - N));
    return I(u);
  }
}

// v * 2^k. Requires: the product fits I, k >= 0.
template <typename I>
inline I shiftUp(I v, int k) {
  typedef typename std::conditional<(sizeof(I) > 8), unsigned __int128, unsigned long>::type U;
  return I(U(v) << k);
}

// True when the integer v * 2^K lies in the range of a W-bit field of sign
// mode S. Requires: |v| < 2^(B-2) for the width B of I, K >= 0.
template <unsigned int W, SignMode S, int K, typename I>
inline bool valueFits(I v) {
  constexpr int B = static_cast<int>(8 * sizeof(I));
  // v itself must lie in [-2^top, 2^top) (TWOSCOMPLEMENT) or [0, 2^top).
  constexpr int top = (S == TWOSCOMPLEMENT ? static_cast<int>(W) - 1 : static_cast<int>(W)) - K;
  if constexpr (S == UNSIGNED) {
    if constexpr (top <= 0) return v == 0;
    else if constexpr (top >= B - 1) return v >= 0;
    else return (v >> top) == 0;
  } else {
    if constexpr (top < 0) return v == 0;
    else if constexpr (top >= B - 2) return true;
    else {
      const I high = v >> top;
      return high == 0 || high == -1;
    }
  }
}

// The exact value v * 2^Oi converted to (W, O, S) with rounding R, overflow
// wrapping modulo 2^W; with report, *flag is set to 1 when the rounded value
// does not fit, else 0. NEAREST_EVEN adds half a unit less one, plus the
// low bit of the floor quotient, before the floor shift: a tie goes up
// exactly when that quotient is odd. Requires: |v| < 2^(B-2) and
// O - Oi < B for the width B of I; flag valid when report is true.
template <unsigned int W, int O, SignMode S, RoundMode R, int Oi, bool report, typename I>
inline HWOffsetFix<W, O, S> roundExact(I v, HWOffsetFix<1, 0, UNSIGNED>* flag) {
  static_assert(R == TRUNCATE || R == NEAREST_EVEN, "rounding mode 1 is not implemented");
  typedef typename varint_u<W>::word_type Word;
  constexpr int d = O - Oi;  // fraction bits dropped
  static_assert(d < static_cast<int>(8 * sizeof(I)), "the shift must stay inside the word");
  (void)flag;
  if constexpr (d <= 0) {
    if constexpr (report) *flag = makeBool(!valueFits<W, S, -d>(v));
    if constexpr (-d >= static_cast<int>(W)) {
      return HWOffsetFix<W, O, S>();
    } else {
      return HWOffsetFix<W, O, S>(varint_u<W>::of_word(Word(v) << -d));
    }
  } else {
    I q = v >> d;
    if constexpr (R == NEAREST_EVEN) {
      if constexpr (sizeof(I) > 8 && d <= 62) {
        // A value of two words whose dropped bits lie in the low word: the
        // increment is the carry of that word's low d bits alone.
        const unsigned long low = static_cast<unsigned long>(v) & ((1UL << d) - 1);
        q += I((low + (static_cast<unsigned long>(q) & 1) + ((1UL << (d - 1)) - 1)) >> d);
      } else {
        q = (v + (q & 1) + ((I(1) << (d - 1)) - 1)) >> d;
      }
    }
    if constexpr (report) *flag = makeBool(!valueFits<W, S, 0>(q));
    return HWOffsetFix<W, O, S>(varint_u<W>::of_word(Word(q)));
  }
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
  static_assert(T::width <= 124, "the compared values need at most 124 bits");
  // Both values at the smaller offset, as signed integers of one word.
  typedef exact_int<T::width> I;
  const I va = shiftUp(fieldValue<I>(a.getBitString(), Sa == TWOSCOMPLEMENT), Oa - T::offset);
  const I vb = shiftUp(fieldValue<I>(b.getBitString(), Sb == TWOSCOMPLEMENT), Ob - T::offset);
  return va < vb ? -1 : (vb < va ? 1 : 0);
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
  } else if constexpr (d < 128) {
    typedef hwdetail::exact_int<(Wi > static_cast<unsigned int>(d) ? Wi : static_cast<unsigned int>(d))> I;
    return hwdetail::roundExact<W, O, S, R, Oi, report>(hwdetail::fieldValue<I>(raw, in_signed), flag);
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
  static_assert(T::width <= 124, "the exact sum needs at most 124 bits");
  typedef hwdetail::exact_int<T::width> I;
  constexpr int d = O - T::offset;  // fraction bits dropped
  constexpr bool is_signed = Sa == TWOSCOMPLEMENT;
  if constexpr (d <= 0 && !report) {
    // Nothing is rounded: only the low W + d bits of the sum reach the
    // result, and they depend on no operand bit above them.
    constexpr int Wn = static_cast<int>(W) + d;
    if constexpr (Wn <= 0) {
      return HWOffsetFix<W, O, S>();
    } else {
      const varint_u<Wn> sum = (hwdetail::extendBits<Wn>(a.getBitString(), is_signed) << (Oa - T::offset)) +
                               (hwdetail::extendBits<Wn>(b.getBitString(), is_signed) << (Ob - T::offset));
      return HWOffsetFix<W, O, S>(varint_u<W>(sum) << -d);
    }
  } else if constexpr (d < static_cast<int>(8 * sizeof(I))) {
    const I sum = hwdetail::shiftUp(hwdetail::fieldValue<I>(a.getBitString(), is_signed), Oa - T::offset) +
                  hwdetail::shiftUp(hwdetail::fieldValue<I>(b.getBitString(), is_signed), Ob - T::offset);
    return hwdetail::roundExact<W, O, S, R, T::offset, report>(sum, flag);
  } else {
    const varint_u<T::width> sum =
        hwdetail::alignFixed<T::width, T::offset>(a) + hwdetail::alignFixed<T::width, T::offset>(b);
    return _cast_fixed2fixed<W, O, S, R, T::width, T::offset, Sa, report>(
        HWOffsetFix<T::width, T::offset, Sa>(sum), flag, Int2Type<1>());
  }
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
  static_assert(Wp <= 124, "the exact product needs at most 124 bits");
  typedef hwdetail::exact_int<Wp> I;
  if constexpr (O - (Oa + Ob) < static_cast<int>(8 * sizeof(I))) {
    const I product = hwdetail::fieldValue<I>(a.getBitString(), Sa == TWOSCOMPLEMENT) *
                      hwdetail::fieldValue<I>(b.getBitString(), Sb == TWOSCOMPLEMENT);
    return hwdetail::roundExact<W, O, S, R, Oa + Ob, report>(product, flag);
  } else {
    // Extended operands multiply to the exact product modulo 2^Wp, which
    // for two's complement is the product's own bit pattern.
    const varint_u<Wp> product = hwdetail::extendBits<Wp>(a.getBitString(), Sa == TWOSCOMPLEMENT) *
                                 hwdetail::extendBits<Wp>(b.getBitString(), Sb == TWOSCOMPLEMENT);
    return _cast_fixed2fixed<W, O, S, R, Wp, Oa + Ob, Sa, report>(HWOffsetFix<Wp, Oa + Ob, Sa>(product),
                                                                    flag, Int2Type<1>());
  }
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
