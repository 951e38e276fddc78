/*
 * Exercises the push side of stream connections. pushOutput parks one word on the source's
 * connection. The source's updateConnections pass hands that word to the sink's pushInput, then
 * latches the sink's stall flag for the next cycle. Done is read live from the source, but is held
 * back while a word waits. Port numbering, taking over an input, reset, abort, cloning, width
 * checks and the exact failure texts are checked with test types whose done and stall flags the
 * tests set directly.
 */
#include "sim/PushSync.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

// Only the done flag is supplied; pushing and latching come from PushSourceSync.
struct Source : PushSourceSync {
    bool done = false;
    bool isPushOutputDone(t_port_number) const override { return done; }
};

// Records every delivered word; stalls after a word when told to.
struct Sink : PushSinkSync {
    bool stalled = false;
    // With stallOnWord set, the sink stalls itself inside pushInput. The source therefore latches
    // that stall in the same pass that delivered the word.
    bool stallOnWord = false;
    std::vector<uint64_t> received;
    // Reported live here; the source side sees it only through the flag latched at each pass.
    bool isPushInputStalled(t_port_number) const override { return stalled; }
    void pushInput(t_port_number, const Data& word) override
    {
        received.push_back(word.toUInt64());
        if (stallOnWord)
            stalled = true;
    }
};

// One source output joined to one sink input, latched once as the runner's
// first pass would.
struct PushPair : ::testing::Test {
    Source src;
    Sink dst;
    void SetUp() override
    {
        src.registerPushOutput("output");
        dst.registerPushInput("input");
        src.connectPushOutput("output", dst, "input");
        // This pass delivers nothing; it only samples the sink's stall flag, so each test starts
        // from an output latched as not stalled.
        src.updateConnections();
    }
};

} // namespace

TEST(PushPorts, NamesAndNumbers)
{
    Sink dst;
    EXPECT_EQ(0u, dst.registerPushInput(""));
    EXPECT_EQ(1u, dst.registerPushInput(""));
    // Port numbers follow registration order, so two unnamed ports share the name anon_input.
    EXPECT_EQ(2u, dst.registerPushInput("x"));
    EXPECT_EQ("anon_input", dst.getPushInputName(1));
    // A port number past the registered ones yields an empty name rather than a failure.
    EXPECT_EQ("", dst.getPushInputName(7));

    Source src;
    src.registerPushOutput("out");
    src.connectPushOutput("out", dst, "anon_input");  // lowest port of the name
    ASSERT_EQ(3, dst.end() - dst.begin());
    // Port 0 holds the connection, while port 1, the other anon_input, stays empty.
    EXPECT_TRUE(dst.begin()[0]);
    EXPECT_FALSE(dst.begin()[1]);
    EXPECT_EQ("out", src.getPushOutputName(0));
}

TEST(PushPorts, TakingOverAnInputIsAllowed)
{
    Source a, b;
    Sink dst;
    a.registerPushOutput("o");
    b.registerPushOutput("o");
    dst.registerPushInput("i");
    t_connection_handle first = a.connectPushOutput(0, dst, 0);
    // A second driver on the same input is not refused, unlike reconnecting an output. The sink's
    // slot now holds the second handle.
    t_connection_handle second = b.connectPushOutput(0, dst, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(second, *dst.begin());
    EXPECT_EQ(first, *a.begin());  // the first stays in its own driver's table
}

TEST_F(PushPair, WordArrivesInTheNextPass)
{
    src.pushOutput(0, Data(16, 0xBEEF));
    EXPECT_TRUE(dst.received.empty());  // nothing moves inside a cycle
    // updateConnections returns true in a pass that delivers a word.
    EXPECT_TRUE(src.updateConnections());
    ASSERT_EQ(1u, dst.received.size());
    EXPECT_EQ(0xBEEFu, dst.received[0]);
    EXPECT_FALSE(src.updateConnections());  // one word, delivered once
    EXPECT_EQ(1u, dst.received.size());
}

TEST_F(PushPair, StallIsLatchedAfterDelivery)
{
    dst.stallOnWord = true;
    src.pushOutput(0, Data(8, 1));
    // Still the flag latched in SetUp, taken before the sink stalled.
    EXPECT_FALSE(src.isPushOutputStalled(0));
    src.updateConnections();
    // The stall that pushInput caused is what the source sees next cycle.
    EXPECT_TRUE(src.isPushOutputStalled(0));
    dst.stalled = false;
    EXPECT_TRUE(src.isPushOutputStalled(0));  // latched, not live
    src.updateConnections();
    // The next pass samples the sink again and finds it clear.
    EXPECT_FALSE(src.isPushOutputStalled(0));
}

TEST_F(PushPair, FailedPushDeliversNothing)
{
    src.pushOutput(0, Data(32, 1));
    src.updateConnections();
    // A word of another width is refused and must not release the old word
    // a second time.
    EXPECT_THROW(src.pushOutput(0, Data(16, 2)), SimException);
    // The refused push left the connection without a valid word, so this pass delivers nothing.
    EXPECT_FALSE(src.updateConnections());
    EXPECT_EQ(std::vector<uint64_t>{1}, dst.received);
    src.pushOutput(0, Data(32, 3));  // not marked as a double push
    src.updateConnections();
    EXPECT_EQ((std::vector<uint64_t>{1, 3}), dst.received);
}

TEST_F(PushPair, ResetAndAbort)
{
    src.pushOutput(0, Data(8, 9));
    // Reset drops the parked word and latches the output as stalled until the next pass samples
    // the sink.
    src.resetConnections();
    EXPECT_TRUE(src.isPushOutputStalled(0));
    EXPECT_FALSE(src.updateConnections());  // the waiting word was dropped
    EXPECT_TRUE(dst.received.empty());
    EXPECT_FALSE(src.isPushOutputStalled(0));

    dst.stalled = true;
    src.updateConnections();
    // Abort clears the stall that the pass just latched from the stalled sink.
    src.abortConnections();
    EXPECT_FALSE(src.isPushOutputStalled(0));
}

TEST_F(PushPair, DoneIsAskedLive)
{
    EXPECT_FALSE(dst.isPushInputDone(0));
    src.done = true;
    EXPECT_TRUE(dst.isPushInputDone(0));  // no update pass in between
}

// A source may report done in the cycle of its last push: the input is
// done only once that word has been delivered.
TEST_F(PushPair, DoneWaitsForTheWaitingWord)
{
    src.pushOutput(0, Data(8, 7ul));
    src.done = true;
    EXPECT_FALSE(dst.isPushInputDone(0));
    src.updateConnections();
    ASSERT_EQ(1u, dst.received.size());
    // Once the word is delivered, the source's live done flag shows through.
    EXPECT_TRUE(dst.isPushInputDone(0));
}

TEST_F(PushPair, CloneCopiesState)
{
    src.pushOutput(0, Data(12, 0xABC));
    // The word is parked but not yet delivered, so the clone must carry it with its width and
    // valid mark.
    const PushConnection& original = static_cast<const PushConnection&>(**src.begin());
    std::unique_ptr<Connection> copy = original.clone();
    const PushConnection& c = dynamic_cast<const PushConnection&>(*copy);
    EXPECT_EQ(&src, &c.m_source);
    EXPECT_EQ(&dst, &c.m_sink);
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(0xABCu, c.m_word.toUInt64());
    EXPECT_EQ(12u, c.m_word.size());
}

TEST(PushUpdate, UnconnectedOutputs)
{
    Source idle;
    idle.registerPushOutput("a");
    idle.registerPushOutput("b");
    EXPECT_FALSE(idle.updateConnections());  // nothing connected: skipped

    Sink dst;
    dst.registerPushInput("i");
    idle.connectPushOutput(0, dst, 0);
    EXPECT_THROW(idle.updateConnections(), SimException);  // output 1 open
}

// Every failure text of the push side, verbatim.
TEST(PushSync, FailureMessages)
{
    Source src;
    Sink dst;
    src.registerPushOutput("out0");
    src.registerPushOutput("out1");
    dst.registerPushInput("in0");
    dst.registerPushInput("in1");
    dst.registerPushInput("in2");
    // Only out0 is connected, leaving out1 open for the unconnected-output cases.
    src.connectPushOutput(0, dst, 0);
    Source stallSrc;
    Sink stallDst;
    stallSrc.registerPushOutput("o");
    stallDst.registerPushInput("i");
    stallSrc.connectPushOutput(0, stallDst, 0);
    stallDst.stalled = true;
    // stallSrc's pass latches the stalled sink, so its next push is refused.
    stallSrc.updateConnections();
    Sink lonely;
    lonely.registerPushInput("alone");
    // loop targets dst's in1; calling pushInput on the loop itself fails, since a loop endpoint
    // carries no words.
    LoopPushSourceSync loop(dst, "in1");

    const MessageCase cases[] = {
        {"bad port", [&] { src.connectPushOutput(2, dst, 1); }, "Not a valid port: 2"},
        {"bad remote", [&] { src.connectPushOutput(1, dst, 3); }, "Not a valid remote port: 3"},
        {"reconnect", [&] { src.connectPushOutput(0, dst, 1); }, "Cannot re-connect output; Port: 0"},
        {"bad output name", [&] { src.connectPushOutput("nope", dst, "in1"); }, "Invalid output: nope"},
        {"bad input name", [&] { src.connectPushOutput("out1", dst, "nope"); },
         "invalid destination input name nope"},
        {"stalled", [&] { stallSrc.pushOutput(0, Data(8)); }, "Tried to push to stalled output port: 0"},
        {"double", [&] { src.pushOutput(0, Data(8)); src.pushOutput(0, Data(8)); },
         "Tried to double push to output port: 0"},
        {"width", [&] { Source s; Sink d; s.registerPushOutput("o"); d.registerPushInput("i");
                        // The width case builds its own pair. A 32-bit word is delivered first,
                        // then a 16-bit push into the same connection fails when the word is
                        // assigned.
                        s.connectPushOutput(0, d, 0); s.updateConnections();
                        s.pushOutput(0, Data(32)); s.updateConnections(); s.pushOutput(0, Data(16)); },
         "When assigning to a DynamicVarUInt LHS(32) != RHS(16)"},
        {"update", [&] { src.updateConnections(); }, "Output not connected; Port: 1"},
        {"push unconnected", [&] { src.pushOutput(1, Data(8)); }, "Output not connected; Port: 1"},
        {"stall unconnected", [&] { src.isPushOutputStalled(5); }, "Output not connected; Port: 5"},
        {"done unconnected", [&] { lonely.isPushInputDone(0); }, "Input not connected: alone"},
        {"loop endpoint", [&] { loop.pushInput(0, Data(8)); }, "Stream loop endpoint carries no words (port 0)"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(PushLoop, ReportsItsTarget)
{
    Sink target;
    target.registerPushInput("in");
    LoopPushSourceSync loop(target, "in");
    EXPECT_EQ(&target, &loop.getTarget());
    EXPECT_EQ("in", loop.getTargetPort());
    // A loop endpoint offers no port to connect to.
    Source src;
    src.registerPushOutput("o");
    EXPECT_THROW(src.connectPushOutput("o", loop, "in"), SimException);
    LoopPushSinkSync other;
    // A loop sink endpoint has nothing to deliver, so its pass reports no progress.
    EXPECT_FALSE(other.updateConnections());
}
