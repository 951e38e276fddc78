#include "sim/KernelManagerBlockSync.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "tests/sim/HeapCount.h"
#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;
namespace fs = boost::filesystem;

namespace {

typedef KernelManagerBlockSync K;

struct InputSpec {
    std::string name;
    uint16_t bit;
    uint latency;
};

struct KernelParams {
    int64_t full = 3;
    int64_t flushOffset = 0;
    int64_t fillOffset = 0;
    int report = 0;
    std::string primary;
    int rearm = 1;
    int flushStart = 1;
};

// A kernel whose pipeline cycle is whatever the test puts into `compute`.
// It exposes the base's generated-code interface to the test.
class TestKernel : public KernelManagerBlockSync {
public:
    TestKernel(const KernelParams& p, const std::vector<InputSpec>& inputs, int outputs)
        : KernelManagerBlockSync("k", p.full, p.flushOffset, p.fillOffset, p.report, p.primary, p.rearm),
          m_start(p.flushStart)
    {
        for (const InputSpec& in : inputs)
            ports.push_back(registerInput(in.name, in.bit, in.latency, false));
        for (int i = 0; i < outputs; ++i)
            outs.push_back(registerOutput("out" + std::to_string(i), uint16_t(i)));
    }

    using K::isPrimaryInput;
    using K::m_cycle_count;
    using K::m_debug_streams;
    using K::m_fill_level;
    using K::m_flush_level;
    using K::m_flushing;
    using K::m_mapped_elements_changed;
    using K::needsToReadInput;
    using K::queueReadRequest;
    using K::setPendingOutput;
    using K::startFlushing;
    using K::startFlushingAndOffsetFlushLevel;

    std::function<void(TestKernel&)> compute;
    std::vector<t_port_number> ports;
    std::vector<t_port_number> outs;
    int resetCalls = 0;
    int afterFlushCalls = 0;

protected:
    void runComputationCycle() override
    {
        if (compute)
            compute(*this);
    }
    void resetComputation() override { ++resetCalls; }
    void resetComputationAfterFlush() override { ++afterFlushCalls; }
    int getFlushLevelStart() override { return m_start; }

private:
    int m_start;
};

struct Source : PullSourceSync {
    std::deque<Data> words;
    bool done = false;
    Source() { registerPullOutput("output"); }
    const Data& peekOutput(t_port_number) const override { return words.front(); }
    void pullOutput(t_port_number) override { words.pop_front(); }
    bool isPullOutputEmpty(t_port_number) const override { return words.empty(); }
    bool isPullOutputDone(t_port_number) const override { return done && words.empty(); }
};

struct Received {
    int pass;
    uint64_t value;
    bool operator==(const Received& o) const { return pass == o.pass && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Received& r)
{
    return out << "{pass " << r.pass << ", value " << r.value << "}";
}

struct Sink : PushSinkSync {
    const int* pass;
    bool stalled = false;
    std::vector<Received> got;
    explicit Sink(const int* p) : pass(p) { registerPushInput("input"); }
    bool isPushInputStalled(t_port_number) const override { return stalled; }
    void pushInput(t_port_number, const Data& word) override { got.push_back({*pass, word.toUInt64()}); }
};

// A test kernel in a design, each input fed by its own source, output 0
// (when there is one) pushing into a sink, its debug registers 64 bits wide
// (or of the widths given by id) and holding 1. step() is one runner pass:
// push connections, pull connections, the kernel's cycle.
struct Rig {
    int pass = 0;
    ManagerDesignSync design;
    TestKernel kernel;
    std::vector<std::unique_ptr<Source> > sources;
    Sink sink{&pass};

    Rig(const KernelParams& p, const std::vector<InputSpec>& inputs, int outputs = 1,
        const std::vector<uint>& debugWidths = {})
        : kernel(p, inputs, outputs)
    {
        design.addBlock(kernel);
        for (const InputSpec& in : inputs) {
            sources.emplace_back(new Source);
            kernel.connectPullInput(in.name, *sources.back(), "output");
        }
        if (outputs > 0)
            kernel.connectPushOutput("out0", sink, "input");
        for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
            kernel.addDebugRegister(K::EnumDebugRegisters(id), debugWidths.empty() ? 64 : debugWidths[id], 1);
        kernel.reset();
    }

