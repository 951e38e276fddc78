#include <gtest/gtest.h>

#include <limits>

#include "float_reference.h"
#include "sim/hwtypes/HWFloatCasts.h"

using namespace kelvrasim;
using hwref::Mpfr;
using hwref::bitsOf;
using hwref::doubleOf;
using hwref::toMpz;

namespace {

typedef HWFloat<11, 41> F41;
typedef HWFloat<11, 53> F53;

unsigned long bits41(const F41& x) { return static_cast<unsigned long>(x.getBitString().toInt64()); }
unsigned long bits53(const F53& x) { return static_cast<unsigned long>(x.getBitString().toInt64()); }

}  // namespace

// Worked by hand from the binary64 layout (1.0 = 0x3FF0000000000000) and
// the 52-bit layout of HWFloat<11,41> (1.0 = 0x3ff0000000000).
TEST(HWFloatCastsTest, KernelFormatsBothWays) {
  struct Widen {
    unsigned long from, want;
  };
  const Widen widen[] = {
      {0x3ff0000000000UL, 0x3FF0000000000000UL},  // 1.0
      {0x7ff8000000000UL, 0x7FF8000000000000UL},  // canonical NaN
      {0xfff0000000123UL, 0x7FF8000000000000UL},  // any NaN becomes the canonical one
      {0xfff0000000000UL, 0xFFF0000000000000UL},  // -inf
      {0x8000000000000UL, 0x8000000000000000UL},  // -0
      {0x0000000000001UL, 0x0000000000001000UL},  // exponent 0 keeps its bits, moved up 12
  };
  for (const Widen& c : widen) {
    const F41 x{varint_u<52>(c.from)};
    EXPECT_EQ(bits53(cast_float2float<11, 53, 11, 41>(x)), c.want) << std::hex << c.from;
    EXPECT_EQ(bits53(cast_float2float<11, 53, 11, 41, false>(x, nullptr)), c.want) << std::hex << c.from;
  }

  struct Narrow {
    const char* what;
    unsigned long from, want;
  };
  const Narrow narrow[] = {
      {"1 + 2^-41 is a tie, kept even", 0x3FF0000000000800UL, 0x3ff0000000000UL},
      {"1 + 2^-40 + 2^-41 rounds up", 0x3FF0000000001800UL, 0x3ff0000000002UL},
      {"just above the tie rounds up", 0x3FF0000000000801UL, 0x3ff0000000001UL},
      {"largest double rounds into infinity", 0x7FEFFFFFFFFFFFFFUL, 0x7ff0000000000UL},
      {"smallest denormal", 0x0000000000000001UL, 0},
      {"negative smallest denormal", 0x8000000000000001UL, 0x8000000000000UL},
      {"largest denormal becomes 2^-1022", 0x000FFFFFFFFFFFFFUL, 0x0010000000000UL},
      {"(2^52 - 2^11) 2^-1074 becomes 2^-1022", 0x000FFFFFFFFFF800UL, 0x0010000000000UL},
      {"just below it becomes 0", 0x000FFFFFFFFFF7FFUL, 0},
      {"negative NaN with payload", 0xFFF0000000000001UL, 0x7ff8000000000UL},
      {"-inf", 0xFFF0000000000000UL, 0xfff0000000000UL},
  };
  for (const Narrow& c : narrow) {
    EXPECT_EQ(bits41(cast_float2float<11, 41, 11, 53>(F53(varint_u<64>(c.from)))), c.want) << c.what;
    EXPECT_EQ(bits41(F41(doubleOf(c.from))), c.want) << c.what;
  }
  EXPECT_EQ(bits41(F41(1.0)), 0x3ff0000000000UL);
}

// The double constructor of HWFloat<11,53> copies every bit, including
// what the conversions would change (NaN payloads, denormals, -0).
TEST(HWFloatCastsTest, DoubleConstructorIsExactForTheDoubleFormat) {
  const unsigned long patterns[] = {0x8000000000000000UL, 0x7FF0000000000001UL, 0xFFF4000000000000UL,
                                    0x000FFFFFFFFFFFFFUL, 0x0000000000000001UL, 0x3FF0000000000000UL};
  for (unsigned long u : patterns) EXPECT_EQ(bits53(F53(doubleOf(u))), u) << std::hex << u;
  const F53 minus_zero(-0.0);
  EXPECT_TRUE(minus_zero.getSign());
  EXPECT_TRUE(minus_zero.isZero());
}

