#include <gtest/gtest.h>

#include "hw_reference.h"
#include "sim/hwtypes/varint_s.h"

using namespace kelvrasim;
using hwref::fromMpz;
using hwref::toMpz;
using hwref::wrap;

namespace {

const mpz_class ONE = 1;

// Reference get_bits: bit j of the result is bit start + j of the value for
// j below min(count, 64), where that position lies inside the width.
mpz_class refGetBits(const mpz_class& v, unsigned int n, int start, int count) {
  mpz_class r = 0;
  for (int j = 0; j < count && j < 64; ++j) {
    const int pos = start + j;
    if (pos >= 0 && pos < static_cast<int>(n) && mpz_tstbit(v.get_mpz_t(), pos)) r |= ONE << j;
  }
  return r;
}

// Reference set_bits: bit start + j takes bit j of the word, inside the width.
mpz_class refSetBits(mpz_class v, unsigned int n, int start, int count, unsigned long word) {
  for (int j = 0; j < count && j < 64; ++j) {
    const int pos = start + j;
    if (pos < 0 || pos >= static_cast<int>(n)) continue;
    if ((word >> j) & 1)
      mpz_setbit(v.get_mpz_t(), pos);
    else
      mpz_clrbit(v.get_mpz_t(), pos);
  }
  return v;
}

}  // namespace

// Every operation of both integer types against GMP on random operands, for
// one- and two-limb widths including the limb edges 62, 63 and 124.
template <typename T>
class VarintRandomTest : public ::testing::Test {};
typedef ::testing::Types<std::integral_constant<unsigned int, 1>, std::integral_constant<unsigned int, 13>,
                         std::integral_constant<unsigned int, 52>, std::integral_constant<unsigned int, 62>,
                         std::integral_constant<unsigned int, 63>, std::integral_constant<unsigned int, 64>,
                         std::integral_constant<unsigned int, 89>, std::integral_constant<unsigned int, 114>,
                         std::integral_constant<unsigned int, 124>>
    VarintWidths;
TYPED_TEST_SUITE(VarintRandomTest, VarintWidths);

TYPED_TEST(VarintRandomTest, MatchesBigIntegerArithmetic) {
  constexpr unsigned int N = TypeParam::value;
  std::mt19937_64 rng(N * 7919);
  const mpz_class modulus = ONE << N;
  for (int iter = 0; iter < 3000; ++iter) {
    const mpz_class a = hwref::randomBits<N>(rng), b = hwref::randomBits<N>(rng);
    const varint_u<N> va = fromMpz<N>(a), vb = fromMpz<N>(b);
    ASSERT_EQ(toMpz(va), a);
    const mpz_class sa = hwref::toSignedMpz(va);
    const int s = static_cast<int>(rng() % (2 * N + 10)) - static_cast<int>(N + 5);

    // Shifts by s; a negative amount shifts the other way.
    const mpz_class left = s >= 0 ? wrap(a << s, N) : mpz_class(a >> -s);
    const mpz_class right = s >= 0 ? mpz_class(a >> s) : wrap(a << -s, N);
    EXPECT_EQ(toMpz(va << s), left) << "a=" << a << " s=" << s;
    EXPECT_EQ(toMpz(va >> s), right) << "a=" << a << " s=" << s;
    varint_u<N> shifted = va;
    shifted <<= s;
    EXPECT_EQ(toMpz(shifted), left);
    EXPECT_EQ(toMpz(va >> static_cast<unsigned int>(s < 0 ? 0 : s)), mpz_class(a >> (s < 0 ? 0 : s)));
    // Arithmetic shift: floor(a / 2^s) of the signed value.
    varint_s<N> arith(va);
    arith >>= s;
    const mpz_class arith_ref = s >= 0 ? wrap(hwref::floorShift(sa, s), N) : wrap(a << -s, N);
    EXPECT_EQ(toMpz(arith), arith_ref) << "a=" << sa << " s=" << s;
    EXPECT_EQ(toMpz(varint_s<N>(va) << s), left);

    EXPECT_EQ(toMpz(va * vb), wrap(a * b, N)) << a << " * " << b;
    EXPECT_EQ(toMpz(va + vb), wrap(a + b, N));
    EXPECT_EQ(toMpz(va & vb), mpz_class(a & b));
    EXPECT_EQ(toMpz(va | vb), mpz_class(a | b));
    EXPECT_EQ(va < vb, a < b);
    EXPECT_EQ(va == vb, a == b);
    EXPECT_EQ(toMpz(-varint_s<N>(va)), wrap(-a, N));
    EXPECT_EQ(toMpz(~varint_s<N>(va)), mpz_class(modulus - 1 - a));

    varint_u<N> inc = va, dec = va;
    EXPECT_EQ(toMpz(inc++), a);
    EXPECT_EQ(toMpz(inc), wrap(a + 1, N));
    EXPECT_EQ(toMpz(dec--), a);
    EXPECT_EQ(toMpz(dec), wrap(a - 1, N));

    const int start = static_cast<int>(rng() % (N + 140)) - 70;
    const int count = static_cast<int>(rng() % 72) - 4;
    EXPECT_EQ(mpz_class(va.get_bits(start, count)), refGetBits(a, N, start, count))
        << "a=" << a << " start=" << start << " count=" << count;
    const unsigned long word = rng();
    varint_u<N> set = va;
    set.set_bits(start, count, word);
    EXPECT_EQ(toMpz(set), refSetBits(a, N, start, count, word))
        << "a=" << a << " start=" << start << " count=" << count << " word=" << word;

    const int bit = static_cast<int>(rng() % (N + 4)) - 2;
    const bool ref_bit = bit >= 0 && bit < static_cast<int>(N) && mpz_tstbit(a.get_mpz_t(), bit);
    EXPECT_EQ(va.get_bit(bit), ref_bit);
    if (bit >= 0) {
      EXPECT_EQ(static_cast<bool>(va[static_cast<unsigned int>(bit)]), ref_bit);
    }
  }
}

