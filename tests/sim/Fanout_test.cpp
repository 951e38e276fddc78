#include "sim/Fanout.h"

#include <iostream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

namespace {

// feeder -> fanout "f" with `outputs` outputs -> one collector each.
// Standard output is captured so that the reset lines can be checked.
struct FanoutBench : ::testing::Test {
    Bench bench;
    PushFeeder feeder;
    FanoutSync fanout{"f", 8, 0};
    std::vector<std::unique_ptr<PushCollector>> out;
    std::ostringstream printed;
    std::streambuf* saved = nullptr;

    void build(int outputs)
    {
        saved = std::cout.rdbuf(printed.rdbuf());
        bench.add(feeder);
        bench.add(fanout);
        feeder.connectPushOutput("output", fanout, "f");
        for (int i = 0; i < outputs; ++i) {
            const std::string name = "o" + std::to_string(i);
            fanout.addOutput(name);
            out.emplace_back(new PushCollector(&bench.pass, "c"));
            bench.add(*out.back());
            fanout.connectPushOutput(name, *out.back(), "input");
        }
        bench.start();
        printed.str("");
    }
    void TearDown() override
    {
        if (saved)
            std::cout.rdbuf(saved);
    }
    void select(unsigned long value) { fanout.getMappedReg("f_sel")->setData(Data(8, value)); }
};

} // namespace

TEST_F(FanoutBench, SelectedOutputsGetTheWordInOnePassOrNoneWhileOneStalls)
{
    build(3);
    select(5);  // outputs 0 and 2
    feeder.words = wordsOf(8, {0x11, 0x22});
    bench.steps(3);  // 0x11 pushed in pass 1, held in pass 2, forwarded
    EXPECT_EQ((std::vector<uint64_t>{0x11}), out[0]->values);
    EXPECT_TRUE(out[1]->values.empty());
    EXPECT_EQ((std::vector<uint64_t>{0x11}), out[2]->values);
    EXPECT_EQ(out[0]->passes, out[2]->passes);

    out[2]->stall = true;
    bench.steps(10);
    // 0x22 is held: output 0 is free yet gets nothing, and the fanout's
    // input stays stalled.
    EXPECT_EQ(1u, out[0]->values.size());
    EXPECT_FALSE(bench.progressOf[1]);
    out[2]->stall = false;
    bench.steps(3);
    EXPECT_EQ((std::vector<uint64_t>{0x11, 0x22}), out[0]->values);
    EXPECT_EQ((std::vector<uint64_t>{0x11, 0x22}), out[2]->values);
}

TEST_F(FanoutBench, SelectZeroDropsTheWord)
{
    build(2);
    feeder.words = wordsOf(8, {1});
    bench.steps(2);
    EXPECT_TRUE(bench.progressOf[1]);  // consumed in pass 2
    bench.steps(3);
    EXPECT_TRUE(out[0]->values.empty());
    EXPECT_TRUE(out[1]->values.empty());
}

TEST_F(FanoutBench, AcceptsOneWordEveryTwoPasses)
{
    build(1);
    select(1);
    feeder.words = wordsOf(8, {1, 2, 3, 4});
    bench.steps(12);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4}), out[0]->values);
    for (size_t i = 1; i < out[0]->passes.size(); ++i)
        EXPECT_EQ(out[0]->passes[i - 1] + 2, out[0]->passes[i]);
}

TEST_F(FanoutBench, BitsNamingNoOutputAreIgnored)
{
    build(2);
    select(0xFE);  // output 1, and six bits beyond the two outputs
    feeder.words = wordsOf(8, {7, 8});
    bench.steps(8);
    EXPECT_TRUE(out[0]->values.empty());
    EXPECT_EQ((std::vector<uint64_t>{7, 8}), out[1]->values);
}

TEST_F(FanoutBench, ResetDropsTheHeldWordAndPrintsTheSelect)
{
    build(1);
    select(3);
    out[0]->stall = true;
    feeder.words = wordsOf(8, {5});
    bench.steps(4);  // 5 is held behind the stalled output
    printed.str("");
    fanout.reset();
    // Two upper-case hexadecimal digits for 8 bits, by the word's text form.
    EXPECT_EQ("Fanout f stream select: 03\n", printed.str());
    out[0]->stall = false;
    bench.steps(4);
    EXPECT_TRUE(out[0]->values.empty());
}

TEST(Fanout, Failures)
{
    std::ostringstream printed;
    std::streambuf* saved = std::cout.rdbuf(printed.rdbuf());
    FanoutSync fanout("f", 8, 0);
    fanout.pushInput(0, Data(8, 1ul));
    fanout.reset();
    expectSimMessage({"other width", [&] { fanout.pushInput(0, Data(16, 1ul)); },
                      "When assigning to a DynamicVarUInt LHS(8) != RHS(16)"});

    // A select register of width 0 has no value to read.
    FanoutSync noSelect("z", 0, 0);
    noSelect.addOutput("o");
    noSelect.pushInput(0, Data(8, 1ul));
    try {
        noSelect.runCycle();
        ADD_FAILURE() << "no exception";
    } catch (const SimException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("in get_bits()."));
    }
    std::cout.rdbuf(saved);
}