// Random narrowing of normal doubles against MPFR rounding to 41 bits.
TEST(HWFloatCastsTest, NarrowingMatchesMpfr) {
  std::mt19937_64 rng(53);
  for (int i = 0; i < 50000; ++i) {
    unsigned long u = rng();
    if (i % 4 == 0) u = (u & ~0xfffUL) | ((rng() % 2) << 11);  // exact ties and near ties
    if (((u >> 52) & 0x7ff) == 0x7ff || ((u >> 52) & 0x7ff) == 0) continue;
    Mpfr v(53);
    mpfr_set_d(v.v, doubleOf(u), MPFR_RNDN);
    ASSERT_EQ(toMpz(F41(doubleOf(u)).getBitString()), (hwref::packRounded<11, 41>(v.v))) << std::hex << u;
  }
}

// The other conversions into HWFloat<11,53> and HWFloat<11,41>, from the
// intermediate formats of the fixed-point conversions: MPFR rounds the
// source's exact value to the target width.
template <typename T>
class FormatPairTest : public ::testing::Test {};
template <unsigned int Et_, unsigned int Mt_, unsigned int Es_, unsigned int Ms_>
struct Pair {
  static const unsigned int Et = Et_, Mt = Mt_, Es = Es_, Ms = Ms_;
};
typedef ::testing::Types<Pair<11, 53, 2, 2>, Pair<11, 53, 3, 2>, Pair<11, 53, 4, 4>, Pair<11, 53, 6, 14>,
                         Pair<11, 53, 7, 23>, Pair<11, 53, 8, 41>, Pair<11, 53, 9, 46>, Pair<11, 53, 8, 57>,
                         Pair<11, 53, 8, 64>, Pair<11, 53, 9, 77>, Pair<11, 53, 9, 85>, Pair<11, 53, 9, 88>,
                         Pair<11, 41, 8, 64>>
    Pairs;
TYPED_TEST_SUITE(FormatPairTest, Pairs);

TYPED_TEST(FormatPairTest, MatchesMpfr) {
  constexpr unsigned int Et = TypeParam::Et, Mt = TypeParam::Mt, Es = TypeParam::Es, Ms = TypeParam::Ms;
  std::mt19937_64 rng(Es * 100 + Ms);
  for (int i = 0; i < 3000; ++i) {
    const HWFloat<Es, Ms> x = hwref::randomFloat<Es, Ms>(rng, 1, (1L << Es) - 2);
    Mpfr v;
    hwref::toMpfr(v.v, x);
    const HWFloat<Et, Mt> got = _cast_float2float<Et, Mt, Es, Ms, false>(x, nullptr, Int2Type<1>());
    ASSERT_EQ(toMpz(got.getBitString()), (hwref::packRounded<Et, Mt>(v.v))) << toMpz(x.getBitString());
  }
  const HWFloat<Et, Mt> nan = _cast_float2float<Et, Mt, Es, Ms, false>(
      HWFloat<Es, Ms>(true, varint_u<Es>::allOnes(), varint_u<Ms - 1>(1UL)), nullptr, Int2Type<1>());
  EXPECT_EQ(nan.getBitString(), (HWFloat<Et, Mt>::NaN().getBitString()));
}

