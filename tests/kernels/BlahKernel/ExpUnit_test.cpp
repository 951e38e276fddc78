// The kernel's exponential unit: the listed vectors bit for bit, its
// 60-cycle schedule, cutting it between two calls, the record accessors and
// a sweep against MPFR's exp.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "FloatPatterns.h"
#include "kernels/BlahKernel/BlahKernel.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"
#include "sim/hwtypes/HWValueAccess.h"

namespace kelvrasim {
namespace {

typedef HWFloat<11, 41> Float;

std::unique_ptr<ExpUnit> makeUnit()
{
    std::unique_ptr<ExpUnit> u(new ExpUnit());
    static const BlahKernelConstants pool;
    u->loadConstants(pool);
    BlahKernel::loadExpTables(*u);
    return u;
}

// exp(x) for an input read alone in cycle 5, the cycles around it feeding
// a NaN, so that any leak between successive inputs shows.
uint64_t expOnce(const Float& x)
{
    std::unique_ptr<ExpUnit> u = makeUnit();
    for (int64_t c = 0; c < 5 + ExpUnit::LATENCY; ++c)
        u->run(c, c == 5 ? x : Float::NaN());
    return pattern(u->out(5 + ExpUnit::LATENCY));
}

struct Vector {
    uint64_t x;
    uint64_t expected;
    const char* what;
};

// Inputs as HWFloat<11,41> patterns (the doubles listed are exact there);
// expected results as the unit's description lists them, except the carry
// case, worked out by hand: for x = 0xbfe62e42fefa4 (just below -ln 2)
// y = floor(x * 2^44 * 0x171547652b83 / 2^44) * 2^-44 = -2 + (1 - 5 * 2^-44),
// so 2^frac - 1 = 1 - 6.9 * 2^-44 rounds to exactly 1.0 at 40 bits, the
// mantissa becomes 0 and the exponent -2 + 1: the result is 0.5.
const Vector kVectors[] = {
    {0x0000000000000, 0x3ff0000000000, "+0"},
    {0x8000000000000, 0x3ff0000000000, "-0"},
    {0x3ff0000000000, 0x4005bf0a8b146, "1"},
    {0xbff0000000000, 0x3fd78b56362ce, "-1"},
    {0x3fe0000000000, 0x3ffa61298e1e0, "0.5"},
    {0x4086280000000, 0x7fdd422d2be5e, "709"},
    {0x4086300000000, 0x7ff0000000000, "710"},
    {0xc086200000000, 0x0017c8ab2288c, "-708"},
    {0xc086280000000, 0x0000017fcabbc04, "-709: exponent field 0"},
    {0xc087480000000, 0x0000000000000, "-745"},
    {0x40b3880000000, 0x7ff0000000000, "5000"},
    {0xc0b3880000000, 0x0000000000000, "-5000"},
    {0x7ff0000000000, 0x7ff0000000000, "+inf"},
    {0xfff0000000000, 0x0000000000000, "-inf"},
    {0x7ff8000000000, 0x7ff0000000000, "NaN"},
    {0xbfe62e42fefa4, 0x3fe0000000000, "mantissa rounds up to 1.0"},
};

TEST(ExpUnit, ListedVectorsBitForBit)
{
    for (const Vector& v : kVectors)
        EXPECT_EQ(expOnce(fromPattern(v.x)), v.expected) << v.what;
}

// Back-to-back inputs: each result appears exactly 60 cycles after its
// input, equal to the result of that input alone; one cycle earlier the
// line still shows the previous input's result.
TEST(ExpUnit, ScheduleOfSuccessiveInputs)
{
    std::vector<Float> xs;
    for (const Vector& v : kVectors)
        xs.push_back(fromPattern(v.x));
    std::vector<uint64_t> alone;
    for (const Float& x : xs)
        alone.push_back(expOnce(x));

    std::unique_ptr<ExpUnit> u = makeUnit();
    const int64_t n = static_cast<int64_t>(xs.size());
    for (int64_t c = 0; c < n + ExpUnit::LATENCY; ++c) {
        if (c >= ExpUnit::LATENCY) {
            const int64_t t = c - ExpUnit::LATENCY;
            EXPECT_EQ(pattern(u->out(c)), alone[t]) << "input " << t;
            if (t + 1 < n && alone[t + 1] != alone[t]) {
                EXPECT_NE(pattern(u->out(c)), alone[t + 1]) << "input " << t + 1 << " seen after 59 cycles";
            }
        }
        u->run(c, c < n ? xs[c] : Float());
    }
}

// The cuts of the kernel's block partition: the nodes of the first call and
// the values the second call takes from the block record.
struct Cut {
    const char* name;
    ExpUnit::NodeSet first;
    void (*carry)(const ExpUnit& u, int64_t c, ExpUnit::Carried& in, ExpUnit::Fix57& y, ExpUnit::Int13& int13,
                  ExpUnit::IndexA& idx_a, ExpUnit::Exp14& int14, ExpUnit::Bit& x_pos_d, ExpUnit::Bit& e14_low,
                  HWRawBits<1> (&flags)[3], HWRawBits<2>& select, HWRawBits<12>& high);
};

const Cut kCuts[] = {
    {"unit 3", ExpUnit::ALL_NODES & ~BlahKernelBlock0Nodes::EXP3_NODES_IN_BLOCK1,
     [](const ExpUnit& u, int64_t c, ExpUnit::Carried& in, ExpUnit::Fix57&, ExpUnit::Int13&, ExpUnit::IndexA&,
        ExpUnit::Exp14&, ExpUnit::Bit&, ExpUnit::Bit&, HWRawBits<1>(&flags)[3], HWRawBits<2>&, HWRawBits<12>&) {
         flags[0] = u.getOvfPosD(c);
         flags[1] = u.getOvfNegD(c);
         flags[2] = u.getZeroA(c);
         in.ovf_pos_d = &flags[0];
         in.ovf_neg_d = &flags[1];
         in.zero_a = &flags[2];
     }},
    {"unit 7", BlahKernelBlock1Nodes::EXP7_NODES_IN_BLOCK1,
     [](const ExpUnit& u, int64_t, ExpUnit::Carried& in, ExpUnit::Fix57&, ExpUnit::Int13&, ExpUnit::IndexA&,
        ExpUnit::Exp14&, ExpUnit::Bit&, ExpUnit::Bit&, HWRawBits<1>(&)[3], HWRawBits<2>&, HWRawBits<12>&) {
         in.zero_exp = &u.getZeroExponent();
     }},
    {"unit 11", BlahKernelBlock2Nodes::EXP11_NODES_IN_BLOCK2,
     [](const ExpUnit& u, int64_t c, ExpUnit::Carried& in, ExpUnit::Fix57& y, ExpUnit::Int13&,
        ExpUnit::IndexA& idx_a, ExpUnit::Exp14& int14, ExpUnit::Bit&, ExpUnit::Bit&, HWRawBits<1>(&)[3],
        HWRawBits<2>&, HWRawBits<12>&) {
         y = u.getY(c);
         idx_a = ExpUnit::idxAOf(y);
         int14 = u.getInt14(c);
         in.y = &y;
         in.idx_a = &idx_a;
         in.int14 = &int14;
         in.carry_inc = &u.getCarryIncrement();
         in.bias = &u.getBias();
     }},
    {"unit 14", ExpUnit::ALL_NODES & ~BlahKernelBlock3Nodes::PHI_MIN_EXP_NODES_IN_BLOCK4,
     [](const ExpUnit& u, int64_t c, ExpUnit::Carried& in, ExpUnit::Fix57&, ExpUnit::Int13&, ExpUnit::IndexA&,
        ExpUnit::Exp14&, ExpUnit::Bit& x_pos_d, ExpUnit::Bit& e14_low, HWRawBits<1>(&)[3], HWRawBits<2>&,
        HWRawBits<12>&) {
         x_pos_d = u.getXPosD(c);
         e14_low = u.getE14Low(c);
         in.x_pos_d = &x_pos_d;
         in.e14_low = &e14_low;
     }},
    {"unit 16", ExpUnit::ALL_NODES & ~BlahKernelBlock4Nodes::PHI_B_EXP_NODES_IN_BLOCK5,
     [](const ExpUnit& u, int64_t c, ExpUnit::Carried& in, ExpUnit::Fix57&, ExpUnit::Int13&, ExpUnit::IndexA&,
        ExpUnit::Exp14&, ExpUnit::Bit&, ExpUnit::Bit&, HWRawBits<1>(&)[3], HWRawBits<2>& select,
        HWRawBits<12>& high) {
         select = u.getSelect(c);
         high = u.getExpHigh(c);
         in.select = &select;
         in.exp_high = &high;
     }},
    {"unit 20", BlahKernelBlock5Nodes::LO_EX4_NODES_IN_BLOCK5,
     [](const ExpUnit& u, int64_t c, ExpUnit::Carried& in, ExpUnit::Fix57& y, ExpUnit::Int13& int13,
        ExpUnit::IndexA&, ExpUnit::Exp14&, ExpUnit::Bit&, ExpUnit::Bit&, HWRawBits<1>(&)[3], HWRawBits<2>&,
        HWRawBits<12>&) {
         y = u.getY(c);
         int13 = ExpUnit::int13Of(y);
         in.y = &y;
         in.int13 = &int13;
     }},
};

// Runs cycle c of a unit cut as the kernel cuts it, the second call taking
// the crossing values from what the first block puts in its record; the
// hook may change those values before the second call.
template <typename Hook>
void runCut(ExpUnit& u, const Cut& cut, int64_t c, const Float& x, Hook hook)
{
    ExpUnit::Carried in;
    ExpUnit::Fix57 y;
    ExpUnit::Int13 int13;
    ExpUnit::IndexA idx_a;
    ExpUnit::Exp14 int14;
    ExpUnit::Bit x_pos_d, e14_low;
    HWRawBits<1> flags[3];
    HWRawBits<2> select;
    HWRawBits<12> high;
    u.run(c, x, cut.first);
    cut.carry(u, c, in, y, int13, idx_a, int14, x_pos_d, e14_low, flags, select, high);
    hook(in);
    u.run(c, x, ExpUnit::ALL_NODES & ~cut.first, in);
}

// Every cut of the block partition gives the results of the uncut unit.
TEST(ExpUnit, KernelCutsGiveTheSameResults)
{
    for (const Cut& cut : kCuts) {
        std::unique_ptr<ExpUnit> whole = makeUnit();
        std::unique_ptr<ExpUnit> cutUnit = makeUnit();
        for (int64_t c = 0; c < 20 + ExpUnit::LATENCY; ++c) {
            const Float x = fromPattern(kVectors[c % 16].x);
            whole->run(c, x);
            runCut(*cutUnit, cut, c, x, [](ExpUnit::Carried&) {});
            ASSERT_EQ(pattern(cutUnit->out(c)), pattern(whole->out(c))) << cut.name << ", cycle " << c;
        }
    }
}

// The second call reads the crossing values from the record, not from the
// unit's lines: a record select of 1 gives +infinity for unit 16, a record
// zero_a of 1 gives +0.0 for unit 3, whatever the input.
TEST(ExpUnit, SecondCallTakesTheRecordValues)
{
    const HWRawBits<2> overflow(1L);
    const HWRawBits<1> one(1L);
    std::unique_ptr<ExpUnit> u16 = makeUnit();
    std::unique_ptr<ExpUnit> u3 = makeUnit();
    for (int64_t c = 0; c <= ExpUnit::LATENCY; ++c) {
        runCut(*u16, kCuts[4], c, Float(0.5), [&](ExpUnit::Carried& in) { in.select = &overflow; });
        runCut(*u3, kCuts[0], c, Float(0.5), [&](ExpUnit::Carried& in) { in.zero_a = &one; });
    }
    EXPECT_EQ(pattern(u16->out(ExpUnit::LATENCY)), 0x7ff0000000000u);
    EXPECT_EQ(pattern(u3->out(ExpUnit::LATENCY)), 0u);
}

// The values the block records carry, read in the cycle of the step that
// uses them, for one input read at cycle t = 0.
TEST(ExpUnit, RecordAccessors)
{
    struct Case {
        uint64_t x;
        long int13;          // floor(x * log2 e)
        long x_pos, ovf_pos, ovf_neg, e14_low, zero_a;
        long select;         // 2 * zero_sel + inf_sel
        long exp_high;       // sign 0 above the exponent field
    };
    // By hand: 1.0 gives y = 0x171547652b83 * 2^-44 (floor 1, exponent 1024);
    // 5000 saturates the conversion to 4096 - 2^-44, so y = 5909.28 wraps
    // in 13 integer bits to 5909 - 8192 = -2283, e14 < 0, but ovf_pos
    // keeps zero_a off and forces +inf;
    // -5000 saturates to -4096, floor(y) = -5910 wraps to 2282 (+0.0);
    // -745 gives e14 = -1075 + 1023 < 0; 710 gives e14 = 1024 + 1023 = 2047.
    const Case cases[] = {
        {0x3ff0000000000, 1, 1, 0, 0, 0, 0, 0, 0x400},
        {0x40b3880000000, -2283, 1, 1, 0, 1, 0, 1, (-2283 + 1023 + 16384) & 0x7ff},
        {0xc0b3880000000, 2282, 0, 0, 1, 0, 0, 2, (2282 + 1023) & 0x7ff},
        {0xc087480000000, -1075, 0, 0, 0, 1, 1, 2, (-1075 + 1023 + 16384) & 0x7ff},
        {0x4086300000000, 1024, 1, 0, 0, 0, 0, 1, 2047},
    };
    for (const Case& k : cases) {
        std::unique_ptr<ExpUnit> u = makeUnit();
        const Float x = fromPattern(k.x);
        for (int64_t c = 0; c < ExpUnit::LATENCY; ++c) {
            if (c == 18) {
                EXPECT_EQ(ExpUnit::int13Of(u->getY(c)).getValueAsLong(), k.int13) << k.x;
                EXPECT_EQ(u->getXPosD(c).getValueAsLong(), k.x_pos) << k.x;
            }
            if (c == 55) {
                EXPECT_EQ(u->getInt14(c).getValueAsLong(), k.int13) << k.x;
            }
            if (c == 57) {
                EXPECT_EQ(u->getOvfPosD(c).getValueAsLong(), k.ovf_pos) << k.x;
                EXPECT_EQ(u->getOvfNegD(c).getValueAsLong(), k.ovf_neg) << k.x;
                EXPECT_EQ(u->getE14Low(c).getValueAsLong(), k.e14_low) << k.x;
            }
            if (c == 58) {
                EXPECT_EQ(u->getZeroA(c).getValueAsLong(), k.zero_a) << k.x;
            }
            if (c == 59) {
                EXPECT_EQ(u->getSelect(c).getValueAsLong(), k.select) << k.x;
                EXPECT_EQ(u->getExpHigh(c).getValueAsLong(), k.exp_high) << k.x;
            }
            u->run(c, c == 0 ? x : Float());
        }
    }
    // y and idx_a of x = 1.0: y is log2(e)'s constant itself, idx_a its bits 32..23.
    std::unique_ptr<ExpUnit> u = makeUnit();
    for (int64_t c = 0; c < 18; ++c)
        u->run(c, c == 0 ? fromPattern(0x3ff0000000000) : Float());
    EXPECT_EQ(u->getY(18).getBitString().get_bits(0, 57), 0x171547652b83UL);
    EXPECT_EQ(ExpUnit::idxAOf(u->getY(18)).getBitString().get_bits(0, 10), (0x171547652b83UL >> 23) & 0x3ff);
}

// The reset refills the pure delay lines only: the result line keeps its
// value, and inputs after the reset are computed as before.
TEST(ExpUnit, ResetKeepsResultLineAndLaterInputsExact)
{
    std::unique_ptr<ExpUnit> u = makeUnit();
    const Float one = fromPattern(0x3ff0000000000);
    int64_t c = 0;
    for (; c <= ExpUnit::LATENCY; ++c)
        u->run(c, one);
    const uint64_t before = pattern(u->out(c));
    u->resetDelayLines();
    EXPECT_EQ(pattern(u->out(c)), before);
    const int64_t t = c + 3;
    for (; c <= t + ExpUnit::LATENCY; ++c) {
        if (c == t + ExpUnit::LATENCY) {
            EXPECT_EQ(pattern(u->out(c)), 0x4005bf0a8b146u);  // exp(1), as listed
        }
        u->run(c, c == t ? one : Float());
    }
}

// Random inputs against MPFR's exp at 200 bits. The relative bound: 2^-41
// for the final rounding to 40 bits; 3 * 2^-42 for the three tables, whose
// entries are rounded to 2^-41; 2^-42 for the roundings of d, p, q and r
// to 2^-44, the ln 2 constant and ln 2 * fl standing for 2^fl - 1; and the
// error of y = x * log2(e) carried into 2^y: ln 2 * (|x| * |c - log2 e| +
// 2^-43), c being the 44-bit constant and 2^-43 covering the truncation of
// y and the conversion of x.
TEST(ExpUnit, SweepAgainstMpfr)
{
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> wide(-708.0, 709.7);
    std::uniform_real_distribution<double> magnitude(-40.0, 3.0);

    mpfr_t ref, got, c, diff;
    mpfr_inits2(200, ref, got, c, diff, static_cast<mpfr_ptr>(nullptr));
    // |c - log2 e|, c = 0x171547652b83 * 2^-44.
    mpfr_set_ui(got, 1, MPFR_RNDN);
    mpfr_exp(got, got, MPFR_RNDN);
    mpfr_log2(got, got, MPFR_RNDN);
    mpfr_set_ui_2exp(c, 0x171547652b83UL, -44, MPFR_RNDN);
    mpfr_sub(c, c, got, MPFR_RNDN);
    const double log2e_error = std::fabs(mpfr_get_d(c, MPFR_RNDN));

    std::unique_ptr<ExpUnit> u = makeUnit();
    const int n = 20000;
    std::vector<Float> xs;
    for (int i = 0; i < n; ++i) {
        double d = i % 4 == 0 ? std::exp2(magnitude(rng)) * (i % 8 == 0 ? 1 : -1) : wide(rng);
        xs.push_back(Float(d));
    }
    for (int64_t cyc = 0; cyc < n + ExpUnit::LATENCY; ++cyc) {
        if (cyc >= ExpUnit::LATENCY) {
            const Float& x = xs[cyc - ExpUnit::LATENCY];
            const double xd = x.getValueAsDouble();
            mpfr_set_d(ref, xd, MPFR_RNDN);
            mpfr_exp(ref, ref, MPFR_RNDN);
            mpfr_set_d(got, u->out(cyc).getValueAsDouble(), MPFR_RNDN);
            mpfr_sub(diff, got, ref, MPFR_RNDN);
            mpfr_div(diff, diff, ref, MPFR_RNDN);
            const double rel = std::fabs(mpfr_get_d(diff, MPFR_RNDN));
            const double bound =
                std::ldexp(1.0, -41) + 4 * std::ldexp(1.0, -42) + std::log(2.0) * (std::fabs(xd) * log2e_error + std::ldexp(1.0, -43));
            ASSERT_LE(rel, bound) << "x = " << xd;
        }
        u->run(cyc, cyc < n ? xs[cyc] : Float());
    }
    mpfr_clears(ref, got, c, diff, static_cast<mpfr_ptr>(nullptr));
}

} // namespace
} // namespace kelvrasim
