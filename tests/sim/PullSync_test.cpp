/*
 * Exercises the pull side of stream connections, using a source backed by a deque of words. On
 * each updateConnections pass, a sink input latches its source's empty and done flags. pullInput
 * hands out the source's front word at once. The source is told to drop that word only on the next
 * pass. The tests also check reset, abort, cloning and port naming, and match each failure text
 * exactly.
 */
#include "sim/PullSync.h"

#include <deque>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

// Holds a queue of words on output 0.
struct Source : PullSourceSync {
    std::deque<Data> words;
    bool done = false;
    int drops = 0;
    const Data& peekOutput(t_port_number) const override
    {
        // Peeking an empty queue throws, which FailedPeekLeavesInputUnpulled uses to make
        // pullInput fail inside the peek.
        if (words.empty())
            throw std::runtime_error("peek on empty source");
        return words.front();
    }
    void pullOutput(t_port_number) override
    {
        words.pop_front();
        // drops counts pullOutput calls, which is how the tests see the moment the sink releases a
        // word.
        ++drops;
    }
    bool isPullOutputEmpty(t_port_number) const override { return words.empty(); }
    bool isPullOutputDone(t_port_number) const override { return done; }
};

// Adds nothing to the base sink; the tests drive it only through its inherited pull-input methods.
struct Sink : PullSinkSync {};

// One sink input joined to one source output.
struct PullPair : ::testing::Test {
    Source src;
    Sink dst;
    void SetUp() override
    {
        // Both ports are registered before connecting, since connectPullInput looks them up by
        // name.
        src.registerPullOutput("output");
        dst.registerPullInput("input");
        dst.connectPullInput("input", src, "output");
    }
};

} // namespace

TEST_F(PullPair, WordIsTakenNowAndDroppedNextPass)
{
    src.words = {Data(8, 0x11), Data(8, 0x22)};
    // updateConnections returns true only in a pass that drops a pulled word. This first pass has
    // nothing pulled yet, so it reports no progress.
    EXPECT_FALSE(dst.updateConnections());  // latches: not empty
    EXPECT_FALSE(dst.isPullInputEmpty(0));
    EXPECT_EQ(0x11u, dst.pullInput(0).toUInt64());
    EXPECT_EQ(0, src.drops);  // the source keeps it until the update pass
    // This pass drops 0x11, so the source's front is already 0x22 when the flags are sampled.
    EXPECT_TRUE(dst.updateConnections());
    EXPECT_EQ(1, src.drops);
    EXPECT_EQ(0x22u, dst.pullInput(0).toUInt64());
    EXPECT_TRUE(dst.updateConnections());
    EXPECT_TRUE(dst.isPullInputEmpty(0));  // sampled after the drop
    EXPECT_FALSE(dst.updateConnections());
}

TEST_F(PullPair, FlagsAreLatched)
{
    dst.updateConnections();
    EXPECT_TRUE(dst.isPullInputEmpty(0));
    src.words.push_back(Data(8, 1));
    src.done = true;
    EXPECT_TRUE(dst.isPullInputEmpty(0));  // not live
    EXPECT_FALSE(dst.isPullInputDone(0));
    dst.updateConnections();
    EXPECT_FALSE(dst.isPullInputEmpty(0));
    EXPECT_TRUE(dst.isPullInputDone(0));
    EXPECT_EQ(1u, dst.pullInput(0).toUInt64());  // done is only reported
}

TEST_F(PullPair, ResetAndAbort)
{
    src.words = {Data(8, 1)};
    dst.updateConnections();
    dst.pullInput(0);
    // Reset forgets the pending pull without dropping anything, and latches the input as empty and
    // not done.
    dst.resetConnections();
    EXPECT_TRUE(dst.isPullInputEmpty(0));
    EXPECT_FALSE(dst.isPullInputDone(0));
    EXPECT_FALSE(dst.updateConnections());  // the pull was forgotten
    EXPECT_EQ(0, src.drops);

    dst.resetConnections();
    // Abort clears both latched flags, so the input reads as neither empty nor done until the next
    // pass.
    dst.abortConnections();
    EXPECT_FALSE(dst.isPullInputEmpty(0));
    EXPECT_FALSE(dst.isPullInputDone(0));
}

TEST_F(PullPair, FailedPeekLeavesInputUnpulled)
{
    dst.abortConnections();  // not latched empty, but the source has nothing
    EXPECT_THROW(dst.pullInput(0), std::runtime_error);
    src.words = {Data(8, 5)};
    EXPECT_EQ(5u, dst.pullInput(0).toUInt64());  // no double-pull error
}

TEST(PullPorts, NamesNumbersAndClone)
{
    Sink dst;
    // Each registration takes the next port number, and an empty name becomes anon_input.
    EXPECT_EQ(0u, dst.registerPullInput(""));
    EXPECT_EQ(1u, dst.registerPullInput(""));
    EXPECT_EQ("anon_input", dst.getPullInputName(0));
    EXPECT_EQ("", dst.getPullInputName(2));
    Source a, b;
    a.registerPullOutput("o");
    b.registerPullOutput("o");
    dst.connectPullInput("anon_input", a, "o");
    dst.connectPullInput(1, a, 0);  // takes over a's output entry
    // Both inputs hold a connection, so the sink's table spans two entries.
    EXPECT_EQ(2, dst.end() - dst.begin());
    EXPECT_EQ("o", a.getPullOutputName(0));

    dst.updateConnections();
    const PullConnection& original = static_cast<const PullConnection&>(*dst.begin()[0]);
    // The clone keeps the source pointer and the latched empty flag, since a had no words at the
    // update. It is also expected to hold no pull mark.
    std::unique_ptr<Connection> copy = original.clone();
    const PullConnection& c = dynamic_cast<const PullConnection&>(*copy);
    EXPECT_EQ(&a, &c.m_source);
    EXPECT_EQ(1u, dst.begin()[1]->m_sink_port);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_FALSE(c.isPulled());
}

// Every failure text of the pull side, verbatim.
TEST(PullSync, FailureMessages)
{
    Source src;
    Sink dst;
    src.registerPullOutput("out0");
    src.registerPullOutput("out1");
    src.registerPullOutput("out2");
    dst.registerPullInput("in0");
    dst.registerPullInput("in1");
    dst.connectPullInput(0, src, 0);
    Source full;
    Sink taker;
    full.registerPullOutput("o");
    taker.registerPullInput("take");
    taker.connectPullInput(0, full, 0);
    full.words = {Data(8, 1)};
    // taker's pass latches a non-empty input, so a first pull succeeds and a second in the same
    // pass is refused.
    taker.updateConnections();
    Sink starved;
    starved.registerPullInput("hungry");
    // starved reads src's out1, which holds no words, so its pass latches the input as empty.
    starved.connectPullInput(0, src, 1);
    starved.updateConnections();
    // A loop sink endpoint, used only to show that peeking it fails.
    LoopPullSinkSync loop;

    const MessageCase cases[] = {
        {"bad port", [&] { dst.connectPullInput(2, src, 1); }, "Not a valid port: 2"},
        {"bad remote", [&] { dst.connectPullInput(1, src, 3); }, "Not a valid remote port: 3"},
        {"reconnect", [&] { dst.connectPullInput(0, src, 1); }, "Cannot re-connect input: in0"},
        {"bad input name", [&] { dst.connectPullInput("nope", src, "out1"); }, "Invalid input: nope"},
        {"bad output name", [&] { dst.connectPullInput("in1", src, "nope"); },
         "Invalid source output name nope"},
        {"empty", [&] { starved.pullInput(0); }, "Tried to pull from empty input: hungry"},
        {"double", [&] { taker.pullInput(0); taker.pullInput(0); }, "Tried to double pull from input: take"},
        {"update", [&] { dst.updateConnections(); }, "Input not connected: in1"},
        {"pull unconnected", [&] { dst.pullInput(1); }, "Input not connected: in1"},
        {"empty unconnected", [&] { dst.isPullInputEmpty(1); }, "Input not connected: in1"},
        {"done unconnected", [&] { dst.isPullInputDone(1); }, "Input not connected: in1"},
        {"loop endpoint", [&] { loop.peekOutput(4); }, "Stream loop endpoint carries no words (port 4)"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(PullLoop, ReportsItsTarget)
{
    Sink target;
    target.registerPullInput("in");
    LoopPullSourceSync loop(target, "in");
    EXPECT_EQ(&target, &loop.getTarget());
    EXPECT_EQ("in", loop.getTargetPort());
    // A loop source has no connections of its own, so its pass reports no progress.
    EXPECT_FALSE(loop.updateConnections());
    LoopPullSinkSync other;
    EXPECT_THROW(other.pullOutput(0), SimException);
    EXPECT_THROW(other.isPullOutputEmpty(0), SimException);
}
