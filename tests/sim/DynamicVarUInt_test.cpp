#include "sim/DynamicVarUInt.h"

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmpxx.h>
#include <gtest/gtest.h>

#include "sim/SimException.h"
#include "tests/sim/HeapCount.h"
#include "tests/sim/MessageCheck.h"

namespace {

using kelvrasim::Data;
using kelvrasim::SimException;

// ------------------------------------------------------------ reference
// GMP is the independent reference: every expected value below is computed
// with mpz arithmetic reduced modulo 2^width.

mpz_class mod2(const mpz_class& x, unsigned width)
{
    mpz_class r;
    mpz_fdiv_r_2exp(r.get_mpz_t(), x.get_mpz_t(), width);
    return r;
}

mpz_class pow2(unsigned n)
{
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 2, n);
    return r;
}

// The word's value read limb by limb (value = sum of limb_i * 2^(62 i)),
// checking the storage invariants on the way.
mpz_class toMpz(const Data& d)
{
    mpz_class value = 0;
    const unsigned limbs = (d.size() + 61) / 62;
    for (unsigned i = limbs; i-- > 0;) {
        const uint64_t chunk = d.get_chunk(i);
        EXPECT_EQ(chunk >> 62, 0u) << "spare bits set in limb " << i << " of width " << d.size();
        value = (value << 62) + mpz_class(static_cast<unsigned long>(chunk));
    }
    EXPECT_LT(value, pow2(d.size())) << "bits above width " << d.size();
    return value;
}

// A word of the given width holding v mod 2^width, written in 32-bit fields.
Data fromMpz(unsigned width, const mpz_class& v)
{
    Data d(width);
    const mpz_class m = mod2(v, width);
    for (unsigned i = 0; 32 * i < width; ++i) {
        const mpz_class piece = mod2(m >> (32 * i), 32);
        d.set_bits(static_cast<int>(32 * i), 32, piece.get_ui());
    }
    return d;
}

// Values that stress limb and half-limb boundaries, plus random ones.
std::vector<mpz_class> sampleValues(unsigned width)
{
    std::vector<mpz_class> values = {0, 1, 2, pow2(width) - 1, pow2(width - 1), pow2(width - 1) - 1};
    for (unsigned b : {30u, 31u, 61u, 62u, 63u, 64u, 123u, 124u, 185u, 186u})
        if (b < width) {
            values.push_back(pow2(b));
            values.push_back(pow2(b) - 1);
        }
    gmp_randclass random(gmp_randinit_mt);
    random.seed(width);
    for (int i = 0; i < 12; ++i)
        values.push_back(random.get_z_bits(width));
    for (mpz_class& v : values)
        v = mod2(v, width); // 2 does not fit in one bit
    return values;
}

// Every binary operator of x and y against GMP, where a is x's value and b
// is y's value taken at x's width.
void expectBinaryOperators(const Data& x, const Data& y, const mpz_class& a, const mpz_class& b)
{
    const unsigned w = x.size();
    EXPECT_EQ(toMpz(x + y), mod2(a + b, w));
    EXPECT_EQ(toMpz(x - y), mod2(a - b, w));
    EXPECT_EQ(toMpz(x * y), mod2(a * b, w));
    EXPECT_EQ(toMpz(x & y), mpz_class(a & b));
    EXPECT_EQ(toMpz(x | y), mpz_class(a | b));
    EXPECT_EQ(toMpz(x ^ y), mpz_class(a ^ b));
    EXPECT_EQ(x == y, a == b);
    EXPECT_EQ(x != y, a != b);
    EXPECT_EQ(x < y, a < b);
    EXPECT_EQ(x <= y, a <= b);
    EXPECT_EQ(x > y, a > b);
    EXPECT_EQ(x >= y, a >= b);
}

std::string bytesOf(const std::string& s)
{
    std::ostringstream out;
    for (unsigned char c : s)
        out << std::hex << std::uppercase << (c < 16 ? "0" : "") << unsigned(c) << ' ';
    return out.str();
}

// ----------------------------------------------------------- layout

TEST(DynamicVarUInt, LimbCountsAndFileFormLengths)
{
    // Raw length = ceil(width/62) * 8, plain length = ceil(width/8), by hand.
    struct Case {
        unsigned width;
        size_t raw_bytes;
        size_t plain_bytes;
    } cases[] = {{1, 8, 1}, {12, 8, 2}, {62, 8, 8}, {63, 16, 8}, {64, 16, 8},
                 {124, 16, 16}, {125, 24, 16}, {186, 24, 24}, {187, 32, 24}};
    for (const Case& c : cases) {
        Data d(c.width, ~0ul);
        std::ostringstream raw, plain;
        EXPECT_TRUE(d.writeBinary(raw));
        EXPECT_TRUE(d.writePlainBinary(plain));
        EXPECT_EQ(raw.str().size(), c.raw_bytes) << c.width;
        EXPECT_EQ(plain.str().size(), c.plain_bytes) << c.width;
        EXPECT_EQ(d.size(), c.width);
    }
}

