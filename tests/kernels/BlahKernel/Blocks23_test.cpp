// Pipeline blocks 2 and 3 (high-correlation Gauss points 2 to 5, hi_lh,
// hi_prod and the choice of phi_min's input) on held operands: every line
// that the two blocks read from blocks 0 and 1 holds one sample's value in
// all its slots, so once the two blocks' own lines have filled, each of them
// carries that sample's value. The expected values are the graph's formulas
// evaluated in IEEE double from the same held operands (std::exp for the
// exponential units), so a wrong operand, constant, association or selector
// input shows as a difference far above the 40-bit rounding of the model.
// Timing is the business of the whole-kernel tests.

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "kernels/BlahKernel/BlahKernel.h"

namespace kelvrasim {
namespace {

typedef HWFloat<11, 41> Float;
typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

// Gauss-Legendre abscissae and weights of points 3 to 5 as the graph's
// constants hold them (the patterns' decimal values).
const double kX3 = 0.5, kX4 = 0.7692346600001656, kX5 = 0.9530899199999112;
const double kW3 = 0.04527073939999582, kW4 = 0.038088058999989016, kW5 = 0.01885404200000096;
const double kE0Bound = 1.0000000000003067e-12;

// The value as the model holds it: the double rounded to 40 mantissa bits.
double held(double v) { return Float(v).getValueAsDouble(); }

// The operands of one sample as blocks 0 and 1 deliver them.
struct Operands {
    double a, hi_b, r;
    double hi_sq, hi_hk, hi_aa, hi_dd, hi_e0;
    double hi_xh_2, hi_rs_2, hi_rr_2, hi_wex_2, hi_lh_1;
    bool hi_e0z_2;
};

// The sample (a, b, r) through block 0's and block 1's formulas in double,
// every operand then rounded to the model's format; hi_lh_1 is a free value.
Operands makeOperands(double a, double b, double r, double lh1)
{
    Operands o;
    o.a = held(a);
    o.r = held(r);
    o.hi_b = held(o.r < 0.0 ? -b : b);
    o.hi_sq = held(std::sqrt(1.0 - o.r * o.r));
    o.hi_hk = held(o.a * o.hi_b);
    o.hi_aa = held(0.5 - o.hi_hk * 0.125);
    const double d = std::fabs(o.a - o.hi_b);
    o.hi_dd = held(d * d * 0.5);
    o.hi_e0 = held(std::exp(-o.hi_hk * 0.5));
    const double x2 = 0.23076533999994808, w2 = 0.038088058999989016;
    const double r1 = o.hi_sq * x2;
    o.hi_rr_2 = held(r1 * r1);
    o.hi_rs_2 = held(std::sqrt(1.0 - o.hi_rr_2));
    o.hi_xh_2 = held(-o.hi_hk / (1.0 + o.hi_rs_2));
    o.hi_wex_2 = held(w2 * std::exp(-o.hi_dd / o.hi_rr_2));
    o.hi_e0z_2 = std::fabs(o.hi_e0) < kE0Bound;
    o.hi_lh_1 = held(lh1);
    return o;
}

// One Gauss point's term hi_t_N = hi_wex_N * ((hi_h8_N - 1) - hi_aa * hi_rr_N).
double term(const Operands& o, double wex, double rr, double rs, double xh)
{
    const double h8 = std::fabs(o.hi_e0) < kE0Bound ? 0.0 : std::exp(xh) / rs / o.hi_e0;
    return wex * ((h8 - 1.0) - o.hi_aa * rr);
}

double point(const Operands& o, double x, double w)
{
    const double r1 = o.hi_sq * x;
    const double rr = r1 * r1;
    const double rs = std::sqrt(1.0 - rr);
    return term(o, w * std::exp(-o.hi_dd / rr), rr, rs, -o.hi_hk / (1.0 + rs));
}

struct Expected {
    double hi_lh_3, hi_lh_5, hi_lh, hi_prod, phi_min_x;
};

Expected expectedOf(const Operands& o)
{
    Expected e;
    // Point 2 from block 1's operands; its h8 follows block 1's flag.
    const double h8_2 = o.hi_e0z_2 ? 0.0 : std::exp(o.hi_xh_2) / o.hi_rs_2 / o.hi_e0;
    const double lh2 = o.hi_lh_1 - o.hi_wex_2 * ((h8_2 - 1.0) - o.hi_aa * o.hi_rr_2);
    e.hi_lh_3 = lh2 - point(o, kX3, kW3);
    e.hi_lh_5 = (e.hi_lh_3 - point(o, kX4, kW4)) - point(o, kX5, kW5);
    e.hi_lh = std::fabs(o.r) < 1.0 ? e.hi_lh_5 : 0.0;
    e.hi_prod = e.hi_lh * o.hi_sq * o.hi_e0;
    e.phi_min_x = o.a < o.hi_b ? o.a : o.hi_b;
    return e;
}

// Gives the test access to the two blocks, the lines they read and the
// counter that indexes them.
class BlockProbe : public BlahKernel {
public:
    BlockProbe() : BlahKernel("BlahKernel")
    {
        m_cycle_count = 0;
        m_fill_level = 0;
        m_flush_level = 0;
        m_flushing = false;
    }

