#include <gtest/gtest.h>


#include "float_reference.h"
#include "sim/hwtypes/HWFloatFixCasts.h"

using namespace kelvrasim;
using hwref::Mpfr;
using hwref::doubleOf;
using hwref::toMpz;
using hwref::toSignedMpz;

namespace {

typedef HWOffsetFix<4, 0, UNSIGNED> Flags;


// The raw field (mod 2^W) and flag record that x must give, from the exact
// rational value: saturation when floor(v) leaves the range (any negative
// value for UNSIGNED), else v rounded half to even, wrapped to W bits.
template <unsigned int W, int O, SignMode S, unsigned int E, unsigned int M>
std::pair<mpz_class, unsigned long> reference(const HWFloat<E, M>& x) {
  const mpz_class one = 1;
  const mpz_class lo = S == TWOSCOMPLEMENT ? mpz_class(-(one << (W - 1))) : mpz_class(0);
  const mpz_class hi = S == TWOSCOMPLEMENT ? mpz_class((one << (W - 1)) - 1) : mpz_class((one << W) - 1);
  Mpfr v;
  hwref::toMpfr(v.v, x);
  if (mpfr_nan_p(v.v)) return {hwref::wrap(lo, W), 4};
  if (mpfr_inf_p(v.v)) return {hwref::wrap(mpfr_signbit(v.v) ? lo : hi, W), 6};
  if (mpfr_zero_p(v.v)) return {0, 0};
  mpq_class q;
  mpfr_get_q(q.get_mpq_t(), v.v);
  if (O < 0) q *= mpq_class(one << -O);
  if (O > 0) q /= mpq_class(one << O);
  mpz_class fl;
  mpz_fdiv_q(fl.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  if (fl < lo || fl > hi || (S == UNSIGNED && q < 0)) return {hwref::wrap(q < 0 ? lo : hi, W), 2};
  const mpq_class frac = q - fl;
  if (frac > mpq_class(1, 2) || (frac == mpq_class(1, 2) && mpz_odd_p(fl.get_mpz_t()))) fl += 1;
  return {hwref::wrap(fl, W), 0};
}

}  // namespace

// Random floats of the kernels' formats into fixed-point types of every
// shape (narrow, wide, fraction only, signed), with exponents around each
// type's range and at ties, against exact rationals.
template <typename T>
class Float2FixedTest : public ::testing::Test {};
template <unsigned int W_, int O_, SignMode S_, unsigned int E_, unsigned int M_>
struct Conv {
  static const unsigned int W = W_, E = E_, M = M_;
  static const int O = O_;
  static const SignMode S = S_;
};
typedef ::testing::Types<Conv<11, 0, TWOSCOMPLEMENT, 11, 53>, Conv<1, 0, UNSIGNED, 11, 53>,
                         Conv<1, -1, UNSIGNED, 11, 53>, Conv<10, -21, UNSIGNED, 11, 53>,
                         Conv<23, -44, UNSIGNED, 11, 53>, Conv<88, -85, UNSIGNED, 11, 53>,
                         Conv<64, 0, TWOSCOMPLEMENT, 11, 53>, Conv<57, -44, TWOSCOMPLEMENT, 11, 41>,
                         Conv<64, 0, TWOSCOMPLEMENT, 11, 41>, Conv<49, 0, UNSIGNED, 11, 53>>
    Convs;
TYPED_TEST_SUITE(Float2FixedTest, Convs);

TYPED_TEST(Float2FixedTest, MatchesExactRationals) {
  constexpr unsigned int W = TypeParam::W, E = TypeParam::E, M = TypeParam::M;
  constexpr int O = TypeParam::O;
  constexpr SignMode S = TypeParam::S;
  std::mt19937_64 rng(W * 7 + M);
  // Exponents where the value's top bit lies from below the lowest raw bit
  // to above the highest.
  const long top = 1023 + static_cast<long>(W) + O;
  for (int i = 0; i < 20000; ++i) {
    HWFloat<E, M> x = hwref::randomFloat<E, M>(rng, top - static_cast<long>(W) - 4, top + 2);
    if (i % 3 == 0) {  // few mantissa bits: exact ties and exact powers of two
      varint_u<M - 1> m = x.getMantissa();
      m = m >> static_cast<int>(M - 1 - rng() % 4) << static_cast<int>(M - 1 - rng() % 4);
      x = HWFloat<E, M>(x.getSign(), x.getExponent(), m);
    }
    const std::pair<mpz_class, unsigned long> want = reference<W, O, S>(x);
    Flags flags(varint_u<4>(15UL));
    const HWOffsetFix<W, O, S> got = cast_float2fixed<W, O, S, E, M, true>(x, &flags);
    ASSERT_EQ(toMpz(got.getBitString()), want.first) << toMpz(x.getBitString());
    ASSERT_EQ(toMpz(flags.getBitString()), want.second) << toMpz(x.getBitString());
    ASSERT_EQ((cast_float2fixed<W, O, S, E, M, false>(x, nullptr).getBitString()), got.getBitString());
  }
  const HWFloat<E, M> specials[] = {HWFloat<E, M>::NaN(), HWFloat<E, M>(true, varint_u<E>::allOnes(), 3UL),
                                    HWFloat<E, M>::Infty(false), HWFloat<E, M>::Infty(true),
                                    HWFloat<E, M>(true, 0UL, 0UL)};
  for (const HWFloat<E, M>& x : specials) {
    Flags flags;
    const HWOffsetFix<W, O, S> got = cast_float2fixed<W, O, S, E, M, true>(x, &flags);
    EXPECT_EQ(toMpz(got.getBitString()), (reference<W, O, S>(x).first));
    EXPECT_EQ(toMpz(flags.getBitString()), (reference<W, O, S>(x).second));
  }
}

// Worked by hand: the range test is made on the floor, before rounding.
TEST(Float2FixedTest, HandWorkedCases) {
  typedef HWOffsetFix<11, 0, TWOSCOMPLEMENT> I11;
  struct Case {
    double value;
    long raw;  // as a signed value
    unsigned long flags;
  };
  const Case cases[] = {
      {1023.5, -1024, 0},  {1023.25, 1023, 0}, {1024.0, 1023, 2}, {-1024.0, -1024, 0}, {-1024.5, -1024, 2},
      {2.5, 2, 0},         {3.5, 4, 0},        {-2.5, -2, 0},     {-0.5, 0, 0},        {-1023.5, -1024, 0},
  };
  for (const Case& c : cases) {
    Flags flags;
    const I11 got = cast_float2fixed<11, 0, TWOSCOMPLEMENT, 11, 53>(HWFloat<11, 53>(c.value), &flags);
    EXPECT_EQ(toSignedMpz(got.getBitString()), c.raw) << c.value;
    EXPECT_EQ(toMpz(flags.getBitString()), c.flags) << c.value;
    EXPECT_EQ(toSignedMpz(I11(c.value).getBitString()), c.raw) << c.value;
  }
  typedef HWOffsetFix<1, 0, UNSIGNED> B;
  EXPECT_EQ(toMpz(B(0.5).getBitString()), 0);
  EXPECT_EQ(toMpz(B(1.5).getBitString()), 0);  // rounds to 2, wraps
  EXPECT_EQ(toMpz(B(1.25).getBitString()), 1);
  EXPECT_EQ(toMpz(B(2.0).getBitString()), 1);  // saturated
  // 0.5 + 2^-41 at offset -40 is a tie; 1.5 + 3 2^-41 rounds up.
  typedef HWOffsetFix<41, -40, UNSIGNED> Q;
  EXPECT_EQ(toMpz(Q(0.5 + std::ldexp(1.0, -41)).getBitString()), mpz_class(1) << 39);
  EXPECT_EQ(toMpz(Q(1.5 + 3 * std::ldexp(1.0, -41)).getBitString()), (mpz_class(3) << 39) + 2);
  EXPECT_EQ(toMpz(HWOffsetFix<10, 0, UNSIGNED>(1e6).getBitString()), 1023);
  EXPECT_EQ(toMpz(HWOffsetFix<1, -1, UNSIGNED>(0.25).getBitString()), 0);
  EXPECT_EQ(toMpz(HWOffsetFix<10, 0, UNSIGNED>(-3.0).getBitString()), 0);
  EXPECT_EQ(toMpz(HWOffsetFix<10, 0, UNSIGNED>(doubleOf(0x7FF8000000000000UL)).getBitString()), 0);
}

// Fixed to floating: MPFR rounds the exact value raw * 2^O to M bits.
template <typename T>
class Fixed2FloatTest : public ::testing::Test {};
typedef ::testing::Types<Conv<64, 0, TWOSCOMPLEMENT, 11, 53>, Conv<64, 0, TWOSCOMPLEMENT, 11, 41>,
                         Conv<88, -85, UNSIGNED, 11, 53>, Conv<77, -85, UNSIGNED, 11, 53>,
                         Conv<1, -1, UNSIGNED, 11, 53>, Conv<1, 0, UNSIGNED, 11, 53>, Conv<57, -44, TWOSCOMPLEMENT, 11, 53>,
                         Conv<14, 0, TWOSCOMPLEMENT, 11, 53>, Conv<10, -11, UNSIGNED, 11, 53>,
                         Conv<46, -67, UNSIGNED, 11, 53>>
    FixedSources;
TYPED_TEST_SUITE(Fixed2FloatTest, FixedSources);

TYPED_TEST(Fixed2FloatTest, MatchesMpfr) {
  constexpr unsigned int W = TypeParam::W, E = TypeParam::E, M = TypeParam::M;
  constexpr int O = TypeParam::O;
  constexpr SignMode S = TypeParam::S;
  std::mt19937_64 rng(W * 11 + M);
  for (int i = 0; i < 5000; ++i) {
    // First the extremes: 0, 2^(W-1) (the most negative value when
    // signed), 2^(W-1) - 1 and 2^W - 1 (-1 when signed).
    const mpz_class extremes[] = {0, mpz_class(1) << (W - 1), (mpz_class(1) << (W - 1)) - 1,
                                  (mpz_class(1) << W) - 1};
    const mpz_class bits = i < 4 ? extremes[i] : hwref::randomBits<W>(rng);
    const HWOffsetFix<W, O, S> x(hwref::fromMpz<W>(bits));
    const mpz_class value = S == TWOSCOMPLEMENT ? toSignedMpz(x.getBitString()) : bits;
    Mpfr v;
    mpfr_set_z_2exp(v.v, value.get_mpz_t(), O, MPFR_RNDN);
    const HWFloat<E, M> got = cast_fixed2float<E, M, W, O, S, false>(x, nullptr);
    ASSERT_EQ(toMpz(got.getBitString()), (hwref::packRounded<E, M>(v.v))) << bits;
  }
}

// Worked by hand: 2^63 - 1 needs 63 bits and rounds up to 2^63; -2^63 is
// exact; integers go through the same conversion.
TEST(Fixed2FloatTest, HandWorkedCases) {
  typedef HWOffsetFix<64, 0, TWOSCOMPLEMENT> L;
  auto fromLong = [](unsigned long u) { return L(varint_u<64>(u & ((1UL << 62) - 1)) + (varint_u<64>(u >> 62) << 62)); };
  auto d = [](const HWFloat<11, 53>& x) { return static_cast<unsigned long>(x.getBitString().toInt64()); };
  EXPECT_EQ(d(cast_fixed2float<11, 53, 64, 0, TWOSCOMPLEMENT, false>(fromLong(1UL << 63), nullptr)),
            0xC3E0000000000000UL);  // -2^63
  EXPECT_EQ(d(cast_fixed2float<11, 53, 64, 0, TWOSCOMPLEMENT, false>(fromLong(~0UL >> 1), nullptr)),
            0x43E0000000000000UL);  // 2^63
  EXPECT_EQ(d(cast_fixed2float<11, 53, 64, 0, TWOSCOMPLEMENT, false>(fromLong(0), nullptr)), 0UL);
  EXPECT_EQ(d(cast_fixed2float<11, 53, 1, -1, UNSIGNED, false>(HWOffsetFix<1, -1, UNSIGNED>(varint_u<1>(1UL)),
                                                               nullptr)),
            0x3FE0000000000000UL);  // 0.5
  EXPECT_EQ((HWFloat<11, 41>(3).getBitString()), varint_u<52>(0x4008000000000UL));
  const HWFloat<11, 41> minus_one(-1L);
  EXPECT_TRUE(minus_one.getSign());
  EXPECT_EQ(toMpz(minus_one.getExponent()), 1023);
  EXPECT_EQ(toMpz(minus_one.getMantissa()), 0);
  // Large integers round to 41 bits: MPFR gives the expected pattern.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const long v = static_cast<long>(rng()) >> (rng() % 64);
    Mpfr m(64);
    mpfr_set_si(m.v, v, MPFR_RNDN);
    ASSERT_EQ(toMpz(HWFloat<11, 41>(v).getBitString()), (hwref::packRounded<11, 41>(m.v))) << v;
    ASSERT_EQ(toMpz(HWFloat<11, 53>(v).getBitString()), (hwref::packRounded<11, 53>(m.v))) << v;
  }
}
