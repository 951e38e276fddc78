#include <gtest/gtest.h>

#include "hw_reference.h"
#include "sim/hwtypes/HWOffsetFixOps.h"

using namespace kelvrasim;
using hwref::fromMpz;
using hwref::toMpz;
using hwref::wrap;

namespace {

const mpz_class ONE = 1;
typedef HWOffsetFix<1, 0, UNSIGNED> Bool;

template <class T>
struct Fix;
template <unsigned int W_, int O_, SignMode S_>
struct Fix<HWOffsetFix<W_, O_, S_>> {
  static const unsigned int W = W_;
  static const int O = O_;
  static const SignMode S = S_;
};

// The integer that the raw field stands for, in the type's sign mode.
template <class T>
mpz_class rawValue(const T& x) {
  return Fix<T>::S == TWOSCOMPLEMENT ? hwref::toSignedMpz(x.getBitString()) : toMpz(x.getBitString());
}

template <class T>
T makeFix(const mpz_class& raw) {
  return T(fromMpz<Fix<T>::W>(raw));
}

// Reference rounding of raw * 2^Oi to units of 2^(Oi + d), by division:
// floor for TRUNCATE; nearest, ties to the even quotient, for NEAREST_EVEN.
mpz_class refRound(const mpz_class& raw, int d, RoundMode r) {
  if (d <= 0) return raw << -d;
  mpz_class q = hwref::floorShift(raw, d);
  const mpz_class rem = raw - (q << d);
  const mpz_class half = ONE << (d - 1);
  if (r == NEAREST_EVEN && (rem > half || (rem == half && mpz_odd_p(q.get_mpz_t())))) q += 1;
  return q;
}

template <class T>
bool refFits(const mpz_class& q) {
  if (Fix<T>::S == TWOSCOMPLEMENT) return q >= -(ONE << (Fix<T>::W - 1)) && q < (ONE << (Fix<T>::W - 1));
  return q >= 0 && q < (ONE << Fix<T>::W);
}

// A random raw field; one time in three its low d bits are made an exact
// tie, and one time in eight it is an edge of the range: 0, 1, all ones,
// the top bit alone or all bits below it.
template <class T>
mpz_class randomRaw(std::mt19937_64& rng, int d) {
  constexpr unsigned int W = Fix<T>::W;
  mpz_class raw = hwref::randomBits<W>(rng);
  if (rng() % 8 == 0) {
    const mpz_class top = ONE << (W - 1);
    const mpz_class edges[] = {0, 1, (ONE << W) - 1, top, top - 1};
    raw = edges[rng() % 5];
  }
  if (d > 0 && d <= static_cast<int>(W) && rng() % 3 == 0)
    raw = ((raw >> d) << d) | (ONE << (d - 1));
  return raw;
}

// Checks a conversion of random values, with and without the report.
template <class Out, RoundMode R, class In>
void checkCast(std::mt19937_64& rng) {
  typedef Fix<Out> o;
  typedef Fix<In> i;
  const int d = o::O - i::O;
  for (int iter = 0; iter < 1500; ++iter) {
    const In x = makeFix<In>(randomRaw<In>(rng, d));
    const mpz_class q = refRound(rawValue(x), d, R);
    const Out plain = cast_fixed2fixed<o::W, o::O, o::S, R>(x);
    ASSERT_EQ(toMpz(plain.getBitString()), wrap(q, o::W)) << "raw " << rawValue(x) << " d " << d;
    Bool flag(varint_u<1>(1UL));
    const Out reported = _cast_fixed2fixed<o::W, o::O, o::S, R, i::W, i::O, i::S, true>(x, &flag, Int2Type<1>());
    ASSERT_EQ(reported.getBitString(), plain.getBitString());
    ASSERT_EQ(flag.getBitString().get_bit(0), !refFits<Out>(q)) << "raw " << rawValue(x) << " q " << q;
  }
}

// Sums: the exact sum at the smaller offset, then rounded to the result.
template <class Out, RoundMode R, class A, class B>
void checkAdd(std::mt19937_64& rng) {
  typedef Fix<Out> o;
  const int os = std::min(Fix<A>::O, Fix<B>::O);
  for (int iter = 0; iter < 1500; ++iter) {
    const A a = makeFix<A>(randomRaw<A>(rng, 0));
    const B b = makeFix<B>(randomRaw<B>(rng, 0));
    const mpz_class sum = (rawValue(a) << (Fix<A>::O - os)) + (rawValue(b) << (Fix<B>::O - os));
    const mpz_class q = refRound(sum, o::O - os, R);
    const Out r = add_fixed<o::W, o::O, o::S, R>(a, b);
    ASSERT_EQ(toMpz(r.getBitString()), wrap(q, o::W)) << rawValue(a) << " + " << rawValue(b);
    Bool flag(varint_u<1>(1UL));
    const Out rep = add_fixed<o::W, o::O, o::S, R, Fix<A>::W, Fix<A>::O, Fix<A>::S, Fix<B>::W, Fix<B>::O,
                              Fix<B>::S, true>(a, b, &flag);
    ASSERT_EQ(rep.getBitString(), r.getBitString());
    ASSERT_EQ(flag.getBitString().get_bit(0), !refFits<Out>(q)) << rawValue(a) << " + " << rawValue(b);
  }
}

// Products: the exact product at offset Oa + Ob, then rounded to the result.
template <class Out, RoundMode R, class A, class B>
void checkMul(std::mt19937_64& rng) {
  typedef Fix<Out> o;
  for (int iter = 0; iter < 1500; ++iter) {
    const A a = makeFix<A>(randomRaw<A>(rng, 0));
    const B b = makeFix<B>(randomRaw<B>(rng, 0));
    const mpz_class q = refRound(rawValue(a) * rawValue(b), o::O - Fix<A>::O - Fix<B>::O, R);
    const Out r = mul_fixed<o::W, o::O, o::S, R>(a, b);
    ASSERT_EQ(toMpz(r.getBitString()), wrap(q, o::W)) << rawValue(a) << " * " << rawValue(b);
    Bool flag;
    const Out rep = mul_fixed<o::W, o::O, o::S, R>(a, b, &flag);
    ASSERT_EQ(rep.getBitString(), r.getBitString());
    ASSERT_EQ(flag.getBitString().get_bit(0), !refFits<Out>(q));
  }
}

// Comparisons against the order of the exact values.
template <class A, class B>
void checkCompare(std::mt19937_64& rng) {
  const int os = std::min(Fix<A>::O, Fix<B>::O);
  for (int iter = 0; iter < 1500; ++iter) {
    const A a = makeFix<A>(randomRaw<A>(rng, 0));
    // Every third pair is equal in value when the types allow it.
    B b = makeFix<B>(randomRaw<B>(rng, 0));
    if (iter % 3 == 0 && std::is_same<A, B>::value) b = makeFix<B>(toMpz(a.getBitString()));
    const mpz_class va = rawValue(a) << (Fix<A>::O - os), vb = rawValue(b) << (Fix<B>::O - os);
    ASSERT_EQ(eq_fixed(a, b).getBitString().get_bit(0), va == vb);
    ASSERT_EQ(neq_fixed(a, b).getBitString().get_bit(0), va != vb);
    ASSERT_EQ(lt_fixed(a, b).getBitString().get_bit(0), va < vb) << va << " < " << vb;
    ASSERT_EQ(gte_fixed(a, b).getBitString().get_bit(0), va >= vb);
  }
}

typedef HWOffsetFix<57, -44, TWOSCOMPLEMENT> T57;
typedef HWOffsetFix<14, 0, TWOSCOMPLEMENT> T14;
typedef HWOffsetFix<13, 0, TWOSCOMPLEMENT> T13;
typedef HWOffsetFix<64, 0, TWOSCOMPLEMENT> T64;

}  // namespace

