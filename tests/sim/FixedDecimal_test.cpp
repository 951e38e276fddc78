#include "sim/FixedDecimal.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace kelvrasim;

namespace {

// The reference: the C library's own "%.6f".
std::string cLibrary(double x)
{
    char text[FIXED_SIX_ROOM + 8];
    std::snprintf(text, sizeof text, "%.6f", x);
    return text;
}

std::string formed(double x)
{
    char text[FIXED_SIX_ROOM];
    return std::string(text, formatFixedSix(x, text));
}

double fromBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Checks x and -x; returns false after the first mismatch (reported).
bool sameAsCLibrary(double x)
{
    for (double v : {x, -x}) {
        const std::string want = cLibrary(v);
        const std::string got = formed(v);
        if (want != got) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            ADD_FAILURE() << std::hexfloat << v << " (0x" << std::hex << bits << "): C library " << want
                          << ", formed " << got;
            return false;
        }
    }
    return true;
}

} // namespace

TEST(FixedDecimal, ExtremesAndSpecialValues)
{
    const double cases[] = {
        0.0,
        5e-7,                             // just above or below the first halfway point
        4.999999999999999e-7,
        1.5e-6,
        2.5e-6,
        0.0000005000000000000001,
        std::numeric_limits<double>::denorm_min(),
        DBL_MIN,
        0.9999995,                        // rounds across to the whole number, or not
        0.99999949999999994,
        9.9999995,
        999999.9999995,
        1.0 / 3.0,
        2.0 / 3.0,
        0.1,
        1.0,
        4503599627370495.5,               // 2^52 - 0.5: the last value with a fraction bit
        4503599627370496.0,               // 2^52
        9007199254740993.0,               // rounds to 2^53 in double
        std::ldexp(1.0, 62),
        std::nextafter(std::ldexp(1.0, 63), 0.0),  // the largest value formed with integers
        std::ldexp(1.0, 63),                       // the smallest handed to the C library
        std::ldexp(1.0, 64),
        1e300,
        DBL_MAX,
        std::numeric_limits<double>::infinity(),
    };
    for (double x : cases)
        sameAsCLibrary(x);
    // NaN keeps its sign bit, as the C library prints it ("nan", "-nan"),
    // payload or not.
    for (uint64_t bits : {0x7ff8000000000000ull, 0x7ff0000000000001ull, 0x7fffffffffffffffull})
        sameAsCLibrary(fromBits(bits));
    EXPECT_EQ("-0.000000", formed(-1e-9));  // the sign of a value that rounds to zero stays
}

// Halfway cases: a value with exactly seven binary places, n + q/128 with q
// odd, is k + 1/2 millionths (q/128 = q * 7812.5 millionths), so the C
// library rounds it to the even neighbour; the doubles beside it must not
// round as ties.
TEST(FixedDecimal, HalfwayCasesRoundToEven)
{
    std::mt19937_64 rng(2501);
    for (int i = 0; i < 40000; ++i) {
        const uint64_t n = i < 20000 ? uint64_t(i / 64) : rng() >> (18 + rng() % 46);  // n < 2^46
        const double x = double(n) + double(2 * (rng() % 64) + 1) / 128;
        ASSERT_TRUE(sameAsCLibrary(x));
        ASSERT_TRUE(sameAsCLibrary(std::nextafter(x, 0.0)));
        ASSERT_TRUE(sameAsCLibrary(std::nextafter(x, INFINITY)));
    }
}

// Random doubles of every magnitude: mostly binary exponents where the
// decimals carry information (2^-25 .. 2^63), some of the full range,
// values near a tie (k + 1/2 millionths computed in double, which lands
// within an ulp of the tie) and denormals. The count can be raised for a
// long run (scripts/check-fixed-decimal.sh sets
// KELVRA_FIXED_DECIMAL_SAMPLES).
TEST(FixedDecimal, RandomDoublesMatchTheCLibrary)
{
    long samples = 1000000;
    if (const char* count = std::getenv("KELVRA_FIXED_DECIMAL_SAMPLES"))
        samples = std::atol(count);
    std::mt19937_64 rng(25);
    for (long i = 0; i < samples; ++i) {
        const uint64_t r = rng();
        const uint64_t mantissa = r & ((uint64_t(1) << 52) - 1);
        uint64_t biased;
        double x;
        switch (i % 32 == 0 ? 0 : 1 + i % 8) {
        case 0:
            biased = (r >> 52) & 0x7ff;
            x = fromBits((biased << 52) | mantissa);
            break;
        case 1:
            x = fromBits(mantissa >> (r >> 58));  // denormals of every size
            break;
        case 2:
        case 3:
            x = (double(r >> (20 + (r & 31))) + 0.5) / 1e6;
            break;
        default:
            biased = 1023 - 25 + (r >> 52) % 88;
            x = fromBits((biased << 52) | mantissa);
            break;
        }
        if (!sameAsCLibrary(x))
            break;
    }
}
