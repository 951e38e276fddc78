#include "sim/FixedDecimal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kelvrasim {

namespace {

// The three digits of every number 0 .. 999, for the decimals.
struct ThreeDigits {
    char text[1000][3];
    constexpr ThreeDigits() : text()
    {
        for (int i = 0; i < 1000; ++i) {
            text[i][0] = char('0' + i / 100);
            text[i][1] = char('0' + i / 10 % 10);
            text[i][2] = char('0' + i % 10);
        }
    }
};
constexpr ThreeDigits kThreeDigits;

} // namespace

std::size_t formatFixedSix(double value, char* out)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned biased = unsigned(bits >> 52) & 0x7ff;
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    char* p = out;
    // The C library prints the sign of every value, NaN and zero included.
    if (bits >> 63)
        *p++ = '-';
    if (biased == 0x7ff) {
        std::memcpy(p, mantissa != 0 ? "nan" : "inf", 3);
        return std::size_t(p + 3 - out);
    }
    if (biased >= 1023 + 63)
        return std::size_t(std::snprintf(out, FIXED_SIX_ROOM, "%.6f", value));

    // |value| = mantissa * 2^-shift exactly.
    int shift = 1074;
    if (biased != 0) {
        mantissa |= uint64_t(1) << 52;
        shift = 1075 - int(biased);
    }
    uint64_t whole = 0;
    uint64_t micros = 0;
    if (shift <= 0) {
        whole = mantissa << -shift;  // below 2^63: shift >= -10
    } else {
        uint64_t fraction = mantissa;
        if (shift < 64) {
            whole = mantissa >> shift;
            fraction = mantissa & ((uint64_t(1) << shift) - 1);
        }
        // fraction * 10^6 < 2^73: beyond a shift of 74 it is below half a
        // millionth and rounds to zero.
        if (shift <= 74) {
            typedef unsigned __int128 u128;
            const u128 scaled = u128(fraction) * 1000000u;
            micros = uint64_t(scaled >> shift);
            const u128 rest = scaled - (u128(micros) << shift);
            const u128 half = u128(1) << (shift - 1);
            // Half to even: whole * 10^6 is even, so the parity is that of
            // the millionths.
            if (rest > half || (rest == half && (micros & 1) != 0))
                ++micros;
            if (micros == 1000000) {
                micros = 0;
                ++whole;
            }
        }
    }

    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (count > 0)
        *p++ = digits[--count];
    *p++ = '.';
    // micros < 10^6: two groups of three digits.
    std::memcpy(p, kThreeDigits.text[micros / 1000], 3);
    std::memcpy(p + 3, kThreeDigits.text[micros % 1000], 3);
    return std::size_t(p + 6 - out);
}

} // namespace kelvrasim