TEST(FixedCastTest, RandomAgainstDivisionReference) {
  std::mt19937_64 rng(101);
  checkCast<HWOffsetFix<1, -1, UNSIGNED>, TRUNCATE, T57>(rng);
  checkCast<T13, TRUNCATE, T57>(rng);
  checkCast<HWOffsetFix<10, -21, UNSIGNED>, TRUNCATE, T57>(rng);
  checkCast<HWOffsetFix<10, -11, UNSIGNED>, TRUNCATE, T57>(rng);
  checkCast<HWOffsetFix<23, -44, UNSIGNED>, TRUNCATE, T57>(rng);
  checkCast<HWOffsetFix<48, 0, UNSIGNED>, TRUNCATE, HWOffsetFix<49, 0, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<40, -40, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<41, -40, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<11, 0, TWOSCOMPLEMENT>, NEAREST_EVEN, T14>(rng);
  checkCast<T14, NEAREST_EVEN, T13>(rng);
  checkCast<HWOffsetFix<46, -44, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<87, -85, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<47, -44, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<88, -85, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<41, -40, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<47, -44, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<23, -44, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<46, -67, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<45, -44, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<86, -85, UNSIGNED>>(rng);
  checkCast<T64, NEAREST_EVEN, HWOffsetFix<10, 0, UNSIGNED>>(rng);
  checkCast<T64, NEAREST_EVEN, T57>(rng);
  checkCast<T64, NEAREST_EVEN, HWOffsetFix<88, -85, UNSIGNED>>(rng);
  checkCast<T64, NEAREST_EVEN, HWOffsetFix<23, -23, UNSIGNED>>(rng);
  checkCast<T57, TRUNCATE, HWOffsetFix<114, -88, TWOSCOMPLEMENT>>(rng);
  // Shapes without an instance in the kernels: fraction bits added while
  // the width shrinks, and more bits dropped than the input has.
  checkCast<HWOffsetFix<20, -30, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<40, -10, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<70, -20, UNSIGNED>, TRUNCATE, HWOffsetFix<12, 3, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<8, 10, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<6, 0, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<8, 0, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<30, -5, TWOSCOMPLEMENT>>(rng);
}

