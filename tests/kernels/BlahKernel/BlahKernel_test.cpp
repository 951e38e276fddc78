// The kernel frame: registration, reset, register reload, the constants that
// cross block boundaries, the loaded tables and the printf texts. Expected
// values are the design's names and numbers worked by hand, the C library's
// printf of the same double, or the word tables' own entries as listed in
// the design.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/format.hpp>

#include "kernels/BlahKernel/BlahKernel.h"
#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/SimException.h"
#include "sim/hwtypes/HWValueAccess.h"
#include "sim/mapped_data.h"

using namespace kelvrasim;

namespace {

typedef KernelManagerBlockSync K;

// Opens the kernel's protected members to the tests.
class Probe : public BlahKernel {
public:
    explicit Probe(const std::string& name = "BlahKernel") : BlahKernel(name) {}

    using BlahKernel::a_hold;
    using BlahKernel::a_request;
    using BlahKernel::b_hold;
    using BlahKernel::b_request;
    using BlahKernel::execute0;
    using BlahKernel::execute1;
    using BlahKernel::execute2;
    using BlahKernel::execute3;
    using BlahKernel::execute4;
    using BlahKernel::execute5;
    using BlahKernel::getFlushLevelStart;
    using BlahKernel::io_a_force_disabled_value;
    using BlahKernel::io_b_force_disabled_value;
    using BlahKernel::io_output_force_disabled_value;
    using BlahKernel::io_r_force_disabled_value;
    using BlahKernel::m_exp;
    using BlahKernel::m_port_a;
    using BlahKernel::m_port_b;
    using BlahKernel::m_port_output;
    using BlahKernel::m_port_r;
    using BlahKernel::r_hold;
    using BlahKernel::r_request;
    using BlahKernel::run_counter;
    using BlahKernel::run_cycle_count_value;
    using BlahKernel::setMappedRegValue;

    // When set, every enabled cycle records whether input `watched` has a
    // read due, then, after the kernel's own cycle, overwrites the request
    // slot of this cycle: true in the cycle numbered `queueAt`, else false.
    bool watch = false;
    t_port_number watched = 0;
    int64_t queueAt = 0;
    std::deque<bool> due;

protected:
    void runComputationCycle() override
    {
        const int64_t cycle = m_cycle_count;
        if (watch)
            due.push_back(needsToReadInput(watched));
        BlahKernel::runComputationCycle();
        if (watch)
            queueReadRequest(watched, cycle == queueAt);
    }
};

uint64_t bits(const Data& d) { return d.toUInt64(); }

// The raw bits of a number-type value of up to 64 bits.
template <class T>
uint64_t raw(const T& value)
{
    return value.getBitString().get_bits(0, 64);
}

void addDebugRegisters(BlahKernel& k)
{
    for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
        k.addDebugRegister(K::EnumDebugRegisters(id), 64, 0);
}

// Three always-full inputs holding the double 0.0; per-port emptiness can be
// forced.
struct Sources : ManagerBlockSync, PullSourceSync {
    Data zero{64, 0};
    bool empty[3] = {false, false, false};
    Sources() : ManagerBlockSync("sources")
    {
        registerPullOutput("a");
        registerPullOutput("r");
        registerPullOutput("b");
    }
    void reset() override {}
    bool runCycle() override { return false; }
    const Data& peekOutput(t_port_number) const override { return zero; }
    void pullOutput(t_port_number) override {}
    bool isPullOutputEmpty(t_port_number port) const override { return empty[port]; }
};

// Takes every word at once.
struct Sink : ManagerBlockSync, PushSinkSync {
    Sink() : ManagerBlockSync("sink") { registerPushInput("input"); }
    void reset() override {}
    bool runCycle() override { return false; }
    bool isPushInputStalled(t_port_number) const override { return false; }
    void pushInput(t_port_number, const Data&) override {}
};

// The kernel wired into a design: sources, kernel, sink, every register
// addressed (the kernel's six from 0, the debug registers from 16, each 8
// bytes). The run length is set long so that no flush ends a test.
struct Rig {
    ManagerDesignSync design;
    Sources sources;
    std::unique_ptr<Probe> kernel{new Probe};
    Sink sink;