// ------------------------------------------- arithmetic against GMP

class WordArithmetic : public ::testing::TestWithParam<unsigned> {};

TEST_P(WordArithmetic, BinaryOperatorsMatchReference)
{
    const unsigned w = GetParam();
    const std::vector<mpz_class> values = sampleValues(w);
    for (const mpz_class& a : values) {
        const Data x = fromMpz(w, a);
        ASSERT_EQ(toMpz(x), a);
        for (const mpz_class& b : values) {
            const Data y = fromMpz(w, b);
            SCOPED_TRACE("width " + std::to_string(w) + " a=" + a.get_str(16) + " b=" + b.get_str(16));
            expectBinaryOperators(x, y, a, b);
            Data z(x);
            z *= y;
            EXPECT_EQ(toMpz(z), mod2(a * b, w));
        }
    }
}

TEST_P(WordArithmetic, UnaryOperatorsMatchReference)
{
    const unsigned w = GetParam();
    for (const mpz_class& a : sampleValues(w)) {
        const Data x = fromMpz(w, a);
        SCOPED_TRACE("width " + std::to_string(w) + " a=" + a.get_str(16));
        EXPECT_EQ(toMpz(~x), pow2(w) - 1 - a);
        EXPECT_EQ(toMpz(-x), mod2(-a, w));
        EXPECT_EQ(toMpz(+x), a);
        EXPECT_EQ(static_cast<bool>(x), a != 0);
        Data inc(x), dec(x);
        EXPECT_EQ(toMpz(++inc), mod2(a + 1, w));
        EXPECT_EQ(toMpz(--dec), mod2(a - 1, w));
        Data post_inc(x), post_dec(x);
        EXPECT_EQ(toMpz(post_inc++), a);
        EXPECT_EQ(toMpz(post_inc), mod2(a + 1, w));
        EXPECT_EQ(toMpz(post_dec--), a);
        EXPECT_EQ(toMpz(post_dec), mod2(a - 1, w));
        EXPECT_EQ(x.toUInt64(), mod2(a, 64).get_ui());
    }
}

TEST_P(WordArithmetic, ShiftsMatchReference)
{
    const unsigned w = GetParam();
    const unsigned amounts[] = {0, 1, 30, 31, 61, 62, 63, 64, 123, 124, 125, 186, w - 1, w, w + 1, 1000};
    for (const mpz_class& a : sampleValues(w)) {
        const Data x = fromMpz(w, a);
        for (unsigned n : amounts) {
            SCOPED_TRACE("width " + std::to_string(w) + " a=" + a.get_str(16) + " n=" + std::to_string(n));
            const mpz_class left = mod2(a << n, w);
            const mpz_class right = a >> n;
            EXPECT_EQ(toMpz(x << static_cast<int>(n)), left);
            EXPECT_EQ(toMpz(x << n), left);
            EXPECT_EQ(toMpz(x << static_cast<int64_t>(n)), left);
            EXPECT_EQ(toMpz(x << static_cast<uint64_t>(n)), left);
            EXPECT_EQ(toMpz(x >> static_cast<int>(n)), right);
            EXPECT_EQ(toMpz(x >> n), right);
            EXPECT_EQ(toMpz(x >> static_cast<int64_t>(n)), right);
            EXPECT_EQ(toMpz(x >> static_cast<uint64_t>(n)), right);
        }
        // Amounts beyond 32 bits must not wrap round to a small shift.
        EXPECT_EQ(toMpz(x << ((uint64_t(1) << 32) + 1)), 0);
        EXPECT_EQ(toMpz(x >> ((uint64_t(1) << 32) + 1)), 0);
    }
}