TEST(FixedAddTest, RandomAgainstExactSum) {
  std::mt19937_64 rng(202);
  typedef HWOffsetFix<49, 0, UNSIGNED> U49;
  typedef HWOffsetFix<86, -85, UNSIGNED> U86;
  typedef HWOffsetFix<64, -85, UNSIGNED> U64_85;
  checkAdd<U49, TRUNCATE, U49, U49>(rng);
  checkAdd<T14, TRUNCATE, T14, T14>(rng);
  checkAdd<U86, NEAREST_EVEN, HWOffsetFix<40, -41, UNSIGNED>, HWOffsetFix<85, -85, UNSIGNED>>(rng);
  checkAdd<HWOffsetFix<87, -85, UNSIGNED>, NEAREST_EVEN, U86, HWOffsetFix<45, -44, UNSIGNED>>(rng);
  checkAdd<HWOffsetFix<77, -85, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<30, -41, UNSIGNED>,
           HWOffsetFix<76, -85, UNSIGNED>>(rng);
  checkAdd<HWOffsetFix<88, -85, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<77, -85, UNSIGNED>,
           HWOffsetFix<46, -44, UNSIGNED>>(rng);
  checkAdd<U86, NEAREST_EVEN, HWOffsetFix<41, -41, UNSIGNED>, U64_85>(rng);
  checkAdd<U86, NEAREST_EVEN, U86, HWOffsetFix<23, -44, UNSIGNED>>(rng);
  checkAdd<HWOffsetFix<64, -63, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<45, -44, UNSIGNED>, U64_85>(rng);
  checkAdd<HWOffsetFix<64, -62, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<46, -44, UNSIGNED>,
           HWOffsetFix<64, -64, UNSIGNED>>(rng);
  checkAdd<HWOffsetFix<64, -61, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<47, -44, UNSIGNED>,
           HWOffsetFix<64, -73, UNSIGNED>>(rng);
}

TEST(FixedMulTest, RandomAgainstExactProduct) {
  std::mt19937_64 rng(303);
  typedef HWOffsetFix<23, -44, UNSIGNED> U23;
  typedef HWOffsetFix<45, -44, UNSIGNED> U45;
  typedef HWOffsetFix<46, -44, UNSIGNED> U46;
  typedef HWOffsetFix<40, -41, UNSIGNED> U40;
  typedef HWOffsetFix<30, -41, UNSIGNED> U30;
  checkMul<HWOffsetFix<46, -67, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<23, -23, UNSIGNED>, U23>(rng);
  checkMul<HWOffsetFix<64, -85, UNSIGNED>, NEAREST_EVEN, U23, HWOffsetFix<41, -41, UNSIGNED>>(rng);
  checkMul<HWOffsetFix<85, -85, UNSIGNED>, NEAREST_EVEN, U45, U40>(rng);
  checkMul<HWOffsetFix<76, -85, UNSIGNED>, NEAREST_EVEN, U46, U30>(rng);
  checkMul<HWOffsetFix<64, -64, UNSIGNED>, NEAREST_EVEN, U45, U40>(rng);
  checkMul<HWOffsetFix<64, -73, UNSIGNED>, NEAREST_EVEN, U46, U30>(rng);
  checkMul<T57, TRUNCATE, T57, T57>(rng);
}

