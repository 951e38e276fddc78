#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "device_handle_internal.h"
#include "error_handling.h"
#include "type_conversion.h"
#include "type_conversion_internal.h"

namespace {

const uint64_t INDEFINITE = 0x8000000000000000ull;  // x86 "integer indefinite"
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

uint32_t float_bits(float f)
{
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

bool same_type(HWType a, HWType b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(HWTypeTest, ConstructorsFillTheirFields)
{
  EXPECT_EQ(sizeof(HWType), 16u);
  EXPECT_TRUE(same_type(hwOffsetFix(48, 0, UNSIGNED), hwFix(48, 0, UNSIGNED)));
  HWType fix = hwOffsetFix(24, -8, TWOSCOMPLEMENT);
  EXPECT_EQ(fix.id, HWFIX);
  EXPECT_EQ(fix.type.hwfix.integer_bits, 16);
  EXPECT_EQ(fix.type.hwfix.fraction_bits, 8);
  EXPECT_EQ(fix.type.hwfix.signmode, TWOSCOMPLEMENT);
  HWType f = hwFloat(8, 24);
  EXPECT_EQ(f.id, HWFLOAT);
  EXPECT_EQ(f.type.hwfloat.exponent_bits, 8);
  EXPECT_EQ(f.type.hwfloat.mantissa_bits, 24);
  HWType u = hwUInt(32);
  EXPECT_EQ(u.id, HWUINT);
  EXPECT_EQ(u.type.hwuint.bits, 32);
  EXPECT_EQ(u.type.hwfix.fraction_bits, 0);  // unused union words are 0
  EXPECT_EQ(hwInt(7).id, HWINT);
  EXPECT_EQ(hwBits(3).id, HWBITS);
}

// Out-of-range and NaN inputs are defined as the x86 truncating conversion
// instruction gives them; in-range values are worked by hand.
TEST(ConvertTypeTest, IntegerConversionsAreDefinedEverywhere)
{
  struct Case {
    double input;
    uint64_t as_int;
    uint64_t as_uint;
  } cases[] = {
      {3.99, 3, 3},
      {-3.99, (uint64_t)-3, (uint64_t)-3},
      {-1.0, ~0ull, ~0ull},
      {1e19, INDEFINITE, 10000000000000000000ull},
      {9223372036854774784.0, 9223372036854774784ull, 9223372036854774784ull},  // 2^63-1024
      {9223372036854775808.0, INDEFINITE, 9223372036854775808ull},             // 2^63
      {-9223372036854775808.0, INDEFINITE, INDEFINITE},                        // -2^63
      {18446744073709551616.0, INDEFINITE, INDEFINITE},                        // 2^64
      {-1e19, INDEFINITE, INDEFINITE},
      {NaN, INDEFINITE, INDEFINITE},
      {INF, INDEFINITE, INDEFINITE},
      {-INF, INDEFINITE, INDEFINITE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(qor_convert_type(nullptr, c.input, hwInt(64)), c.as_int) << c.input;
    EXPECT_EQ(qor_convert_type(nullptr, c.input, hwUInt(64)), c.as_uint) << c.input;
  }
}

TEST(ConvertTypeTest, FixedPointRoundsHalvesAwayFromZero)
{
  struct Case {
    double input;
    HWType type;
    uint64_t bits;
  } cases[] = {
      {2.5, hwFix(8, 0, UNSIGNED), 3},
      {-2.5, hwFix(8, 0, TWOSCOMPLEMENT), (uint64_t)-3},
      {-0.5, hwFix(4, 4, TWOSCOMPLEMENT), (uint64_t)-8},           // -0.5 * 16
      {1.0 / 512, hwOffsetFix(16, -8, UNSIGNED), 1},               // 0.5 LSB rounds up
      {1.0 / 1024, hwOffsetFix(16, -8, UNSIGNED), 0},              // 0.25 LSB rounds down
      {12.0, hwOffsetFix(8, 2, UNSIGNED), 3},                      // LSB weighs 4
      {1e30, hwFix(32, 0, TWOSCOMPLEMENT), INDEFINITE},
      {NaN, hwFix(8, 8, UNSIGNED), INDEFINITE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qor_convert_type(nullptr, c.input, c.type), c.bits) << c.input;
}

TEST(ConvertTypeTest, SingleFloatKnownPatterns)
{
  // Patterns from the IEEE single layout, worked by hand.
  struct Case {
    double input;
    uint64_t bits;
  } cases[] = {
      {1.0, 0x3F800000},
      {0.1, 0x3DCCCCCD},
      {-2.5, 0xC0200000},
      {1.0 + std::ldexp(1.0, -24), 0x3F800001},  // a tie rounds away, not to even
      {1e-40, 0},                                // no subnormal results
      {-1e-40, 0x80000000},
      {3.5e38, 0x7F800000},                      // overflow gives infinity
      {-INF, 0xFF800000},
      {NaN, 0x7FC00000},
      {0.0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qor_convert_type(nullptr, c.input, hwFloat(8, 24)), c.bits) << c.input;
  EXPECT_EQ(qor_convert_type(nullptr, 0.1, hwFloat(11, 53)), 0x3FB999999999999Aull);
  EXPECT_EQ(qor_convert_type(nullptr, 0.1, hwBits(64)), 0x3FB999999999999Aull);
}

// Away from ties, subnormals and overflow, rounding on the first dropped bit
// agrees with the compiler's IEEE round-to-nearest conversion to float.
TEST(ConvertTypeTest, SingleFloatMatchesIeeeConversion)
{
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> exponent(-120.0, 120.0);
  std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
  int checked = 0;
  while (checked < 2000) {
    double x = std::ldexp(mantissa(random), (int)exponent(random));
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    if ((bits & 0x1FFFFFFF) == 0x10000000 || std::fabs(x) < FLT_MIN || std::fabs(x) > 1e38)
      continue;
    ASSERT_EQ(qor_convert_type(nullptr, x, hwFloat(8, 24)), float_bits((float)x)) << x;
    float f = (float)x;
    ASSERT_EQ(qor_unconvert_type(nullptr, float_bits(f), hwFloat(8, 24)), (double)f) << f;
    checked++;
  }
}

TEST(UnconvertTypeTest, KnownValues)
{
  // Values worked by hand from the bit layouts.
  struct Case {
    uint64_t bits;
    HWType type;
    double value;
  } cases[] = {
      {0x3F800000, hwFloat(8, 24), 1.0},
      {0xC0200000, hwFloat(8, 24), -2.5},
      {0x7F800000, hwFloat(8, 24), INF},
      {0x00400000, hwFloat(8, 24), 0.0},  // a subnormal reads as zero
      {0xF8, hwFix(4, 4, TWOSCOMPLEMENT), -0.5},
      {0x78, hwFix(4, 4, TWOSCOMPLEMENT), 7.5},
      {0xF8, hwFix(4, 4, UNSIGNED), 15.5},
      {0x1F8, hwFix(4, 4, TWOSCOMPLEMENT), -0.5},  // bits above the width are ignored
      {3, hwOffsetFix(8, 2, UNSIGNED), 12.0},
      {~0ull, hwInt(8), -1.0},                     // no sign extension from the width
      {0xFF, hwInt(8), 255.0},
      {~0ull, hwUInt(64), 18446744073709551616.0},
      {0x3FF8000000000000ull, hwBits(64), 1.5},
      {0x3FF8000000000000ull, hwFloat(11, 53), 1.5},
      {0x8000000000000000ull, hwFix(32, 32, TWOSCOMPLEMENT), -2147483648.0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qor_unconvert_type(nullptr, c.bits, c.type), c.value) << std::hex << c.bits;
  double nan = qor_unconvert_type(nullptr, 0x7FC00000, hwFloat(8, 24));
  EXPECT_TRUE(std::isnan(nan));
}

// Two's-complement fixed point of every width from 1 to 64 bits against
// 128-bit integer arithmetic: the bits below the sign position less
// 2^position when the sign bit is set, rounded to double once by the
// compiler's __int128 conversion, then scaled by a power of two (exact here).
TEST(UnconvertTypeTest, TwosComplementOfEveryWidthReadsBackExactly)
{
  EXPECT_EQ(qor_unconvert_type(nullptr, ~0ull, hwFix(64, 0, TWOSCOMPLEMENT)), -1.0);
  std::mt19937_64 random(55);
  const int fractions[] = {0, 8, 31, 64, -5};
  for (int width = 1; width <= 64; ++width) {
    const uint64_t mask = width == 64 ? ~0ull : (1ull << width) - 1;
    const uint64_t sign = 1ull << (width - 1);
    const uint64_t special[] = {mask, sign, sign | 1, sign - 1, sign | (sign >> 1), 1};
    for (int fraction : fractions) {
      HWType type = hwFix(width - fraction, fraction, TWOSCOMPLEMENT);
      for (int i = 0; i < 40; ++i) {
        const uint64_t bits = i < 6 ? special[i] : random() & mask;
        const __int128 value = (__int128)(bits & (sign - 1)) - ((bits & sign) ? (__int128)sign : 0);
        ASSERT_EQ(qor_unconvert_type(nullptr, bits, type), std::ldexp((double)value, -fraction))
            << "width " << width << " fraction " << fraction << " bits " << std::hex << bits;
      }
    }
  }
}

// Widths whose arithmetic would leave the int range, or that no 64-bit word
// holds, are refused with the unknown-type error in both directions; the
// widest and narrowest accepted types still convert.
TEST(ConvertTypeTest, OutOfRangeWidthsAreRefused)
{
  const HWType refused[] = {
      hwFix(INT_MAX, 1, TWOSCOMPLEMENT),   hwFix(0, INT_MIN, UNSIGNED),
      hwFix(INT_MIN, INT_MIN, TWOSCOMPLEMENT), hwFix(INT_MAX, INT_MAX, UNSIGNED),
      hwFix(INT_MIN, 0, TWOSCOMPLEMENT),   hwFix(0, 0, UNSIGNED),
      hwFix(65, 0, UNSIGNED),              hwFix(-3, 2, TWOSCOMPLEMENT),
      hwOffsetFix(INT_MAX, 1, TWOSCOMPLEMENT), hwOffsetFix(8, INT_MIN, UNSIGNED),
      hwOffsetFix(INT_MIN, -1, TWOSCOMPLEMENT), hwOffsetFix(0, 4, UNSIGNED),
      hwFloat(INT_MAX, 2),                 hwFloat(2, INT_MAX),
      hwFloat(INT_MIN, INT_MIN),           hwFloat(INT_MAX, INT_MAX),
      hwFloat(0, 53),                      hwFloat(11, 0),
      hwFloat(-1, 12),                     hwFloat(11, 54),
  };
  qor_device_handle_t *device = qor_jorl_new_device_handle(nullptr, "dev0", nullptr);
  qor_set_ignore_errors(device);
  for (const HWType &type : refused) {
    const std::string what = std::to_string(type.id) + " " + std::to_string(type.type.hwfix.integer_bits) + " "
                             + std::to_string(type.type.hwfix.fraction_bits);
    EXPECT_EQ(qor_convert_type(nullptr, 1.0, type), 0xBAFF1EDull) << what;
    EXPECT_EQ(qor_unconvert_type(nullptr, ~0ull, type), 0.0) << what;
    EXPECT_EQ(qor_jorl_convert_type(device, -1.0, type), 0xBAFF1EDull) << what;
    ASSERT_TRUE(qor_check_for_errors(device)) << what;
    EXPECT_EQ(static_cast<orvane_error_t *>(device->error_list.data)->code, 135) << what;
    qor_call_error_handler(device);  // ignoring clears the list
    EXPECT_EQ(qor_jorl_unconvert_type(device, 1, type), 0.0) << what;
    ASSERT_TRUE(qor_check_for_errors(device)) << what;
    EXPECT_EQ(static_cast<orvane_error_t *>(device->error_list.data)->code, 135) << what;
    qor_call_error_handler(device);
  }
  // Accepted edges, worked by hand: 64 bits with the lowest of weight 2^6;
  // one bit of weight 2^-1; a float of 63 exponent bits and no fraction,
  // where 2.0 has the biased exponent 1 + (2^62 - 1); a one-bit exponent,
  // whose only finite value is zero.
  struct Case {
    HWType type;
    double value;
    uint64_t bits;
  } accepted[] = {
      {hwFix(70, -6, UNSIGNED), 128.0, 2},
      {hwOffsetFix(64, 6, UNSIGNED), 128.0, 2},
      {hwFix(0, 1, UNSIGNED), 0.5, 1},
      {hwFloat(63, 1), 2.0, (1ull << 62)},
      {hwFloat(1, 63), 0.0, 0},
  };
  for (const Case &c : accepted) {
    EXPECT_EQ(qor_jorl_convert_type(device, c.value, c.type), c.bits) << c.value;
    EXPECT_EQ(qor_jorl_unconvert_type(device, c.bits, c.type), c.value) << c.value;
    EXPECT_FALSE(qor_check_for_errors(device));
  }
  qor_jorl_free_device_handle(device);

  // The re-encoding on its own gives 0 for widths it cannot take.
  const uint64_t one = 0x3FF0000000000000ull;
  EXPECT_EQ(ConvertBetweenFloatRepresentations(one, 11, 53, INT_MAX, INT_MAX), 0u);
  EXPECT_EQ(ConvertBetweenFloatRepresentations(one, INT_MIN, 53, 8, 24), 0u);
  EXPECT_EQ(ConvertBetweenFloatRepresentations(one, 11, 53, 40, 30), 0u);
}

// Every accepted float width: 1.0 (exponent at the bias, fraction 0) goes
// there and back exactly once the exponent has two bits; a one-bit exponent
// has no finite value but zero. Extreme inputs convert without a fault, and
// a NaN stays NaN where a fraction bit can carry it.
TEST(ConvertTypeTest, EveryAcceptedFloatWidthConverts)
{
  const double extremes[] = {NaN, INF, -INF, 1e300, -1e-300, 0.1};
  for (int e = 1; e <= 63; ++e) {
    for (int m = 1; e + m <= 64; ++m) {
      const HWType type = hwFloat(e, m);
      const uint64_t bits = qor_convert_type(nullptr, 1.0, type);
      ASSERT_EQ(qor_unconvert_type(nullptr, bits, type), e >= 2 ? 1.0 : 0.0) << e << " " << m;
      for (double x : extremes) {
        const double back = qor_unconvert_type(nullptr, qor_convert_type(nullptr, x, type), type);
        ASSERT_EQ(std::isnan(back), m >= 2 && std::isnan(x)) << e << " " << m << " " << x;
      }
    }
  }
}

TEST(ConvertBetweenFloatRepresentationsTest, CarryAndNarrowFormats)
{
  // Half precision (5, 11), worked by hand: 1.0 = 0x3C00; 65504 = 0x7BFF is
  // the largest half; 65520 rounds up and carries into the exponent: infinity.
  uint64_t one = 0x3FF0000000000000ull;
  EXPECT_EQ(ConvertBetweenFloatRepresentations(one, 11, 53, 5, 11), 0x3C00u);
  EXPECT_EQ(qor_convert_type(nullptr, 65504.0, hwFloat(5, 11)), 0x7BFFu);
  EXPECT_EQ(qor_convert_type(nullptr, 65520.0, hwFloat(5, 11)), 0x7C00u);
  // 1.99951171875 = 1 + 2047/2048: the top 11 fraction bits are all ones and
  // the next is 1, so it rounds to 2.0 = 0x4000.
  EXPECT_EQ(qor_convert_type(nullptr, 1.99951171875, hwFloat(5, 11)), 0x4000u);
  EXPECT_EQ(qor_unconvert_type(nullptr, 0x3C00, hwFloat(5, 11)), 1.0);
  EXPECT_EQ(qor_unconvert_type(nullptr, 0x7BFF, hwFloat(5, 11)), 65504.0);
}

TEST(ConvertTypeTest, UnknownKindAndPendingErrors)
{
  HWType unknown = hwBits(8);
  unknown.id = static_cast<TypeID>(5);
  EXPECT_EQ(qor_convert_type(nullptr, 1.0, unknown), 0xBAFF1EDull);
  EXPECT_EQ(qor_unconvert_type(nullptr, 1, unknown), 0.0);

  qor_device_handle_t *device = qor_jorl_new_device_handle(nullptr, "dev0", nullptr);
  EXPECT_EQ(qor_jorl_convert_type(device, 1.0, unknown), 196080109ull);
  ASSERT_TRUE(qor_check_for_errors(device));
  orvane_error_t *error = static_cast<orvane_error_t *>(device->error_list.data);
  EXPECT_EQ(error->code, 135);
  EXPECT_STREQ(error->message,
               "Orvane Error #135 on device dev0 - Unrecognised target type in type conversion.");
  // While errors are pending nothing converts.
  EXPECT_EQ(qor_jorl_convert_type(device, 1.0, hwUInt(8)), 0xBAFF1EDull);
  EXPECT_EQ(qor_jorl_unconvert_type(device, 5, hwUInt(8)), 0.0);
  // The public form runs the handler: ignoring clears the list.
  qor_set_ignore_errors(device);
  EXPECT_EQ(qor_unconvert_type(device, 1, unknown), 0.0);
  EXPECT_FALSE(qor_check_for_errors(device));
  EXPECT_EQ(qor_convert_type(device, 2.0, hwUInt(8)), 2u);
  qor_jorl_free_device_handle(device);
}

}  // namespace
