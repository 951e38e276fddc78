#include "sim/SimTerminator.h"

#include <cstdio>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/FilePushSink.h"
#include "sim/KernelManagerBlockSync.h"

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