    Rig()
    {
        design.addBlock(sources);
        design.addBlock(*kernel);
        design.addBlock(sink);
        for (const char* in : {"a", "r", "b"})
            kernel->connectPullInput(in, sources, in);
        kernel->connectPushOutput("output", sink, "input");
        addDebugRegisters(*kernel);
        const char* regs[] = {"io_a_force_disabled", "io_r_force_disabled", "io_b_force_disabled",
                              "io_output_force_disabled"};
        for (unsigned i = 0; i < 4; ++i)
            design.assignMappedRegisterAddress(i, std::string("BlahKernel.") + regs[i]);
        design.assignMappedRegisterAddress(4, "BlahKernel.current_run_cycle_count");
        design.assignMappedRegisterAddress(10, "BlahKernel.run_cycle_count");
        for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
            design.assignMappedRegisterAddress(16 + 8 * id, "BlahKernel.BlahKernel_" + K::Dbg_Reg_Names[id]);
        kernel->getMappedReg("run_cycle_count", 48)->setData(Data(48, 1ul << 40));
    }

    bool step()
    {
        kernel->PushSourceSync::updateConnections();
        kernel->PullSinkSync::updateConnections();
        return kernel->runCycle();
    }

    uint64_t dbg(int id) { return bits(kernel->getMappedReg("BlahKernel_" + K::Dbg_Reg_Names[id])->getData()); }
};

// Sends standard output into a string while it lives.
struct CaptureStdout {
    std::ostringstream text;
    std::streambuf* saved;
    CaptureStdout() : saved(std::cout.rdbuf(text.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(saved); }
};

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

struct RegisterCase {
    const char* name;
    uint width;
};
const RegisterCase kRegisters[] = {
    {"io_a_force_disabled", 1},      {"io_r_force_disabled", 1},
    {"io_b_force_disabled", 1},      {"io_output_force_disabled", 1},
    {"current_run_cycle_count", 48}, {"run_cycle_count", 48},
};

TEST(BlahKernel, RegistersItsSixRegistersUnprefixedWithTheirWidthsAndZero)
{
    for (const char* blockName : {"BlahKernel", "Other"}) {
        std::unique_ptr<BlahKernel> k(new BlahKernel(blockName));
        for (const RegisterCase& r : kRegisters) {
            SCOPED_TRACE(std::string(blockName) + " " + r.name);
            MappedRegisterPtr reg;
            ASSERT_NO_THROW(reg = k->getMappedReg(r.name, r.width));
            EXPECT_EQ(0u, bits(reg->getData()));
            EXPECT_THROW(k->registerMappedRegister(r.name, Data(r.width, 0)), SimException);
        }
        EXPECT_FALSE(k->ManagerBlock::getMappedReg("io_output_force_disabled_value"));
    }
}

TEST(BlahKernel, PortsInRegistrationOrderAndFlushStartLevel)
{
    std::unique_ptr<Probe> k(new Probe);
    EXPECT_EQ("a", k->getPullInputName(k->m_port_a));
    EXPECT_EQ("r", k->getPullInputName(k->m_port_r));
    EXPECT_EQ("b", k->getPullInputName(k->m_port_b));
    EXPECT_EQ(0u, k->m_port_a);  // a, r, b are registered in that order
    EXPECT_EQ(1u, k->m_port_r);
    EXPECT_EQ(2u, k->m_port_b);
    EXPECT_EQ("output", k->getPushOutputName(k->m_port_output));
    EXPECT_EQ(4, k->getFlushLevelStart());
}

TEST(BlahKernel, InputBitsInTheDebugVectorsAreA0B1R2)
{
    struct Case {
        int emptyPort;      // port made empty: a 0, r 1, b 2
        uint64_t vector;    // "dbg_ctld_empty": a bit 0, b bit 1, r bit 2
    };
    const Case cases[] = {{0, 1}, {1, 4}, {2, 2}};
    for (const Case& c : cases) {
        Rig rig;
        rig.kernel->reset();
        rig.sources.empty[c.emptyPort] = true;
        rig.step();
        EXPECT_EQ(c.vector, rig.dbg(K::DBG_CTLD_EMPTY)) << "port " << c.emptyPort;
    }
}

TEST(BlahKernel, ReadRequestsComeDueFourEnabledCyclesLater)
{
    const t_port_number ports[] = {0, 1, 2};
    for (t_port_number port : ports) {
        Rig rig;
        rig.kernel->reset();
        rig.kernel->watch = true;
        rig.kernel->watched = port;
        rig.kernel->queueAt = 2;
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(rig.step());
        // Queued in cycle 2, due in cycle 2 + 4 and in no other.
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(c == 6, rig.kernel->due[c]) << "port " << port << " cycle " << c;
    }
}

TEST(BlahKernel, DestroyedThroughAnyBaseRunsTheWholeDestructor)
{
    struct Tracked : BlahKernel {
        bool* gone;
        explicit Tracked(bool* g) : BlahKernel("BlahKernel"), gone(g) {}
        ~Tracked() override { *gone = true; }
    };
    for (int view = 0; view < 3; ++view) {
        bool gone = false;
        Tracked* k = new Tracked(&gone);
        if (view == 0)
            delete static_cast<PullSinkSync*>(k);
        else if (view == 1)
            delete static_cast<PushSourceSync*>(k);
        else
            delete static_cast<ManagerBlock*>(k);
        EXPECT_TRUE(gone) << "view " << view;
    }
}

TEST(BlahKernel, ResetLoadsTheRegisterCopiesAndClearsTheInputState)
{
    std::unique_ptr<Probe> k(new Probe);
    addDebugRegisters(*k);
    // The constructor leaves the copies at 0 whatever the registers hold.
    k->getMappedReg("io_r_force_disabled", 1)->setData(Data(1, 1));
    k->getMappedReg("io_output_force_disabled", 1)->setData(Data(1, 1));
    k->getMappedReg("run_cycle_count", 48)->setData(Data(48, 0xabcdef123456ul));
    EXPECT_EQ(0u, raw(k->io_r_force_disabled_value));

    k->a_request = HWOffsetFix<1, 0, UNSIGNED>(1L);
    k->b_request = HWOffsetFix<1, 0, UNSIGNED>(1L);
    k->r_hold = HWFloat<11, 53>(varint_u<64>(0x3ff0000000000000ul));  // 1.0
    k->run_counter = HWOffsetFix<49, 0, UNSIGNED>(77L);
    for (int round = 0; round < 2; ++round) {  // a second reset changes nothing
        k->reset();
        EXPECT_EQ(0u, raw(k->io_a_force_disabled_value));
        EXPECT_EQ(1u, raw(k->io_r_force_disabled_value));
        EXPECT_EQ(0u, raw(k->io_b_force_disabled_value));
        EXPECT_EQ(1u, raw(k->io_output_force_disabled_value));
        EXPECT_EQ(0xabcdef123456u, raw(k->run_cycle_count_value));
        EXPECT_EQ(0u, raw(k->a_request));
        EXPECT_EQ(0u, raw(k->b_request));
        EXPECT_EQ(0u, raw(k->r_hold));
        EXPECT_EQ(0u, raw(k->run_counter));
    }
}

TEST(BlahKernel, HostWritesReloadOncePerBurstAndOwnWritesNever)
{
    const std::string message = "BlahKernel: Mapped Elements Changed: Reloaded\n";
    CaptureStdout out;
    Rig rig;
    ManagerDesignRunnerSync runner(rig.design);

    // Lets the simulation run until the message count reaches `want` (or
    // `tries` times 20 ms pass) and leaves the thread stopped.
    auto runUntil = [&](size_t want, int tries) {
        for (int i = 0; i < tries; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            runner.stopThread();
            if (countOf(out.text.str(), message) >= want)
                return;
            runner.startThread();
        }
        runner.stopThread();
    };

    runUntil(1, 5);
    EXPECT_EQ(0u, countOf(out.text.str(), message));  // no write, no reload

    // One transfer writing three registers (host addresses 64 to 66): one
    // reload of all five copies, one message.
    mapped_registers_data_t items[3];
    std::memset(items, 0, sizeof items);
    for (auto& item : items) {
        item.data = 1;
        item.valid = 1;
    }
    runner.mecWriteMappedRegisters(64, items, 3);
    runUntil(1, 1000);  // returns once it has come: 20 s for a loaded machine
    runner.startThread();
    runUntil(2, 5);  // time for a second message that must not come
    EXPECT_EQ(1u, countOf(out.text.str(), message));
    EXPECT_EQ(1u, raw(rig.kernel->io_a_force_disabled_value));
    EXPECT_EQ(1u, raw(rig.kernel->io_b_force_disabled_value));
    EXPECT_EQ(1u, raw(rig.kernel->io_r_force_disabled_value));

    // The kernel's own register writes notify nobody.
    rig.kernel->setMappedRegValue<HWOffsetFix<48, 0, UNSIGNED> >("run_cycle_count",
                                                                 HWOffsetFix<48, 0, UNSIGNED>(5L));
    runner.startThread();
    runUntil(2, 5);
    EXPECT_EQ(1u, countOf(out.text.str(), message));
    EXPECT_EQ(1ul << 40, raw(rig.kernel->run_cycle_count_value));

    // A host write to run_cycle_count alone reloads every copy again.
    rig.kernel->getMappedReg("io_a_force_disabled", 1)->setData(Data(1, 0));
    std::memset(items, 0, sizeof items);
    items[0].data = 9;
    items[0].valid = 1;
    runner.mecWriteMappedRegisters(64 + 10, items, 1);
    runUntil(2, 1000);
    EXPECT_EQ(2u, countOf(out.text.str(), message));
    EXPECT_EQ(9u, raw(rig.kernel->run_cycle_count_value) & 0xff);
    EXPECT_EQ(0u, raw(rig.kernel->io_a_force_disabled_value));
}

TEST(BlahKernel, RecordConstantsCrossTheBlockBoundaries)
{
    std::unique_ptr<Probe> k(new Probe);
    addDebugRegisters(*k);
    k->reset();
    // Patterns of the design: 0x3f934e7957265 is the weight of points 1 and 5,
    // 0x3fa380472f8bd that of points 2 and 4.
    const BlahKernelBlock1Vars v1 = k->execute0();
    EXPECT_EQ(1u, raw(v1.printf_enable));
    EXPECT_EQ(0x3f934e7957265u, raw(v1.gl_w1));
    const BlahKernelBlock2Vars v2 = k->execute1(v1);
    EXPECT_EQ(1u, raw(v2.printf_enable));
    EXPECT_EQ(0u, raw(v2.exp_zero14));
    const BlahKernelBlock3Vars v3 = k->execute2(v2);
    EXPECT_EQ(1u, raw(v3.printf_enable));
    EXPECT_EQ(1u, raw(v3.hi_eh_4_carry_inc));
    EXPECT_EQ(1023u, raw(v3.hi_eh_4_bias));
    const BlahKernelBlock4Vars v4 = k->execute3(v3);
    EXPECT_EQ(1u, raw(v4.printf_enable));
    EXPECT_EQ(0u, raw(v4.lo_sum0));
    const BlahKernelBlock5Vars v5 = k->execute4(v4);
    EXPECT_EQ(0u, raw(v5.lo_sum0));
    EXPECT_EQ(1u, raw(v5.out_enable));  // output not disabled
    const BlahKernelBlock6Vars v6 = k->execute5(v5);
    EXPECT_EQ(1u, raw(v6.out_enable));
    EXPECT_EQ(0x3fa380472f8bdu, raw(v6.gl_w4));

    // With "io_output_force_disabled" set the output enable is 0.
    k->getMappedReg("io_output_force_disabled", 1)->setData(Data(1, 1));
    k->reset();
    EXPECT_EQ(0u, raw(k->execute4(k->execute3(k->execute2(k->execute1(k->execute0())))).out_enable));
}

TEST(BlahKernel, EveryExponentialUnitHoldsTheSameTables)
{
    std::unique_ptr<Probe> k(new Probe);
    const ExpUnit& u1 = k->m_exp[0];
    // Entries listed by the design: A[1], A[512], A[1023], B[1], B[512] =
    // round((2^0.25 - 1) * 2^41), C[1] = round((sqrt 2 - 1) * 2^41).
    EXPECT_EQ(0xb1722u, raw(u1.getTables().rom_a[1]));
    EXPECT_EQ(0x162ebe00u, raw(u1.getTables().rom_a[512]));
    EXPECT_EQ(0x2c5359f1u, raw(u1.getTables().rom_a[1023]));
    EXPECT_EQ(0x2c5e7208u, raw(u1.getTables().rom_b[1]));
    EXPECT_EQ(0x60dfc14637u, raw(u1.getTables().rom_b[512]));
    EXPECT_EQ(0xd3d512faf2u, raw(u1.getTables().rom_b[1023]));
    EXPECT_EQ(0u, raw(u1.getTables().rom_c[0]));
    EXPECT_EQ(0xd413cccfe7u, raw(u1.getTables().rom_c[1]));
    for (int n = 1; n < 22; ++n) {
        const ExpUnit& u = k->m_exp[n];
        // One shared set, not a copy per unit.
        EXPECT_EQ(&u1.getTables(), &u.getTables()) << "unit " << n + 1;
        for (int i = 0; i < 1024; ++i) {
            ASSERT_EQ(raw(u1.getTables().rom_a[i]), raw(u.getTables().rom_a[i]))
                << "unit " << n + 1 << " A[" << i << "]";
            ASSERT_EQ(raw(u1.getTables().rom_b[i]), raw(u.getTables().rom_b[i]))
                << "unit " << n + 1 << " B[" << i << "]";
        }
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(raw(u1.getTables().rom_c[i]), raw(u.getTables().rom_c[i]))
                << "unit " << n + 1 << " C[" << i << "]";
    }
}

// The double whose top 52 bits are the HWFloat<11,41> pattern.
double doubleOf(uint64_t pattern52)
{
    const uint64_t b = pattern52 << 12;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

TEST(BlahKernel, PrintfTextsMatchTheCLibrary)
{
    std::unique_ptr<BlahKernel> k(new BlahKernel("BlahKernel"));
    typedef std::string (BlahKernel::*WithValue)(char const*, HWFloat<11, 41> const&);
    typedef std::string (BlahKernel::*WithoutValue)(char const*);
    struct Pair {
        WithValue odd;
        WithoutValue even;
        const char* format;
    };
    const Pair pairs[] = {
        {&BlahKernel::format_string_BlahKernel_1, &BlahKernel::format_string_BlahKernel_2, "Kernel LH = %f\n"},
        {&BlahKernel::format_string_BlahKernel_3, &BlahKernel::format_string_BlahKernel_4, "Kernel LH2 = %f\n"},
        {&BlahKernel::format_string_BlahKernel_5, &BlahKernel::format_string_BlahKernel_6,
         "Kernel  Bivarcumnorm= %f\n"},
    };
    // +0, 0.5, 0.25, -1.25, -0 and a value with more than six decimals
    // (pattern of 0.13298076), as 52-bit patterns.
    const uint64_t values[] = {0x0, 0x3fe0000000000, 0x3fd0000000000, 0xbff4000000000, 0x8000000000000,
                               0x3fc1058377994, 0x40c81cd6c8b44};
    for (const Pair& p : pairs) {
        EXPECT_EQ("", ((*k).*p.even)(""));
        for (uint64_t v : values) {
            char want[64];
            std::snprintf(want, sizeof want, p.format, doubleOf(v));
            const HWFloat<11, 41> x{varint_u<52>(static_cast<unsigned long>(v))};
            const std::string first = ((*k).*p.odd)(p.format, x);
            EXPECT_EQ(want, first) << std::hex << v;
            EXPECT_EQ(first, ((*k).*p.odd)(p.format, x));
        }
    }
}

// The texts against boost::format of the value through its stream output
// (a different path to the same text), on random patterns of every kind
// (normal, denormal-exponent, infinite and NaN, both signs) and on the
// extremes; a format with another directive or an escape goes through
// boost::format and keeps its rules.
TEST(BlahKernel, PrintfTextsMatchBoostFormat)
{
    std::unique_ptr<BlahKernel> k(new BlahKernel("BlahKernel"));
    std::mt19937_64 rng(25);
    std::vector<uint64_t> patterns = {0x7ff0000000000, 0xfff0000000000, 0x7ff8000000000, 0xfff0000000001,
                                      0x7feffffffffff, 0xffeffffffffff, 0x0000000000001, 0x8010000000000};
    for (int i = 0; i < 20000; ++i)
        patterns.push_back(rng() & ((uint64_t(1) << 52) - 1));
    for (uint64_t v : patterns) {
        const HWFloat<11, 41> x{varint_u<52>(static_cast<unsigned long>(v))};
        ASSERT_EQ((boost::format("Kernel LH = %f\n") % x).str(), k->format_string_BlahKernel_1("Kernel LH = %f\n", x))
            << std::hex << v;
    }
    // Whatever its sign and payload, a NaN prints as "nan" (the kernel's
    // texts have always shown it so: widening to double gives the positive
    // quiet NaN), an infinity with its sign.
    for (uint64_t v : {0x7ff8000000000ul, 0xfff8000000000ul, 0xfff0000000001ul})
        EXPECT_EQ("Kernel LH = nan\n", k->format_string_BlahKernel_1("Kernel LH = %f\n",
                                                                       HWFloat<11, 41>{varint_u<52>(v)}))
            << std::hex << v;
    EXPECT_EQ("Kernel LH = -inf\n",
              k->format_string_BlahKernel_1("Kernel LH = %f\n", HWFloat<11, 41>{varint_u<52>(0xfff0000000000ul)}));
    const HWFloat<11, 41> half{varint_u<52>(0x3fe0000000000UL)};
    EXPECT_EQ("100% 0.500000", k->format_string_BlahKernel_3("100%% %f", half));
    EXPECT_EQ("50%", k->format_string_BlahKernel_4("50%%"));
    EXPECT_THROW(k->format_string_BlahKernel_5("%f %f", half), boost::io::format_error);
}

} // namespace