TEST(FixedCompareTest, RandomAgainstExactOrder) {
  std::mt19937_64 rng(404);
  checkCompare<HWOffsetFix<48, 0, UNSIGNED>, HWOffsetFix<48, 0, UNSIGNED>>(rng);
  checkCompare<HWOffsetFix<4, 0, UNSIGNED>, HWOffsetFix<4, 0, UNSIGNED>>(rng);
  checkCompare<T14, T14>(rng);
  checkCompare<HWOffsetFix<41, -40, UNSIGNED>, HWOffsetFix<41, -40, UNSIGNED>>(rng);
  checkCompare<HWOffsetFix<88, -85, UNSIGNED>, HWOffsetFix<88, -85, UNSIGNED>>(rng);
  // Operands of different types compare by value.
  checkCompare<HWOffsetFix<10, -3, UNSIGNED>, HWOffsetFix<8, 2, TWOSCOMPLEMENT>>(rng);
}

// The operations form their exact value in one signed word: long up to
// 62 bits, __int128 above, with the shifted-out bits rounded by an add and
// an arithmetic shift. These shapes sit on both sides of each word limit
// (widths and shifts 61 to 65 and 127 to 130), drop more bits than the
// input has, add or drop every bit of the result, and mix sign modes, so
// each branch of the word choice and of the range test runs against the
// big-integer reference.
TEST(FixedWordPathsTest, ShapesAtTheWordLimits) {
  std::mt19937_64 rng(505);
  // Conversions: one-word and two-word inputs, shifts of 1 to 130 bits.
  checkCast<HWOffsetFix<62, 0, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<62, -1, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<63, 0, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<63, -1, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<61, -1, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<62, -2, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<64, -2, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<64, -64, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<20, 0, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<30, -62, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<20, 0, TWOSCOMPLEMENT>, TRUNCATE, HWOffsetFix<30, -63, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<3, 0, UNSIGNED>, TRUNCATE, HWOffsetFix<64, -61, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<1, 0, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<62, -61, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<1, 0, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<20, -5, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<40, -1, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<90, -64, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<30, 0, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<100, -64, UNSIGNED>>(rng);
  checkCast<HWOffsetFix<70, -2, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<120, -60, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<5, 0, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<10, -127, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<5, 0, TWOSCOMPLEMENT>, TRUNCATE, HWOffsetFix<10, -130, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<5, 0, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<10, -130, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<124, -10, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<40, -20, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<100, -20, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<90, -30, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<124, -4, TWOSCOMPLEMENT>, TRUNCATE, HWOffsetFix<60, 0, TWOSCOMPLEMENT>>(rng);
  checkCast<HWOffsetFix<70, -3, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<66, 0, TWOSCOMPLEMENT>>(rng);
  // Sums: nothing rounded (the low bits only, or none of them), rounded
  // in one word and in two, operands at offsets the result drops or adds.
  checkAdd<HWOffsetFix<20, -3, TWOSCOMPLEMENT>, TRUNCATE, HWOffsetFix<16, 0, TWOSCOMPLEMENT>,
           HWOffsetFix<16, -2, TWOSCOMPLEMENT>>(rng);
  checkAdd<HWOffsetFix<4, -6, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<16, 0, TWOSCOMPLEMENT>,
           HWOffsetFix<8, -2, TWOSCOMPLEMENT>>(rng);
  checkAdd<HWOffsetFix<10, 2, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<40, -20, TWOSCOMPLEMENT>,
           HWOffsetFix<30, -5, TWOSCOMPLEMENT>>(rng);
  checkAdd<HWOffsetFix<62, -1, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<61, -1, UNSIGNED>,
           HWOffsetFix<61, 0, UNSIGNED>>(rng);
  checkAdd<HWOffsetFix<124, -70, TWOSCOMPLEMENT>, TRUNCATE, HWOffsetFix<100, -70, TWOSCOMPLEMENT>,
           HWOffsetFix<60, -10, TWOSCOMPLEMENT>>(rng);
  checkAdd<HWOffsetFix<40, -30, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<64, -64, TWOSCOMPLEMENT>,
           HWOffsetFix<64, -60, TWOSCOMPLEMENT>>(rng);
  checkAdd<HWOffsetFix<3, 0, UNSIGNED>, TRUNCATE, HWOffsetFix<2, 0, UNSIGNED>, HWOffsetFix<2, 0, UNSIGNED>>(rng);
  // Products of 62, 63, 64, 120 and 124 bits, rounded, exact and shifted up.
  checkMul<HWOffsetFix<30, -10, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<31, -5, TWOSCOMPLEMENT>,
           HWOffsetFix<31, -5, TWOSCOMPLEMENT>>(rng);
  checkMul<HWOffsetFix<40, -3, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<32, -2, TWOSCOMPLEMENT>,
           HWOffsetFix<31, -2, TWOSCOMPLEMENT>>(rng);
  checkMul<HWOffsetFix<64, 0, UNSIGNED>, TRUNCATE, HWOffsetFix<32, 0, UNSIGNED>, HWOffsetFix<32, 0, UNSIGNED>>(rng);
  checkMul<HWOffsetFix<50, -20, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<60, -30, UNSIGNED>,
           HWOffsetFix<60, -30, UNSIGNED>>(rng);
  checkMul<HWOffsetFix<120, -100, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<60, -30, TWOSCOMPLEMENT>,
           HWOffsetFix<60, -30, TWOSCOMPLEMENT>>(rng);
  checkMul<HWOffsetFix<5, 0, TWOSCOMPLEMENT>, NEAREST_EVEN, HWOffsetFix<62, -60, TWOSCOMPLEMENT>,
           HWOffsetFix<62, -60, TWOSCOMPLEMENT>>(rng);
  checkMul<HWOffsetFix<8, 0, UNSIGNED>, NEAREST_EVEN, HWOffsetFix<4, -2, UNSIGNED>, HWOffsetFix<4, -2, UNSIGNED>>(rng);
  // Comparisons in one word and in two, of mixed sign modes.
  checkCompare<HWOffsetFix<61, 0, UNSIGNED>, HWOffsetFix<61, 0, TWOSCOMPLEMENT>>(rng);
  checkCompare<HWOffsetFix<62, 0, TWOSCOMPLEMENT>, HWOffsetFix<62, 0, UNSIGNED>>(rng);
  checkCompare<HWOffsetFix<30, -40, TWOSCOMPLEMENT>, HWOffsetFix<60, -5, UNSIGNED>>(rng);
  checkCompare<HWOffsetFix<64, 0, UNSIGNED>, HWOffsetFix<64, 0, UNSIGNED>>(rng);
  checkCompare<HWOffsetFix<57, -44, TWOSCOMPLEMENT>, HWOffsetFix<57, -44, TWOSCOMPLEMENT>>(rng);
}

