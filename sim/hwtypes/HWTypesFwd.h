#ifndef KELVRASIM_HWTYPES_HWTYPESFWD_H
#define KELVRASIM_HWTYPES_HWTYPESFWD_H

// Declarations that tie the number types together. The value members and
// the double and integer constructors of HWOffsetFix and HWFloat go through
// the conversion templates, whose definitions need the classes themselves;
// declaring every cross-reference here lets the headers be included in any
// order. Kernel code includes the class and operation headers, not this one.

namespace kelvrasim {

// How the raw field of a fixed-point value is read.
enum SignMode { UNSIGNED = 0, TWOSCOMPLEMENT = 1 };

// Rounding of the fixed-point operations. TRUNCATE drops the low bits (toward
// minus infinity for two's complement); NEAREST_EVEN rounds half to even. The
// value 1 exists but no operation implements it.
enum RoundMode { TRUNCATE = 0, NEAREST_EVEN = 2 };

template <unsigned int N>
class varint_u;
template <unsigned int N>
class varint_s;
template <unsigned int W, int O, SignMode S>
class HWOffsetFix;
template <unsigned int E, unsigned int M>
class HWFloat;
template <int V>
struct Int2Type;

template <unsigned int E, unsigned int M, bool report>
HWFloat<E, M> normalize_float(bool sign, varint_u<E> exponent, varint_s<M + 3> significand, bool guard,
                              bool round, bool sticky, HWOffsetFix<4, 0, UNSIGNED>* flags);

template <unsigned int Et, unsigned int Mt, unsigned int Es, unsigned int Ms, bool report>
HWFloat<Et, Mt> _cast_float2float(const HWFloat<Es, Ms>& x, HWOffsetFix<4, 0, UNSIGNED>* flags, Int2Type<1>);

template <unsigned int W, int O, SignMode S, unsigned int E, unsigned int M, bool report>
HWOffsetFix<W, O, S> cast_float2fixed(const HWFloat<E, M>& x, HWOffsetFix<4, 0, UNSIGNED>* flags);

template <unsigned int E, unsigned int M, unsigned int W, int O, SignMode S, bool report>
HWFloat<E, M> cast_fixed2float(const HWOffsetFix<W, O, S>& x, HWOffsetFix<4, 0, UNSIGNED>* flags);

template <unsigned int W, int O, SignMode S, RoundMode R, unsigned int Wi, int Oi, SignMode Si, bool report>
HWOffsetFix<W, O, S> _cast_fixed2fixed(const HWOffsetFix<Wi, Oi, Si>& x, HWOffsetFix<1, 0, UNSIGNED>* flag,
                                       Int2Type<1>);

// Workers of the class members, defined in HWValueAccess.h.
namespace hwdetail {
template <unsigned int W, int O, SignMode S>
varint_u<W> fixedRawFromDouble(double d);
template <unsigned int W, int O, SignMode S>
long fixedToLong(const HWOffsetFix<W, O, S>& x);
template <unsigned int W, int O, SignMode S>
double fixedToDouble(const HWOffsetFix<W, O, S>& x);
template <unsigned int E, unsigned int M>
HWFloat<E, M> floatFromDouble(double d);
template <unsigned int E, unsigned int M>
HWFloat<E, M> floatFromLong(long v);
template <unsigned int E, unsigned int M>
long floatToLong(const HWFloat<E, M>& x);
template <unsigned int E, unsigned int M>
double floatToDouble(const HWFloat<E, M>& x);
}  // namespace hwdetail

}  // namespace kelvrasim

#endif
