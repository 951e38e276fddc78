#include "sim/StructToGroupDummy.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

namespace {

// feeder -> dummy -> collector, with the dummy before or after the feeder
// in design order.
struct DummyLine {
    Bench bench;
    PushFeeder feeder;
    StructToGroupPushDummy dummy{"d", 7};
    PushCollector collector{&bench.pass};
    explicit DummyLine(bool dummyFirst)
    {
        if (dummyFirst)
            bench.add(dummy);
        bench.add(feeder);
        if (!dummyFirst)
            bench.add(dummy);
        bench.add(collector);
        feeder.connectPushOutput("output", dummy, "input");
        dummy.connectPushOutput("output", collector, "input");
        bench.start();
    }
};

} // namespace

TEST(StructToGroupPushDummy, PassesWordsWithinTheUpdatePass)
{
    struct Case {
        bool dummyFirst;
        std::vector<unsigned> passes;
    } cases[] = {
        // After the feeder: the word pushed in pass 1 reaches the dummy and
        // goes on to the collector in the update of pass 2.
        {false, {2, 3, 4}},
        // Before it: the dummy's own connection was updated already, so the
        // word waits for pass 3.
        {true, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dummyFirst);
        DummyLine line(c.dummyFirst);
        line.feeder.words = wordsOf(8, {1, 2, 3});
        line.bench.steps(6);
        EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), line.collector.values);
        EXPECT_EQ(c.passes, line.collector.passes);
        EXPECT_FALSE(line.dummy.runCycle());
        EXPECT_FALSE(line.collector.inputDone());
    }
}

TEST(StructToGroupPushDummy, StallReadsThroughAndAWordIntoAStallFails)
{
    // With the dummy first, its output latches the stall before the feeder
    // reads it through the dummy's input, so the feeder never pushes.
    DummyLine first(true);
    first.collector.stall = true;
    first.feeder.words = wordsOf(8, {1, 2});
    first.bench.steps(5);
    EXPECT_EQ(2u, first.feeder.words.size());

    // A word already on its way when the stall is latched has nowhere to
    // go: with the dummy first, a stall that comes after the feeder pushed;
    // with the dummy after the feeder, the feeder reads the stall one pass
    // late, so a stall from the start catches the first word.
    DummyLine lateStall(true);
    lateStall.feeder.words = wordsOf(8, {1});
    lateStall.bench.step();  // the feeder pushes 1
    lateStall.collector.stall = true;
    expectSimMessage({"dummy first", [&] { lateStall.bench.step(); }, "Tried to push to stalled output port: 0"});

    DummyLine after(false);
    after.collector.stall = true;
    after.feeder.words = wordsOf(8, {1});
    after.bench.step();  // pushed before the stall is read through
    expectSimMessage({"dummy after", [&] { after.bench.step(); }, "Tried to push to stalled output port: 0"});
}
