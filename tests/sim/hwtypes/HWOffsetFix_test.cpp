#include <gtest/gtest.h>

#include "hw_reference.h"
#include "sim/hwtypes/HWOffsetFix.h"

using namespace kelvrasim;
using hwref::toMpz;

namespace {
const mpz_class ONE = 1;
}

// Integer constructors: raw = (v * 2^-O) mod 2^W, worked by hand per case.
TEST(HWOffsetFixTest, IntegerConstructorsPlaceTheIntegerAtTheBinaryPoint) {
  EXPECT_EQ(toMpz(HWOffsetFix<45, -44, UNSIGNED>(3L).getBitString()), ONE << 44);   // 3 mod 2 = 1
  EXPECT_EQ(toMpz(HWOffsetFix<45, -44, UNSIGNED>(-1L).getBitString()), ONE << 44);  // -1 mod 2 = 1
  EXPECT_EQ(toMpz(HWOffsetFix<41, -41, UNSIGNED>(12345L).getBitString()), 0);       // no integer bits
  EXPECT_EQ(toMpz(HWOffsetFix<64, -85, UNSIGNED>(-7L).getBitString()), 0);
  EXPECT_EQ(toMpz(HWOffsetFix<14, 0, TWOSCOMPLEMENT>(-1).getBitString()), 0x3fff);
  EXPECT_EQ(toMpz(HWOffsetFix<14, 0, TWOSCOMPLEMENT>(8192).getBitString()), 0x2000);
  EXPECT_EQ(toMpz(HWOffsetFix<40, 0, UNSIGNED>(-1).getBitString()), (ONE << 40) - 1);
  EXPECT_EQ(toMpz(HWOffsetFix<87, -85, UNSIGNED>(7L).getBitString()), mpz_class(3) << 85);  // 7 mod 4 = 3
  // An int is sign-extended first: -2 in 64 integer bits at offset 0.
  EXPECT_EQ(toMpz(HWOffsetFix<64, 0, TWOSCOMPLEMENT>(-2).getBitString()), (ONE << 64) - 2);
  // Integer parts wider than 64 bits keep the sign of v: -3 * 2^4 mod 2^80.
  EXPECT_EQ(toMpz(HWOffsetFix<80, -4, TWOSCOMPLEMENT>(-3L).getBitString()), (ONE << 80) - 48);
  // A positive offset drops the low bits of v toward minus infinity: floor(-5 / 4) = -2.
  EXPECT_EQ(toMpz(HWOffsetFix<8, 2, TWOSCOMPLEMENT>(-5L).getBitString()), 0xfe);

  const unsigned long raw = 0x123456789UL;
  EXPECT_EQ((HWOffsetFix<40, -40, UNSIGNED>(varint_u<40>(raw)).getBitString()), varint_u<40>(raw));
  EXPECT_EQ(toMpz(HWOffsetFix<88, -85, UNSIGNED>().getBitString()), 0);
}