// Hand-worked: the bias moves from 2^(Es-1) - 1 to 1023.
TEST(HWFloatCastsTest, RebasesTheExponent) {
  const F53 one = _cast_float2float<11, 53, 8, 41, false>(HWFloat<8, 41>(false, 127UL, 0UL), nullptr, Int2Type<1>());
  EXPECT_EQ(bits53(one), bitsOf(1.0));
  const F53 one_and_half =
      _cast_float2float<11, 53, 2, 2, false>(HWFloat<2, 2>(false, 1UL, 1UL), nullptr, Int2Type<1>());
  EXPECT_EQ(bits53(one_and_half), bitsOf(1.5));
  // HWFloat<9,85>: 32 mantissa bits dropped; exactly 2^31 of them is a tie.
  varint_u<84> m;
  m.set_bits(31, 1, 1);
  const F53 tie = _cast_float2float<11, 53, 9, 85, false>(HWFloat<9, 85>(false, 255UL, m), nullptr, Int2Type<1>());
  EXPECT_EQ(bits53(tie), bitsOf(1.0));
  m.set_bits(32, 1, 1);
  const F53 odd = _cast_float2float<11, 53, 9, 85, false>(HWFloat<9, 85>(false, 255UL, m), nullptr, Int2Type<1>());
  EXPECT_EQ(bits53(odd), bitsOf(1.0) + 2);  // 1 + 2^-52 + tie rounds to 1 + 2^-51
}

// HWFloat<11,53> to HWFloat<11,41> and back on random patterns of every
// class, against MPFR: narrowing rounds the value read with the hidden bit
// (also under exponent 0) to 41 bits, nearest even, a carry past the top
// giving infinity and a result below the smallest normal zero; widening
// gives the same value as a double. Every NaN becomes the canonical one.
TEST(HWFloatCastsTest, KernelFormatsMatchMpfrOnEveryClass) {
  std::mt19937_64 rng(5341);
  Mpfr exact(64), rounded(41), wide(64);
  for (int i = 0; i < 50000; ++i) {
    unsigned long u = rng();
    const unsigned long top40 = ((1UL << 40) - 1) << 12;  // the mantissa bits that HWFloat<11,41> keeps
    switch (i % 8) {
      case 0: u &= ~(0x7ffUL << 52); break;                          // exponent 0
      case 1: u |= 0x7ffUL << 52; break;                             // infinity or NaN
      case 2: u = (u & ~(0x7ffUL << 52)) | (0x7feUL << 52) | top40; break;  // may carry to infinity
      case 3: u |= top40; break;                                     // may carry into the exponent
      case 4: u = (u & ~0xfffUL) | (1UL << 11); break;               // exact tie
      default: break;
    }
    const unsigned long e = (u >> 52) & 0x7ff, m = u & ((1UL << 52) - 1), sign41 = (u >> 63) << 51;
    unsigned long want;
    if (e == 0x7ff) {
      want = m ? 0x7ff8000000000UL : sign41 | (0x7ffUL << 40);
    } else if (e == 0 && m == 0) {
      want = sign41;
    } else {
      mpfr_set_ui_2exp(exact.v, m | (1UL << 52), static_cast<long>(e) - 1075, MPFR_RNDN);
      mpfr_set(rounded.v, exact.v, MPFR_RNDN);
      if (sign41) mpfr_neg(rounded.v, rounded.v, MPFR_RNDN);
      want = hwref::packRounded<11, 41>(rounded.v).get_ui();
    }
    const HWFloat<11, 41> narrow = HWFloat<11, 41>(doubleOf(u));
    ASSERT_EQ(toMpz(narrow.getBitString()), mpz_class(want)) << std::hex << u;

    const HWFloat<11, 41> x(varint_u<52>(u >> 12));
    const unsigned long xe = (u >> 52) & 0x7ff, xm = (u >> 12) & ((1UL << 40) - 1);
    if (xe == 0x7ff && xm != 0) {
      EXPECT_TRUE(std::isnan(x.getValueAsDouble())) << std::hex << u;
      continue;
    }
    if (xe == 0x7ff) {
      mpfr_set_inf(wide.v, (u >> 63) ? -1 : 1);
    } else {
      // An exponent-0 pattern keeps its bits: the double denormal of the same mantissa.
      mpfr_set_ui_2exp(wide.v, xe ? xm | (1UL << 40) : xm, (xe ? static_cast<long>(xe) : 1) - 1063, MPFR_RNDN);
      if (u >> 63) mpfr_neg(wide.v, wide.v, MPFR_RNDN);
    }
    ASSERT_EQ(bitsOf(x.getValueAsDouble()), bitsOf(mpfr_get_d(wide.v, MPFR_RNDN))) << std::hex << u;
  }
}
