#include "sim/Fifos.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

// ------------------------------------------------------------------- ring

TEST(Fifo, KeepsOrderAcrossTheWrap)
{
    // Depth 3 with interleaved adds and removes makes both positions wrap;
    // first in must be first out throughout.
    Fifo ring(3, 16);
    EXPECT_EQ(3u, ring.getCapacity());
    EXPECT_EQ(16u, ring.getWidth());
    std::vector<uint64_t> out;
    uint64_t next = 1;
    for (int round = 0; round < 4; ++round) {
        while (!ring.isFull())
            ring.add(Data(16, (unsigned long)next++));
        EXPECT_EQ(3u, ring.getCount());
        EXPECT_EQ(out.size() + 1, ring.peek().toUInt64());
        out.push_back(ring.remove().toUInt64());
        out.push_back(ring.remove().toUInt64());
        EXPECT_EQ(1u, ring.getCount());
    }
    while (!ring.isEmpty())
        out.push_back(ring.remove().toUInt64());
    // 3 + 2 + 2 + 2 words were added, numbered 1 .. 9 in order.
    std::vector<uint64_t> expected;
    for (uint64_t v = 1; v <= 9; ++v)
        expected.push_back(v);
    EXPECT_EQ(expected, out);
}

TEST(Fifo, WrongWidthLeavesTheRingAlone)
{
    Fifo ring(4, 64);
    ring.add(Data(64, 7ul));
    expectSimMessage({"32 into 64", [&] { ring.add(Data(32, 1ul)); },
                      "attempt to store data of width 32 in a fifo of width 64"});
    EXPECT_EQ(1u, ring.getCount());
    EXPECT_EQ(7u, ring.remove().toUInt64());
}

TEST(Fifo, ResetEmptiesAndRefills)
{
    Fifo ring(3, 8);
    ring.add(Data(8, 1ul));
    ring.add(Data(8, 2ul));
    ring.remove();
    ring.reset();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(0u, ring.getCount());
    // A full depth fits again after the reset, and comes out in order.
    for (unsigned long v = 10; v < 13; ++v)
        ring.add(Data(8, v));
    EXPECT_TRUE(ring.isFull());
    EXPECT_EQ(10u, ring.remove().toUInt64());
    EXPECT_EQ(11u, ring.remove().toUInt64());
    EXPECT_EQ(12u, ring.remove().toUInt64());
}

// The refusals name the block that holds the ring.
TEST(Fifo, ZeroDepthIsRefused)
{
    expectSimMessage({"ring", [] { Fifo ring(0, 8); }, "fifo: the depth must be positive, not 0"});
    expectSimMessage({"block", [] { FifoPushToPullSync fifo("f", false, 0, 8); },
                      "f: the depth must be positive, not 0"});
}

// Adding to a full ring must not overwrite the oldest word, and taking from
// an empty one must not wrap its count: both are refused and change nothing.
TEST(Fifo, FullAndEmptyAreRefused)
{
    Fifo ring(2, 8, "buffer");
    const MessageCase empty[] = {
        {"peek empty", [&] { ring.peek(); }, "buffer: cannot take a word from an empty fifo"},
        {"remove empty", [&] { ring.remove(); }, "buffer: cannot take a word from an empty fifo"},
    };
    for (const MessageCase& c : empty)
        expectSimMessage(c);
    EXPECT_EQ(0u, ring.getCount());
    ring.add(Data(8, 1ul));
    ring.add(Data(8, 2ul));
    expectSimMessage({"add full", [&] { ring.add(Data(8, 3ul)); }, "buffer: cannot add a word to a full fifo of depth 2"});
    EXPECT_EQ(2u, ring.getCount());
    EXPECT_EQ(1u, ring.remove().toUInt64());
    EXPECT_EQ(2u, ring.remove().toUInt64());
    // A block's ring is named after the block; a push into a full block
    // FIFO (a sink that ignores its stall) is refused the same way.
    FifoPushToPullSync block("in_fifo", false, 1, 8);
    block.pushInput(0, Data(8, 1ul));
    expectSimMessage({"block full", [&] { block.pushInput(0, Data(8, 2ul)); },
                      "in_fifo: cannot add a word to a full fifo of depth 1"});
}

TEST(FifoSync, FlagsRegisterOnRequest)
{
    FifoPullToPullSync with("f", true, 2, 8);
    FifoPullToPullSync without("g", false, 2, 8);
    MappedRegisterPtr flags = with.getMappedReg("f_flags");
    ASSERT_TRUE(flags);
    EXPECT_EQ(2u, flags->getData().size());
    EXPECT_EQ(0u, flags->getData().toUInt64());
    EXPECT_FALSE(without.getMappedReg("g_flags"));
}

// ----------------------------------------------------------- push to pull

typedef Line<PushFeeder, FifoPushToPullSync, PullCollector> PushToPull;
typedef Line<PushFeeder, FifoPushToPushSync, PushCollector> PushToPush;
typedef Line<PullFeeder, FifoPullToPullSync, PullCollector> PullToPull;
typedef Line<PullFeeder, FifoPullToPushSync, PushCollector> PullToPush;