    // Holds the operands in every slot of the lines of blocks 0 and 1.
    void hold(const Operands& o)
    {
        m_b0.hi_aa.fill(Float(o.hi_aa));
        m_b0.hi_aa_d35.fill(Float(o.hi_aa));
        m_b0.hi_dd_d37.fill(Float(o.hi_dd));
        m_b0.hi_dd_d49.fill(Float(o.hi_dd));
        m_b0.hi_hk_d53.fill(Float(o.hi_hk));
        m_b0.hi_hk_d65.fill(Float(o.hi_hk));
        m_b0.hi_hk_d77.fill(Float(o.hi_hk));
        m_b0.r_d57.fill(Float(o.r));
        m_b0.a_d178.fill(Float(o.a));
        m_b0.a_d180.fill(Float(o.a));
        m_b0.hi_b_d176.fill(Float(o.hi_b));
        m_b0.hi_b_d178.fill(Float(o.hi_b));
        m_b1.hi_xh_2.fill(Float(o.hi_xh_2));
        m_b1.hi_rs_2.fill(Float(o.hi_rs_2));
        m_b1.hi_rr_2_d184.fill(Float(o.hi_rr_2));
        m_b1.hi_wex_2.fill(Float(o.hi_wex_2));
        m_b1.hi_lh_1.fill(Float(o.hi_lh_1));
        m_b1.hi_sq_d158.fill(Float(o.hi_sq));
        m_b1.hi_e0z_2.fill(Bit(o.hi_e0z_2 ? 1L : 0L));
        m_b1.hi_e0_d13.fill(Float(o.hi_e0));
        m_b1.hi_e0_d25.fill(Float(o.hi_e0));
        m_b1.hi_e0_d37.fill(Float(o.hi_e0));
        m_b1.hi_e0_d49.fill(Float(o.hi_e0));
        m_b1.hi_e0_d56.fill(Float(o.hi_e0));
        m_hi_xh_2 = Float(o.hi_xh_2);
    }

    // Enabled cycles of the two blocks, with the first part of exp unit 7
    // that block 1 runs; keeps the last records.
    void run(int cycles)
    {
        for (int i = 0; i < cycles; ++i) {
            m_exp[6].run(m_cycle_count, m_hi_xh_2, BlahKernelBlock1Nodes::EXP7_NODES_IN_BLOCK1);
            BlahKernelBlock2Vars v2;
            v2.printf_enable = Bit(1L);
            v2.exp_zero14 = m_exp[6].getZeroExponent();
            m_v3 = execute2(v2);
            m_v4 = execute3(m_v3);
            ++m_cycle_count;
        }
    }