// Edge cases of bit fields, worked by hand from the bit positions.
TEST(VarintBitsTest, FieldEdges) {
  // All 64 bits of a 64-bit value: limb 0 and the 2 bits of limb 1.
  EXPECT_EQ(varint_u<64>(~0UL).get_bits(0, 64), ~0UL);
  EXPECT_EQ(varint_u<64>(0x8000000000000001UL).get_bits(0, 64), 0x8000000000000001UL);
  // Start -40, count 62 of a 12-bit value v: v * 2^40.
  EXPECT_EQ(varint_u<12>(0xabcUL).get_bits(-40, 62), 0xabcUL << 40);
  EXPECT_EQ(varint_u<12>(0xabcUL).get_bits(12, 10), 0UL);
  EXPECT_EQ(varint_u<12>(0xabcUL).get_bits(-64, 64), 0UL);

  // A field running past the width keeps only the bits below it.
  varint_u<10> v;
  v.set_bits(6, 8, 0xffUL);
  EXPECT_EQ(v.get_bits(0, 64), 0x3c0UL);
  // A negative start writes the upper part of the field from bit 0.
  varint_u<10> w;
  w.set_bits(-4, 8, 0xa5UL);
  EXPECT_EQ(w.get_bits(0, 64), 0xaUL);
  // A field straddling the limb boundary of a two-limb value.
  varint_u<88> x;
  x.set_bits(60, 5, 0x1fUL);
  EXPECT_EQ(x.get_chunk(0), 3UL << 60);
  EXPECT_EQ(x.get_chunk(1), 7UL);

  EXPECT_FALSE(varint_u<52>(~0UL).get_bit(-1));
  EXPECT_FALSE(varint_u<52>(~0UL).get_bit(52));
  EXPECT_TRUE(varint_u<52>(~0UL).get_bit(51));
}

TEST(VarintShiftTest, AmountsAtOrBeyondTheWidth) {
  const varint_u<13> v(0x1fffUL);
  EXPECT_EQ(toMpz(v << 13), 0);
  EXPECT_EQ(toMpz(v << 200), 0);
  EXPECT_EQ(toMpz(v >> 13), 0);
  EXPECT_EQ(toMpz(v >> -5), mpz_class(0x1fe0));  // left by 5 modulo 2^13
  EXPECT_EQ(toMpz(v << -5), mpz_class(0xff));
  EXPECT_EQ(toMpz(v >> 4294967295u), 0);  // not a left shift by 1

  // Arithmetic shifts: -1 stays -1; -2^(N-1) by N - 1 is -1; a positive
  // value by N or more is 0.
  const varint_s<52> minus_one(varint_u<52>::allOnes());
  for (int s : {0, 1, 51, 52, 500}) {
    varint_s<52> m = minus_one;
    m >>= s;
    EXPECT_EQ(m, minus_one) << s;
  }
  varint_s<89> most_negative(varint_u<89>(0UL));
  most_negative.set_bits(88, 1, 1);
  most_negative >>= 88;
  EXPECT_EQ(most_negative, varint_s<89>(varint_u<89>::allOnes()));
  varint_s<89> positive(varint_u<89>(12345UL));
  positive >>= 89;
  EXPECT_EQ(toMpz(positive), 0);
}

