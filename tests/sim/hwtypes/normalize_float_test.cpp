#include <gtest/gtest.h>
#include <mpfr.h>

#include "hw_reference.h"
#include "sim/hwtypes/normalize_float.h"

using namespace kelvrasim;
using hwref::fromMpz;
using hwref::toMpz;
using hwref::wrap;

namespace {

const mpz_class ONE = 1;

struct Expected {
  bool sign;
  mpz_class exponent;
  mpz_class mantissa;
};

// The value sign * P / 8 * 2^(exponent - bias - (M - 1)), where P is the
// significand with guard, round and a sticky bit appended (the sticky bit
// standing for any amount below a quarter unit), rounded once by MPFR to M
// bits, nearest-even; then an exponent past the range is infinity and one
// at or below 0 a signed zero, as the format has no denormals.
template <unsigned int E, unsigned int M>
Expected refNormalize(bool sign, long exponent, const mpz_class& extended) {
  const long all_ones = (1L << E) - 1, bias = (1L << (E - 1)) - 1;
  if (exponent == all_ones) return {sign, all_ones, 0};
  if (extended == 0) return {sign, 0, 0};
  const bool result_sign = extended < 0 ? true : sign;
  const mpz_class magnitude = abs(extended);
  mpfr_t v;
  mpfr_init2(v, M);
  mpfr_set_z_2exp(v, magnitude.get_mpz_t(), exponent - bias - (static_cast<long>(M) - 1) - 3, MPFR_RNDN);
  const long biased = mpfr_get_exp(v) - 1 + bias;  // v = 0.1xxx * 2^exp
  mpz_class significand;
  mpfr_get_z_2exp(significand.get_mpz_t(), v);      // M bits, leading one at M - 1
  mpfr_clear(v);
  if (biased >= all_ones) return {result_sign, all_ones, 0};
  if (biased <= 0) return {result_sign, 0, 0};
  return {result_sign, biased, significand - (ONE << (M - 1))};
}

template <unsigned int E, unsigned int M>
HWFloat<E, M> runNormalize(bool sign, long exponent, const mpz_class& extended) {
  const mpz_class sig = hwref::floorShift(extended, 3);
  mpz_srcptr p = extended.get_mpz_t();
  return normalize_float<E, M, false>(sign, varint_u<E>(static_cast<unsigned long>(exponent)),
                                      varint_s<M + 3>(fromMpz<M + 3>(sig)), mpz_tstbit(p, 2), mpz_tstbit(p, 1),
                                      mpz_tstbit(p, 0), nullptr);
}

// A random extended significand (significand * 8 + guard, round, sticky)
// that keeps the caller's promises: magnitude below 2^(M+2), and round and
// sticky clear when the leading one is two or more places below M - 1. One
// time in four the bits below the rounding place are an exact tie; one time
// in eight the kept bits are all ones so that rounding carries out.
template <unsigned int M>
mpz_class randomExtended(std::mt19937_64& rng) {
  const int p = static_cast<int>(rng() % (M + 3)) - 1;  // leading one of the significand, -1 = guard only
  const int top = p + 3;                               // its place in the extended pattern
  mpz_class q = (ONE << top) | wrap(hwref::randomBits<M + 5>(rng), top);
  const int round_at = top - (static_cast<int>(M) - 1);  // place of the kept bit 0
  const unsigned int pick = rng() % 8;
  if (round_at >= 1 && pick < 2) {
    q = ((q >> round_at) << round_at) | (ONE << (round_at - 1));
  } else if (round_at >= 1 && pick == 2) {
    q |= ((ONE << (top + 1)) - 1) ^ ((ONE << (round_at - 1)) - 1);
  }
  if (p <= static_cast<int>(M) - 3) q = (q >> 2) << 2;
  return (rng() % 2) ? mpz_class(-q) : q;
}

long randomExponent(std::mt19937_64& rng, unsigned int e_bits) {
  const long all_ones = (1L << e_bits) - 1;
  const long r = static_cast<long>(rng() % (all_ones + 1));
  switch (rng() % 4) {
    case 0: return r % 4 < all_ones ? r % 4 : 0;                                 // at the bottom
    case 1: return all_ones - static_cast<long>(r % (all_ones < 6 ? all_ones : 6));  // near the top
    default: return r;
  }
}

}  // namespace