    int64_t cycle() const { return m_cycle_count; }
    const BlahKernelBlock2Nodes& b2() const { return m_b2; }
    const BlahKernelBlock3Nodes& b3() const { return m_b3; }
    const BlahKernelBlock3Vars& v3() const { return m_v3; }
    const BlahKernelBlock4Vars& v4() const { return m_v4; }

private:
    Float m_hi_xh_2;
    BlahKernelBlock3Vars m_v3;
    BlahKernelBlock4Vars m_v4;
};

// Longer than the longest path through the two blocks (stage 193 to 591).
const int kFillCycles = 700;

struct Case {
    const char* name;
    double a, b, r, lh1;
};

// Cases: a moderate sample; r < 0, where block 0 hands over hi_b = -b;
// hi_hk above 55.3, where hi_e0 < 1e-12 and every h8 is 0 (the divisions by
// hi_e0 must be discarded); r = 1, where hi_lh is replaced by 0; and
// a = hi_b, where hi_dd = 0. phi_min's input is hi_b in the first case and
// a in the second.
const Case kCases[] = {
    {"moderate", 0.5, -0.4, 0.8, 0.125},
    {"negative_r", -1.2, 0.5, -0.9, -0.03},
    {"tiny_e0", 8.0, 8.0, 0.95, 0.2},
    {"r_one", -0.7, 0.6, 1.0, 0.3},
    {"no_distance", 1.5, 1.5, 0.75, 0.01},
};

void PrintTo(const Case& k, std::ostream* os) { *os << k.name; }

class Blocks23Test : public ::testing::TestWithParam<Case> {};

// Within the model's rounding: 40-bit mantissas through some 40 operations.
void expectNear(double expected, double actual, const char* what)
{
    EXPECT_NEAR(expected, actual, 1e-9 * std::fmax(1.0, std::fabs(expected))) << what;
}

TEST_P(Blocks23Test, HeldSampleGivesTheGraphsValues)
{
    const Case& k = GetParam();
    const Operands o = makeOperands(k.a, k.b, k.r, k.lh1);
    const Expected e = expectedOf(o);
    std::unique_ptr<BlockProbe> probe(new BlockProbe());
    probe->hold(o);
    probe->run(kFillCycles);
    const int64_t c = probe->cycle();

    expectNear(e.hi_lh_3, probe->b2().hi_lh_3.read(c).getValueAsDouble(), "hi_lh_3");
    expectNear(e.hi_lh_5, probe->b3().hi_lh_5.read(c).getValueAsDouble(), "hi_lh_5");
    expectNear(e.hi_lh_5, probe->b3().hi_lh_5_d49.read(c).getValueAsDouble(), "printed hi_lh_5");
    expectNear(e.hi_lh, probe->b3().hi_lh.read(c).getValueAsDouble(), "hi_lh");
    expectNear(e.hi_prod, probe->b3().hi_prod.read(c).getValueAsDouble(), "hi_prod");
    // The selector copies one of its inputs: exact.
    EXPECT_EQ(e.phi_min_x, probe->b3().phi_min_x.read(c).getValueAsDouble());
    if (std::fabs(o.r) >= 1.0) {
        // The whole accumulator is replaced by the constant +0.0.
        EXPECT_TRUE(probe->b3().hi_lh.read(c).isZero());
        EXPECT_FALSE(probe->b3().hi_lh.read(c).getSign());
    }
}

// The records the two blocks hand on, in the same held state: record 3
// carries exp unit 11's y, int14 and idx_a of hi_xh_4, which the test
// recomputes in exact integer arithmetic from the hi_xh_4 the block holds;
// record 4 carries the constants and phi_min's |x| and sign flag.
TEST_P(Blocks23Test, RecordsCarryTheUnitsValues)
{
    const Case& k = GetParam();
    const Operands o = makeOperands(k.a, k.b, k.r, k.lh1);
    std::unique_ptr<BlockProbe> probe(new BlockProbe());
    probe->hold(o);
    probe->run(kFillCycles);
    const int64_t c = probe->cycle();

    // y = xf * log2(e) with xf = hi_xh_4 at 2^-44 (exact for |hi_xh_4| >=
    // 2^-4) and log2(e) rounded to 2^-44 (0x171547652b83), truncated.
    const double xh4 = probe->b2().hi_xh_4.read(c).getValueAsDouble();
    ASSERT_GE(std::fabs(xh4), 0.0625);
    const __int128 xf = static_cast<__int128>(std::ldexp(xh4, 44));
    const __int128 prod = xf * static_cast<__int128>(0x171547652b83LL);
    const int64_t y = static_cast<int64_t>(prod >> 44);  // floor: arithmetic shift
    const BlahKernelBlock3Vars& v3 = probe->v3();
    const uint64_t y_raw = v3.hi_eh_4_y.getBitString().get_bits(0, 57);
    EXPECT_EQ(static_cast<uint64_t>(y) & ((uint64_t(1) << 57) - 1), y_raw);
    EXPECT_EQ(y >> 44, v3.hi_eh_4_int14.getValueAsLong());
    EXPECT_EQ(static_cast<uint64_t>((y >> 23) & 0x3ff), v3.hi_eh_4_idx_a.getBitString().get_bits(0, 10));
    EXPECT_EQ(1, v3.hi_eh_4_carry_inc.getValueAsLong());
    EXPECT_EQ(1023, v3.hi_eh_4_bias.getValueAsLong());
    EXPECT_EQ(1, v3.printf_enable.getValueAsLong());

    const BlahKernelBlock4Vars& v4 = probe->v4();
    const double x = probe->b3().phi_min_x.read(c).getValueAsDouble();
    EXPECT_EQ(1, v4.printf_enable.getValueAsLong());
    EXPECT_TRUE(v4.lo_sum0.isZero());
    EXPECT_FALSE(v4.lo_sum0.getSign());
    EXPECT_EQ(std::fabs(x), v4.phi_min_ax.getValueAsDouble());
    EXPECT_FALSE(v4.phi_min_ax.getSign());
    // The flags are those of phi_min's exponential unit, whose input is
    // -x^2/2: exp of it has a positive biased exponent for these moderate
    // x, so e14 < 0 is false, and the input is never above 0, so x_pos_d
    // (input > 0, delayed) is 0 even where x > 0 (the third and fifth
    // cases; phi_min's own sign flag would be 1 there).
    EXPECT_EQ(0, v4.phi_min_e14_low.getValueAsLong());
    EXPECT_EQ(0, v4.phi_min_x_pos_d.getValueAsLong());
}

INSTANTIATE_TEST_SUITE_P(Samples, Blocks23Test, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvrasim
