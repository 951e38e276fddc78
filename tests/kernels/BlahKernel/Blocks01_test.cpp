// Pipeline blocks 0 and 1 of the kernel model, checked in isolation.
//
// The arithmetic bench feeds a different input triple every cycle straight
// into block 0's input lines and runs execute0 and execute1 only. A line
// read at cycle c then holds its value for one particular sample, fixed by
// the node's stage and delay; each such value is compared with the same
// formula evaluated in IEEE double (erfc for the normal distribution
// function), which also pins down which sample every line carries.
//
// The input bench runs the whole kernel in a small design whose sources
// count the words they deliver, and checks when block 0's input nodes read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/BlahKernel/BlahKernel.h"
#include "sim/ManagerDesignSync.h"

using namespace kelvrasim;

namespace {

typedef HWFloat<11, 41> F;
typedef HWFloat<11, 53> F53;
typedef KernelManagerBlockSync K;

// The value of a 52-bit constant pattern (sign 51, exponent 50..40 with bias
// 1023, mantissa 39..0), decoded by hand here rather than by the number types.
double fromPattern(uint64_t p)
{
    const double m = 1.0 + static_cast<double>(p & ((1ULL << 40) - 1)) / std::ldexp(1.0, 40);
    const int e = static_cast<int>((p >> 40) & 0x7ff) - 1023;
    return ((p >> 51) ? -1.0 : 1.0) * std::ldexp(m, e);
}

// The graph's constants, from the patterns the design gives.
const double kCdn = fromPattern(0x3fc1058377994);   // 0.13298076000000947
const double kLhB = fromPattern(0x3fab2995e1ba5);   // 0.053051646999989543
const double kX1 = fromPattern(0x3fa8049916e7d);    // 0.046910080000003518
const double kW1 = fromPattern(0x3f934e7957265);    // 0.018854042000000959
const double kX2 = fromPattern(0x3fcd89b7fa2cd);    // 0.23076534
const double kW2 = fromPattern(0x3fa380472f8bd);    // 0.038088059
const double kTiny = fromPattern(0x3d719799812df);  // 1e-12

struct Triple {
    double a, r, b;
};

// The high-correlation quantities of blocks 0 and 1 for one triple, in
// double, by the formulas of the branch: hi_b = (r < 0 ? -b : b),
// hi_d = |a - hi_b|, hi_s = 1 - r^2, hi_dn = hi_d / sqrt(hi_s), ...
struct Ref {
    double a, r, b, hi_b, hi_s, hi_sq, hi_dn, hi_hk, hi_aa, hi_dd, hi_lh0;
    double hi_rr_1, hi_e0, hi_h8_1, hi_lh_1, hi_rr_2, hi_rs_2, hi_xh_2, hi_wex_2;

    explicit Ref(const Triple& t) : a(t.a), r(t.r), b(t.b)
    {
        hi_b = r < 0.0 ? -b : b;  // -0.0 is not below 0
        const double d = std::fabs(a - hi_b);
        hi_s = 1.0 - r * r;
        hi_sq = std::sqrt(hi_s);
        hi_dn = d / hi_sq;
        hi_hk = a * hi_b;
        hi_aa = 0.5 - hi_hk * 0.125;
        hi_dd = d * d * 0.5;
        const double ab = 3.0 - hi_aa * 2.0 * hi_dd;
        const double phi = 0.5 * std::erfc(-hi_dn / std::sqrt(2.0));
        hi_lh0 = kCdn * hi_dn * ab * (1.0 - phi) - std::exp(-hi_dd / hi_s) * (ab + hi_aa * hi_s) * kLhB;

        hi_rr_1 = (hi_sq * kX1) * (hi_sq * kX1);
        const double rs1 = std::sqrt(1.0 - hi_rr_1);
        hi_e0 = std::exp(-hi_hk * 0.5);
        hi_h8_1 = std::fabs(hi_e0) < kTiny ? 0.0 : std::exp(-hi_hk / (1.0 + rs1)) / rs1 / hi_e0;
        hi_lh_1 = hi_lh0 - kW1 * std::exp(-hi_dd / hi_rr_1) * (hi_h8_1 - 1.0 - hi_aa * hi_rr_1);

        hi_rr_2 = (hi_sq * kX2) * (hi_sq * kX2);
        hi_rs_2 = std::sqrt(1.0 - hi_rr_2);
        hi_xh_2 = -hi_hk / (1.0 + hi_rs_2);
        hi_wex_2 = kW2 * std::exp(-hi_dd / hi_rr_2);
    }
};

// Opens the kernel's node storage and blocks 0 and 1 to the bench.
class BlockBench : public BlahKernel {
public:
    BlockBench() : BlahKernel("BlahKernel")
    {
        for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
            addDebugRegister(K::EnumDebugRegisters(id), 64, 0);
        reset();
    }