    bool step()
    {
        ++pass;
        kernel.PushSourceSync::updateConnections();
        kernel.PullSinkSync::updateConnections();
        return kernel.runCycle();
    }

    uint64_t dbg(int id) { return kernel.getMappedReg("k_" + K::Dbg_Reg_Names[id])->getData().toUInt64(); }

    void feed(size_t input, int count)
    {
        for (int i = 0; i < count; ++i)
            sources[input]->words.push_back(Data(64, 100ul + i));
    }
};

// Pull what is due on every input, queue a request on every input.
void readAllAndRequest(TestKernel& k)
{
    for (t_port_number port : k.ports) {
        if (k.needsToReadInput(port) && !k.isPullInputEmpty(port))
            k.pullInput(port);
        k.queueReadRequest(port, true);
    }
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string().c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One pass must throw E for input "in" with the message (and backtrace).
template <class E>
void expectInputException(Rig& rig, const std::string& message)
{
    try {
        rig.step();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ("in", e.m_input_name);
        EXPECT_EQ(0u, std::string(e.what()).find(message + "\n Backtrace: "));
    }
}

} // namespace

// ------------------------------------------------------------ fill level

TEST(KernelFill, LevelRisesPerEnabledCycleUpToFullLevel)
{
    struct Case {
        int64_t full, fillOffset;
        int cycles;
    } cases[] = {{620, 0, 0}, {620, 0, 620}, {620, 0, 700}, {10, 3, 2}, {10, 3, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "full " << c.full << " offset " << c.fillOffset << " cycles " << c.cycles);
        KernelParams p;
        p.full = c.full;
        p.fillOffset = c.fillOffset;
        Rig rig(p, {}, 0);
        for (int i = 0; i < c.cycles; ++i)
            ASSERT_TRUE(rig.step());
        // Starts at minus the fill offset, one per enabled cycle, capped.
        EXPECT_EQ(std::min<int64_t>(c.full, c.cycles - c.fillOffset), rig.kernel.m_fill_level);
        EXPECT_EQ(c.cycles, rig.kernel.m_cycle_count);
        EXPECT_FALSE(rig.kernel.m_flushing);
    }
}

// ----------------------------------------------------------------- flush

TEST(KernelFlush, StartLevelAndCyclesUntilDone)
{
    struct Case {
        int64_t full, flushOffset;
        int flushStart, offset;
    } cases[] = {
        {620, 2, 4, 0},  // the parameters of the demonstration kernel
        {3, 0, 1, 0},
        {5, 1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "full " << c.full << " start " << c.flushStart);
        KernelParams p;
        p.full = c.full;
        p.flushOffset = c.flushOffset;
        p.flushStart = c.flushStart;
        Rig rig(p, {}, 0);
        // Flush level when flushing starts: start level - flush offset +
        // offset - 1; done once it exceeds full + 2, so the start cycle and
        // the following ones make full + 3 - startLevel enabled cycles.
        const int64_t startLevel = c.flushStart - c.flushOffset + c.offset - 1;
        const int64_t flushCycles = c.full + 3 - startLevel;
        const int offset = c.offset;
        int64_t seenStart = -100, seenAfterSecond = -100;
        rig.kernel.compute = [&](TestKernel& k) {
            if (k.m_cycle_count == 2) {
                k.startFlushingAndOffsetFlushLevel(offset);
                seenStart = k.m_flush_level;
                k.startFlushing();  // already flushing: no change
                seenAfterSecond = k.m_flush_level;
            }
        };
        int enabled = 0;
        while (rig.step() && enabled < 10000)
            ++enabled;
        EXPECT_EQ(startLevel, seenStart);
        EXPECT_EQ(startLevel, seenAfterSecond);
        EXPECT_EQ(2 + flushCycles, enabled);
        EXPECT_EQ(c.full + 3, rig.kernel.m_flush_level);
        for (t_port_number port : {0u, 1u, 7u})
            EXPECT_TRUE(rig.kernel.isPushOutputDone(port));
        EXPECT_FALSE(rig.step());  // stays done
        EXPECT_EQ(2 + flushCycles, rig.kernel.m_cycle_count);
        // The snapshot of the refused cycle.
        EXPECT_EQ(1u, rig.dbg(K::DBG_DONE_OUT));
        EXPECT_EQ(1u, rig.dbg(K::DBG_FLUSHING));
        EXPECT_EQ(uint64_t(c.full + 3), rig.dbg(K::DBG_FLUSH_LEVEL));
    }
}

TEST(KernelFlush, ReArmFillsAgainOnlyAboveOne)
{
    for (int rearm : {1, 2}) {
        SCOPED_TRACE(rearm);
        KernelParams p;  // full 3, flush offset 0, start level 1
        p.rearm = rearm;
        Rig rig(p, {}, 0);
        bool flushed = false;
        rig.kernel.compute = [&](TestKernel& k) {
            if (!flushed)
                k.startFlushing();
            flushed = true;
        };
        // Flush level 0 in cycle 0; done after 3 + 3 - 0 = 6 cycles.
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(rig.step());
        ASSERT_TRUE(rig.kernel.isPushOutputDone(0));
        EXPECT_EQ(rearm > 1, rig.step());
        EXPECT_EQ(rearm > 1 ? 1 : 0, rig.kernel.afterFlushCalls);
        // Re-armed: counter runs on, fill level from 0 again.
        EXPECT_EQ(rearm > 1 ? 7 : 6, rig.kernel.m_cycle_count);
        EXPECT_EQ(rearm > 1 ? 1 : 3, rig.kernel.m_fill_level);
        EXPECT_EQ(1, rig.kernel.resetCalls);
    }
}

// --------------------------------------------------------------- outputs

TEST(KernelOutput, ValuesArePushedOneEnabledCycleLater)
{
    struct Case {
        const char* what;
        std::vector<int> stallPasses;
        std::vector<Received> expected;
    } cases[] = {
        // Written in pass c+1 (cycle c), pushed in the next enabled cycle,
        // delivered by the update of the pass after that. Full 3, flush
        // starting in cycle 2 at level 0: cycles 0..7 run, the value of the
        // last one is never pushed.
        {"no stall", {}, {{3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}}},
        // Sink stalls for passes 4 and 5: value 1 is still delivered in
        // pass 4 (delivery precedes the stall latch), value 2 is pending and
        // stalled, so passes 4 and 5 run no cycle; everything later moves
        // two passes on.
        {"stall in passes 4 and 5", {4, 5}, {{3, 0}, {4, 1}, {7, 2}, {8, 3}, {9, 4}, {10, 5}, {11, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(KernelParams(), {});
        rig.kernel.compute = [](TestKernel& k) {
            k.setPendingOutput(k.outs[0], Data(16, (unsigned long)k.m_cycle_count));
            if (k.m_cycle_count == 2)
                k.startFlushing();
        };
        std::vector<int> disabledPasses;
        for (int p = 1; p <= 14; ++p) {
            rig.sink.stalled = std::find(c.stallPasses.begin(), c.stallPasses.end(), p) != c.stallPasses.end();
            const int64_t before = rig.kernel.m_cycle_count;
            if (!rig.step()) {
                disabledPasses.push_back(p);
                EXPECT_EQ(before, rig.kernel.m_cycle_count);
            }
        }
        EXPECT_EQ(c.expected, rig.sink.got);
        EXPECT_EQ(8, rig.kernel.m_cycle_count);
        // Stalled passes, then every pass after the last cycle.
        const int last = 8 + int(c.stallPasses.size());
        std::vector<int> expectedDisabled = c.stallPasses;
        for (int p = last + 1; p <= 14; ++p)
            expectedDisabled.push_back(p);
        EXPECT_EQ(expectedDisabled, disabledPasses);
    }
}

// ---------------------------------------------------------- read requests

TEST(KernelReadRequests, RequestIsSeenLatencyEnabledCyclesLater)
{
    struct Case {
        uint latency;
        int64_t queuedIn;
        int64_t seenIn;  // by the check made before queueing
        bool stall;
    } cases[] = {
        {4, 2, 6, false},
        {4, 2, 6, true},  // stalled passes do not count
        {1, 0, 1, false},
        {0, 3, 4, false},  // latency 0: the next cycle (and later in the same one)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "latency " << c.latency << " stall " << c.stall);
        Rig rig(KernelParams(), {{"in", 0, c.latency}});
        rig.feed(0, 50);
        std::vector<int64_t> seen, seenAfterQueue;
        rig.kernel.compute = [&](TestKernel& k) {
            const t_port_number in = k.ports[0];
            if (k.needsToReadInput(in)) {
                seen.push_back(k.m_cycle_count);
                k.pullInput(in);
            }
            k.queueReadRequest(in, k.m_cycle_count == c.queuedIn);
            if (k.needsToReadInput(in))
                seenAfterQueue.push_back(k.m_cycle_count);
            k.setPendingOutput(k.outs[0], Data(8, 1ul));
        };
        int passes = 0;
        while (rig.kernel.m_cycle_count < 12 && passes < 100) {
            rig.sink.stalled = c.stall && (passes % 3 == 1);
            rig.step();
            ++passes;
        }
        EXPECT_EQ(std::vector<int64_t>{c.seenIn}, seen);
        // Latency 0 shares one slot: the request just queued is already due.
        // Otherwise the write slot is another one and the answer stands.
        EXPECT_EQ(std::vector<int64_t>{c.latency == 0 ? c.queuedIn : c.seenIn}, seenAfterQueue);
        EXPECT_EQ(c.stall, passes > 12);
        EXPECT_EQ(49u, rig.sources[0]->words.size());
    }
}

TEST(KernelReadRequests, ResetDropsRequestsAndPendingOutputs)
{
    Rig rig(KernelParams(), {{"in", 0, 4}});
    rig.feed(0, 50);
    int epoch = 0;
    std::vector<std::pair<int, int64_t> > seen;
    rig.kernel.compute = [&](TestKernel& k) {
        const t_port_number in = k.ports[0];
        if (k.needsToReadInput(in)) {
            seen.push_back({epoch, k.m_cycle_count});
            k.pullInput(in);
        }
        k.queueReadRequest(in, k.m_cycle_count == (epoch == 0 ? 2 : 1));
        k.setPendingOutput(k.outs[0], Data(8, (unsigned long)(10 * epoch + k.m_cycle_count)));
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rig.step());  // cycles 0..3: the request of cycle 2 is still in the ring
    rig.kernel.reset();
    epoch = 1;
    EXPECT_EQ(0, rig.kernel.m_cycle_count);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(rig.step());
    // Only the request queued in cycle 1 after the reset is seen, 4 later.
    EXPECT_EQ((std::vector<std::pair<int, int64_t> >{{1, 5}}), seen);
    // Values 0..2 were pushed before the reset, value 3 was pending and is
    // dropped; after it the values 10, 11, ... follow.
    std::vector<uint64_t> values;
    for (const Received& r : rig.sink.got)
        values.push_back(r.value);
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 2, 10, 11, 12, 13, 14, 15}), values);
    EXPECT_EQ(2, rig.kernel.resetCalls);
}

// ----------------------------------------------------------- input modes

TEST(KernelInputModes, EmptyOrFinishedInputStallsOrThrows)
{
    enum Outcome { ENABLED, STALL, THROW_EMPTY, THROW_DONE };
    struct Case {
        bool strict, request;
        int words;
        bool done;
        const char* primary;
        Outcome outcome;
    } cases[] = {
        {false, true, 0, false, "", STALL},
        {false, true, 0, true, "", STALL},  // done is not looked at
        {false, true, 3, false, "", ENABLED},
        {true, true, 0, false, "", THROW_EMPTY},
        {true, true, 0, true, "", THROW_DONE},
        {true, true, 0, true, "other", THROW_DONE},
        {true, true, 0, true, "in", ENABLED},  // the primary input may end
        {true, true, 3, false, "", ENABLED},
        {true, false, 0, false, "", ENABLED},  // no request: not looked at
        {true, false, 0, true, "", ENABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "strict " << c.strict << " request " << c.request << " words " << c.words
                                        << " done " << c.done << " primary '" << c.primary << "'");
        KernelParams p;
        p.primary = c.primary;
        Rig rig(p, {{"in", 0, 0}}, 0);
        rig.feed(0, c.words);
        rig.sources[0]->done = c.done;
        if (c.strict)
            rig.kernel.enableJavaSimMode();
        const bool request = c.request;
        rig.kernel.compute = [request](TestKernel& k) {
            if (k.needsToReadInput(k.ports[0]) && !k.isPullInputEmpty(k.ports[0]))
                k.pullInput(k.ports[0]);
            k.queueReadRequest(k.ports[0], request);
        };
        EXPECT_EQ(std::string(c.primary) == "in", rig.kernel.isPrimaryInput(rig.kernel.ports[0]));
        ASSERT_TRUE(rig.step());  // cycle 0 has no request yet
        for (int attempt = 0; attempt < 2; ++attempt) {  // a refused cycle changes nothing
            switch (c.outcome) {
            case ENABLED:
                EXPECT_TRUE(rig.step());
                break;
            case STALL:
                EXPECT_FALSE(rig.step());
                EXPECT_EQ(1, rig.kernel.m_cycle_count);
                break;
            case THROW_EMPTY:
                expectInputException<InputEmptyException>(rig, "Kernel tried to read from empty input in.");
                break;
            case THROW_DONE:
                expectInputException<InputDoneException>(
                    rig, std::string("Kernel tried to read from input 'in' after input done. (primary input = '") +
                             c.primary + "')");
                break;
            }
            if (c.outcome != ENABLED) {
                EXPECT_EQ(1, rig.kernel.m_cycle_count);
                EXPECT_TRUE(rig.kernel.needsToReadInput(rig.kernel.ports[0]));
            }
        }
    }
}

// A pull input made without registerInput has no read-request record: the
// kernel's questions about it are refused with a message naming it.
TEST(KernelInputModes, PullInputWithoutARecordIsRefused)
{
    KernelParams p;
    TestKernel k(p, {{"a", 0, 0}}, 0);
    const t_port_number raw = k.registerPullInput("raw");
    const std::string message = "k: input 1 ('raw') was not registered as a kernel input";
    const MessageCase cases[] = {
        {"needsToReadInput", [&] { k.needsToReadInput(raw); }, message},
        {"queueReadRequest", [&] { k.queueReadRequest(raw, true); }, message},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(KernelInputModes, StrictModeEndsARunnerRunWithTheInputException)
{
    // The kernel reads "in" in every cycle from cycle 1 on; its source
    // holds two words, so cycle 3 finds it empty.
    Rig rig(KernelParams(), {{"in", 0, 0}}, 0);
    rig.feed(0, 2);
    rig.kernel.enableJavaSimMode();
    rig.kernel.compute = readAllAndRequest;
    testing::internal::CaptureStdout();  // the runner's abort report
    {
        ManagerDesignRunnerSync runner(rig.design);
        EXPECT_THROW(runner.waitAbort(), InputEmptyException);
    }
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, report.find("Kernel tried to read from empty input in."));
    EXPECT_EQ(3, rig.kernel.m_cycle_count);
}

// ------------------------------------------------------- debug registers

TEST(KernelDebugRegisters, ShowTheStateAtTheStartOfTheLastCycle)
{
    KernelParams p;
    p.full = 10;
    p.flushOffset = 2;
    p.flushStart = 4;
    Rig rig(p, {{"a", 0, 0}, {"b", 1, 0}, {"c", 2, 0}});
    rig.feed(0, 5);
    rig.sources[2]->done = true;
    rig.kernel.compute = [](TestKernel& k) {
        readAllAndRequest(k);
        k.setPendingOutput(k.outs[0], Data(8, 7ul));
    };

    // After the reset: ids 4 and 14 cleared, 6 the full level; the rest
    // (initial value 1) are refreshed from the reset snapshot on read.
    struct Expect {
        int id;
        uint64_t value;
    };
    const Expect afterReset[] = {{K::DBG_STALL_VECTOR, 1}, {K::DBG_CTLD_READ, 0},  {K::DBG_FULL_LEVEL, 10},
                                 {K::DBG_FILL_LEVEL, 0},   {K::DBG_FLUSH_LEVEL, 0}, {K::DBG_FLUSH_START_LEVEL, 4},
                                 {K::DBG_CTLD_REQUEST, 1}, {K::DBG_FLUSH_START, 1}, {K::DBG_OUT_VALID, 0},
                                 {K::DBG_DONE_OUT, 0}};
    for (const Expect& e : afterReset)
        EXPECT_EQ(e.value, rig.dbg(e.id)) << K::Dbg_Reg_Names[e.id];

    ASSERT_TRUE(rig.step());   // cycle 0 queues a read on a, b and c
    ASSERT_FALSE(rig.step());  // b is empty: the kernel stalls
    // Worked by hand: b and c empty -> bits 1, 2 = 6; c done -> 4; all
    // three requested, bit i at i * (flush offset + 1) -> bits 0, 3, 6 =
    // 73; output 0 written in cycle 0 and pending -> 1; fill level 1.
    const Expect stalled[] = {{K::DBG_CTLD_EMPTY, 6},  {K::DBG_CTLD_ALMOST_EMPTY, 6},
                              {K::DBG_CTLD_DONE, 4},   {K::DBG_CTLD_READ_PIPE_DBG, 73},
                              {K::DBG_OUT_VALID, 1},   {K::DBG_OUT_STALL, 0},
                              {K::DBG_FILL_LEVEL, 1},  {K::DBG_FLUSH_LEVEL, 0},
                              {K::DBG_FLUSHING, 0},    {K::DBG_DONE_OUT, 0},
                              {K::DBG_STALL_VECTOR, 1}, {K::DBG_CTLD_READ, 0}};
    for (const Expect& e : stalled)
        EXPECT_EQ(e.value, rig.dbg(e.id)) << K::Dbg_Reg_Names[e.id];

    rig.sink.stalled = true;
    rig.feed(1, 5);
    ASSERT_FALSE(rig.step());  // now the pending output stalls it
    EXPECT_EQ(1u, rig.dbg(K::DBG_OUT_STALL));
    EXPECT_EQ(4u, rig.dbg(K::DBG_CTLD_EMPTY));
}

TEST(KernelDebugRegisters, VectorBitsBeyondSixtyFourAreDropped)
{
    KernelParams p;
    p.flushOffset = 2;
    // Read-pipe positions 3 * bit: 63, 66 and 192; only 63 fits.
    Rig rig(p, {{"a", 21, 0}, {"b", 22, 0}, {"c", 64, 0}}, 0);
    rig.kernel.compute = readAllAndRequest;
    ASSERT_TRUE(rig.step());
    ASSERT_FALSE(rig.step());  // all three empty and requested
    EXPECT_EQ(uint64_t(1) << 63, rig.dbg(K::DBG_CTLD_READ_PIPE_DBG));
    EXPECT_EQ((uint64_t(1) << 21) | (uint64_t(1) << 22), rig.dbg(K::DBG_CTLD_EMPTY));
}

// A host read refreshes the debug registers from the snapshot in their own
// words, each value cut to its register's width (value mod 2^width), at the
// widths the BlahKernel design gives them; a warm read makes nothing on the
// heap. Each register is read alone, at address 4 * id.
TEST(KernelDebugRegisters, HostReadShowsTheSnapshotCutToEachWidth)
{
    // By id: 1 bit for flags and the stall vector, 3 for the input vectors,
    // 9 for the read pipe, 10 for the levels.
    const std::vector<uint> widths = {1, 3, 3, 3, 3, 1, 10, 10, 10, 10, 3, 9, 1, 1, 1, 1};
    KernelParams p;
    p.full = 1500;
    p.flushOffset = 1;
    p.fillOffset = 5;
    p.flushStart = 1030;
    Rig rig(p, {{"a", 0, 0}, {"b", 5, 0}}, 1, widths);
    rig.kernel.compute = [](TestKernel& k) {
        readAllAndRequest(k);
        k.setPendingOutput(k.outs[0], Data(8, 7ul));
    };
    for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
        ASSERT_TRUE(rig.kernel.assignAddressToMappedRegister(uint32_t(4 * id), "k_" + K::Dbg_Reg_Names[id]));
    ASSERT_TRUE(rig.step());   // cycle 0 queues a read on a and b
    ASSERT_FALSE(rig.step());  // both are empty: the kernel stalls

    // The snapshot at the start of the stalled cycle, worked out by hand:
    // a and b empty at bits 0 and 5; both requested, bit i at
    // i * (flush offset + 1): bits 0 and 10; one enabled cycle since the
    // fill level started at -5; the full level set by the reset. The
    // registers that nothing refreshes keep their 1.
    struct Expect {
        int id;
        int64_t value;
    };
    const Expect expected[] = {{K::DBG_STALL_VECTOR, 1},
                               {K::DBG_CTLD_EMPTY, 0x21},
                               {K::DBG_CTLD_ALMOST_EMPTY, 0x21},
                               {K::DBG_CTLD_DONE, 0},
                               {K::DBG_CTLD_READ, 0},
                               {K::DBG_DONE_OUT, 0},
                               {K::DBG_FULL_LEVEL, 1500},
                               {K::DBG_FLUSH_START_LEVEL, 1030},
                               {K::DBG_FILL_LEVEL, -4},
                               {K::DBG_FLUSH_LEVEL, 0},
                               {K::DBG_CTLD_REQUEST, 1},
                               {K::DBG_CTLD_READ_PIPE_DBG, 0x401},
                               {K::DBG_FLUSH_START, 1},
                               {K::DBG_FLUSHING, 0},
                               {K::DBG_OUT_VALID, 1},
                               {K::DBG_OUT_STALL, 0}};
    for (const Expect& e : expected) {
        const uint width = widths[e.id];
        const uint64_t cut = uint64_t(e.value) & ((uint64_t(1) << width) - 1);
        EXPECT_EQ(cut, rig.kernel.getMappedElement(uint32_t(4 * e.id))) << K::Dbg_Reg_Names[e.id];
        EXPECT_EQ(width, rig.kernel.getMappedReg("k_" + K::Dbg_Reg_Names[e.id])->getData().size())
            << K::Dbg_Reg_Names[e.id];
    }

    const HeapCount heap;
    for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
        rig.kernel.getMappedElement(uint32_t(4 * id));
    EXPECT_EQ(0, heap.allocations());
}

TEST(KernelDebugRegisters, WidthsNamesAndUnknownId)
{
    KernelParams p;
    p.full = 1500;
    TestKernel narrow(p, {}, 0);
    narrow.addDebugRegister(K::DBG_FULL_LEVEL, 10, 0);
    ManagerDesignSync design;
    design.addBlock(narrow);
    for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
        if (id != K::DBG_FULL_LEVEL)
            narrow.addDebugRegister(K::EnumDebugRegisters(id), 1, 0);
    narrow.reset();
    MappedRegisterPtr full = narrow.getMappedReg("k_dbg_full_level", 10);
    EXPECT_EQ(1500u % 1024u, full->getData().toUInt64());  // kept to the register's 10 bits
    expectSimMessage({"id 16", [&] { narrow.addDebugRegister(K::EnumDebugRegisters(16), 1, 0); },
                      "Unknown debug register. \n"});
}

TEST(KernelDebugRegisters, PrintShowsTheSnapshot)
{
    KernelParams p;
    p.full = 10;
    p.flushStart = 4;
    Rig rig(p, {{"a", 0, 0}, {"b", 1, 0}}, 1);
    rig.feed(0, 3);
    rig.kernel.compute = readAllAndRequest;
    ASSERT_TRUE(rig.step());
    ASSERT_FALSE(rig.step());  // b empty; a and b requested (offset 0: bits 0, 1)
    testing::internal::CaptureStdout();
    rig.kernel.printDebugRegister();
    EXPECT_EQ("k debug register values: \n"
              " fill  level: 1\n"
              " flush level: 0\n"
              " flushing active: 0\n"
              " flush start level: 4\n"
              " in empty: 2\n"
              " in done: 0\n"
              " in read: 3\n"
              " out valid: 0\n"
              " out stall: 0\n"
              " done out: 0\n",
              testing::internal::GetCapturedStdout());
}

// ------------------------------------------------------------ reporting

TEST(KernelReport, CycleReportEveryIntervalOfEnabledCycles)
{
    struct Case {
        int interval, cycles;
        std::vector<int> reported;
    } cases[] = {{0, 5, {}}, {3, 7, {0, 3, 6}}, {1000, 2001, {0, 1000, 2000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        KernelParams p;
        p.report = c.interval;
        Rig rig(p, {}, 0);
        testing::internal::CaptureStdout();
        for (int i = 0; i < c.cycles; ++i)
            rig.step();
        std::string expected;
        for (int n : c.reported)
            expected += "Kernel k is at cycle " + std::to_string(n) + "\n";
        EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
    }
}

TEST(KernelReport, PrintfTextComesOutAtTheEndOfEachEnabledCycle)
{
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("kernelprintf-%%%%-%%%%-%%%%");
    fs::create_directories(dir);
    {
        Rig rig(KernelParams(), {}, 0);
        testing::internal::CaptureStdout();  // the redirect announces itself
        rig.design.redirectDefaultDebugStream((dir / "out.txt").string());
        testing::internal::GetCapturedStdout();
        rig.kernel.setDumpDirectory(dir.string());
        std::vector<std::string> atCycleStart;
        rig.kernel.compute = [&](TestKernel& k) {
            atCycleStart.push_back(readFile(dir / "out.txt"));
            k.m_debug_streams.write("", 9, "late" + std::to_string(k.m_cycle_count) + " ");
            k.m_debug_streams.write("", 2, "early ");
            k.m_debug_streams.write("trace", 1, "t\n");
        };
        rig.step();
        rig.step();
        // Each cycle's text is handed to the file stream in key order but
        // not flushed: the file shows it only after the flush.
        EXPECT_EQ((std::vector<std::string>{"", ""}), atCycleStart);
        rig.kernel.flushDebugStreams();
        EXPECT_EQ("early late0 early late1 ", readFile(dir / "out.txt"));
        EXPECT_EQ("t\nt\n", readFile(dir / "k_trace"));
    }
    fs::remove_all(dir);
}

// -------------------------------------------------------- mapped elements

TEST(KernelMappedElements, HostWritesRaiseTheChangedFlag)
{
    Rig rig(KernelParams(), {}, 0);
    rig.kernel.setupMappedRegister("r", 8);
    MappedRegisterPtr r = rig.kernel.getMappedReg("r", 8);
    r->setData(Data(8, 5ul));  // program-side: no notification
    EXPECT_FALSE(rig.kernel.m_mapped_elements_changed);
    r->assignAddress(200);
    r->set(200, 9, 0xF, false);  // host-side write
    EXPECT_TRUE(rig.kernel.m_mapped_elements_changed);
    EXPECT_EQ(9u, r->getData().toUInt64());
}

TEST(KernelMappedElements, LookupChecksNameAndWidth)
{
    Rig rig(KernelParams(), {}, 0);
    rig.kernel.setupMappedRegister("r", 8);
    rig.kernel.setupMappedMemory("m", 36, 4);
    rig.kernel.setupMappedMemory("empty", 32, 0);
    EXPECT_EQ(4u, rig.kernel.getMappedMem("m", 36)->getDepth());
    // A memory of depth 0 is checked against its own width.
    EXPECT_EQ(32u, rig.kernel.getMappedMem("empty", 32)->getWidth());
    EXPECT_EQ(0u, rig.kernel.getMappedReg("r", 8)->getData().toUInt64());
    const MessageCase cases[] = {
        {"unknown register", [&] { rig.kernel.getMappedReg("x", 8); }, "Register 'x' has not been set-up."},
        {"register width", [&] { rig.kernel.getMappedReg("r", 9); },
         "Register 'r' expected size does not match set-up bitwidth."},
        {"unknown memory", [&] { rig.kernel.getMappedMem("x", 8); }, "Memory 'x' has not been set-up."},
        {"memory width", [&] { rig.kernel.getMappedMem("m", 32); },
         "Memory 'm' expected size 32 does not match set-up bitwidth 36."},
        {"empty memory width", [&] { rig.kernel.getMappedMem("empty", 8); },
         "Memory 'empty' expected size 8 does not match set-up bitwidth 32."},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}