TEST_P(WordArithmetic, SliceCatAndFieldsMatchReference)
{
    const unsigned w = GetParam();
    const std::vector<mpz_class> values = sampleValues(w);
    const int starts[] = {-70, -64, -5, -1, 0, 1, 30, 31, 61, 62, 63, 123, 124, 125, 185,
                          static_cast<int>(w) - 1, static_cast<int>(w), static_cast<int>(w) + 3};
    const int counts[] = {-1, 0, 1, 7, 31, 62, 63, 64, 65, 200};
    for (const mpz_class& a : values) {
        const Data x = fromMpz(w, a);
        for (int start : starts)
            for (int count : counts) {
                SCOPED_TRACE("width " + std::to_string(w) + " a=" + a.get_str(16) + " start=" +
                             std::to_string(start) + " count=" + std::to_string(count));
                // The field covers positions start .. start+min(count,64)-1;
                // positions outside 0 .. w-1 read as 0 and are not written.
                const int c = std::min(count, 64);
                mpz_class field = 0;
                for (int k = 0; k < c; ++k) {
                    const long p = long(start) + k;
                    if (p >= 0 && p < long(w) && mpz_tstbit(a.get_mpz_t(), p))
                        mpz_setbit(field.get_mpz_t(), k);
                }
                EXPECT_EQ(x.get_bits(start, count), field.get_ui());

                const uint64_t pattern = 0xA5C3F00F1234BEEFull;
                Data y(x);
                y.set_bits(start, count, pattern);
                mpz_class expected = a;
                for (int k = 0; k < c; ++k) {
                    const long p = long(start) + k;
                    if (p < 0 || p >= long(w))
                        continue;
                    if ((pattern >> k) & 1)
                        mpz_setbit(expected.get_mpz_t(), p);
                    else
                        mpz_clrbit(expected.get_mpz_t(), p);
                }
                EXPECT_EQ(toMpz(y), expected);
            }
        for (unsigned start : {0u, 1u, 61u, 62u, 63u, 124u, w - 1, w + 5})
            for (unsigned width : {1u, 8u, 62u, 63u, 64u, 125u, 200u}) {
                const Data s = x.slice(start, width);
                EXPECT_EQ(s.size(), width);
                EXPECT_EQ(toMpz(s), mod2(a >> start, width)) << "slice " << start << "," << width;
            }
        for (const mpz_class& b : {values[3], values.back()})
            for (unsigned low_width : {1u, 62u, 63u, 125u}) {
                const mpz_class low = mod2(b, low_width);
                const Data c = x.cat(fromMpz(low_width, low));
                EXPECT_EQ(c.size(), w + low_width);
                EXPECT_EQ(toMpz(c), (a << low_width) + low) << "cat with width " << low_width;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(AroundLimbBoundaries, WordArithmetic,
                         ::testing::Values(1u, 8u, 31u, 61u, 62u, 63u, 64u, 65u, 123u, 124u, 125u, 185u,
                                           186u, 187u, 250u));

// A right operand of another width is read as zero-extended or truncated to
// the left operand's width, never past its own limbs.
TEST(DynamicVarUInt, RightOperandOfOtherWidthIsResized)
{
    gmp_randclass random(gmp_randinit_mt);
    random.seed(7);
    for (unsigned lw : {10u, 62u, 64u, 124u, 125u, 186u})
        for (unsigned rw : {1u, 10u, 62u, 64u, 124u, 125u, 186u, 300u}) {
            const mpz_class a = random.get_z_bits(lw), b = random.get_z_bits(rw);
            const Data x = fromMpz(lw, a), y = fromMpz(rw, b);
            SCOPED_TRACE("widths " + std::to_string(lw) + " and " + std::to_string(rw));
            EXPECT_EQ((x + y).size(), lw);
            expectBinaryOperators(x, y, a, mod2(b, lw));
        }
    // A not-a-number right operand reads as 0 where no failure is named.
    const Data x(64, 5), nan;
    EXPECT_EQ((x + nan).toUInt64(), 5u);
    EXPECT_EQ((x | nan).toUInt64(), 5u);
    EXPECT_FALSE(x == nan);
}

// ------------------------------------------- hand-worked edge cases

TEST(DynamicVarUInt, WorkedExamples)
{
    const uint64_t all = ~uint64_t(0);
    // 63 bits of 2^64-1 are 2^63-1; 64 bits keep it whole.
    EXPECT_EQ(Data(63, all).toUInt64(), all >> 1);
    EXPECT_EQ(Data(64, all).toUInt64(), all);
    // 16*16 = 256 = 0 mod 2^8; (2^30+1)*2^20 = 2^50+2^20 = 2^20 mod 2^40;
    // (2^31+3)(2^31+5) = 2^62 + 8*2^31 + 15 = 2^62 + 2^34 + 15.
    EXPECT_EQ((Data(8, 16) * Data(8, 16)).toUInt64(), 0u);
    EXPECT_EQ((Data(40, (1ul << 30) + 1) * Data(40, 1ul << 20)).toUInt64(), 1ul << 20);
    EXPECT_EQ((Data(64, (1ul << 31) + 3) * Data(64, (1ul << 31) + 5)).toUInt64(), (1ul << 62) + (1ul << 34) + 15);
    EXPECT_EQ(Data(4, 0xA).cat(Data(8, 0x5C)).toUInt64(), 0xA5Cu);
    EXPECT_EQ(Data(4, 0xA).cat(Data(8, 0x5C)).size(), 12u);
    EXPECT_EQ(Data(16, 0xABCD).slice(4, 8).toUInt64(), 0xBCu);
    // Bits 0..3 all ones, read from start -4: they land in result bits 4..7.
    EXPECT_EQ(Data(16, 0xF).get_bits(-4, 8), 0xF0u);
    EXPECT_FALSE(Data(8, 0xFF).get_bit(-1));
    Data w10(10, 0x3FF);
    w10.set_bit(10, false);
    EXPECT_EQ(w10.toUInt64(), 0x3FFu);
    EXPECT_EQ((w10 << 10).toUInt64(), 0u);
    EXPECT_EQ((w10 >> 10).toUInt64(), 0u);
    // (width, value, offset): 0xFF << 60 keeps bits 60..67 within 64 bits
    // only up to bit 63, i.e. 0xF << 60.
    EXPECT_EQ(Data(64, 0xFF, 60).toUInt64(), 0xFul << 60);
    EXPECT_EQ(Data(200, 0xFF, 60).get_bits(60, 8), 0xFFu);
    EXPECT_EQ(Data(8, 1, 8).toUInt64(), 0u);
    // Resizing constructor: truncation and zero extension.
    EXPECT_EQ(Data(8, Data(64, 0x1234)).toUInt64(), 0x34u);
    EXPECT_EQ(toMpz(Data(200, Data(64, all))), pow2(64) - 1);
}

TEST(DynamicVarUInt, FieldAcrossThreeLimbs)
{
    // Bits 61..124 of a 200-bit word lie in limbs 0, 1 and 2.
    Data d(200);
    const uint64_t v = 0x8000000000000001ull | 0x0123456789ABCDE0ull;
    d.set_bits(61, 64, v);
    EXPECT_EQ(d.get_bits(61, 64), v);
    EXPECT_EQ(toMpz(d), mpz_class(std::to_string(v)) << 61);
}

TEST(DynamicVarUInt, WholeLimbsAreCutToTheWidth)
{
    // set_chunk(i, v) is set_bits(62 * i, 62, v): the value's bits 62 and
    // 63 and the bits above the width are dropped, limbs beyond the top
    // limb ignored; the reference is the value built in GMP from the
    // masked limbs.
    const uint64_t ones = ~uint64_t(0);
    for (unsigned width : {1u, 48u, 62u, 63u, 64u, 124u, 130u}) {
        Data d(width);
        mpz_class expected = 0;
        const unsigned limbs = (width + 61) / 62;
        for (unsigned i = 0; i < limbs + 1; ++i) {
            d.set_chunk(i, ones - i);
            if (i < limbs)
                expected |= mpz_class(std::to_string((ones - i) & ((uint64_t(1) << 62) - 1))) << (62 * i);
        }
        expected &= pow2(width) - 1;
        EXPECT_EQ(toMpz(d), expected) << width;
    }
}

TEST(DynamicVarUInt, ConversionsTakeLowBits)
{
    const Data d(100, 0xFEDCBA9876543210ul);
    EXPECT_EQ(static_cast<unsigned long>(d), 0xFEDCBA9876543210ul);
    EXPECT_EQ(static_cast<unsigned int>(d), 0x76543210u);
    EXPECT_EQ(static_cast<unsigned short>(d), 0x3210u);
    EXPECT_EQ(static_cast<unsigned char>(d), 0x10u);
    // Two's complement reinterpretation of the same low bits.
    EXPECT_EQ(static_cast<long>(d), static_cast<long>(0xFEDCBA9876543210ul));
    EXPECT_EQ(static_cast<int>(d), 0x76543210);
    EXPECT_EQ(static_cast<short>(Data(16, 0x8001)), -32767);
    EXPECT_EQ(static_cast<signed char>(Data(8, 0xFF)), -1);
    // No sign extension below 64 bits.
    EXPECT_EQ(Data(8, 0xFF).toInt64(), 255);
}

TEST(DynamicVarUInt, BitReferences)
{
    Data d(70);
    d[65] = true;
    EXPECT_TRUE(static_cast<bool>(d[65]));
    EXPECT_EQ(toMpz(d), pow2(65));
    const Data& c = d;
    EXPECT_TRUE(static_cast<bool>(c[65]));
    EXPECT_FALSE(static_cast<bool>(c[64]));
    EXPECT_FALSE(static_cast<bool>(c[500]));
    d[500] = true; // outside the width: ignored
    EXPECT_EQ(toMpz(d), pow2(65));
}

TEST(DynamicVarUInt, HalfChunks)
{
    // Limb 0 = 0x2AAAAAAAAAAAAAAA (bits 1,3,...,61); halves of 31 bits.
    Data d(124, 0x2AAAAAAAAAAAAAAAul);
    EXPECT_EQ(d.get_half_chunk(0), 0x2AAAAAAAu);
    EXPECT_EQ(d.get_half_chunk(1), 0x55555555u & 0x7FFFFFFFu);
    EXPECT_EQ(d.get_half_chunk(2), 0u);
    EXPECT_EQ(d.get_half_chunk(9), 0u); // beyond the limbs
    EXPECT_EQ(d.get_chunk(5), 0u);
}

// ------------------------------------------------------ assignment

TEST(DynamicVarUInt, Assignment)
{
    const Data w16(16, 0xBEEF);
    Data w32(32, 7);
    try {
        w32 = w16;
        FAIL() << "no exception";
    } catch (const SimException& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, std::string(e.what()).find('\n')),
                  "When assigning to a DynamicVarUInt LHS(32) != RHS(16)");
    }
    EXPECT_EQ(w32.toUInt64(), 7u);
    Data nan;
    nan = w16;
    EXPECT_EQ(nan.size(), 16u);
    EXPECT_EQ(nan.toUInt64(), 0xBEEFu);
    Data other_nan;
    other_nan = Data();
    EXPECT_EQ(other_nan.size(), 0u);
    w32 = 0x123456789ul;
    EXPECT_EQ(w32.toUInt64(), 0x23456789u);
    Data wide(130, 1);
    wide <<= 100;
    wide = ~0ul; // limbs above bit 63 are cleared
    EXPECT_EQ(toMpz(wide), pow2(64) - 1);
}

// ---------------------------------------------------- not a number

TEST(DynamicVarUInt, NotANumberFailuresNameTheOperation)
{
    using Op = std::function<void(Data& nan, Data& num)>;
    struct Case {
        const char* function;
        Op op;
    } cases[] = {
        {"operator^=", [](Data& n, Data& x) { n ^= x; }},
        {"operator^=", [](Data& n, Data& x) { (void)(n ^ x); }},
        {"operator|=", [](Data& n, Data& x) { n |= x; }},
        {"operator|=", [](Data& n, Data& x) { (void)(n | x); }},
        {"operator&=", [](Data& n, Data& x) { n &= x; }},
        {"operator&=", [](Data& n, Data& x) { (void)(n & x); }},
        {"operator~", [](Data& n, Data&) { (void)~n; }},
        {"operator~", [](Data& n, Data&) { --n; }},
        {"operator~", [](Data& n, Data&) { n--; }},
        {"operator==", [](Data& n, Data& x) { (void)(n == x); }},
        {"operator!=", [](Data& n, Data& x) { (void)(n != x); }},
        {"operator>=", [](Data& n, Data& x) { (void)(n >= x); }},
        {"operator>", [](Data& n, Data& x) { (void)(n > x); }},
        {"operator<=", [](Data& n, Data& x) { (void)(n <= x); }},
        {"operator<", [](Data& n, Data& x) { (void)(n < x); }},
        {"operator++", [](Data& n, Data&) { ++n; }},
        {"operator++", [](Data& n, Data&) { n++; }},
        {"operator+=", [](Data& n, Data& x) { n += x; }},
        {"operator+=", [](Data& n, Data& x) { (void)(n + x); }},
        {"operator+=", [](Data& n, Data& x) { n -= x; }},
        {"operator-", [](Data& n, Data&) { (void)-n; }},
        {"operator-", [](Data& n, Data& x) { x -= n; }},
        {"operator-", [](Data& n, Data& x) { (void)(x - n); }},
        {"operator+", [](Data& n, Data&) { (void)+n; }},
        {"operator*", [](Data& n, Data& x) { (void)(n * x); }},
        {"operator*", [](Data& n, Data& x) { n *= x; }},
        {"get_half_chunk", [](Data& n, Data& x) { (void)(x * n); }},
        {"get_half_chunk", [](Data& n, Data&) { (void)n.get_half_chunk(0); }},
        {"operator>>=", [](Data& n, Data&) { n >>= 1; }},
        {"operator>>=", [](Data& n, Data&) { (void)(n >> 1u); }},
        {"operator>>=", [](Data& n, Data&) { (void)n.slice(0, 4); }},
        {"operator<<=", [](Data& n, Data&) { n <<= 1; }},
        {"operator<<=", [](Data& n, Data&) { (void)(n << 1ul); }},
        {"operator<<=", [](Data& n, Data&) { (void)n.cat(Data()); }},
        {"set_bit", [](Data& n, Data&) { n.set_bit(0, true); }},
        {"set_bit", [](Data& n, Data&) { n[0] = true; }},
        {"get_bit", [](Data& n, Data&) { (void)n.get_bit(0); }},
        {"set_bits", [](Data& n, Data&) { n.set_bits(0, 4, 1); }},
        {"get_bits", [](Data& n, Data&) { (void)n.get_bits(0, 4); }},
        {"get_bits", [](Data& n, Data&) { (void)n.toUInt64(); }},
        {"get_bits", [](Data& n, Data&) { (void)static_cast<int>(n); }},
        {"get_chunk", [](Data& n, Data&) { (void)n.get_chunk(0); }},
        {"set_chunk", [](Data& n, Data&) { n.set_chunk(0, 1); }},
        {"writeBinary", [](Data& n, Data&) { std::ostringstream out; n.writeBinary(out); }},
        {"readBinary", [](Data& n, Data&) { std::istringstream in("12345678"); n.readBinary(in); }},
        {"operator bool", [](Data& n, Data&) { (void)static_cast<bool>(n); }},
    };
    const std::string head = "Cannot perform operations on not-a-number DynamicVarUInt instance at line ";
    for (const Case& c : cases) {
        Data nan, num(16, 3);
        try {
            c.op(nan, num);
            ADD_FAILURE() << c.function << ": no exception";
        } catch (const SimException& e) {
            const std::string what = e.what();
            const std::string message = what.substr(0, what.find('\n'));
            const size_t digits = message.find_first_not_of("0123456789", head.size());
            EXPECT_EQ(message.substr(0, head.size()), head) << c.function;
            EXPECT_GT(digits, head.size()) << "no line number: " << message;
            EXPECT_EQ(message.substr(digits), std::string(" in ") + c.function + "().") << message;
        }
    }
}

TEST(DynamicVarUInt, NotANumberIsAcceptedWhereNoFailureIsNamed)
{
    Data nan;
    EXPECT_EQ(nan.size(), 0u);
    Data copy(nan), resized(0u, Data(8, 1));
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(resized.size(), 0u);
    const Data w8(8, 0x5A);
    EXPECT_EQ(nan.cat(w8).toUInt64(), 0x5Au);
    EXPECT_EQ(w8.cat(nan).toUInt64(), 0x5Au);
    EXPECT_EQ(w8.cat(nan).size(), 8u);
    std::ostringstream out;
    out << nan;
    EXPECT_EQ(out.str(), "?");
    std::ostringstream plain;
    EXPECT_TRUE(nan.writePlainBinary(plain));
    EXPECT_EQ(plain.str().size(), 0u);
    std::istringstream in("abc");
    EXPECT_TRUE(nan.readPlainBinary(in));
    EXPECT_EQ(in.tellg(), 0);
}

// ------------------------------------------------------- text form

TEST(DynamicVarUInt, TextForm)
{
    // Digits worked by hand: ceil(width/4) upper-case hex digits.
    struct Case {
        unsigned width;
        uint64_t value;
        const char* text;
    } cases[] = {{8, 10, "0A"}, {5, 19, "13"}, {64, ~0ul, "FFFFFFFFFFFFFFFF"}, {1, 1, "1"},
                 {12, 0xA5C, "A5C"}, {66, 0xABCDEF, "00000000000ABCDEF"}, {63, 0, "0000000000000000"}};
    for (const Case& c : cases) {
        std::ostringstream out;
        out << Data(c.width, c.value);
        EXPECT_EQ(out.str(), c.text) << c.width;
    }
    // A wide value against GMP's own hexadecimal text.
    gmp_randclass random(gmp_randinit_mt);
    random.seed(3);
    const mpz_class v = random.get_z_bits(186) | pow2(185);
    std::string expected = v.get_str(16);
    for (char& ch : expected)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::ostringstream wide;
    wide << fromMpz(187, v);
    // Bit 185 set: 47 significant digits, as many as 187 bits take.
    EXPECT_EQ(wide.str(), expected);
    std::ostringstream padded;
    padded << fromMpz(190, v); // 48 digits: one leading zero
    EXPECT_EQ(padded.str(), "0" + expected);

    std::ostringstream out;
    out << std::oct << Data(8, 10) << ' ' << 8;
    EXPECT_EQ(out.str(), "0A 10"); // octal base restored after the word
    EXPECT_TRUE(out.flags() & std::ios_base::uppercase);
}

// ------------------------------------------------------- file forms

TEST(DynamicVarUInt, RawFormBytes)
{
    // 2^64-1: bits 0..61 in bytes 0..7 (3F on top), bits 62..63 in byte 8.
    std::ostringstream out;
    EXPECT_TRUE(Data(64, ~0ul).writeBinary(out));
    EXPECT_EQ(bytesOf(out.str()), "FF FF FF FF FF FF FF 3F 03 00 00 00 00 00 00 00 ");
    std::ostringstream small;
    Data(16, 0x1234).writeBinary(small);
    EXPECT_EQ(bytesOf(small.str()), "34 12 00 00 00 00 00 00 ");
}

TEST(DynamicVarUInt, RawFormRoundTrip)
{
    for (unsigned w : {1u, 62u, 63u, 64u, 124u, 125u, 186u, 187u})
        for (const mpz_class& v : sampleValues(w)) {
            std::stringstream file;
            ASSERT_TRUE(fromMpz(w, v).writeBinary(file));
            Data back(w);
            EXPECT_TRUE(back.readBinary(file));
            EXPECT_EQ(toMpz(back), v) << w;
        }
}

TEST(DynamicVarUInt, RawFormReadMasksForeignBits)
{
    // Every byte FF: the spare bits 62/63 and the bits above width 70 must
    // not reach the word, which then holds 2^70 - 1.
    std::istringstream in(std::string(16, '\xFF'));
    Data d(70);
    EXPECT_TRUE(d.readBinary(in));
    EXPECT_EQ(toMpz(d), pow2(70) - 1);
    EXPECT_EQ((d + Data(70, 1)).toUInt64(), 0u);
}

TEST(DynamicVarUInt, RawFormShortRead)
{
    // 8 bytes for a 64-bit word (16 needed): limb 0 is replaced, limb 1
    // keeps its old bits 62..63.
    std::istringstream in(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    Data d(64, ~0ul);
    EXPECT_FALSE(d.readBinary(in));
    EXPECT_EQ(d.toUInt64(), 0xC000000000000000ul | 0x0807060504030201ul);
    // 3 bytes: only the first three bytes of limb 0 change.
    std::istringstream three(std::string("\x11\x22\x33", 3));
    Data e(64, 0);
    EXPECT_FALSE(e.readBinary(three));
    EXPECT_EQ(e.toUInt64(), 0x332211u);
}

TEST(DynamicVarUInt, PlainForm)
{
    struct Case {
        unsigned width;
        uint64_t value;
        const char* bytes;
    } cases[] = {{12, 0xA5C, "5C 0A "}, {1, 1, "01 "}, {64, 0x0102030405060708, "08 07 06 05 04 03 02 01 "},
                 {70, ~0ul, "FF FF FF FF FF FF FF FF 00 "}};
    for (const Case& c : cases) {
        std::stringstream file;
        EXPECT_TRUE(Data(c.width, c.value).writePlainBinary(file));
        EXPECT_EQ(bytesOf(file.str()), c.bytes);
        Data back(c.width);
        EXPECT_TRUE(back.readPlainBinary(file));
        EXPECT_EQ(back.toUInt64(), c.value);
    }
    // Bits at or above the width are ignored when reading.
    std::istringstream high(std::string("\xFF\xFF", 2));
    Data w12(12);
    EXPECT_TRUE(w12.readPlainBinary(high));
    EXPECT_EQ(w12.toUInt64(), 0xFFFu);
    std::istringstream short_in(std::string("\xAA", 1));
    Data w16(16, 0x1200);
    EXPECT_FALSE(w16.readPlainBinary(short_in));
    EXPECT_EQ(w16.toUInt64(), 0x12AAu);
}

// ------------------------------------------------------------ pool

TEST(DynamicVarUInt, PoolReusesBuffersByExactLimbCount)
{
    const Data::t_pool_wrap::ThreadCache keep;
    auto& pool = Data::s_pool;
    uint64_t* three = pool.alloc(3);
    pool.free(3, three);
    uint64_t* two = pool.alloc(2);
    EXPECT_NE(two, three);
    pool.free(2, two);
    {
        Data w125(125); // 3 limbs: takes the cached buffer and returns it
    }
    EXPECT_EQ(pool.alloc(3), three);
    pool.free(3, three);
    const uint32_t cached = pool.getCachedCount(3);
    pool.free(3, nullptr);
    pool.free(0, three);
    EXPECT_EQ(pool.getCachedCount(3), cached);
}

TEST(DynamicVarUInt, WarmWordsUpTo124BitsMakeNoHeapAllocation)
{
    const Data::t_pool_wrap::ThreadCache keep;
    auto work = [](unsigned w) {
        const Data a(w, 0x123456789ABCDEFul), b(w, 0xFEDCBA987654321ul);
        Data acc(w);
        for (int i = 0; i < 4; ++i) {
            acc += a * b - (a ^ b);
            acc = (acc << 3) | (acc >> 5) | (~a & b);
            acc.set_bits(5, 20, a.get_bits(3, 20));
            acc = acc.slice(1, w) + Data(w, a.slice(0, 62).cat(b.slice(0, 62)));
            (void)(acc < a);
        }
        return acc.toUInt64();
    };
    for (unsigned w : {1u, 62u, 64u, 124u})
        work(w);
    const HeapCount heap;
    for (unsigned w : {1u, 62u, 64u, 124u})
        work(w);
    EXPECT_EQ(heap.allocations(), 0);
}

// Each thread has its own cache: buffers freed on one thread are not
// handed out on another.
TEST(DynamicVarUInt, PoolIsPerThread)
{
    const Data::t_pool_wrap::ThreadCache keep;
    { Data w300(300); } // 5 limbs: this thread now caches one such buffer
    ASSERT_GE(Data::s_pool.getCachedCount(5), 1u);
    uint32_t other_cached = 1;
    std::thread([&] {
        const Data::t_pool_wrap::ThreadCache keep_other;
        other_cached = Data::s_pool.getCachedCount(5);
    }).join();
    EXPECT_EQ(other_cached, 0u);
}

// A thread keeps freed buffers only while a ThreadCache lives on it, and
// the last one to go deletes them; a word freed afterwards goes to the heap.
TEST(DynamicVarUInt, PoolKeepsBuffersOnlyWhileAThreadCacheLives)
{
    auto& pool = Data::s_pool;
    { Data w300(300); } // 5 limbs
    EXPECT_EQ(pool.getCachedCount(5), 0u) << "no ThreadCache";
    {
        const Data outlives(300); // freed after the ThreadCache below
        const Data::t_pool_wrap::ThreadCache outer;
        {
            const Data::t_pool_wrap::ThreadCache inner;
            { Data w300(300); }
            EXPECT_EQ(pool.getCachedCount(5), 1u) << "inside both";
        }
        EXPECT_EQ(pool.getCachedCount(5), 1u) << "the outer one still lives";
    }
    EXPECT_EQ(pool.getCachedCount(5), 0u) << "after the last one, and a word freed then";
    {
        const Data::t_pool_wrap::ThreadCache again;
        { Data w300(300); }
        EXPECT_EQ(pool.getCachedCount(5), 1u) << "a new one caches again";
    }
}

// Words made, combined and destroyed on several threads at once, and words
// made on one thread and destroyed on another, keep their values. Each
// thread sums k * 3 + 1 for k < ROUNDS in words of several widths and
// checks the sum against the closed form; under ThreadSanitizer this also
// shows that the pool's fast path shares nothing between threads.
TEST(DynamicVarUInt, WordsOnSeveralThreadsAtOnce)
{
    const int ROUNDS = 20000;
    const unsigned widths[] = {17, 62, 64, 124, 200};
    std::vector<Data> handed_over[4];
    bool ok[4] = {false, false, false, false};
    auto work = [&](int t) {
        bool good = true;
        for (unsigned w : widths) {
            Data sum(w);
            for (int k = 0; k < ROUNDS; ++k) {
                const Data term = Data(w, uint64_t(k)) * Data(w, 3ul) + Data(w, 1ul);
                sum += term.slice(0, w);
                if (k % 1000 == 0)
                    handed_over[t].push_back(term);
            }
            // Sum of 3k + 1 for k < n: 3 n (n - 1) / 2 + n.
            const uint64_t expected = 3ull * ROUNDS * (ROUNDS - 1) / 2 + ROUNDS;
            const uint64_t mask = w >= 64 ? ~0ull : (1ull << w) - 1;
            good = good && sum.toUInt64() == (expected & mask);
        }
        ok[t] = good;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t);
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(ok[t]) << "thread " << t;
    // Destroy on other threads the words the first ones made.
    threads.clear();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&handed_over, t] { handed_over[(t + 1) % 4].clear(); });
    for (std::thread& thread : threads)
        thread.join();
}

// Widths from 2^31 bits up do not fit the limb arithmetic and are refused
// before any buffer is taken.
TEST(DynamicVarUInt, WidthsBeyondTheLargestAreRefused)
{
    const Data small(8, 1ul);
    const MessageCase cases[] = {
        {"2^31 bits", [] { Data w(0x80000000u); },
         "DynamicVarUInt width 2147483648 exceeds the largest width of 2147483647 bits"},
        {"all ones", [] { Data w(0xFFFFFFFFu, 5ul); },
         "DynamicVarUInt width 4294967295 exceeds the largest width of 2147483647 bits"},
        {"resize", [&] { Data w(0xFFFFFFFEu, small); },
         "DynamicVarUInt width 4294967294 exceeds the largest width of 2147483647 bits"},
        {"slice", [&] { (void)small.slice(0, 0x80000001u); },
         "DynamicVarUInt width 2147483649 exceeds the largest width of 2147483647 bits"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

// A word made during static initialisation finds the pool ready.
const Data g_static_word(100, 42);

TEST(DynamicVarUInt, StaticWordsAreUsable)
{
    EXPECT_EQ(g_static_word.toUInt64(), 42u);
}

} // namespace