TEST(VarintArithmeticTest, WrapsModuloTheWidth) {
  // 2^63 * 2 = 2^64 = 0 mod 2^64.
  EXPECT_EQ(toMpz(varint_u<64>(1UL << 63) * varint_u<64>(2UL)), 0);
  // (2^62 + 1)^2 = 2^124 + 2^63 + 1 = 2^63 + 1 mod 2^64.
  const varint_u<64> p((1UL << 62) + 1);
  EXPECT_EQ(toMpz(p * p), (ONE << 63) + 1);

  varint_u<57> zero;
  zero--;
  EXPECT_EQ(toMpz(zero), (ONE << 57) - 1);
  varint_u<64> top(~0UL);
  top++;
  EXPECT_EQ(toMpz(top), 0);

  // -(-2^88) = -2^88 at width 89; -0 = 0.
  const varint_s<89> most_negative(fromMpz<89>(ONE << 88));
  EXPECT_EQ(-most_negative, most_negative);
  EXPECT_EQ(-varint_s<89>(), varint_s<89>());
}

TEST(VarintConstructTest, WidthChangesAndLimbArrays) {
  const varint_u<52> v(0xfedcba9876543UL);
  EXPECT_EQ(varint_u<11>(v).get_bits(0, 64), 0x543UL);
  EXPECT_EQ(varint_u<40>(v).get_bits(0, 64), 0xcba9876543UL);  // 10 hex digits
  EXPECT_EQ(toMpz(varint_u<88>(v)), mpz_class(0xfedcba9876543UL));

  // Integer constructor: v mod 2^N.
  EXPECT_EQ(varint_u<4>(0x1fUL).get_bits(0, 64), 0xfUL);
  EXPECT_EQ(toMpz(varint_u<64>(~0UL)), (ONE << 64) - 1);
  EXPECT_EQ(toMpz(varint_u<63>(~0UL)), (ONE << 63) - 1);

  const unsigned long words[3] = {5, 7, 9};
  EXPECT_EQ(toMpz(varint_u<30>(words, 0)), 0);
  EXPECT_EQ(toMpz(varint_u<40>(words, 3)), 5);
  EXPECT_EQ(toMpz(varint_u<88>(words, 3)), (mpz_class(7) << 62) + 5);
  EXPECT_EQ(varint_u<11>(1234UL).toInt64(), 1234);
}

namespace {

typedef unsigned __int128 u128;

// 2^n - 1 for n up to 128.
u128 lowMask(unsigned int n) { return n >= 128 ? ~u128(0) : (u128(1) << n) - 1; }

// A varint_u<N> of v mod 2^N, built from 62-bit limbs; and its value read
// back through the limbs. Neither touches the whole-word accessors.
template <unsigned int N>
varint_u<N> ofU128(u128 v) {
  v &= lowMask(N);
  const unsigned long limbs[2] = {static_cast<unsigned long>(v & lowMask(62)), static_cast<unsigned long>(v >> 62)};
  return varint_u<N>(limbs, 2);
}
template <unsigned int N>
u128 toU128(const varint_u<N>& x) {
  u128 r = x.get_chunk(0);
  if (varint_u<N>::LIMBS > 1) r |= u128(x.get_chunk(1)) << 62;
  return r;
}

// Random N-bit operands, with runs of ones or zeros at random places one
// time in three so that carries and sign bits come up often.
u128 randomU128(std::mt19937_64& rng, unsigned int n) {
  u128 v = (u128(rng()) << 64) | rng();
  if (rng() % 3 == 0) {
    const unsigned int from = rng() % n;
    v = (rng() % 2) ? v | (lowMask(n) & ~lowMask(from)) : v & lowMask(from);
  }
  return v & lowMask(n);
}

}  // namespace

