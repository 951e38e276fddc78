/*
 * Checks how fixed-point, raw-bit and floating-point values are read back as long, double and
 * bool, and how they print through type strings, stream flags and boost::format. Each expected
 * result comes from something other than the types under test: exact GMP rationals, MPFR correctly
 * rounded conversions, the C library's printf, or numbers worked by hand. The random loops use
 * fixed seeds, so any failure repeats from run to run. The failure messages print the raw bit
 * pattern, so a failing case can be rebuilt directly.
 */
#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

#include "float_reference.h"
#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "sim/hwtypes/HWRawBits.h"

using namespace kelvrasim;
using hwref::Mpfr;
using hwref::toMpz;
using hwref::toSignedMpz;

namespace {

// F41 packs 1 sign, 11 exponent and 40 fraction bits into 52 bits. F53 uses the same 64-bit layout
// as a host double.
typedef HWFloat<11, 41> F41;
typedef HWFloat<11, 53> F53;

// v rounded half to even, by exact rational arithmetic.
mpz_class roundHalfEven(const mpq_class& v) {
  // Floors v, then adds one when the fraction left over is above one half, or exactly one half
  // with an odd floor. For 5/2 the floor is 2 and even, giving 2. For -5/2 the floor is -3 and
  // odd, giving -2.
  mpz_class fl;
  mpz_fdiv_q(fl.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  const mpq_class frac = v - fl;
  if (frac > mpq_class(1, 2) || (frac == mpq_class(1, 2) && mpz_odd_p(fl.get_mpz_t()))) fl += 1;
  return fl;
}

}  // namespace

// getValueAsLong and getValueAsDouble of fixed-point types against exact
// rationals and MPFR's correctly rounded double.
template <typename T>
class FixedValueTest : public ::testing::Test {};
// Carries a type's width, offset and sign mode as compile-time constants, so the typed test can
// use them without taking HWOffsetFix apart.
template <unsigned int W_, int O_, SignMode S_>
struct Fix {
  typedef HWOffsetFix<W_, O_, S_> type;
  static const unsigned int W = W_;
  static const int O = O_;
  static const SignMode S = S_;
};
// The list mixes pure fractions, integers, a single bit, a signed type with 13 integer bits, and a
// type whose offset lies below its width.
typedef ::testing::Types<Fix<23, -23, UNSIGNED>, Fix<88, -85, UNSIGNED>, Fix<11, 0, TWOSCOMPLEMENT>,
                         Fix<1, -1, UNSIGNED>, Fix<57, -44, TWOSCOMPLEMENT>, Fix<10, -21, UNSIGNED>,
                         Fix<64, -85, UNSIGNED>, Fix<48, 0, UNSIGNED>>
    FixTypes;
TYPED_TEST_SUITE(FixedValueTest, FixTypes);

TYPED_TEST(FixedValueTest, MatchesExactValue) {
  constexpr unsigned int W = TypeParam::W;
  constexpr int O = TypeParam::O;
  // Seeding with W gives each listed type its own repeatable stream.
  std::mt19937_64 rng(W);
  for (int i = 0; i < 5000; ++i) {
    const mpz_class bits = hwref::randomBits<W>(rng);
    const typename TypeParam::type x(hwref::fromMpz<W>(bits));
    // Two's complement types take the signed reading of the same bits. For example, 2047 in 11
    // bits becomes -1.
    const mpz_class raw = TypeParam::S == TWOSCOMPLEMENT ? toSignedMpz(x.getBitString()) : bits;
    mpq_class value(raw);
    // Only negative offsets need scaling here. With O = 0 the value is the raw integer itself.
    if (O < 0) value /= mpq_class(mpz_class(1) << -O);
    ASSERT_EQ(x.getValueAsLong(), roundHalfEven(value).get_si()) << bits;
    Mpfr v;
    // At 4096 bits the product raw * 2^O is exact, so the single rounding to double in the next
    // line is the only one.
    mpfr_set_z_2exp(v.v, raw.get_mpz_t(), O, MPFR_RNDN);
    const double want = mpfr_get_d(v.v, MPFR_RNDN);
    const double got = x.getValueAsDouble();
    // Comparing bytes rather than values also catches a difference in the sign of zero.
    ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << bits;
    // Any non-zero bit pattern counts as true, including negative values.
    ASSERT_EQ(x.getValueAsBool(), bits != 0);
  }
}

// Worked by hand from the values raw * 2^O.
TEST(FixedValueCasesTest, HandWorkedCases) {
  typedef HWOffsetFix<23, -23, UNSIGNED> Q23;
  // Here 2^22 at offset -23 is exactly 0.5, a tie that rounds to even 0. One more unit lifts it
  // above the tie to 1, and 2^23 - 1 is just under 1.
  EXPECT_EQ(Q23(varint_u<23>(1UL << 22)).getValueAsLong(), 0);  // 0.5 ties to even
  EXPECT_EQ(Q23(varint_u<23>((1UL << 22) + 1)).getValueAsLong(), 1);
  EXPECT_EQ(Q23(varint_u<23>((1UL << 23) - 1)).getValueAsLong(), 1);
  typedef HWOffsetFix<88, -85, UNSIGNED> Q85;
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The value 7.75 is not a tie and
  // rounds up to 8.
  EXPECT_EQ(Q85(2.5).getValueAsLong(), 2);
  EXPECT_EQ(Q85(3.5).getValueAsLong(), 4);
  EXPECT_EQ(Q85(7.75).getValueAsLong(), 8);
  const HWOffsetFix<11, 0, TWOSCOMPLEMENT> minus_one(varint_u<11>(2047UL));
  EXPECT_EQ(minus_one.getValueAsLong(), -1);
  EXPECT_EQ(minus_one.getValueAsDouble(), -1.0);
  EXPECT_TRUE(minus_one.getValueAsBool());
  // The single bit at offset -1 is worth 0.5. It rounds to 0 as a long, yet reads true as a bool
  // because a bit is set.
  const HWOffsetFix<1, -1, UNSIGNED> half(varint_u<1>(1UL));
  EXPECT_EQ(half.getValueAsLong(), 0);
  EXPECT_EQ(half.getValueAsDouble(), 0.5);
  EXPECT_TRUE(half.getValueAsBool());
  EXPECT_FALSE((HWOffsetFix<1, -1, UNSIGNED>().getValueAsBool()));
  // All 52 bits set read as a positive long, with no sign extension.
  const HWRawBits<52> raw(varint_u<52>((1UL << 52) - 1));
  EXPECT_EQ(raw.getValueAsLong(), (1L << 52) - 1);  // zero-extended
  EXPECT_TRUE(raw.getValueAsBool());
  EXPECT_FALSE(HWRawBits<10>().getValueAsBool());
}

// getValueAsLong of floats: MPFR rounds to the nearest integer (ties to
// even); values beyond the 64-bit range saturate, NaN gives -2^63.
TEST(FloatValueTest, ValueAsLong) {
  const long lmin = std::numeric_limits<long>::min(), lmax = std::numeric_limits<long>::max();
  struct Case {
    double value;
    long want;
  };
  // 0x1.fffffffffffffp62 is 2^63 - 2^10, the largest double below 2^63, so it converts exactly to
  // 0x7ffffffffffffc00. 0x1p63 is one past the largest long and saturates. -0x1p63 equals the
  // smallest long exactly. -2.5 ties to -2.
  const Case cases[] = {{-0.0, 0},  {2.5, 2},     {-2.5, -2},   {1e300, lmax},          {-1e300, lmin},
                        {0x1p63, lmax}, {-0x1p63, lmin}, {0x1.fffffffffffffp62, 0x7ffffffffffffc00L},
                        {std::numeric_limits<double>::quiet_NaN(), lmin},
                        {std::numeric_limits<double>::infinity(), lmax},
                        {-std::numeric_limits<double>::infinity(), lmin}};
  for (const Case& c : cases) EXPECT_EQ(F53(c.value).getValueAsLong(), c.want) << c.value;
  std::mt19937_64 rng(64);
  for (int i = 0; i < 20000; ++i) {
    // With bias 1023, exponent fields 1000 to 1085 span magnitudes from 2^-23 up to just below
    // 2^63. This takes in fractions, ties and the top binade inside the long range.
    const F41 x = hwref::randomFloat<11, 41>(rng, 1000, 1085);
    // A 200-bit r holds every rounded result exactly, so the clamp below compares the true
    // integer.
    Mpfr v, r(200);
    hwref::toMpfr(v.v, x);
    mpfr_rint(r.v, v.v, MPFR_RNDN);
    long want;
    // Out-of-range results saturate to the long limits before being read back, matching the fixed
    // cases above.
    if (mpfr_cmp_si(r.v, lmin) < 0)
      want = lmin;
    else if (mpfr_cmp_si(r.v, lmax) > 0)
      want = lmax;
    else
      want = mpfr_get_si(r.v, MPFR_RNDN);
    ASSERT_EQ(x.getValueAsLong(), want) << toMpz(x.getBitString());
  }
}

// getValueAsDouble and getValueAsBool of floats, worked from the layouts.
TEST(FloatValueTest, ValueAsDoubleAndBool) {
  // A negative zero must keep its sign bit through the double, compare equal to 0.0 and read
  // false.
  const double minus_zero = F53(-0.0).getValueAsDouble();
  EXPECT_TRUE(std::signbit(minus_zero));
  EXPECT_EQ(minus_zero, 0.0);
  EXPECT_FALSE(F53(-0.0).getValueAsBool());
  EXPECT_TRUE(F53(std::numeric_limits<double>::quiet_NaN()).getValueAsBool());
  // Exponent 0 with a non-zero mantissa is a non-zero pattern, so it reads true.
  EXPECT_TRUE(F41(false, 0UL, 1UL).getValueAsBool());  // exponent 0, mantissa 1
  // Exponent 1023 equals the bias, and 1 << 39 is the top of the 40 fraction bits. That gives 1 +
  // 2^39 / 2^40 = 1.5.
  EXPECT_EQ(F41(false, 1023UL, 1UL << 39).getValueAsDouble(), 1.5);
  // Each pattern has the all-ones exponent with a non-zero mantissa, one of them with the sign
  // set. All of them must come out as the same quiet double NaN, whatever their sign and payload.
  const unsigned long nans[] = {0x7ff8000000000UL, 0xfff0000000001UL, 0x7ffffffffffffUL};
  for (unsigned long n : nans) {
    const double d = F41(varint_u<52>(n)).getValueAsDouble();
    unsigned long u;
    std::memcpy(&u, &d, sizeof u);
    EXPECT_EQ(u, 0x7FF8000000000000UL) << std::hex << n;
  }
}

TEST(ValueAccessTest, TypeStrings) {
  EXPECT_EQ((HWOffsetFix<41, -41, UNSIGNED>().getTypeString()), "{HWOffsetFix:41, -41, UNSIGNED}");
  EXPECT_EQ((HWOffsetFix<11, 0, TWOSCOMPLEMENT>().getTypeString()), "{HWOffsetFix:11, 0, TWOSCOMPLEMENT}");
  EXPECT_EQ(HWRawBits<10>().getTypeString(), "{HWRawBits:10}");
  EXPECT_EQ((HWFloat<11, 53>().getTypeString()), "{HWFloat:11, 53}");
  EXPECT_EQ((HWFloat<11, 41>().getTypeString()), "{HWFloat:11, 41}");
}

// Stream output of varint_u: binary digits unless hexadecimal or decimal.
TEST(ValueAccessTest, VarintStreamOutput) {
  const varint_u<52> five(5UL);
  // The 52 digits are 49 zeros followed by 101.
  const std::string binary = std::string(49, '0') + "101";
  struct Case {
    std::ios_base::fmtflags flags;
    std::string want;
  };
  // The octal flag falls back to binary digits. showbase adds a 0b prefix, and uppercase turns it
  // into 0B.
  const Case cases[] = {
      {std::ios_base::fmtflags(), binary},
      {std::ios_base::oct, binary},
      {std::ios_base::showbase, "0b" + binary},
      {std::ios_base::showbase | std::ios_base::uppercase, "0B" + binary},
      {std::ios_base::hex, "5"},
      {std::ios_base::hex | std::ios_base::showbase, "0x5"},
      {std::ios_base::dec, "5"},
  };
  for (const Case& c : cases) {
    std::ostringstream os;
    os.flags(c.flags);
    os << five;
    EXPECT_EQ(os.str(), c.want) << c.flags;
  }
  std::ostringstream padded;
  // Clearing the base field selects binary, the same as the default case above.
  padded.unsetf(std::ios_base::basefield);
  padded << std::setw(3) << varint_u<2>(1UL);
  // The width 3 pads the first digit 0 to two spaces plus 0, and the 1 follows with no padding.
  EXPECT_EQ(padded.str(), "  01");  // the width pads the first digit only
}

// Floats through boost::format: decimal items print the double, hex items
// the packed pattern, octal items its 52 binary digits.
TEST(ValueAccessTest, FloatThroughBoostFormat) {
  // Sign 0, exponent 1023 and a zero fraction make the value 1.
  const F41 one(varint_u<52>(0x3ff0000000000UL));
  EXPECT_EQ((boost::format("%1%") % one).str(), "1");
  EXPECT_EQ((boost::format("%x") % one).str(), "3ff0000000000");
  // The digits are the sign bit 0, the exponent 1023 as 01111111111, then 40 zero fraction bits.
  EXPECT_EQ((boost::format("%o") % one).str(), "0" + std::string("01111111111") + std::string(40, '0'));
  // %f-style items against the C library's printf of the same double, the
  // double taken from MPFR's exact value of the pattern.
  const char* formats[] = {"%f", "%.3f", "%12.4f", "%e", "%g", "%-10.1f|", "%+f"};
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const F41 x = hwref::randomFloat<11, 41>(rng, 1000, 1060);
    Mpfr v;
    hwref::toMpfr(v.v, x);
    // A 41-bit significand in this exponent range fits a double, so the conversion is exact.
    const double d = mpfr_get_d(v.v, MPFR_RNDN);
    for (const char* f : formats) {
      char want[128];
      // The C library formats the same double, and that text is the expected output for each
      // boost::format item.
      std::snprintf(want, sizeof want, f, d);
      ASSERT_EQ((boost::format(f) % x).str(), want) << f << " " << d;
    }
  }
}