// Edge cases worked by hand: values v are raw * 2^O.
TEST(FixedCastTest, RoundingEdges) {
  const mpz_class all87 = (ONE << 87) - 1;
  // All ones of (87, -85) is 4 - 2^-85: rounds up to 4 and wraps to 0 in 2 integer bits.
  EXPECT_EQ(toMpz((cast_fixed2fixed<46, -44, UNSIGNED, NEAREST_EVEN>(
                       makeFix<HWOffsetFix<87, -85, UNSIGNED>>(all87)))
                      .getBitString()),
            0);
  // (41, -41) to (64, 0, T): 0.5 is a tie to 0; 0.5 + 2^-41 gives 1.
  typedef HWOffsetFix<41, -41, UNSIGNED> U41;
  EXPECT_EQ((cast_fixed2fixed<64, 0, TWOSCOMPLEMENT, NEAREST_EVEN>(makeFix<U41>(ONE << 40)).getBitString().toInt64()), 0);
  EXPECT_EQ((cast_fixed2fixed<64, 0, TWOSCOMPLEMENT, NEAREST_EVEN>(makeFix<U41>((ONE << 40) + 1))
                 .getBitString()
                 .toInt64()),
            1);

  struct Case {
    double value;  // exact in (57, -44): raw = value * 2^44
    long nearest;  // to (64, 0, T), NEAREST_EVEN
    long floor13;  // to (13, 0, T), TRUNCATE, read signed
  };
  const Case cases[] = {
      {-0.5, 0, -1}, {-1.5, -2, -2}, {2.5, 2, 2}, {-2.5, -2, -3}, {4095.5, 4096, 4095}, {-0.25, 0, -1}, {1.75, 2, 1},
  };
  for (const Case& c : cases) {
    const T57 x = makeFix<T57>(mpz_class(static_cast<long>(c.value * 17592186044416.0)));  // 2^44
    EXPECT_EQ((cast_fixed2fixed<64, 0, TWOSCOMPLEMENT, NEAREST_EVEN>(x).getBitString().toInt64()), c.nearest) << c.value;
    EXPECT_EQ(rawValue(cast_fixed2fixed<13, 0, TWOSCOMPLEMENT, TRUNCATE>(x)), c.floor13) << c.value;
  }
  // (1, -1, U) keeps the bit of weight 1/2: 0.75 -> 0.5; -0.25 = ...11.11 -> 0.5.
  EXPECT_EQ(toMpz(cast_fixed2fixed<1, -1, UNSIGNED, TRUNCATE>(makeFix<T57>(mpz_class(3) << 42)).getBitString()), 1);
  EXPECT_EQ(toMpz(cast_fixed2fixed<1, -1, UNSIGNED, TRUNCATE>(makeFix<T57>(-(ONE << 42))).getBitString()), 1);
  // (13, 0, T) -1 widens to (14, 0, T) raw 0x3FFF.
  EXPECT_EQ(toMpz(cast_fixed2fixed<14, 0, TWOSCOMPLEMENT, NEAREST_EVEN>(T13(-1)).getBitString()), 0x3fff);
}