TEST(FifoPushToPull, DepthOneStallsUntilThePullIsCarriedOut)
{
    PushToPull l("input", "output", "f", false, 1, 8);
    l.feeder.words = wordsOf(8, {0xA1, 0xA2});
    l.collector.enabled = false;
    // Worked through the pass order: pass 1 pushes A1, pass 2 delivers it
    // and latches the full ring as a stall.
    l.bench.steps(2);
    EXPECT_EQ(1u, l.feeder.words.size());
    l.collector.enabled = true;
    l.bench.step();  // pass 3: the collector takes A1
    // Pass 4: the push pass latches the stall before the pull pass carries
    // out that pull.
    l.bench.step();
    EXPECT_EQ(1u, l.feeder.words.size());
    l.bench.step();  // pass 5: the stall is gone, A2 is pushed
    EXPECT_EQ(0u, l.feeder.words.size());
    l.bench.step();  // pass 6: A2 arrives and is taken at once
    EXPECT_EQ((std::vector<uint64_t>{0xA1, 0xA2}), l.collector.values);
    EXPECT_EQ((std::vector<unsigned>{3, 6}), l.collector.passes);
}

TEST(FifoPushToPull, DoneOnlyAfterTheLastWordLeft)
{
    PushToPull l("input", "output", "f", false, 4, 8);
    l.feeder.words = wordsOf(8, {1, 2});
    l.feeder.finished = true;
    l.collector.enabled = false;
    l.bench.steps(3);  // both words inside, the feeder done
    l.collector.enabled = true;
    std::vector<bool> fifoProgress, collectorDone;
    for (int i = 0; i < 4; ++i) {
        l.bench.step();
        fifoProgress.push_back(l.bench.progressOf[1]);
        collectorDone.push_back(l.collector.inputDone());
    }
    // Passes 4 and 5 take the words, pass 6 drops the second from the ring,
    // so the flag changes in pass 6 (the only true result) and the
    // collector latches it in pass 7.
    EXPECT_EQ((std::vector<uint64_t>{1, 2}), l.collector.values);
    EXPECT_EQ((std::vector<bool>{false, false, true, false}), fifoProgress);
    EXPECT_EQ((std::vector<bool>{false, false, false, true}), collectorDone);
}

TEST(FifoPushToPull, WrongWidthPushedFails)
{
    PushToPull l("input", "output", "f", false, 4, 64);
    l.feeder.words = wordsOf(32, {5});
    l.bench.step();
    expectSimMessage({"delivery", [&] { l.bench.step(); },
                      "attempt to store data of width 32 in a fifo of width 64"});
}

// ----------------------------------------------------------- push to push

TEST(FifoPushToPush, BuffersWhileStalledAndReportsDoneAfterDelivery)
{
    PushToPush l("input", "output", "f", false, 2, 8);
    l.feeder.words = wordsOf(8, {1, 2, 3, 4});
    l.feeder.finished = true;
    l.collector.stall = true;
    l.bench.steps(6);
    // Two words fill the ring; the feeder waits with the other two.
    EXPECT_EQ(2u, l.feeder.words.size());
    EXPECT_TRUE(l.collector.values.empty());
    l.collector.stall = false;
    for (int i = 0; i < 20; ++i) {
        l.bench.step();
        // Done must never be seen while a word is still on its way.
        if (l.collector.inputDone()) {
            EXPECT_EQ(4u, l.collector.values.size()) << "pass " << l.bench.pass;
        }
    }
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4}), l.collector.values);
    EXPECT_TRUE(l.collector.inputDone());
    l.block.reset();
    EXPECT_FALSE(l.collector.inputDone());
}

// ----------------------------------------------------------- pull to pull

TEST(FifoPullToPull, DoneFollowsTheInputWhileEmpty)
{
    PullToPull l("input", "output", "f", false, 2, 8);
    l.feeder.finished = true;
    // With nothing ever inside, done is there as soon as the input's done is
    // latched, before the FIFO has run a cycle.
    l.block.PullSinkSync::updateConnections();
    EXPECT_TRUE(l.block.isPullOutputDone(0));

    l.feeder.words = wordsOf(8, {9});
    l.bench.step();  // pass 1: the FIFO takes 9 (input latched not done)
    l.bench.step();  // pass 2: the feeder drops it; the collector takes 9
    EXPECT_FALSE(l.collector.inputDone());
    l.bench.step();  // pass 3: the ring is emptied, then done is latched
    EXPECT_TRUE(l.collector.inputDone());
    EXPECT_EQ((std::vector<uint64_t>{9}), l.collector.values);
}

// ----------------------------------------------------------- pull to push

TEST(FifoPullToPush, FullRingMovesOneOutAndOneInPerCycle)
{
    PullToPush l("input", "output", "f", false, 2, 8);
    l.feeder.words = wordsOf(8, {1, 2, 3, 4, 5});
    l.feeder.finished = true;
    l.collector.stall = true;
    l.bench.steps(3);  // passes 1 and 2 pull 1 and 2; the ring is full
    EXPECT_EQ(3u, l.feeder.words.size());
    EXPECT_FALSE(l.bench.progressOf[1]);
    l.collector.stall = false;
    l.bench.step();  // pass 4: 1 pushed, 3 pulled
    EXPECT_TRUE(l.bench.progressOf[1]);
    l.bench.step();  // pass 5: 1 delivered, 3 dropped at the feeder
    EXPECT_EQ((std::vector<uint64_t>{1}), l.collector.values);
    EXPECT_EQ(2u, l.feeder.words.size());
    for (int i = 0; i < 10; ++i) {
        l.bench.step();
        if (l.collector.inputDone()) {
            EXPECT_EQ(5u, l.collector.values.size()) << "pass " << l.bench.pass;
        }
    }
    // One word per pass from pass 5 on.
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4, 5}), l.collector.values);
    EXPECT_EQ((std::vector<unsigned>{5, 6, 7, 8, 9}), l.collector.passes);
    EXPECT_TRUE(l.collector.inputDone());
}