template <typename T>
class NormalizeRandomTest : public ::testing::Test {};
template <unsigned int E, unsigned int M>
struct Format {
  static const unsigned int e = E, m = M;
};
typedef ::testing::Types<Format<11, 41>, Format<12, 41>, Format<11, 53>, Format<8, 64>, Format<9, 88>,
                         Format<2, 2>, Format<4, 4>, Format<6, 14>, Format<8, 23>>
    NormalizeFormats;
TYPED_TEST_SUITE(NormalizeRandomTest, NormalizeFormats);

TYPED_TEST(NormalizeRandomTest, MatchesMpfrRounding) {
  constexpr unsigned int E = TypeParam::e, M = TypeParam::m;
  std::mt19937_64 rng(E * 1000 + M);
  for (int iter = 0; iter < 4000; ++iter) {
    const bool sign = rng() % 2;
    const long exponent = randomExponent(rng, E);
    const mpz_class extended = randomExtended<M>(rng);
    const Expected want = refNormalize<E, M>(sign, exponent, extended);
    const HWFloat<E, M> got = runNormalize<E, M>(sign, exponent, extended);
    ASSERT_EQ(got.getSign(), want.sign) << "exponent " << exponent << " extended " << extended;
    ASSERT_EQ(toMpz(got.getExponent()), want.exponent) << "exponent " << exponent << " extended " << extended;
    ASSERT_EQ(toMpz(got.getMantissa()), want.mantissa) << "exponent " << exponent << " extended " << extended;
  }
}

// Hand-worked cases for HWFloat<11,41>, as packed 52-bit patterns
// (sign bit 51, exponent bits 40-50; 1.0 = 0x3ff0000000000).
TEST(NormalizeFloatTest, PackedEdgeCases) {
  struct Case {
    const char* what;
    bool sign;
    long exponent;
    mpz_class significand;  // signed
    bool guard, round, sticky;
    unsigned long packed;
  };
  const mpz_class h = ONE << 40;  // the hidden-bit place
  const Case cases[] = {
      {"one", false, 1023, h, 0, 0, 0, 0x3ff0000000000UL},
      {"two, shifted right once", false, 1023, 2 * h, 0, 0, 0, 0x4000000000000UL},
      {"tie with even bit 0 stays", false, 1023, h, 1, 0, 0, 0x3ff0000000000UL},
      {"tie with odd bit 0 rounds up", false, 1023, h + 1, 1, 0, 0, 0x3ff0000000002UL},
      {"rounding carries into the exponent", false, 1023, 2 * h - 1, 1, 0, 0, 0x4000000000000UL},
      {"carry out of 2046 is infinity", true, 2046, 2 * h - 1, 1, 0, 0, 0xfff0000000000UL},
      {"negative significand", false, 1023, -h, 0, 0, 0, 0xbff0000000000UL},
      {"half a unit: 2^-41", false, 1023, 0, 1, 0, 0, 982UL << 40},
      {"half a unit below the range", true, 41, 0, 1, 0, 0, 1UL << 51},
      {"round without guard is zero", true, 1023, 0, 0, 1, 0, 1UL << 51},
      {"half a unit and more rounds up to one unit", false, 1023, 0, 1, 1, 0, 983UL << 40},
      {"minus one half", false, 1023, -1, 1, 0, 0, (1UL << 51) | (982UL << 40)},
      {"exponent all ones is infinity, never NaN", false, 2047, h + 12345, 1, 1, 1, 0x7ff0000000000UL},
      {"exponent 1, s = -1 would be denormal", false, 1, h / 2, 0, 0, 0, 0},
      {"exponent 2, s = -1 is the smallest normal", false, 2, h / 2, 0, 0, 0, 1UL << 40},
      {"leading one at bit 0", false, 100, 1, 0, 0, 0, 60UL << 40},
      {"exponent 0 without shift is zero", false, 0, h + 5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const HWFloat<11, 41> r = normalize_float<11, 41, false>(
        c.sign, varint_u<11>(static_cast<unsigned long>(c.exponent)), varint_s<44>(fromMpz<44>(c.significand)),
        c.guard, c.round, c.sticky, nullptr);
    EXPECT_EQ(r.getBitString(), varint_u<52>(c.packed)) << c.what;
  }
}