// The one-word arithmetic of every width class (the storage sizes 1, 2, 4, 8
// and 16 bytes and their edges) and the number types' bit helpers against
// plain unsigned __int128 arithmetic: sums with carries, products, shifts by
// 0 to the width and past it, arithmetic shifts, negation, sign and zero
// extension, and the low-bit and high-bit tests.
template <typename T>
class VarintWordTest : public ::testing::Test {};
typedef ::testing::Types<std::integral_constant<unsigned int, 1>, std::integral_constant<unsigned int, 8>,
                         std::integral_constant<unsigned int, 9>, std::integral_constant<unsigned int, 16>,
                         std::integral_constant<unsigned int, 17>, std::integral_constant<unsigned int, 32>,
                         std::integral_constant<unsigned int, 33>, std::integral_constant<unsigned int, 57>,
                         std::integral_constant<unsigned int, 65>, std::integral_constant<unsigned int, 86>,
                         std::integral_constant<unsigned int, 88>, std::integral_constant<unsigned int, 123>>
    VarintWordWidths;
TYPED_TEST_SUITE(VarintWordTest, VarintWordWidths);

TYPED_TEST(VarintWordTest, MatchesInt128Arithmetic) {
  constexpr unsigned int N = TypeParam::value;
  const u128 mask = lowMask(N);
  std::mt19937_64 rng(N * 104729);
  for (int iter = 0; iter < 2000; ++iter) {
    const u128 a = randomU128(rng, N), b = randomU128(rng, N);
    const varint_u<N> va = ofU128<N>(a), vb = ofU128<N>(b);
    ASSERT_EQ(toU128(va), a);
    EXPECT_TRUE(toU128(va + vb) == ((a + b) & mask));
    EXPECT_TRUE(toU128(va * vb) == ((a * b) & mask));
    EXPECT_EQ(va < vb, a < b);
    EXPECT_TRUE(toU128(-varint_s<N>(va)) == ((0 - a) & mask));

    // Sign of a as an N-bit two's complement number; floor(a / 2^s).
    const bool negative = (a >> (N - 1)) & 1;
    const u128 sign_bits = negative ? ~u128(0) : 0;
    for (unsigned int s = 0; s <= N + 1; s += 1 + s / 8) {
      const u128 left = s >= N ? 0 : (a << s) & mask;
      const u128 right = s >= N ? 0 : a >> s;
      const u128 arith = s >= N ? sign_bits & mask : ((a >> s) | (sign_bits & ~(mask >> s))) & mask;
      EXPECT_TRUE(toU128(va << static_cast<int>(s)) == left) << "s=" << s;
      EXPECT_TRUE(toU128(va >> static_cast<int>(s)) == right) << "s=" << s;
      EXPECT_TRUE(toU128(varint_s<N>(va) >> static_cast<int>(s)) == arith) << "s=" << s;
    }

    // Sign and zero extension to a wider width, truncation to a narrower.
    constexpr unsigned int W = N + 5 > 124 ? 124 : N + 5;
    const u128 wide_mask = lowMask(W);
    EXPECT_TRUE(toU128(hwdetail::extendBits<W>(va, true)) == ((a | (sign_bits & ~mask)) & wide_mask));
    EXPECT_TRUE(toU128(hwdetail::extendBits<W>(va, false)) == a);
    EXPECT_TRUE(toU128(varint_u<(N + 1) / 2>(va)) == (a & lowMask((N + 1) / 2)));

    const int n = static_cast<int>(rng() % (N + 3)) - 1;
    EXPECT_EQ(hwdetail::anyBitBelow(va, n), n > 0 && (a & lowMask(static_cast<unsigned int>(n))) != 0) << n;
    const int from = static_cast<int>(rng() % (N + 2));
    const u128 high = static_cast<unsigned int>(from) >= N ? 0 : a >> from;
    const u128 ones = static_cast<unsigned int>(from) >= N ? 0 : mask >> from;
    EXPECT_EQ(hwdetail::bitsFromAre(va, from, true), high == ones) << from;
    EXPECT_EQ(hwdetail::bitsFromAre(va, from, false), high == 0) << from;
  }
}
