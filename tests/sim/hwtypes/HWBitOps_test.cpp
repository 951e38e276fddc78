/*
 * Checks the bit-level operations on hardware types (concatenation, slicing, casts between raw
 * bits, fixed-point and float, and bitwise and/or) against arbitrary-precision integers. Each
 * result's bit string is read as an mpz_class through toMpz and compared with a value built from
 * shifts and masks. Random operands come from mt19937_64 generators with fixed seeds, so a failing
 * case repeats on every run.
 */
#include <gtest/gtest.h>

#include "hw_reference.h"
#include "sim/hwtypes/HWBitOps.h"

using namespace kelvrasim;
using hwref::fromMpz;
using hwref::toMpz;

namespace {
const mpz_class ONE = 1;
// One unsigned bit with offset 0, so its bit string equals its integer value, 0 or 1.
typedef HWOffsetFix<1, 0, UNSIGNED> Bool;
}  // namespace

TEST(HWBitOpsTest, ConcatenationPutsTheFirstOperandOnTop) {
  // A 1 placed above 11 zero bits reads as 1 << 11 = 0x800.
  EXPECT_EQ(toMpz(cat(HWRawBits<1>(1L), HWRawBits<11>(0L)).getBitString()), 0x800);
  EXPECT_EQ(toMpz(cat(HWRawBits<12>(0xfffL), HWRawBits<40>(0L)).getBitString()), mpz_class(0xfff) << 40);
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) EXPECT_EQ(toMpz(cat(Bool(a), Bool(b)).getBitString()), 2 * a + b);

  // Random operands against hi * 2^B + lo; offsets and sign modes play no part.
  std::mt19937_64 rng(77);
  for (int iter = 0; iter < 2000; ++iter) {
    const mpz_class a1 = hwref::randomBits<1>(rng), a11 = hwref::randomBits<11>(rng);
    const mpz_class a12 = hwref::randomBits<12>(rng), a40 = hwref::randomBits<40>(rng);
    const mpz_class a51 = hwref::randomBits<51>(rng);
    EXPECT_EQ(toMpz(cat(HWRawBits<1>(fromMpz<1>(a1)), HWRawBits<11>(fromMpz<11>(a11))).getBitString()),
              (a1 << 11) + a11);
    EXPECT_EQ(toMpz(cat(HWRawBits<12>(fromMpz<12>(a12)), HWRawBits<40>(fromMpz<40>(a40))).getBitString()),
              (a12 << 40) + a40);
    EXPECT_EQ(toMpz(cat(HWRawBits<1>(fromMpz<1>(a1)), HWRawBits<51>(fromMpz<51>(a51))).getBitString()),
              (a1 << 51) + a51);
    // The offset of -40 makes the value a fraction, yet cat uses only its 40-bit pattern.
    const HWOffsetFix<40, -40, UNSIGNED> f40(fromMpz<40>(a40));
    EXPECT_EQ(toMpz(cat(HWRawBits<12>(fromMpz<12>(a12)), f40).getBitString()), (a12 << 40) + a40);
    const HWOffsetFix<11, 0, TWOSCOMPLEMENT> f11(fromMpz<11>(a11));
    EXPECT_EQ(toMpz(cat(Bool(fromMpz<1>(a1)), f11).getBitString()), (a1 << 11) + a11);
    // A wide concatenation across the limb boundary.
    const mpz_class a70 = hwref::randomBits<70>(rng);
    EXPECT_EQ(toMpz(cat(HWRawBits<51>(fromMpz<51>(a51)), HWRawBits<70>(fromMpz<70>(a70))).getBitString()),
              (a51 << 70) + a70);
  }
}

TEST(HWBitOpsTest, SliceAndReinterpretKeepEveryBit) {
  std::mt19937_64 rng(78);
  for (int iter = 0; iter < 2000; ++iter) {
    const mpz_class bits = hwref::randomBits<52>(rng);
    // The 52 bits split as the sign at bit 51, 11 exponent bits at 40..50 and 40 mantissa bits at
    // 0..39, as the next three checks read them.
    const HWFloat<11, 41> f = cast_bits2float<11, 41>(HWRawBits<52>(fromMpz<52>(bits)));
    EXPECT_EQ(f.getSign(), mpz_tstbit(bits.get_mpz_t(), 51) != 0);
    EXPECT_EQ(toMpz(f.getExponent()), hwref::wrap(bits >> 40, 11));
    EXPECT_EQ(toMpz(f.getMantissa()), hwref::wrap(bits, 40));
    // Slice 0..50 drops the sign: the same for the value and its absolute value.
    const mpz_class low51 = hwref::wrap(bits, 51);
    EXPECT_EQ(toMpz(slice<0, 51>(f).getBitString()), low51);
    EXPECT_EQ(toMpz(slice<0, 51>(HWFloat<11, 41>(false, f.getExponent(), f.getMantissa())).getBitString()), low51);
    EXPECT_EQ(toMpz(slice<40, 11>(f).getBitString()), hwref::wrap(bits >> 40, 11));
    // Bits 45..51 give 7 real bits; the other 13 read as zero, which matches bits >> 45.
    EXPECT_EQ(toMpz(slice<45, 20>(f).getBitString()), bits >> 45);  // bits above the pattern read as 0

    const HWOffsetFix<40, -40, UNSIGNED> fix(fromMpz<40>(hwref::wrap(bits, 40)));
    EXPECT_EQ((cast_bits2fixed<40, -40, UNSIGNED>(cast_fixed2bits(fix)).getBitString()), fix.getBitString());
  }
  // With only bit 51 set, the sign is 1 and the exponent and mantissa are 0.
  const HWFloat<11, 41> negative_zero = cast_bits2float<11, 41>(HWRawBits<52>(fromMpz<52>(ONE << 51)));
  EXPECT_TRUE(negative_zero.getSign());
  EXPECT_TRUE(negative_zero.isZero());
  // -1L keeps its low ten ones when narrowed to 10 bits: 0x3ff.
  EXPECT_EQ(toMpz(HWRawBits<10>(-1L).getBitString()), 0x3ff);
  EXPECT_EQ(toMpz(cast_bits2fixed<10, 0, UNSIGNED>(HWRawBits<10>(-1L)).getBitString()), 0x3ff);
  // In 11-bit two's complement, -1 is all ones, 0x7ff.
  EXPECT_EQ(toMpz(cast_fixed2bits(HWOffsetFix<11, 0, TWOSCOMPLEMENT>(-1)).getBitString()), 0x7ff);
}

TEST(HWBitOpsTest, AndOrFollowTheTruthTable) {
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      EXPECT_EQ(toMpz(and_bits(HWRawBits<1>(long(a)), HWRawBits<1>(long(b))).getBitString()), a & b);
      EXPECT_EQ(toMpz(or_bits(HWRawBits<1>(long(a)), HWRawBits<1>(long(b))).getBitString()), a | b);
    }
  }
}
