#include "sim/SimTerminator.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/FilePushSink.h"
#include "sim/KernelManagerBlockSync.h"
#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

// A kernel whose output is done when the test says so.
struct StubKernel : KernelManagerBlockSync {
    bool done = false;
    StubKernel() : KernelManagerBlockSync("kernel", 1, 0, 0, 0, "", 0) {}
    bool isPushOutputDone(t_port_number) const override { return done; }
    void runComputationCycle() override {}
    void resetComputation() override {}
    void resetComputationAfterFlush() override {}
    int getFlushLevelStart() override { return 0; }
};

struct Producer : PushSourceSync {
    bool done = false;
    bool isPushOutputDone(t_port_number) const override { return done; }
};

// A file sink fed by a producer whose done state the test sets.
struct Terminator : ::testing::Test {
    std::string path;
    std::unique_ptr<FilePushSink> sink;
    Producer producer;
    SimTerminator term{"term"};

    void SetUp() override
    {
        path = ::testing::TempDir() + "simterminator_" + std::to_string(::getpid()) + ".dat";
        sink.reset(new FilePushSink("sink", path, 8, 2));
        producer.registerPushOutput("output");
        producer.connectPushOutput("output", *sink, "input");
    }
    void TearDown() override
    {
        sink.reset();
        std::remove(path.c_str());
    }

    // The message of the clean halt the pass throws, or "" when it returns
    // false; any other outcome fails the test.
    std::string pass()
    {
        try {
            EXPECT_FALSE(term.runCycle());
            return "";
        } catch (const SimCleanHaltException& e) {
            const std::string text = e.what();
            return text.substr(0, text.find("\n Backtrace: "));
        }
    }
};

} // namespace

TEST_F(Terminator, NothingWatchedEndsAtOnceOnlyWithoutTerminationCount)
{
    SimTerminator empty("empty");
    EXPECT_THROW(empty.runCycle(), SimCleanHaltException);
    term.setHaveTerminationCount(true);
    EXPECT_EQ("", pass());
    EXPECT_EQ("", pass());
}

TEST_F(Terminator, WaitsForEverySinkAndKernel)
{
    StubKernel k1, k2;
    term.addFileSink(sink.get());
    term.addKernel(&k1);
    term.addKernel(&k2);
    struct Case {
        bool sinkDone, k1Done, k2Done;
    };
    // Only all three done ends the run.
    const Case waiting[] = {{false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : waiting) {
        producer.done = c.sinkDone;
        k1.done = c.k1Done;
        k2.done = c.k2Done;
        EXPECT_EQ("", pass()) << c.sinkDone << c.k1Done << c.k2Done;
    }
    producer.done = k1.done = k2.done = true;
    EXPECT_EQ("All simulation outputs are done.", pass());
}

TEST_F(Terminator, TerminationCountModeIgnoresDone)
{
    term.addFileSink(sink.get());
    term.setHaveTerminationCount(true);
    producer.done = true;
    EXPECT_EQ("", pass());
    sink->pushInput(0, Data(8, 1ul));
    EXPECT_EQ("", pass());
    sink->pushInput(0, Data(8, 2ul));  // the count of 2 is reached
    EXPECT_EQ("Termination Count reached.", pass());
    term.reset();
    EXPECT_EQ("Termination Count reached.", pass());
}

// A clean end needs every word stored: the terminator closes the sinks
// first, so their last buffer is written (and checked) before the halt.
TEST_F(Terminator, ClosesTheSinksBeforeACleanEnd)
{
    term.addFileSink(sink.get());
    sink->pushInput(0, Data(8, 0x5Aul));
    producer.done = true;
    EXPECT_EQ("All simulation outputs are done.", pass());
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(8, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).size());

    struct stat info;
    if (::stat("/dev/full", &info) != 0)
        GTEST_SKIP() << "no /dev/full on this machine";
    for (bool countMode : {false, true}) {
        SimTerminator onFull("on_full");
        FilePushSink full("full", "/dev/full", 8, 1);
        Producer feed;
        feed.registerPushOutput("output");
        feed.connectPushOutput("output", full, "input");
        feed.done = true;
        full.pushInput(0, Data(8, 1ul));
        onFull.addFileSink(&full);
        onFull.setHaveTerminationCount(countMode);
        expectSimMessage({countMode ? "count mode" : "done mode", [&] { onFull.runCycle(); },
                          "Error writing to file '/dev/full'."});
    }
}
