/*
 * Checks HWFloat's packing for three formats: a 52-bit pattern, host binary64 doubles and a 97-bit
 * two-limb pattern. Each test builds a value from a packed pattern and checks getSign, getExponent
 * and getMantissa against shifts of that pattern. It also checks that getBitString gives the same
 * pattern back. NaN(), Infty and the default constructor are compared with known patterns, and the
 * zero, denormal, NaN and infinity predicates with the host's classes of double. The last test
 * checks that getPackedBits holds the same integer as getBitString and that fromPackedBits reads
 * it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "hw_reference.h"
#include "sim/hwtypes/HWFloat.h"

using namespace kelvrasim;
using hwref::toMpz;

namespace {

// memcpy copies the double's raw bits into an integer, without reinterpreting the pointer.
unsigned long bitsOf(double d) {
  unsigned long u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

typedef HWFloat<11, 41> F41;
typedef HWFloat<11, 53> F53;
// Fields of 1 sign, 9 exponent and 87 mantissa bits, 97 in all, which needs more than one 64-bit
// limb.
typedef HWFloat<9, 88> F988;

}  // namespace

// Packed patterns of HWFloat<11,41> (sign bit 51, exponent bits 40-50).
TEST(HWFloatTest, UnpacksThePackedPattern) {
  const F41 one(varint_u<52>(0x3ff0000000000UL));
  EXPECT_FALSE(one.getSign());
  EXPECT_EQ(toMpz(one.getExponent()), 1023);
  EXPECT_EQ(toMpz(one.getMantissa()), 0);
  // A pattern with only the top mantissa bit set under an all-ones exponent is the same pattern as
  // NaN().
  EXPECT_EQ(F41(varint_u<52>(0x7ff8000000000UL)).getBitString(), F41::NaN().getBitString());
  EXPECT_EQ(F41(varint_u<52>(0xfff0000000000UL)).getBitString(),
            F41::Infty(true).getBitString());
  EXPECT_EQ(F41::NaN().getBitString(), varint_u<52>(0x7ff8000000000UL));

  // A default-constructed value has the same pattern as +0.
  EXPECT_EQ(F41().getBitString(), (F41(false, 0UL, 0UL).getBitString()));
  EXPECT_TRUE(F41().isZero());
  EXPECT_TRUE((F41(true, 0UL, 0UL).isZero()));
  // Exponent 0 with a nonzero mantissa is a denormal. isZeroOrDenormal accepts it, but isZero does
  // not.
  const F41 denormal(false, 0UL, 1UL);
  EXPECT_TRUE(denormal.isZeroOrDenormal());
  EXPECT_FALSE(denormal.isZero());
}

// HWFloat<11,53> is binary64: the host's own doubles give the expected
// fields and patterns.
TEST(HWFloatTest, DoubleFormatMatchesTheHostLayout) {
  EXPECT_EQ(F53::NaN().getBitString(), varint_u<64>(bitsOf(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(F53::Infty(false).getBitString(), varint_u<64>(bitsOf(std::numeric_limits<double>::infinity())));
  EXPECT_EQ(F53::Infty(true).getBitString(), varint_u<64>(bitsOf(-std::numeric_limits<double>::infinity())));

  // All-ones exponent with mantissa 1 is a NaN other than NaN()'s pattern. It is not an infinity,
  // but isNanInfinity still holds.
  const F53 nan1(varint_u<64>(0x7FF0000000000001UL));
  EXPECT_TRUE(nan1.isNan());
  EXPECT_FALSE(nan1.isInfinity());
  EXPECT_TRUE(nan1.isNanInfinity());

  struct Case {
    double value;
    bool nan, infinity, zero, zero_or_denormal;
  };
  // One value for each class the predicates tell apart, with both signs.
  const Case cases[] = {
      {1.0, false, false, false, false},
      {-0.0, false, false, true, true},
      {std::numeric_limits<double>::denorm_min(), false, false, false, true},
      {-std::numeric_limits<double>::infinity(), false, true, false, false},
      {std::numeric_limits<double>::quiet_NaN(), true, false, false, false},
      {-std::numeric_limits<double>::max(), false, false, false, false},
  };
  for (const Case& c : cases) {
    const unsigned long u = bitsOf(c.value);
    const F53 f{varint_u<64>(u)};
    // Expected fields come from the host bits: sign at bit 63, exponent at bits 52 to 62, mantissa
    // in the low 52.
    EXPECT_EQ(f.getSign(), (u >> 63) != 0) << c.value;
    EXPECT_EQ(f.getExponent(), varint_u<11>((u >> 52) & 0x7ff)) << c.value;
    EXPECT_EQ(f.getMantissa(), varint_u<52>(u & ((1UL << 52) - 1))) << c.value;
    EXPECT_EQ(f.getBitString(), varint_u<64>(u)) << c.value;
    EXPECT_EQ(f.isNan(), c.nan) << c.value;
    EXPECT_EQ(f.isInfinity(), c.infinity) << c.value;
    EXPECT_EQ(f.isNanInfinity(), c.nan || c.infinity) << c.value;
    EXPECT_EQ(f.isZero(), c.zero) << c.value;
    EXPECT_EQ(f.isZeroOrDenormal(), c.zero_or_denormal) << c.value;
  }
}

// Fields and packed form of a two-limb format, against shifts of the pattern.
TEST(HWFloatTest, WideFormatRoundTrips) {
  std::mt19937_64 rng(55);
  for (int iter = 0; iter < 2000; ++iter) {
    const mpz_class bits = hwref::randomBits<97>(rng);
    const F988 f(hwref::fromMpz<97>(bits));
    EXPECT_EQ(f.getSign(), mpz_tstbit(bits.get_mpz_t(), 96) != 0);
    // The exponent sits at bits 87 to 95, so it is shifted down and wrapped to 9 bits.
    EXPECT_EQ(toMpz(f.getExponent()), hwref::wrap(bits >> 87, 9));
    EXPECT_EQ(toMpz(f.getMantissa()), hwref::wrap(bits, 87));
    EXPECT_EQ(toMpz(f.getBitString()), bits);
  }
}

// The kernels' formats are held packed in one 64-bit word, so delay lines
// and records copy 8 bytes a value.
static_assert(sizeof(F41) == 8 && sizeof(F53) == 8, "a one-word format takes 8 bytes");

// The packed word is the getBitString pattern as an integer, for one-word
// and two-word formats, and fromPackedBits reads it back.
TEST(HWFloatTest, PackedWordIsTheBitString) {
  std::mt19937_64 rng(56);
  for (int iter = 0; iter < 2000; ++iter) {
    const mpz_class b41 = hwref::randomBits<52>(rng), b53 = hwref::randomBits<64>(rng);
    const mpz_class b988 = hwref::randomBits<97>(rng);
    const F41 f41(hwref::fromMpz<52>(b41));
    const F53 f53(hwref::fromMpz<64>(b53));
    const F988 f988(hwref::fromMpz<97>(b988));
    EXPECT_EQ(mpz_class(f41.getPackedBits()), b41);
    EXPECT_EQ(mpz_class(f53.getPackedBits()), b53);
    // The two-limb format packs into an unsigned __int128. It is rebuilt from its two 64-bit
    // halves to compare with the GMP pattern.
    const unsigned __int128 w = f988.getPackedBits();
    const mpz_class high(static_cast<unsigned long>(w >> 64)), low(static_cast<unsigned long>(w));
    EXPECT_EQ((high << 64) + low, b988);
    // fromPackedBits must undo getPackedBits for the one-word and two-word formats.
    EXPECT_EQ(F41::fromPackedBits(f41.getPackedBits()).getBitString(), f41.getBitString());
    EXPECT_EQ(F988::fromPackedBits(w).getBitString(), f988.getBitString());
  }
}