    // One cycle: the input lines get the triples that the input nodes would
    // have read in it (a, r and b enter at stages 64, 7 and 63, so the
    // sample of stage s in cycle c is c - s), then blocks 0 and 1 run. The
    // fill level stays 0, so the gated input reads and the printf stay shut.
    void step(const std::vector<Triple>& samples)
    {
        const int64_t c = m_cycle_count;
        auto at = [&](int64_t i) { return i >= 0 && i < int64_t(samples.size()) ? samples[i] : Triple{0, 0, 0}; };
        m_b0.a_in.write(c, F53(at(c - 64).a));
        m_b0.r_in.write(c, F53(at(c - 7).r));
        m_b0.b_in.write(c, F53(at(c - 63).b));
        const BlahKernelBlock1Vars v1 = execute0();
        last2 = execute1(v1);
        last1 = v1;
        ++m_cycle_count;
    }

    int64_t cycle() const { return m_cycle_count; }
    const BlahKernelBlock0Nodes& b0() const { return m_b0; }
    const BlahKernelBlock1Nodes& b1() const { return m_b1; }

    BlahKernelBlock1Vars last1;
    BlahKernelBlock2Vars last2;
};

// A line that later blocks or the two blocks themselves read, with the
// stage of the value's node (for an exponential unit, the stage of its last
// step), the total delay at the line's output measured from that node's
// computation, and the value it must carry. Stages and delays are the
// design's; the read at cycle c belongs to sample c - delay - stage.
struct LineCase {
    const char* name;
    std::function<const F&(const BlockBench&, int64_t)> read;
    int stage;
    int delay;
    std::function<double(const Ref&)> want;
};

#define LINE0(X) #X, [](const BlockBench& k, int64_t c) -> const F& { return k.b0().X.read(c); }
#define LINE1(X) #X, [](const BlockBench& k, int64_t c) -> const F& { return k.b1().X.read(c); }

const LineCase kLines[] = {
    {LINE0(a), 65, 3, [](const Ref& x) { return x.a; }},
    {LINE0(a_d4), 65, 4, [](const Ref& x) { return x.a; }},
    {LINE0(a_d178), 65, 178, [](const Ref& x) { return x.a; }},
    {LINE0(a_d180), 65, 180, [](const Ref& x) { return x.a; }},
    {LINE0(b), 64, 3, [](const Ref& x) { return x.b; }},
    {LINE0(r), 8, 3, [](const Ref& x) { return x.r; }},
    {LINE0(r_d57), 8, 57, [](const Ref& x) { return x.r; }},
    {LINE0(hi_b), 67, 1, [](const Ref& x) { return x.hi_b; }},
    {LINE0(hi_b_d176), 67, 176, [](const Ref& x) { return x.hi_b; }},
    {LINE0(hi_b_d178), 67, 178, [](const Ref& x) { return x.hi_b; }},
    {LINE0(hi_s), 23, 12, [](const Ref& x) { return x.hi_s; }},
    {LINE0(hi_sq), 35, 45, [](const Ref& x) { return x.hi_sq; }},
    {LINE0(hi_sq_d146), 35, 146, [](const Ref& x) { return x.hi_sq; }},
    {LINE0(hi_dn), 80, 45, [](const Ref& x) { return x.hi_dn; }},
    {LINE0(hi_hk), 245, 12, [](const Ref& x) { return x.hi_hk; }},
    {LINE0(hi_hk_d29), 245, 29, [](const Ref& x) { return x.hi_hk; }},
    {LINE0(hi_hk_d41), 245, 41, [](const Ref& x) { return x.hi_hk; }},
    {LINE0(hi_hk_d53), 245, 53, [](const Ref& x) { return x.hi_hk; }},
    {LINE0(hi_hk_d65), 245, 65, [](const Ref& x) { return x.hi_hk; }},
    {LINE0(hi_hk_d77), 245, 77, [](const Ref& x) { return x.hi_hk; }},
    {LINE0(hi_hk_d118), 245, 118, [](const Ref& x) { return x.hi_hk; }},
    {LINE0(hi_aa), 377, 12, [](const Ref& x) { return x.hi_aa; }},
    {LINE0(hi_aa_d35), 377, 35, [](const Ref& x) { return x.hi_aa; }},
    {LINE0(hi_dd), 364, 1, [](const Ref& x) { return x.hi_dd; }},
    {LINE0(hi_dd_d13), 364, 13, [](const Ref& x) { return x.hi_dd; }},
    {LINE0(hi_dd_d25), 364, 25, [](const Ref& x) { return x.hi_dd; }},
    {LINE0(hi_dd_d37), 364, 37, [](const Ref& x) { return x.hi_dd; }},
    {LINE0(hi_dd_d49), 364, 49, [](const Ref& x) { return x.hi_dd; }},
    {LINE0(hi_lh0), 494, 12, [](const Ref& x) { return x.hi_lh0; }},
    {LINE0(hi_rr_1), 193, 12, [](const Ref& x) { return x.hi_rr_1; }},
    {LINE0(hi_rr_1_d184), 193, 184, [](const Ref& x) { return x.hi_rr_1; }},
    {LINE1(hi_e0_d13), 423, 13, [](const Ref& x) { return x.hi_e0; }},
    {LINE1(hi_e0_d25), 423, 25, [](const Ref& x) { return x.hi_e0; }},
    {LINE1(hi_e0_d37), 423, 37, [](const Ref& x) { return x.hi_e0; }},
    {LINE1(hi_e0_d49), 423, 49, [](const Ref& x) { return x.hi_e0; }},
    {LINE1(hi_e0_d56), 423, 56, [](const Ref& x) { return x.hi_e0; }},
    {LINE1(hi_h8_1), 469, 1, [](const Ref& x) { return x.hi_h8_1; }},
    {LINE1(hi_lh_1), 506, 12, [](const Ref& x) { return x.hi_lh_1; }},
    {LINE1(hi_sq_d158), 35, 158, [](const Ref& x) { return x.hi_sq; }},
    {LINE1(hi_rr_2), 205, 12, [](const Ref& x) { return x.hi_rr_2; }},
    {LINE1(hi_rr_2_d184), 205, 184, [](const Ref& x) { return x.hi_rr_2; }},
    {LINE1(hi_rs_2), 229, 45, [](const Ref& x) { return x.hi_rs_2; }},
    {LINE1(hi_xh_2), 286, 45, [](const Ref& x) { return x.hi_xh_2; }},
    {LINE1(hi_wex_2), 494, 12, [](const Ref& x) { return x.hi_wex_2; }},
};

// Hand-picked triples (r of either sign and -0.0, |r| near 0.7 and 1, a
// large a*hi_b that makes hi_e0 fall below 1e-12) followed by pseudo-random
// ones on a grid of 1/256 (a, b) and 1/1024 (r), which the 40-bit mantissa
// holds exactly, so the inputs are the same in both computations.
std::vector<Triple> samples()
{
    std::vector<Triple> s = {
        {0.0, 0.0, 0.0},    {0.5, -0.0, -1.25}, {1.0, 0.75, 2.0},   {-1.5, -0.75, 0.5},
        {8.0, 0.8, 8.0},    {-8.0, -0.8, 8.0},  {2.0, 0.96875, -1.0}, {-3.0, 0.703125, -2.5},
        {0.25, -0.6953125, 1.75},
    };
    uint32_t x = 12345;
    auto next = [&x]() { return x = x * 1103515245u + 12345u, (x >> 8) & 0xffff; };
    while (s.size() < 48) {
        const double a = (static_cast<int>(next() % 2049) - 1024) / 256.0;
        const double b = (static_cast<int>(next() % 2049) - 1024) / 256.0;
        const double r = (static_cast<int>(next() % 2029) - 1014) / 1024.0;
        s.push_back({a, r, b});
    }
    return s;
}

// Every listed line carries, in every cycle, its value for the sample that
// its stage and delay name: the wiring, the delays and the arithmetic of
// blocks 0 and 1 at once.
TEST(Blocks01, EveryLineCarriesItsSampleAtItsDelay)
{
    const std::vector<Triple> in = samples();
    std::vector<Ref> ref;
    for (const Triple& t : in)
        ref.push_back(Ref(t));
    std::unique_ptr<BlockBench> k(new BlockBench);
    int checked = 0;
    while (k->cycle() < 520 + int64_t(in.size())) {
        const int64_t c = k->cycle();
        for (const LineCase& line : kLines) {
            const int64_t sample = c - line.delay - line.stage;
            if (sample < 0 || sample >= int64_t(in.size()))
                continue;
            const double want = line.want(ref[sample]);
            const double got = line.read(*k, c).getValueAsDouble();
            // A chain of a few dozen 40-bit roundings and the exponential
            // units' last-bit error stay far below this bound.
            ASSERT_NEAR(want, got, 1e-9 * (1.0 + std::fabs(want)))
                << line.name << " sample " << sample << " (a " << in[sample].a << ", r " << in[sample].r
                << ", b " << in[sample].b << ") cycle " << c;
            ++checked;
        }
        k->step(in);
    }
    EXPECT_EQ(int(in.size() * (sizeof kLines / sizeof kLines[0])), checked);
}

// hi_e0 below 1e-12 makes hi_h8_1 exactly +0.0, whatever the divisions
// before the selector made of the tiny hi_e0; the record carries its
// constants in every cycle, the fill phase included.
TEST(Blocks01, TinyE0SelectsZeroAndRecordsCarryConstants)
{
    const std::vector<Triple> in = {{8.0, 0.8, 8.0}};  // hi_hk = 64: hi_e0 = e^-32
    std::unique_ptr<BlockBench> k(new BlockBench);
    while (k->cycle() <= 470) {
        k->step(in);
        // The record constants: 1 and the weight pattern 0x3f934e7957265.
        ASSERT_EQ(1, k->last1.printf_enable.getValueAsLong());
        ASSERT_EQ(0x3f934e7957265ULL, k->last1.gl_w1.getBitString().get_bits(0, 52));
        ASSERT_EQ(1, k->last2.printf_enable.getValueAsLong());
        ASSERT_EQ(0, k->last2.exp_zero14.getValueAsLong());
    }
    // hi_h8_1 of sample 0 is read at cycle 469 + 1.
    const F& h8 = k->b1().hi_h8_1.read(470);
    EXPECT_TRUE(h8.isZero());
    EXPECT_FALSE(h8.getSign());
}

// Sources whose words are first, first + step, ... per port (1.0, 2.0, ...
// unless set otherwise), counting what is taken.
struct CountingSources : ManagerBlockSync, PullSourceSync {
    double first = 1.0;
    double step = 1.0;
    uint64_t taken[3] = {0, 0, 0};
    int64_t firstAt[3] = {-1, -1, -1};
    int64_t now = 0;
    mutable Data word{64, 0};
    CountingSources() : ManagerBlockSync("sources")
    {
        registerPullOutput("a");
        registerPullOutput("r");
        registerPullOutput("b");
    }
    void reset() override {}
    bool runCycle() override { return false; }
    const Data& peekOutput(t_port_number port) const override
    {
        const double v = first + step * static_cast<double>(taken[port]);
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        word = Data(64, u);
        return word;
    }
    void pullOutput(t_port_number port) override
    {
        if (taken[port]++ == 0)
            firstAt[port] = now;
    }
    bool isPullOutputEmpty(t_port_number) const override { return false; }
};

struct NullSink : ManagerBlockSync, PushSinkSync {
    NullSink() : ManagerBlockSync("sink") { registerPushInput("input"); }
    void reset() override {}
    bool runCycle() override { return false; }
    bool isPushInputStalled(t_port_number) const override { return false; }
    void pushInput(t_port_number, const Data&) override {}
};

// The kernel with its register copies and node lines opened.
class InputProbe : public BlahKernel {
public:
    InputProbe() : BlahKernel("BlahKernel") {}
    using BlahKernel::io_r_force_disabled_value;
    using BlahKernel::m_b0;
    using BlahKernel::m_cycle_count;
    using BlahKernel::m_fill_level;
};

struct InputRig {
    ManagerDesignSync design;
    CountingSources sources;
    std::unique_ptr<InputProbe> kernel{new InputProbe};
    NullSink sink;