TEST(FixedAddTest, WrapEdges) {
  typedef HWOffsetFix<49, 0, UNSIGNED> U49;
  EXPECT_EQ(toMpz(add_fixed<49, 0, UNSIGNED, TRUNCATE>(makeFix<U49>((ONE << 49) - 1), U49(1)).getBitString()), 0);
  EXPECT_EQ(rawValue(add_fixed<14, 0, TWOSCOMPLEMENT, TRUNCATE>(T14(8191), T14(1))), -8192);
}

TEST(FixedMulTest, ReportingMultiplication) {
  struct Case {
    mpz_class a, b;     // raw fields of (57, -44, T)
    mpz_class product;  // raw of the wrapped result
    bool overflow;
  };
  const mpz_class u = ONE << 44;  // the value 1.0
  const Case cases[] = {
      {3 * u / 2, -2 * u, -3 * u, false},       // 1.5 * -2 = -3
      {2048 * u, 2 * u, -4096 * u, true},       // 4096 wraps to -4096 in 13 integer bits
      {-4096 * u, -1 * u, -4096 * u, true},     // +4096 does not fit either
      {-1, 1, -1, false},                       // -2^-88 rounds down to -2^-44
      {-4096 * u, 1 * u, -4096 * u, false},     // the most negative value fits
  };
  for (const Case& c : cases) {
    Bool flag;
    const T57 r = mul_fixed<57, -44, TWOSCOMPLEMENT, TRUNCATE>(makeFix<T57>(c.a), makeFix<T57>(c.b), &flag);
    EXPECT_EQ(rawValue(r), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(flag.getBitString().get_bit(0), c.overflow) << c.a << " * " << c.b;
  }
}

TEST(FixedCompareTest, SignAndLogicEdges) {
  EXPECT_TRUE(lt_fixed(T14(-1), T14(0)).getBitString().get_bit(0));
  EXPECT_FALSE(gte_fixed(T14(-8192), T14(8191)).getBitString().get_bit(0));
  EXPECT_TRUE(gte_fixed(T14(77), T14(77)).getBitString().get_bit(0));
  EXPECT_FALSE(lt_fixed(T14(77), T14(77)).getBitString().get_bit(0));

  // One-bit logic, by its truth table.
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      EXPECT_EQ(and_fixed(Bool(a), Bool(b)).getBitString().get_bit(0), a && b);
      EXPECT_EQ(or_fixed(Bool(a), Bool(b)).getBitString().get_bit(0), a || b);
    }
    EXPECT_EQ(not_fixed(Bool(a)).getBitString().get_bit(0), a == 0);
  }
}
