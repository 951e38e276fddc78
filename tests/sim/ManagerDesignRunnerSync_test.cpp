#include "sim/ManagerDesignRunnerSync.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <gtest/gtest.h>

#include "sim/PullSync.h"
#include "sim/PushSync.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/ScratchFolders.h"
#include "tests/sim/SyncTestBlocks.h"

using namespace kelvrasim;

namespace {

typedef std::chrono::steady_clock Clock;
typedef std::vector<std::string> Log;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pushes the pass number on its output in the passes up to pushUntil.
struct PushSource : StepBlock, PushSourceSync {
    PushSource(const std::string& name, Log* log) : StepBlock(name, log) { registerPushOutput("output"); }
    bool runCycle() override
    {
        StepBlock::runCycle();
        if (passes <= pushUntil && !isPushOutputStalled(0))
            pushOutput(0, Data(16, uint64_t(passes)));
        return false;
    }
    long pushUntil = 1;
};

// Logs every word delivered to it; stalls on request.
struct PushSink : StepBlock, PushSinkSync {
    PushSink(const std::string& name, Log* log) : StepBlock(name, log) { registerPushInput("input"); }
    bool isPushInputStalled(t_port_number) const override { return stall; }
    void pushInput(t_port_number, const Data& word) override
    {
        note("in " + std::to_string(uint64_t(word)));
        ++received;
    }
    bool stall = false;
    long received = 0;
};

// A pull output that always holds one word and logs when it is dropped.
struct PullSource : StepBlock, PullSourceSync {
    PullSource(const std::string& name, Log* log) : StepBlock(name, log), word(16, 9)
    {
        registerPullOutput("output");
    }
    const Data& peekOutput(t_port_number) const override { return word; }
    void pullOutput(t_port_number) override { note("pulled"); }
    bool isPullOutputEmpty(t_port_number) const override { return false; }
    Data word;
};

// Pulls one word in the passes up to pullUntil.
struct PullSink : StepBlock, PullSinkSync {
    PullSink(const std::string& name, Log* log) : StepBlock(name, log) { registerPullInput("input"); }
    bool runCycle() override
    {
        StepBlock::runCycle();
        if (passes <= pullUntil && !isPullInputEmpty(0))
            note("got " + std::to_string(uint64_t(pullInput(0))));
        return false;
    }
    long pullUntil = 1;
};

// A block with one 16-bit register and a 4-entry memory of 32-bit words.
struct ElementBlock : StepBlock {
    explicit ElementBlock(const std::string& name) : StepBlock(name)
    {
        reg = registerMappedRegister("reg", Data(16, 0));
        mem = registerMappedMemory("mem", 32, 4);
    }
    MappedRegisterPtr reg;
    MappedMemoryPtr mem;
};

// Runs waitAbort and hands back the exception it throws.
template <class E>
std::string waitAbortMessage(ManagerDesignRunnerSync& runner)
{
    try {
        runner.waitAbort();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

const char* const kReportHead = "Exception caught while running the simulation! (Simulation terminated.)\n";

std::string tempFile(const std::string& name)
{
    return ScratchFolders::make("runner_test_") + "/" + name;
}

// Redirects the design's default stream to a file, quietly.
std::string redirectToFile(ManagerDesignSync& design)
{
    const std::string path = tempFile("debug.txt");
    testing::internal::CaptureStdout();
    design.redirectDefaultDebugStream(path);
    testing::internal::GetCapturedStdout();
    return path;
}

} // namespace

// ------------------------------------------------------------ the passes

// Each pass delivers push words first, then completes pulls, then runs the
// blocks in design order; a word pushed (or pulled) in pass 1 moves at the
// start of pass 2. Expected log worked out by hand from that order.
TEST(ManagerDesignRunnerSync, PassOrderAndWordTiming)
{
    Log log;
    ManagerDesignSync design;
    PushSource src("src", &log);
    PushSink sink("sink", &log);
    PullSource psrc("psrc", &log);
    PullSink psink("psink", &log);
    StepBlock halt("halt", &log);
    halt.haltAt = 2;
    src.connectPushOutput("output", sink, "input");
    psink.connectPullInput("input", psrc, "output");
    for (StepBlock* b : std::vector<StepBlock*>{&src, &sink, &psrc, &psink, &halt})
        design.addBlock(*b);

    ManagerDesignRunnerSync runner(design);
    EXPECT_EQ("halted by halt", waitAbortMessage<SimCleanHaltException>(runner).substr(0, 14));
    const Log expected = {
        "src run",  "sink run", "psrc run", "psink run", "psink got 9", "halt run",
        "sink in 1", "psrc pulled",
        "src run",  "sink run", "psrc run", "psink run", "halt run",
        // The end of the run writes out every block's debug text.
        "src flush", "sink flush", "psrc flush", "psink flush", "halt flush",
    };
    EXPECT_EQ(expected, log);
    EXPECT_EQ(1, src.resets);  // initialState() once, by the constructor
}

// A design that makes no progress sleeps 10 ms per pass; one that makes
// progress does not sleep at all. Only the sleeps' lower bounds are
// asserted, which a loaded machine cannot break: a sleep never ends early.
TEST(ManagerDesignRunnerSync, IdlePassesSleepTenMilliseconds)
{
    const int sleeps = 10;
    const std::chrono::seconds patience(60);
    {
        ManagerDesignSync design;
        StepBlock idle("idle");
        design.addBlock(idle);
        ManagerDesignRunnerSync runner(design);
        // Pass first + 1 is yet to come when first is read; from it to
        // pass last there are last - first - 1 idle sleeps of 10 ms or more.
        const Clock::time_point start = Clock::now();
        const long first = idle.passes.load();
        while (idle.passes.load() < first + sleeps + 2 && Clock::now() - start < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long last = idle.passes.load();
        const double elapsed = secondsSince(start);
        runner.shutdown();
        ASSERT_GE(last, first + sleeps + 2) << "the idle design stopped making passes";
        EXPECT_GE(elapsed, 0.010 * double(last - first - 1));
    }
    {
        // 1000 passes that slept 10 ms each would take 10 s at least.
        ManagerDesignSync design;
        StepBlock busy("busy");
        busy.progress = true;
        design.addBlock(busy);
        ManagerDesignRunnerSync runner(design);
        const Clock::time_point start = Clock::now();
        const long first = busy.passes.load();
        while (busy.passes.load() < first + 1001 && Clock::now() - start < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double elapsed = secondsSince(start);
        const long last = busy.passes.load();
        runner.shutdown();
        ASSERT_GE(last, first + 1001) << "the busy design stopped making passes";
        EXPECT_LT(elapsed, 0.010 * double(last - first - 1));
    }
}

// Host operations on an idle design, one after the other, each stopping
// and restarting its sleeping thread, all take effect. That they do not
// wait out the idle sleep is a matter of speed: the runner benchmark
// (scripts/bench-runner.sh) measures it.
TEST(ManagerDesignRunnerSync, HostOperationsOnAnIdleDesign)
{
    ManagerDesignSync design;
    ElementBlock blk("blk");
    design.addBlock(blk);
    design.assignMappedRegisterAddress(0, "blk.reg");
    design.assignMappedMemoryAddress(0x1000, "blk.mem");
    ManagerDesignRunnerSync runner(design);
    for (unsigned i = 0; i < 300; ++i) {
        runner.setMappedElement(64, i & 0xff, 0xff);
        ASSERT_EQ(i & 0xff, runner.getMappedElement(64));
    }
    EXPECT_FALSE(runner.aborted());
}

// Stopping parks the thread rather than ending it; blocks joined to the
// design while it is stopped take part once it goes on, their connections
// included.
TEST(ManagerDesignRunnerSync, BlocksAddedWhileStoppedTakePart)
{
    ManagerDesignSync design;
    StepBlock first("first");
    design.addBlock(first);
    // Made before the runner, so that they outlive it: its destructor still
    // calls every block of the design.
    PushSource src("src", nullptr);
    PushSink sink("sink", nullptr);
    src.pushUntil = 1000000;
    src.progress = true;
    ManagerDesignRunnerSync runner(design);
    runner.stopThread();
    design.addBlock(src);
    design.addBlock(sink);
    src.connectPushOutput("output", sink, "input");
    runner.startThread();
    // Waits for the passes however loaded the machine is, with a generous
    // bound so that a runner that never steps the new blocks still fails.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sink.passes.load() < 50 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runner.shutdown();
    EXPECT_FALSE(runner.aborted()) << runner.getAbortReason();
    EXPECT_GE(sink.passes.load(), 50);
    // One word per pass from the source's first pass on, delivered in the
    // next pass.
    EXPECT_EQ(src.passes.load() - 1, sink.received);
}

// ------------------------------------------------------------- the abort

TEST(ManagerDesignRunnerSync, CleanHaltIsStoredSilently)
{
    ManagerDesignSync design;
    StepBlock blk("blk");
    blk.haltAt = 3;
    design.addBlock(blk);
    const std::string path = redirectToFile(design);
    {
        ManagerDesignRunnerSync runner(design);
        EXPECT_TRUE(startsWith(waitAbortMessage<SimCleanHaltException>(runner), "halted by blk\n Backtrace: "));
        EXPECT_TRUE(runner.aborted());
        EXPECT_NE(std::string::npos, runner.getAbortReason().find("halted by blk"));
        EXPECT_EQ(3, blk.passes.load());
    }
    EXPECT_EQ("", readFile(path));
}

// An error is reported on the default stream before waiters wake; from then
// on every host operation rethrows it before acting.
TEST(ManagerDesignRunnerSync, ErrorIsReportedAndRethrownByHostOperations)
{
    ManagerDesignSync design;
    ElementBlock blk("blk");
    blk.failAt = 2;
    design.addBlock(blk);
    design.assignMappedRegisterAddress(0, "blk.reg");
    design.assignMappedMemoryAddress(0x1000, "blk.mem");
    const std::string path = redirectToFile(design);
    ManagerDesignRunnerSync runner(design);
    const std::string message = "blk failed in pass 2";
    EXPECT_TRUE(startsWith(waitAbortMessage<SimException>(runner), message + "\n Backtrace: "));

    // The report is complete when waitAbort returns: the file stream is
    // only flushed here, by the reader, after the writer finished.
    design.getDefaultDebugStream().flush();
    const std::string report = readFile(path);
    EXPECT_TRUE(startsWith(report, kReportHead)) << report;
    EXPECT_NE(std::string::npos, report.find(message));
    EXPECT_EQ(runner.getAbortReason(), report.substr(std::string(kReportHead).size()));

    mapped_registers_data_t regs[2] = {};
    mapped_memories_data_t mems[2] = {};
    const MessageCase cases[] = {
        {"assertNotAborted", [&] { runner.assertNotAborted(); }, message},
        {"waitAbort again", [&] { runner.waitAbort(); }, message},
        {"getSimParameter", [&] { runner.getSimParameter("x"); }, message},
        {"setSimParameter", [&] { runner.setSimParameter("x", "1"); }, message},
        {"redirect fd", [&] { runner.redirectDefaultDebugStream(1); }, message},
        {"redirect path", [&] { runner.redirectDefaultDebugStream(path); }, message},
        {"reset", [&] { runner.reset(); }, message},
        {"read mems", [&] { runner.mecReadMappedMemories(0, mems, 2); }, message},
        {"write mems", [&] { runner.mecWriteMappedMemories(0, mems, 2); }, message},
        {"read regs", [&] { runner.mecReadMappedRegisters(0, regs, 2); }, message},
        {"write regs", [&] { runner.mecWriteMappedRegisters(0, regs, 2); }, message},
        {"set element", [&] { runner.setMappedElement(64, 1, 1); }, message},
        {"get element", [&] { runner.getMappedElement(64); }, message},
        {"flush", [&] { runner.flushDebugStreams(); }, message},
        {"dump dir", [&] { runner.setDumpDirectory("/tmp"); }, message},
        {"interrupt wait", [&] { runner.waitForInterrupt(nullptr, nullptr); }, message},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    EXPECT_EQ(0u, blk.reg->getData().toUInt64());  // nothing acted
    EXPECT_NO_THROW(runner.abortConnections());
}

// The exception that ends a run names the block whose cycle, or whose
// connection update, threw; the report shows it.
TEST(ManagerDesignRunnerSync, FailureNamesTheBlock)
{
    struct Case {
        const char* what;
        std::function<void(ManagerDesignSync&, ElementBlock&, PushSource&, PushSink&)> build;
        std::string info;
    };
    const Case cases[] = {
        {"cycle",
         [](ManagerDesignSync& d, ElementBlock& blk, PushSource&, PushSink&) {
             blk.failAt = 2;
             d.addBlock(blk);
         },
         "Error in the cycle of block named blk"},
        // The source's second output is not connected: its update pass fails.
        {"update",
         [](ManagerDesignSync& d, ElementBlock&, PushSource& src, PushSink& dst) {
             src.registerPushOutput("spare");
             src.connectPushOutput("output", dst, "input");
             d.addBlock(src);
             d.addBlock(dst);
         },
         "Error updating the push connections of block named src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagerDesignSync design;
        ElementBlock blk("blk");
        PushSource src("src", nullptr);
        PushSink dst("dst", nullptr);
        c.build(design, blk, src, dst);
        const std::string path = redirectToFile(design);
        ManagerDesignRunnerSync runner(design);
        try {
            runner.waitAbort();
        } catch (const SimException& e) {
            const std::string* info = boost::get_error_info<block_info>(e);
            ASSERT_TRUE(info);
            EXPECT_EQ(c.info, *info);
        }
        EXPECT_NE(std::string::npos, runner.getAbortReason().find(c.info)) << runner.getAbortReason();
    }
}

// The first stopThread joins the finished thread and rethrows; once no
// thread runs, stopThread does nothing although the abort stays stored.
TEST(ManagerDesignRunnerSync, StopThreadRethrowsOnlyWhileAThreadWasRunning)
{
    ManagerDesignSync design;
    StepBlock blk("blk");
    blk.failAt = 1;
    design.addBlock(blk);
    redirectToFile(design);
    ManagerDesignRunnerSync runner(design);
    EXPECT_THROW(runner.waitAbort(), SimException);
    EXPECT_THROW(runner.stopThread(), SimException);
    EXPECT_NO_THROW(runner.stopThread());
    EXPECT_TRUE(runner.aborted());
    // The destructor swallows the abort.
}

// ------------------------------------------------------- host operations

TEST(ManagerDesignRunnerSync, TransfersReachEveryBlockAndReadsStartFromZero)
{
    ManagerDesignSync design;
    ElementBlock a("a"), b("b");
    design.addBlock(a);
    design.addBlock(b);
    design.assignMappedRegisterAddress(0, "a.reg");   // bytes 64, 65
    design.assignMappedRegisterAddress(2, "b.reg");   // bytes 66, 67
    design.assignMappedMemoryAddress(0x100, "a.mem");  // one address per entry
    design.assignMappedMemoryAddress(0x200, "b.mem");
    ManagerDesignRunnerSync runner(design);

    // Little-endian bytes: one 32-bit write at 64 spans both registers.
    runner.setMappedElement(64, 0xDDCCBBAA, 0xF);
    EXPECT_EQ(0xBBAAu, a.reg->getData().toUInt64());
    EXPECT_EQ(0xDDCCu, b.reg->getData().toUInt64());
    EXPECT_EQ(0xDDCCBBAAu, runner.getMappedElement(64));  // OR of both blocks
    EXPECT_EQ(0u, runner.getMappedElement(0x5000));

    mapped_registers_data_t regs[6];
    for (mapped_registers_data_t& r : regs)
        r = mapped_registers_data_t{0xFF, 1, 0};  // dirt the read must clear
    runner.mecReadMappedRegisters(63, regs, 6);
    const unsigned expectedBytes[6] = {0, 0xAA, 0xBB, 0xCC, 0xDD, 0};  // addresses 63 to 68
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(expectedBytes[i], unsigned(regs[i].data)) << i;
        EXPECT_EQ(0u, unsigned(regs[i].valid)) << i;
    }
    const mapped_registers_data_t write[2] = {{0x11, 1, 0}, {0x22, 0, 0}};  // second byte not valid
    runner.mecWriteMappedRegisters(66, write, 2);
    EXPECT_EQ(0xDD11u, b.reg->getData().toUInt64());

    const mapped_memories_data_t memWrite[2] = {{0x123456789ull, 0}, {0x5, 0}};
    runner.mecWriteMappedMemories(0x201, memWrite, 2);
    // Entries of 32 bits: the 36-bit lane keeps the low 32 bits.
    EXPECT_EQ(0x23456789u, b.mem->getData(1).toUInt64());
    EXPECT_EQ(5u, b.mem->getData(2).toUInt64());
    mapped_memories_data_t mems[3];
    for (mapped_memories_data_t& m : mems)
        m = mapped_memories_data_t{0xFFFFFFFFFull, 0};
    runner.mecReadMappedMemories(0x200, mems, 3);
    EXPECT_EQ(0u, uint64_t(mems[0].data));
    EXPECT_EQ(0x23456789u, uint64_t(mems[1].data));
    EXPECT_EQ(5u, uint64_t(mems[2].data));
    runner.mecReadMappedMemories(0x7000, mems, 3);  // nobody's addresses
    for (const mapped_memories_data_t& m : mems)
        EXPECT_EQ(0u, uint64_t(m.data));
}

TEST(ManagerDesignRunnerSync, SimParametersAndAFailedActionLetTheThreadGoOn)
{
    ManagerDesignSync design;
    StepBlock blk("blk");
    blk.param = "p";
    design.addBlock(blk);
    ManagerDesignRunnerSync runner(design);
    runner.setSimParameter("p", "42");
    EXPECT_EQ("42", runner.getSimParameter("p"));
    expectSimMessage({"unknown", [&] { runner.getSimParameter("q"); }, "Simulation parameter 'q' not found"});
    // The refused query restarted the thread as a returning one does:
    // passes go on without another host operation.
    const long refusedAt = blk.passes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_GT(blk.passes.load(), refusedAt);
    EXPECT_FALSE(runner.aborted());
}

TEST(ManagerDesignRunnerSync, ResetResetsBlocksAndConnections)
{
    Log log;
    ManagerDesignSync design;
    PushSource src("src", nullptr);
    PushSink sink("sink", nullptr);
    sink.stall = true;
    src.pushUntil = std::numeric_limits<long>::max();
    src.connectPushOutput("output", sink, "input");
    design.addBlock(src);
    design.addBlock(sink);
    ManagerDesignRunnerSync runner(design);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    runner.reset();
    runner.shutdown();
    EXPECT_EQ(2, src.resets);  // initialState, then reset
    EXPECT_EQ(2, sink.resets);
    EXPECT_FALSE(runner.aborted());
    // A stalled sink never received anything, and the abort clears the
    // stall so that nothing waits on it.
    EXPECT_EQ(0, sink.received);
    EXPECT_TRUE(src.isPushOutputStalled(0));
    runner.abortConnections();
    EXPECT_FALSE(src.isPushOutputStalled(0));
}

TEST(ManagerDesignRunnerSync, DebugStreamHooksVisitEveryBlockInOrder)
{
    Log log;
    ManagerDesignSync design;
    StepBlock a("a", &log), b("b", &log);
    design.addBlock(a);
    design.addBlock(b);
    ManagerDesignRunnerSync runner(design);
    runner.setDumpDirectory("/some/dir");
    runner.flushDebugStreams();
    runner.shutdown();  // the log is read once the thread has gone
    Log hooks;
    for (const std::string& entry : log)
        if (entry.find(" run") == std::string::npos)
            hooks.push_back(entry);
    // Stopping the thread for each host operation (and for the shutdown)
    // flushes first; then the operation's own hook.
    EXPECT_EQ((Log{"a flush", "b flush", "a dir /some/dir", "b dir /some/dir", "a flush", "b flush", "a flush",
                   "b flush", "a flush", "b flush"}),
              hooks);
}

// Debug text is not flushed every cycle, so every stop of the thread (each
// host operation begins with one) flushes it after the last pass, and so
// does the end of the run before the outcome is known.
TEST(ManagerDesignRunnerSync, DebugStreamsAreFlushedWhenTheThreadStopsAndWhenTheRunEnds)
{
    Log log;
    ManagerDesignSync design;
    StepBlock blk("blk", &log);
    design.addBlock(blk);
    ManagerDesignRunnerSync runner(design);
    while (blk.passes == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runner.stopThread();  // the log is read while the thread is parked
    EXPECT_EQ((Log{"blk run", "blk flush"}), Log(log.end() - 2, log.end()));
    blk.haltAt = blk.passes + 2;
    runner.startThread();
    waitAbortMessage<SimCleanHaltException>(runner);
    EXPECT_EQ((Log{"blk run", "blk run", "blk flush"}), Log(log.end() - 3, log.end()));
}

TEST(ManagerDesignRunnerSync, ShutdownKeepsActingButNeverRestarts)
{
    ManagerDesignSync design;
    StepBlock blk("blk");
    blk.param = "p";
    design.addBlock(blk);
    ManagerDesignRunnerSync runner(design);
    runner.shutdown();
    const long passes = blk.passes.load();
    runner.setSimParameter("p", "v");
    EXPECT_EQ("v", blk.paramValue);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(passes, blk.passes.load());
    runner.startThread();  // refused after shutdown
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(passes, blk.passes.load());
}

// -------------------------------------------------------------- watchdog

// With limit 3 the fourth pass throws, after the blocks added before the
// watchdog have run in it: those ran 4 times, those after it 3 times.
TEST(ManagerDesignRunnerSync, WatchdogEndsTheRunInPassLimitPlusOne)
{
    ManagerDesignSync design;
    StepBlock before("before"), after("after");
    WatchdogSync dog("dog", 3);
    before.progress = true;  // progress or not, passes are counted
    design.addBlock(before);
    design.addBlock(dog);
    design.addBlock(after);
    redirectToFile(design);
    ManagerDesignRunnerSync runner(design);
    EXPECT_TRUE(startsWith(waitAbortMessage<SimException>(runner),
                           "WatchdogSync 'dog': reached cycle limit of 3\n Backtrace: "));
    EXPECT_EQ(4, before.passes.load());
    EXPECT_EQ(3, after.passes.load());
}

// The runner's reset restarts the watchdog's count along with every other
// block's: the block before it has then run limit + 1 passes since that
// reset when the watchdog fires.
TEST(ManagerDesignRunnerSync, WatchdogCountRestartsAfterReset)
{
    ManagerDesignSync design;
    StepBlock before("before");
    WatchdogSync dog("dog", 30);  // 30 idle passes take about 300 ms
    design.addBlock(before);
    design.addBlock(dog);
    redirectToFile(design);
    ManagerDesignRunnerSync runner(design);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runner.reset();
    EXPECT_THROW(runner.waitAbort(), SimException);
    EXPECT_EQ(2, before.resets);
    EXPECT_EQ(31, before.passes.load());
}

// ------------------------------------------------------------- interrupt

TEST(ManagerDesignRunnerSync, InterruptWait)
{
    {
        ManagerDesignSync design;
        StepBlock blk("blk");
        design.addBlock(blk);
        ManagerDesignRunnerSync runner(design);
        EXPECT_FALSE(runner.waitForInterrupt(nullptr, nullptr));  // no interrupt block
    }
    ManagerDesignSync design;
    IrqBlock irq;
    irq.signalFrom = 3;
    design.addBlock(irq);
    ManagerDesignRunnerSync runner(design);
    EXPECT_TRUE(runner.waitForInterrupt(nullptr, nullptr));
    EXPECT_GE(irq.passes.load(), 3);
}

// The run aborts while the host waits for an interrupt that never comes:
// the wait ends, without a cancel function, and rethrows the abort. The
// wait asks its cancel function once a second, so a wait that the abort did
// not wake lasts a second at least; one it woke ends with the abort. That
// shows only when the abort comes well within the first second, which a
// loaded machine may delay: such a round proves nothing and is run again.
TEST(ManagerDesignRunnerSync, AbortEndsTheInterruptWait)
{
    // Fails like StepBlock, noting when.
    struct TimedFailure : StepBlock {
        TimedFailure() : StepBlock("blk") {}
        bool runCycle() override
        {
            if (passes.load() + 1 == failAt)
                failedAt.store(Clock::now());
            return StepBlock::runCycle();
        }
        std::atomic<Clock::time_point> failedAt{Clock::time_point()};
    };
    bool shown = false;
    for (int round = 0; round < 20 && !shown; ++round) {
        ManagerDesignSync design;
        IrqBlock irq;
        TimedFailure blk;
        blk.failAt = 20;  // about 200 ms of idle passes
        design.addBlock(irq);
        design.addBlock(blk);
        redirectToFile(design);
        ManagerDesignRunnerSync runner(design);
        const Clock::time_point start = Clock::now();
        expectSimMessage({"abort", [&] { runner.waitForInterrupt(nullptr, nullptr); }, "blk failed in pass 20"});
        const double waited = secondsSince(start);
        const Clock::time_point failedAt = blk.failedAt.load();
        ASSERT_NE(Clock::time_point(), failedAt);
        if (failedAt < start || failedAt - start > std::chrono::milliseconds(500))
            continue;
        shown = true;
        EXPECT_LT(waited, 1.0);
    }
    EXPECT_TRUE(shown) << "no round had its abort within half a second of the wait's start";
}

// ---------------------------------------------------------------- threads

namespace {
std::atomic<bool> g_stressDone(false);
int stressCancel(const void*) { return g_stressDone.load() ? 1 : 0; }
} // namespace

// A second thread waits for interrupts and aborts connections while the
// controlling thread transfers registers and memories and resets the
// design; the simulation moves words all the time. Run under
// ThreadSanitizer to check the locking (-DKELVRA_TSAN=ON).
TEST(ManagerDesignRunnerSync, ConcurrentHostTraffic)
{
    ManagerDesignSync design;
    PushSource src("src", nullptr);
    PushSink sink("sink", nullptr);
    IrqBlock irq;
    ElementBlock blk("blk");
    src.pushUntil = std::numeric_limits<long>::max();
    irq.signalFrom = 1;
    src.connectPushOutput("output", sink, "input");
    for (ManagerBlockSync* b : std::vector<ManagerBlockSync*>{&src, &sink, &irq, &blk})
        design.addBlock(*b);
    design.assignMappedRegisterAddress(0, "blk.reg");
    design.assignMappedMemoryAddress(0x100, "blk.mem");
    ManagerDesignRunnerSync runner(design);

    g_stressDone = false;
    std::atomic<long> interrupts(0);
    std::thread waiter([&] {
        while (!g_stressDone.load()) {
            runner.waitForInterrupt(nullptr, stressCancel);
            ++interrupts;
            runner.abortConnections();
        }
    });
    for (unsigned i = 0; i < 200; ++i) {
        runner.setMappedElement(64, i, 0x3);
        ASSERT_EQ(i, runner.getMappedElement(64));
        const mapped_memories_data_t item = {i * 3u, 0};
        runner.mecWriteMappedMemories(0x100 + i % 4, &item, 1);
        mapped_memories_data_t back = {};
        runner.mecReadMappedMemories(0x100 + i % 4, &back, 1);
        ASSERT_EQ(i * 3u, uint64_t(back.data));
        const mapped_registers_data_t byte = {i & 0xffu, 1, 0};
        runner.mecWriteMappedRegisters(65, &byte, 1);
        mapped_registers_data_t readByte = {};
        runner.mecReadMappedRegisters(65, &readByte, 1);
        ASSERT_EQ(i & 0xffu, unsigned(readByte.data));
        if (i % 50 == 49)
            runner.reset();
    }
    // Host operations no longer wait for the idle sleep, so the loop can end
    // before the waiter has seen an interrupt: give it time to see one.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (interrupts.load() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_stressDone = true;
    waiter.join();
    EXPECT_GT(interrupts.load(), 0);
    EXPECT_FALSE(runner.aborted());
}

// The threads of a run build their failure texts with boost::format at the
// same time: here the simulation thread (the block fails in its first
// pass) and three host threads refusing transfers. Parsing a format reads
// tables of the global locale that the library fills on first use, so run
// under ThreadSanitizer this shows whether the runner filled them before
// its thread started.
TEST(ManagerDesignRunnerSync, ThreadsOfARunFormatTheirFailuresAtOnce)
{
    ManagerDesignSync design;
    StepBlock blk("blk");
    blk.failAt = 1;
    design.addBlock(blk);
    redirectToFile(design);
    ManagerDesignRunnerSync runner(design);
    const unsigned kThreads = 3;
    std::vector<std::string> texts(kThreads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&texts, t] {
            texts[t] = SimException(boost::format("size %1% not a multiple of %2%") % (8 * t + 4) % 8).what();
        });
    for (std::thread& thread : threads)
        thread.join();
    // The texts as the formats spell them out: 8t + 4 bytes, 8-byte words.
    for (unsigned t = 0; t < kThreads; ++t)
        EXPECT_TRUE(startsWith(texts[t], "size " + std::to_string(8 * t + 4) + " not a multiple of 8\n Backtrace: "))
            << texts[t];
    EXPECT_TRUE(startsWith(waitAbortMessage<SimException>(runner), "blk failed in pass 1\n Backtrace: "));
}

// ------------------------------------------------- one abort, many threads

namespace {

// Tags the copy of the abort that one catching thread holds.
typedef boost::error_info<struct tag_catcher_info, unsigned> catcher_info;

// What one catching thread found wrong (the first of it) and how often.
struct CatcherFindings {
    long wrong = 0;
    std::string first;
    void note(const std::string& what)
    {
        if (wrong++ == 0)
            first = what;
    }
};

} // namespace

// Threads that meet one abort together (the controlling thread, an
// interrupt waiter, a thread waiting for the run's end) each catch an
// exception of their own: the stored one's type, text, error information
// and diagnostic, and nothing that another catcher attaches. boost's copies
// of one exception share their error information, whose holder count is a
// plain int: under ThreadSanitizer and AddressSanitizer (leak check) this
// test also shows the sharing itself. Bounded in rounds, not in time.
TEST(ManagerDesignRunnerSync, ThreadsMeetingOneAbortEachCatchACopyOfTheirOwn)
{
    // Fails in its first cycle with a kernel's empty-input failure.
    struct EmptyInput : StepBlock {
        EmptyInput() : StepBlock("blk") {}
        bool runCycle() override
        {
            SIM_THROW(InputEmptyException(boost::format("Kernel tried to read from empty input %1%.") % "x", "x"));
        }
    };
    ManagerDesignSync design;
    IrqBlock irq;
    EmptyInput blk;
    design.addBlock(irq);
    design.addBlock(blk);
    redirectToFile(design);
    ManagerDesignRunnerSync runner(design);
    EXPECT_THROW(runner.waitAbort(), InputEmptyException);
    // The failure's text as EmptyInput builds it, the block as the runner
    // names the one whose cycle threw.
    const std::string text = "Kernel tried to read from empty input x.\n Backtrace: ";
    const std::string where = "Error in the cycle of block named blk";
    const std::string diagnostic = runner.getAbortReason();
    ASSERT_NE(std::string::npos, diagnostic.find(where)) << diagnostic;

    const unsigned kThreads = 4;
    const int kRounds = 2000;
    const std::function<void()> meet[3] = {
        [&] { runner.assertNotAborted(); },
        [&] { runner.waitAbort(); },
        [&] { runner.waitForInterrupt(nullptr, nullptr); },
    };
    std::atomic<unsigned> ready(0);
    std::vector<CatcherFindings> findings(kThreads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            CatcherFindings& found = findings[t];
            for (int round = 0; round < kRounds; ++round) {
                try {
                    meet[(t + round) % 3]();
                    found.note("no exception");
                } catch (InputEmptyException& e) {
                    if (!startsWith(e.what(), text))
                        found.note(std::string("text: ") + e.what());
                    if (e.m_input_name != "x")
                        found.note("input name: " + e.m_input_name);
                    const std::string* info = boost::get_error_info<block_info>(e);
                    if (!info || *info != where)
                        found.note("block info: " + (info ? *info : std::string("none")));
                    if (boost::get_error_info<catcher_info>(e))
                        found.note("carries another catcher's information");
                    else if (boost::diagnostic_information(e) != diagnostic)
                        found.note("diagnostic: " + boost::diagnostic_information(e));
                    e << catcher_info(t);
                } catch (...) {
                    found.note("type: " + boost::current_exception_diagnostic_information());
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (unsigned t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, findings[t].wrong) << "thread " << t << ", first: " << findings[t].first;
    EXPECT_EQ(diagnostic, runner.getAbortReason());
}

// ------------------------------------------------------- a failed flush

// A block whose debug text cannot be written out (as a kernel whose thread
// team has failed) fails the flush of the host operation that stops the
// thread: that ends the run with the failure, as a throwing pass does, so
// an interrupt waiter wakes with it instead of waiting for a host operation
// to let the thread go on. The waiter's cancel function is only a guard
// against a hang: it gives up after 30 s.
TEST(ManagerDesignRunnerSync, AFailedFlushEndsTheRun)
{
    struct FailingFlush : StepBlock {
        FailingFlush() : StepBlock("blk") {}
        void flushDebugStreams() override
        {
            if (fail.load())
                SIM_THROW(SimException(boost::format("%1% cannot write its debug text") % getName()));
        }
        std::atomic<bool> fail{false};
    };
    struct Guard {
        static int cancel(const void* deadline)
        {
            return Clock::now() > *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
        }
    };
    ManagerDesignSync design;
    IrqBlock irq;  // never raises the interrupt
    FailingFlush blk;
    design.addBlock(irq);
    design.addBlock(blk);
    const std::string path = redirectToFile(design);
    ManagerDesignRunnerSync runner(design);
    const std::string message = "blk cannot write its debug text";

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    std::string woken = "<not woken>";
    std::thread waiter([&] {
        try {
            runner.waitForInterrupt(&deadline, &Guard::cancel);
            woken = "<no exception: the wait was given up>";
        } catch (const SimException& e) {
            woken = e.what();
        }
    });
    blk.fail = true;
    expectSimMessage({"the stopping operation", [&] { runner.getMappedElement(64); }, message});
    waiter.join();
    EXPECT_TRUE(startsWith(woken, message + "\n Backtrace: ")) << woken;

    ASSERT_TRUE(runner.aborted());
    EXPECT_NE(std::string::npos, runner.getAbortReason().find(message));
    expectSimMessage({"the run's end", [&] { runner.waitAbort(); }, message});
    expectSimMessage({"a later operation", [&] { runner.setSimParameter("x", "1"); }, message});
    design.getDefaultDebugStream().flush();
    const std::string report = readFile(path);
    EXPECT_EQ(kReportHead + runner.getAbortReason(), report);
}
