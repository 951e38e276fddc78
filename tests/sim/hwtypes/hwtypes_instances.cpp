// Explicit instantiation of every number type and operation instance that
// the generated kernels name, so that each compiles (warning-free) at its
// own widths before any kernel uses it.

#include "sim/hwtypes/HWBitOps.h"
#include "sim/hwtypes/HWFloatCasts.h"
#include "sim/hwtypes/HWFloatFixCasts.h"
#include "sim/hwtypes/HWFloatOps.h"
#include "sim/hwtypes/HWOffsetFixOps.h"
#include "sim/hwtypes/Int2Type.h"
#include "sim/hwtypes/normalize_float.h"

namespace kelvrasim {

// These short macros keep the long instance lists below readable.
#define U UNSIGNED
#define T TWOSCOMPLEMENT
#define FIX(W, O, S) HWOffsetFix<W, O, S>

// An explicit instantiation of a class template compiles each of its non-template member
// functions, not only the ones a caller uses.
#define VARINT_U(N) template class varint_u<N>;
VARINT_U(1) VARINT_U(4) VARINT_U(5) VARINT_U(7) VARINT_U(10) VARINT_U(11) VARINT_U(12) VARINT_U(13) VARINT_U(14)
VARINT_U(16) VARINT_U(17) VARINT_U(23) VARINT_U(26) VARINT_U(30) VARINT_U(33) VARINT_U(40) VARINT_U(41) VARINT_U(42)
VARINT_U(43) VARINT_U(44) VARINT_U(45) VARINT_U(46) VARINT_U(47) VARINT_U(48) VARINT_U(49) VARINT_U(50) VARINT_U(51)
VARINT_U(52) VARINT_U(54) VARINT_U(56) VARINT_U(57) VARINT_U(60) VARINT_U(64) VARINT_U(67) VARINT_U(76) VARINT_U(77)
VARINT_U(79) VARINT_U(80) VARINT_U(82) VARINT_U(85) VARINT_U(86) VARINT_U(87) VARINT_U(88) VARINT_U(89) VARINT_U(90)
VARINT_U(91) VARINT_U(114)

#define VARINT_S(N) template class varint_s<N>;
VARINT_S(5) VARINT_S(7) VARINT_S(13) VARINT_S(14) VARINT_S(16) VARINT_S(17) VARINT_S(26) VARINT_S(33) VARINT_S(42)
VARINT_S(43) VARINT_S(44) VARINT_S(48) VARINT_S(49) VARINT_S(50) VARINT_S(51) VARINT_S(52) VARINT_S(54) VARINT_S(56)
VARINT_S(60) VARINT_S(67) VARINT_S(79) VARINT_S(80) VARINT_S(88) VARINT_S(89) VARINT_S(90) VARINT_S(91)

template varint_u<11>::varint_u(const varint_u<52>&);
// These converting constructors are member templates, which a class instantiation does not cover,
// so they are named one by one.
template varint_u<40>::varint_u(const varint_u<52>&);

// The argument order is width, offset and sign mode, the same as HWOffsetFix's template
// parameters.
#define FIXTYPE(W, O, S) template class HWOffsetFix<W, O, S>;
FIXTYPE(1, 0, U) FIXTYPE(4, 0, U) FIXTYPE(10, 0, U) FIXTYPE(11, 0, U) FIXTYPE(40, 0, U) FIXTYPE(48, 0, U)
FIXTYPE(49, 0, U) FIXTYPE(1, -1, U) FIXTYPE(10, -11, U) FIXTYPE(10, -21, U) FIXTYPE(23, -23, U) FIXTYPE(40, -40, U)
FIXTYPE(41, -40, U) FIXTYPE(30, -41, U) FIXTYPE(40, -41, U) FIXTYPE(41, -41, U) FIXTYPE(23, -44, U)
FIXTYPE(45, -44, U) FIXTYPE(46, -44, U) FIXTYPE(47, -44, U) FIXTYPE(46, -67, U) FIXTYPE(64, -85, U)
FIXTYPE(76, -85, U) FIXTYPE(77, -85, U) FIXTYPE(85, -85, U) FIXTYPE(86, -85, U) FIXTYPE(87, -85, U)
FIXTYPE(88, -85, U) FIXTYPE(11, 0, T) FIXTYPE(13, 0, T) FIXTYPE(14, 0, T) FIXTYPE(57, -44, T) FIXTYPE(64, 0, T)
FIXTYPE(114, -88, T) FIXTYPE(64, -61, U) FIXTYPE(64, -62, U) FIXTYPE(64, -63, U) FIXTYPE(64, -64, U)
FIXTYPE(64, -73, U) FIXTYPE(67, -64, U) FIXTYPE(77, -73, U)

#define RAW(W) template class HWRawBits<W>;
RAW(1) RAW(2) RAW(10) RAW(11) RAW(12) RAW(40) RAW(51) RAW(52)

// Floating-point formats with their normaliser instance.
#define FLOAT(E, M)           \
  template class HWFloat<E, M>; \
  template HWFloat<E, M> normalize_float<E, M, false>(bool, varint_u<E>, varint_s<M + 3>, bool, bool, bool, \
                                                      HWOffsetFix<4, 0, UNSIGNED>*);
FLOAT(11, 41) FLOAT(12, 41) FLOAT(11, 53) FLOAT(2, 2) FLOAT(3, 2) FLOAT(4, 4) FLOAT(6, 10) FLOAT(6, 11) FLOAT(6, 13)
FLOAT(6, 14) FLOAT(7, 10) FLOAT(7, 23) FLOAT(8, 23) FLOAT(8, 30) FLOAT(8, 40) FLOAT(8, 41) FLOAT(8, 45) FLOAT(8, 46)
FLOAT(8, 47) FLOAT(8, 48) FLOAT(8, 49) FLOAT(8, 57) FLOAT(8, 64) FLOAT(9, 46) FLOAT(9, 64) FLOAT(9, 76) FLOAT(9, 77)
FLOAT(9, 85) FLOAT(9, 86) FLOAT(9, 87) FLOAT(9, 88)

#define ADD(W, O, S, R, Wa, Oa, Sa, Wb, Ob, Sb) \
  template FIX(W, O, S) add_fixed<W, O, S, R, Wa, Oa, Sa, Wb, Ob, Sb>(const FIX(Wa, Oa, Sa)&, const FIX(Wb, Ob, Sb)&);
ADD(49, 0, U, TRUNCATE, 49, 0, U, 49, 0, U)
ADD(14, 0, T, TRUNCATE, 14, 0, T, 14, 0, T)
ADD(86, -85, U, NEAREST_EVEN, 40, -41, U, 85, -85, U)
ADD(87, -85, U, NEAREST_EVEN, 86, -85, U, 45, -44, U)
ADD(77, -85, U, NEAREST_EVEN, 30, -41, U, 76, -85, U)
ADD(88, -85, U, NEAREST_EVEN, 77, -85, U, 46, -44, U)
ADD(86, -85, U, NEAREST_EVEN, 41, -41, U, 64, -85, U)
ADD(86, -85, U, NEAREST_EVEN, 86, -85, U, 23, -44, U)
ADD(64, -63, U, NEAREST_EVEN, 45, -44, U, 64, -85, U)
ADD(64, -62, U, NEAREST_EVEN, 46, -44, U, 64, -64, U)
ADD(64, -61, U, NEAREST_EVEN, 47, -44, U, 64, -73, U)

#define MUL(W, O, S, R, Wa, Oa, Sa, Wb, Ob, Sb) \
  template FIX(W, O, S) mul_fixed<W, O, S, R, Wa, Oa, Sa, Wb, Ob, Sb>(const FIX(Wa, Oa, Sa)&, const FIX(Wb, Ob, Sb)&);
MUL(46, -67, U, NEAREST_EVEN, 23, -23, U, 23, -44, U)
MUL(64, -85, U, NEAREST_EVEN, 23, -44, U, 41, -41, U)
MUL(85, -85, U, NEAREST_EVEN, 45, -44, U, 40, -41, U)
MUL(76, -85, U, NEAREST_EVEN, 46, -44, U, 30, -41, U)
MUL(64, -64, U, NEAREST_EVEN, 45, -44, U, 40, -41, U)
MUL(64, -73, U, NEAREST_EVEN, 46, -44, U, 30, -41, U)
template FIX(57, -44, T) mul_fixed<57, -44, T, TRUNCATE, 57, -44, T, 57, -44, T>(const FIX(57, -44, T)&,
                                                                                   const FIX(57, -44, T)&,
                                                                                   FIX(1, 0, U)*);

// R is the rounding mode of the cast, TRUNCATE or NEAREST_EVEN. Wi, Oi and Si describe the source
// type.
#define CAST(W, O, S, R, Wi, Oi, Si) \
  template FIX(W, O, S) cast_fixed2fixed<W, O, S, R, Wi, Oi, Si>(const FIX(Wi, Oi, Si)&);
// The signed (57, -44) type is narrowed by truncation to five smaller types, among them a single
// fraction bit and a 13-bit integer.
CAST(1, -1, U, TRUNCATE, 57, -44, T) CAST(13, 0, T, TRUNCATE, 57, -44, T) CAST(10, -21, U, TRUNCATE, 57, -44, T)
CAST(10, -11, U, TRUNCATE, 57, -44, T) CAST(23, -44, U, TRUNCATE, 57, -44, T) CAST(48, 0, U, TRUNCATE, 49, 0, U)
CAST(40, -40, U, NEAREST_EVEN, 41, -40, U) CAST(11, 0, T, NEAREST_EVEN, 14, 0, T)
CAST(14, 0, T, NEAREST_EVEN, 13, 0, T) CAST(46, -44, U, NEAREST_EVEN, 87, -85, U)
CAST(47, -44, U, NEAREST_EVEN, 88, -85, U) CAST(41, -40, U, NEAREST_EVEN, 47, -44, U)
CAST(23, -44, U, NEAREST_EVEN, 46, -67, U) CAST(45, -44, U, NEAREST_EVEN, 86, -85, U)
CAST(64, 0, T, NEAREST_EVEN, 10, 0, U)

// The integer value of the fixed-point types: rounded to (64, 0, T).
#define TO_INT(Wi, Oi, Si)                                                                            \
  template FIX(64, 0, T) _cast_fixed2fixed<64, 0, T, NEAREST_EVEN, Wi, Oi, Si, false>(const FIX(Wi, Oi, Si)&, \
                                                                                    FIX(1, 0, U)*, Int2Type<1>);
TO_INT(23, -23, U) TO_INT(40, -40, U) TO_INT(41, -40, U) TO_INT(41, -41, U) TO_INT(45, -44, U) TO_INT(46, -44, U)
TO_INT(47, -44, U) TO_INT(57, -44, T) TO_INT(85, -85, U) TO_INT(86, -85, U) TO_INT(87, -85, U) TO_INT(88, -85, U)

#define COMPARE(OP, W, O, S) template FIX(1, 0, U) OP<W, O, S, W, O, S>(const FIX(W, O, S)&, const FIX(W, O, S)&);
COMPARE(eq_fixed, 48, 0, U) COMPARE(neq_fixed, 4, 0, U) COMPARE(neq_fixed, 1, 0, U) COMPARE(lt_fixed, 14, 0, T)
COMPARE(gte_fixed, 41, -40, U) COMPARE(gte_fixed, 14, 0, T) COMPARE(gte_fixed, 49, 0, U)

template FIX(1, 0, U) and_fixed<1, 0, U>(const FIX(1, 0, U)&, const FIX(1, 0, U)&);
// The logic instances work only on single-bit unsigned values.
template FIX(1, 0, U) or_fixed<1, 0, U>(const FIX(1, 0, U)&, const FIX(1, 0, U)&);
template FIX(1, 0, U) not_fixed<1, 0, U>(const FIX(1, 0, U)&);

// The result width of cat is the sum of its two operands' widths, for example 1 + 11 = 12 and 12 +
// 40 = 52.
template HWRawBits<12> cat<1, 11>(const HWRawBits<1>&, const HWRawBits<11>&);
template HWRawBits<52> cat<12, 40>(const HWRawBits<12>&, const HWRawBits<40>&);
template HWRawBits<52> cat<1, 51>(const HWRawBits<1>&, const HWRawBits<51>&);
// cat also accepts fixed-point operands. They are named by their fixed-point parameters, but the
// result is raw bits of the summed width.
template HWRawBits<52> cat<12, 40, 0, U>(const HWRawBits<12>&, const FIX(40, 0, U)&);
template HWRawBits<2> cat<1, 0, U, 1, 0, U>(const FIX(1, 0, U)&, const FIX(1, 0, U)&);
template HWRawBits<12> cat<1, 0, U, 11, 0, U>(const FIX(1, 0, U)&, const FIX(11, 0, U)&);
// Takes a 51-bit raw slice out of the 52-bit F41 pattern.
template HWRawBits<51> slice<0, 51, 11, 41>(const HWFloat<11, 41>&);
template HWRawBits<1> and_bits<1>(const HWRawBits<1>&, const HWRawBits<1>&);
template HWRawBits<1> or_bits<1>(const HWRawBits<1>&, const HWRawBits<1>&);

// The bit casts keep the width, so a fixed-point type of W bits maps to W raw bits.
#define TO_BITS(W, O, S) template HWRawBits<W> cast_fixed2bits<W, O, S>(const FIX(W, O, S)&);
TO_BITS(10, -11, U) TO_BITS(1, -1, U) TO_BITS(40, -40, U) TO_BITS(11, 0, T) TO_BITS(10, -21, U) TO_BITS(1, 0, U)
template FIX(10, 0, U) cast_bits2fixed<10, 0, U>(const HWRawBits<10>&);
template FIX(1, 0, U) cast_bits2fixed<1, 0, U>(const HWRawBits<1>&);
// The 52 raw bits match F41's 11 + 41 packed width, so the pattern moves across unchanged in size.
template HWFloat<11, 41> cast_bits2float<11, 41>(const HWRawBits<52>&);

// Floating-point arithmetic and comparisons, all in the kernel format.
typedef HWFloat<11, 41> F41;
typedef HWFloat<11, 53> F53;
// FLAGS is the 4-bit unsigned value that the flag-reporting forms of the float operations write
// through a pointer.
typedef FIX(4, 0, U) FLAGS;
// Each operation is instantiated twice. The first form takes the false template flag and a FLAGS
// pointer, and the second takes only the two operands.
#define BINARY_FLOAT(OP)                                                          \
  template F41 OP<11, 41, false>(const F41&, const F41&, FLAGS*); \
  template F41 OP<11, 41>(const F41&, const F41&);
BINARY_FLOAT(add_float) BINARY_FLOAT(sub_float) BINARY_FLOAT(mul_float) BINARY_FLOAT(div_float)
template F41 sqrt_float<11, 41, false>(const F41&, FLAGS*);
template F41 sqrt_float<11, 41>(const F41&);
template F41 neg_float<11, 41>(const F41&);
// The float comparisons return a one-bit unsigned fixed-point value.
#define COMPARE_FLOAT(OP) template FIX(1, 0, U) OP<11, 41>(const F41&, const F41&);
COMPARE_FLOAT(gt_float) COMPARE_FLOAT(gte_float) COMPARE_FLOAT(lt_float) COMPARE_FLOAT(neq_float)

// Conversions between floating-point formats.
template F53 cast_float2float<11, 53, 11, 41, false>(const F41&, FLAGS*);
// The conversion widens F41 to the double format, with and without flag output. The line after it
// narrows back the other way.
template F53 cast_float2float<11, 53, 11, 41>(const F41&);
template F41 cast_float2float<11, 41, 11, 53>(const F53&);
#define F2F(Et, Mt, Es, Ms) \
  template HWFloat<Et, Mt> _cast_float2float<Et, Mt, Es, Ms, false>(const HWFloat<Es, Ms>&, FLAGS*, Int2Type<1>);
// Most of these conversions widen a smaller format into F53. The last two narrow into F41, from
// F53 and from the (8, 64) format.
F2F(11, 53, 2, 2) F2F(11, 53, 3, 2) F2F(11, 53, 4, 4) F2F(11, 53, 6, 10) F2F(11, 53, 6, 11) F2F(11, 53, 6, 13)
F2F(11, 53, 6, 14) F2F(11, 53, 7, 10) F2F(11, 53, 7, 23) F2F(11, 53, 8, 23) F2F(11, 53, 8, 30) F2F(11, 53, 8, 40)
F2F(11, 53, 8, 41) F2F(11, 53, 8, 45) F2F(11, 53, 8, 46) F2F(11, 53, 8, 47) F2F(11, 53, 8, 48) F2F(11, 53, 8, 49)
F2F(11, 53, 9, 46) F2F(11, 53, 8, 57) F2F(11, 53, 8, 64) F2F(11, 53, 9, 64) F2F(11, 53, 9, 76) F2F(11, 53, 9, 77)
F2F(11, 53, 9, 85) F2F(11, 53, 9, 86) F2F(11, 53, 9, 87) F2F(11, 53, 9, 88) F2F(11, 41, 11, 53) F2F(11, 41, 8, 64)

// Floating to fixed point and back, from and into the double format.
#define FLOAT_FIX(W, O, S)                                                              \
  template FIX(W, O, S) cast_float2fixed<W, O, S, 11, 53, false>(const F53&, FLAGS*); \
  template F53 cast_fixed2float<11, 53, W, O, S, false>(const FIX(W, O, S)&, FLAGS*);
FLOAT_FIX(1, 0, U) FLOAT_FIX(1, -1, U) FLOAT_FIX(4, 0, U) FLOAT_FIX(10, 0, U) FLOAT_FIX(10, -11, U)
FLOAT_FIX(10, -21, U) FLOAT_FIX(11, 0, U) FLOAT_FIX(23, -23, U) FLOAT_FIX(23, -44, U) FLOAT_FIX(30, -41, U)
FLOAT_FIX(40, 0, U) FLOAT_FIX(40, -40, U) FLOAT_FIX(40, -41, U) FLOAT_FIX(41, -40, U) FLOAT_FIX(41, -41, U)
FLOAT_FIX(45, -44, U) FLOAT_FIX(46, -44, U) FLOAT_FIX(46, -67, U) FLOAT_FIX(47, -44, U) FLOAT_FIX(48, 0, U)
FLOAT_FIX(49, 0, U) FLOAT_FIX(64, -85, U) FLOAT_FIX(76, -85, U) FLOAT_FIX(77, -85, U) FLOAT_FIX(85, -85, U)
FLOAT_FIX(86, -85, U) FLOAT_FIX(87, -85, U) FLOAT_FIX(88, -85, U) FLOAT_FIX(11, 0, T) FLOAT_FIX(13, 0, T)
FLOAT_FIX(14, 0, T) FLOAT_FIX(57, -44, T) FLOAT_FIX(64, 0, T)
template FIX(57, -44, T) cast_float2fixed<57, -44, T, 11, 41, true>(const F41&, FLAGS*);
// The (57, -44) cast from F41 appears in three forms: with the true flag, with the default flag,
// and (after it) from F41 to the 64-bit integer type, paired with its inverse.
template FIX(57, -44, T) cast_float2fixed<57, -44, T, 11, 41>(const F41&, FLAGS*);
template FIX(64, 0, T) cast_float2fixed<64, 0, T, 11, 41, false>(const F41&, FLAGS*);
template F41 cast_fixed2float<11, 41, 64, 0, T, false>(const FIX(64, 0, T)&, FLAGS*);

// Stream output that kernel printf text uses.
template std::ostream& operator<<(std::ostream&, const varint_u<52>&);
// The F41 stream operator is the one that the boost::format items in the value-access test print
// through.
template std::ostream& operator<<(std::ostream&, const F41&);

}  // namespace kelvrasim