    InputRig()
    {
        design.addBlock(sources);
        design.addBlock(*kernel);
        design.addBlock(sink);
        for (const char* in : {"a", "r", "b"})
            kernel->connectPullInput(in, sources, in);
        kernel->connectPushOutput("output", sink, "input");
        for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
            kernel->addDebugRegister(K::EnumDebugRegisters(id), 64, 0);
        // A run long enough that no flush starts during a test.
        kernel->getMappedReg("run_cycle_count", 48)->setData(Data(48, 1ul << 40));
        kernel->reset();
    }

    // One enabled cycle. A word read in a cycle leaves its source when the
    // connections are next updated, so they are updated again right after
    // the cycle, while the sources still know its fill level.
    void step()
    {
        update();
        sources.now = kernel->m_fill_level;
        ASSERT_TRUE(kernel->runCycle());
        update();
    }

    void update()
    {
        kernel->PushSourceSync::updateConnections();
        kernel->PullSinkSync::updateConnections();
    }
};

// Each input is first read at its data stage + 1 (the design: "r" at fill
// level 8, "b" at 64, "a" at 65) and from then on once per cycle.
TEST(Blocks01, InputsAreFirstReadAtTheirDataStagePlusOne)
{
    InputRig rig;
    for (int i = 0; i < 100; ++i)
        rig.step();
    // Port order of the sources: a 0, r 1, b 2.
    EXPECT_EQ(65, rig.sources.firstAt[0]);
    EXPECT_EQ(8, rig.sources.firstAt[1]);
    EXPECT_EQ(64, rig.sources.firstAt[2]);
    EXPECT_EQ(100u - 65, rig.sources.taken[0]);
    EXPECT_EQ(100u - 8, rig.sources.taken[1]);
    EXPECT_EQ(100u - 64, rig.sources.taken[2]);
}

// Disabling "r" stops new requests at once; the 4 requests already queued
// are still served, and the converted r then repeats the last value read.
TEST(Blocks01, DisabledInputServesQueuedRequestsThenHolds)
{
    InputRig rig;
    for (int i = 0; i < 50; ++i)
        rig.step();
    const uint64_t before = rig.sources.taken[1];
    rig.kernel->io_r_force_disabled_value = HWOffsetFix<1, 0, UNSIGNED>(1L);
    for (int i = 0; i < 30; ++i)
        rig.step();
    EXPECT_EQ(before + 4, rig.sources.taken[1]);
    // The last word read was the value taken[1]; the conversion of r gives it
    // exactly (a small integer), read from r's line at the current cycle.
    const int64_t c = rig.kernel->m_cycle_count;
    EXPECT_EQ(static_cast<double>(rig.sources.taken[1]), rig.kernel->m_b0.r.read(c).getValueAsDouble());
}

// Node 468 writes one "Kernel LH = %f\n" text per cycle from fill level 604
// on (its stage is 603), holding hi_lh0 of the sample at that stage.
TEST(Blocks01, LhPrintfStartsAtFillLevel604WithHiLh0)
{
    InputRig rig;
    rig.sources.first = 0.5;  // a = r = b = 0.5 in every sample
    rig.sources.step = 0.0;
    std::ostringstream text;
    std::streambuf* saved = std::cout.rdbuf(text.rdbuf());
    std::vector<size_t> texts;
    for (int i = 0; i < 607; ++i) {
        const size_t before = text.str().size();
        rig.step();
        texts.push_back(text.str().size() - before);
    }
    std::cout.rdbuf(saved);
    // The C library's printf of the double reference value.
    char want[64];
    std::snprintf(want, sizeof want, "Kernel LH = %f\n", Ref(Triple{0.5, 0.5, 0.5}).hi_lh0);
    const std::string all = text.str();
    auto count = [&all](const std::string& what) {
        size_t n = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
            ++n;
        return n;
    };
    // Fill levels 604, 605 and 606 print, 603 does not.
    EXPECT_EQ(0u, texts[603]);
    EXPECT_EQ(3u, count("Kernel LH = "));
    EXPECT_EQ(3u, count(want));
}

} // namespace
