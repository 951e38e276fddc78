// Pipeline blocks 4 and 5 (the end of phi_min, hi_result, the regime flag,
// phi_a, phi_b, phi_ab, r_nz, hk, hs and low-correlation points 1 to 4) on a
// stream of samples: in every cycle each line that the two blocks read from
// blocks 0 and 3 is written with the sample that its writer works on in that
// cycle, so every value the blocks deliver must belong to the sample of its
// own stage. A wrong delay mixes neighbouring samples and shows as a large
// difference. Expected values are the graph's formulas evaluated in IEEE
// double (std::exp, std::erfc) from the same held operands, against which
// the model's 40-bit arithmetic differs by far less than the tolerances.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kernels/BlahKernel/BlahKernel.h"
#include "sim/ManagerDesignSync.h"

#include "FloatPatterns.h"

namespace kelvrasim {
namespace {

typedef HWFloat<11, 41> Float;
typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

// The constants' exact values (the decimal values of the graph's patterns).
const double kX1 = 0.04691008000000352, kX2 = 0.23076533999994808, kX4 = 0.7692346600001656;
const double kW1 = 0.01885404200000096, kW2 = 0.038088058999989016, kW3 = 0.04527073939999582;
const double kRegime = 0.6999999999998181;

// The value as the model holds it: the double rounded to 40 mantissa bits.
double held(double v) { return Float(v).getValueAsDouble(); }

// Standard normal distribution function from the C library's erfc.
double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// One sample as blocks 0 and 3 deliver it; hi_prod and phi_min's x are free
// values here (block 3's business).
struct Sample {
    double a, b, r, hi_prod, phi_min_x;
};

uint64_t splitmix(uint64_t& s)
{
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Sample i (any integer, so that the lines hold a real sample from the first
// cycle on): r is 0 in every sixth sample and exactly 0.7 or -0.7 in
// another; every sixth b reaches beyond the continued-fraction bound and 37;
// every twelfth sample has a = b = 0.
Sample sampleOf(int64_t i)
{
    uint64_t s = static_cast<uint64_t>(i) * 0x2545f4914f6cdd1dull + 12345;
    auto u = [&s]() { return static_cast<double>(splitmix(s) >> 11) * 0x1.0p-53; };
    Sample x;
    const int kind = static_cast<int>(((i % 6) + 6) % 6);
    x.a = held(-4.0 + 8.0 * u());
    x.b = held(kind == 3 ? -45.0 + 90.0 * u() : -4.0 + 8.0 * u());
    x.r = kind == 0 ? 0.0 : kind == 1 ? held(u() < 0.5 ? 0.7 : -0.7) : held(-0.98 + 1.96 * u());
    x.hi_prod = held(-0.1 + 0.2 * u());
    x.phi_min_x = held(-6.0 + 12.0 * u());
    if (((i % 12) + 12) % 12 == 5)
        x.a = x.b = 0.0;
    return x;
}

// Gauss-Legendre term of the low-correlation sum, in the graph's association.
double loTerm(const Sample& x, double gx, double gw)
{
    const double hk = x.a * x.b, hs = (x.a * x.a + x.b * x.b) * 0.5;
    const double t = x.r * gx, s = 1.0 - t * t;
    return (gw * std::exp((t * hk - hs) / s)) / std::sqrt(s);
}

double loQ4(const Sample& x)
{
    const double hk = x.a * x.b, hs = (x.a * x.a + x.b * x.b) * 0.5;
    const double t = x.r * kX4;
    return (t * hk - hs) / (1.0 - t * t);
}

void expectClose(double expected, double got, double tolerance, const char* what)
{
    EXPECT_NEAR(expected, got, tolerance * (1.0 + std::fabs(expected))) << what;
}

// Gives the test access to the two blocks, the lines they read and the
// counter and levels the blocks look at.
class Block45Probe : public BlahKernel {
public:
    Block45Probe() : BlahKernel("BlahKernel")
    {
        m_cycle_count = 0;
        m_fill_level = 0;
        m_flush_level = 0;
        m_flushing = false;
    }

    // One cycle: the producers of blocks 0 and 3 write the sample of their
    // stage (the writer's stage is the reader's less the line's latency),
    // block 3's part of phi_min runs, then blocks 4 and 5.
    void cycle()
    {
        const int64_t c = m_cycle_count;
        m_b0.a.write(c, Float(sampleOf(c - 65).a));
        m_b0.a_d4.write(c, Float(sampleOf(c - 68).a));
        m_b0.a_d180.write(c, Float(sampleOf(c - 243).a));
        m_b0.b.write(c, Float(sampleOf(c - 64).b));
        m_b3.r_d61.write(c, Float(sampleOf(c - 65).r));
        m_b3.r_d84.write(c, Float(sampleOf(c - 69).r));
        m_b3.r_d85.write(c, Float(sampleOf(c - 92).r));
        m_b3.r_d305.write(c, Float(sampleOf(c - 93).r));
        m_b3.r_d308.write(c, Float(sampleOf(c - 313).r));
        m_b3.hi_prod.write(c, Float(sampleOf(c - 579).hi_prod));
        m_b3.phi_min_x.write(c, Float(sampleOf(c - 245).phi_min_x));
        runBlocks();
    }

    // Block 3's part of phi_min, then blocks 4 and 5, on whatever the lines
    // of blocks 0 and 3 hold.
    void runBlocks()
    {
        const int64_t c = m_cycle_count;
        m_phi_min.run(c, m_b3.phi_min_x.read(c), BlahKernelBlock3Nodes::PHI_MIN_NODES_IN_BLOCK3,
                      ExpUnit::ALL_NODES & ~BlahKernelBlock3Nodes::PHI_MIN_EXP_NODES_IN_BLOCK4);
        BlahKernelBlock4Vars in;
        in.printf_enable = m_printf_enable;
        in.lo_sum0 = Float();
        in.phi_min_ax = absFloat(m_b3.phi_min_x.read(c));
        in.phi_min_e14_low = m_exp[13].getE14Low(c);
        in.phi_min_x_pos_d = m_exp[13].getXPosD(c);
        m_out5 = execute4(in);
        m_out6 = execute5(m_out5);
        m_cycle_count = c + 1;
    }

    // What a reader of the line sees in the coming cycle.
    template <class Line>
    double next(const Line& line) const
    {
        return line.read(m_cycle_count).getValueAsDouble();
    }
    int64_t now() const { return m_cycle_count; }

    using BlahKernel::io_output_force_disabled_value;
    using BlahKernel::m_b3;
    using BlahKernel::m_b4;
    using BlahKernel::m_b5;
    using BlahKernel::m_debug_streams;
    using BlahKernel::m_fill_level;
    using BlahKernel::m_flush_level;
    using BlahKernel::m_flushing;

    Bit m_printf_enable{1L};
    BlahKernelBlock5Vars m_out5;
    BlahKernelBlock6Vars m_out6;
};

TEST(Blocks45, EveryDeliveredValueBelongsToTheSampleOfItsStage)
{
    std::unique_ptr<Block45Probe> k(new Block45Probe);
    // The longest path of the two blocks ends at stage 616 (hi_regime_d).
    for (int i = 0; i < 640; ++i)
        k->cycle();
    for (int n = 0; n < 48; ++n) {
        k->cycle();
        const int64_t c = k->now();  // the cycle in which the readers look
        SCOPED_TRACE(c);
        // Stages at which the readers of blocks 5 and 6 read each line.
        const Sample s603 = sampleOf(c - 603), s616 = sampleOf(c - 616), s258 = sampleOf(c - 258);
        expectClose(s603.hi_prod + phi(s603.phi_min_x), k->next(k->m_b4.hi_result), 1e-10, "hi_result");
        EXPECT_EQ(std::fabs(s616.r) >= kRegime ? 1 : 0, k->m_b4.hi_regime_d.read(c).getValueAsLong());
        EXPECT_EQ(s258.a, k->next(k->m_b4.a_late));

        const Sample s425 = sampleOf(c - 425), s315 = sampleOf(c - 315), s291 = sampleOf(c - 291);
        expectClose(phi(s425.a) * phi(s425.b), k->next(k->m_b5.phi_ab), 1e-10, "phi_ab");
        if (s425.a == 0.0 && s425.b == 0.0) {  // Phi(0) is exactly 0.5 in the model
            EXPECT_EQ(0.25, k->next(k->m_b5.phi_ab));
        }
        EXPECT_EQ(s315.r != 0.0 ? 1 : 0, k->m_b5.r_nz.read(c).getValueAsLong());
        expectClose(loTerm(s291, kX1, kW1) + loTerm(s291, kX2, kW2) + loTerm(s291, 0.5, kW3),
                    k->next(k->m_b5.lo_sum3), 1e-10, "lo_sum3");

        const Sample s105 = sampleOf(c - 105), s117 = sampleOf(c - 117);
        const Sample s129 = sampleOf(c - 129), s174 = sampleOf(c - 174);
        expectClose(s105.a * s105.b, k->next(k->m_b5.hk_d24), 1e-11, "hk_d24");
        expectClose((s117.a * s117.a + s117.b * s117.b) * 0.5, k->next(k->m_b5.hs_d24), 1e-11, "hs_d24");
        const double t4 = s129.r * kX4;
        expectClose(1.0 - t4 * t4, k->next(k->m_b5.lo_s4), 1e-11, "lo_s4");
        expectClose(loQ4(s174), k->next(k->m_b5.lo_q4), 1e-10, "lo_q4");

        // The records of the cycle just run (one cycle before c).
        const Sample s68 = sampleOf(c - 1 - 68), s192 = sampleOf(c - 1 - 192);
        EXPECT_EQ(std::fabs(s68.b), k->m_out5.phi_b_ax.getValueAsDouble());
        EXPECT_EQ(1, k->m_out5.out_enable.getValueAsLong());
        const double y = k->m_out6.lo_ex4_y.getValueAsDouble();
        expectClose(loQ4(s192) * 1.4426950408889634, y, 1e-10, "lo_ex4_y = lo_q4 * log2(e)");
        EXPECT_EQ(std::floor(y), static_cast<double>(k->m_out6.lo_ex4_n.getValueAsLong()));
        EXPECT_EQ(0.038088058999989016, k->m_out6.gl_w4.getValueAsDouble());
    }
}

// The record's exponent field and select of phi_b's exponential unit are
// those of exp(-b*b/2) of the sample at stage 307, which lies in the normal
// range for |b| <= 4 (select 0, exponent field = binary exponent + 1023).
TEST(Blocks45, PhiBExponentialFieldsCrossToBlock5)
{
    std::unique_ptr<Block45Probe> k(new Block45Probe);
    for (int i = 0; i < 330; ++i)
        k->cycle();
    for (int n = 0; n < 24; ++n) {
        k->cycle();
        const Sample s = sampleOf(k->now() - 1 - 307);
        if (std::fabs(s.b) > 4.0)
            continue;
        const double e = std::exp(-s.b * s.b * 0.5);
        // Skip the rare value too close to a power of two to tell its exponent.
        if (std::fabs(e / std::exp2(std::ilogb(e)) - 1.0) < 1e-9)
            continue;
        EXPECT_EQ(0, k->m_out5.phi_b_exp_select.getValueAsLong());
        EXPECT_EQ(std::ilogb(e) + 1023, k->m_out5.phi_b_exp_high.getValueAsLong());
    }
}

// The two flags of r on held values: hi_regime = |r| >= the pattern nearest
// 0.7, r_nz = r != 0 (a NaN counts as non-zero for neq, as nothing for gte).
struct FlagCase {
    uint64_t r;  // HWFloat<11,41> pattern
    long regime, nonzero;
};
const FlagCase kFlagCases[] = {
    {0x3fe6666666666, 1, 1},   // 0.7 as the double converts: the threshold itself
    {0xbfe6666666666, 1, 1},   // -0.7
    {0x3fe6666666665, 0, 1},   // 0.69999999999936335, one below the threshold
    {0x3ff0000000000, 1, 1},   // 1.0
    {0x0000000000000, 0, 0},   // +0
    {0x8000000000000, 0, 0},   // -0
    {0x0000000000001, 0, 1},   // exponent 0, mantissa 1: not equal to 0
    {0x7ff8000000000, 0, 1},   // NaN
};

TEST(Blocks45, RegimeAndNonZeroFlagsOfR)
{
    std::unique_ptr<Block45Probe> k(new Block45Probe);
    for (const FlagCase& f : kFlagCases) {
        SCOPED_TRACE(testing::Message() << std::hex << f.r);
        k->m_b3.r_d305.fill(fromPattern(f.r));
        k->m_b3.r_d308.fill(fromPattern(f.r));
        // Both comparisons have latency 2.
        for (int i = 0; i < 3; ++i)
            k->runBlocks();
        EXPECT_EQ(f.regime, k->m_b4.hi_regime.read(k->now()).getValueAsLong());
        EXPECT_EQ(f.nonzero, k->m_b5.r_nz.read(k->now()).getValueAsLong());
    }
}

TEST(Blocks45, OutputEnableIsTheInverseOfTheForceDisabledCopy)
{
    std::unique_ptr<Block45Probe> k(new Block45Probe);
    for (long disabled : {0L, 1L, 0L}) {
        k->io_output_force_disabled_value = Bit(disabled);
        k->cycle();
        EXPECT_EQ(1 - disabled, k->m_out5.out_enable.getValueAsLong());
        EXPECT_EQ(1 - disabled, k->m_out6.out_enable.getValueAsLong());
    }
}

// The "Kernel  Bivarcumnorm" node: its gate at stage 603 and its enable.
struct PrintfCase {
    int64_t fill, flush;
    bool flushing;
    long enable;
    bool prints;
};
const PrintfCase kPrintfCases[] = {
    {603, 0, false, 1, false},   // fill level not above the stage
    {604, 0, false, 1, true},    // first cycle with real data
    {620, 700, false, 1, true},  // the flush level counts only while flushing
    {620, 603, true, 1, true},   // flushing, not yet past the stage
    {620, 604, true, 1, false},  // flushing past the stage
    {620, 0, false, 0, false},   // enable 0: the empty text
};

TEST(Blocks45, BivarcumnormPrintfGateAndText)
{
    char path[] = "/tmp/blocks45_printf_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::unique_ptr<Block45Probe> k(new Block45Probe);
    ManagerDesignSync design;
    design.addBlock(*k);
    design.redirectDefaultDebugStream(path);
    // 0.125 in every slot, so the printed hi_result is known: C's printf
    // gives "0.125000" for %f.
    k->m_b4.hi_result.fill(Float(0.125));
    for (const PrintfCase& p : kPrintfCases) {
        SCOPED_TRACE(testing::Message() << p.fill << " " << p.flush << " " << p.flushing << " " << p.enable);
        k->m_fill_level = p.fill;
        k->m_flush_level = p.flush;
        k->m_flushing = p.flushing;
        k->m_printf_enable = Bit(p.enable);
        std::ifstream before(path);
        const std::string old((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
        k->cycle();
        k->m_debug_streams.finishCycle();
        k->m_debug_streams.flush();  // the cycle's end hands the text over unflushed
        std::ifstream after(path);
        const std::string all((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
        EXPECT_EQ(p.prints ? "Kernel  Bivarcumnorm= 0.125000\n" : "", all.substr(old.size()));
        k->m_b4.hi_result.fill(Float(0.125));
    }
    std::remove(path);
}

} // namespace
} // namespace kelvrasim
