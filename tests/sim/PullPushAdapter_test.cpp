#include "sim/PullPushAdapter.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

namespace {

// pull feeder -> adapter -> push collector
struct AdapterBench : ::testing::Test {
    Line<PullFeeder, PullToPushAdapterSync, PushCollector> l{"input", "output", "a"};
};

} // namespace

TEST_F(AdapterBench, OneWordPerPass)
{
    l.feeder.words = wordsOf(8, {1, 2, 3, 4});
    l.bench.steps(8);
    // Pulled in pass 1, pushed in pass 2, delivered in pass 3; then one per
    // pass.
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4}), l.collector.values);
    EXPECT_EQ((std::vector<unsigned>{3, 4, 5, 6}), l.collector.passes);
}

TEST_F(AdapterBench, StalledOutputStopsBothSides)
{
    l.collector.stall = true;
    l.feeder.words = wordsOf(8, {1, 2, 3});
    l.bench.steps(6);
    // One word held, the rest left at the feeder; the held word cannot go,
    // so the adapter makes no progress.
    EXPECT_EQ(2u, l.feeder.words.size());
    EXPECT_FALSE(l.bench.progressOf[1]);
    l.collector.stall = false;
    l.bench.steps(6);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), l.collector.values);
}

TEST_F(AdapterBench, NeverDoneEvenWhenTheInputIs)
{
    l.feeder.words = wordsOf(8, {1});
    l.feeder.finished = true;
    l.bench.steps(10);
    EXPECT_EQ(1u, l.collector.values.size());
    EXPECT_FALSE(l.collector.inputDone());
    l.block.reset();
    EXPECT_FALSE(l.collector.inputDone());
}
