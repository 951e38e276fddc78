#include "simprog/MuxSync.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/simprog/SimprogTestBlocks.h"

using namespace kelvrasim;

namespace {

typedef std::vector<uint64_t> Words;

void select(ManagerBlock& block, uint64_t value)
{
    MappedRegisterPtr reg = block.getMappedReg(block.getName() + "_sel");
    ASSERT_TRUE(reg);
    reg->setData(Data(reg->getData().size(), value));
}

// Sources x, y and z feeding a multiplexer (inputs added in that order)
// that feeds one sink. The sources run in the order given, so a test can
// choose which input's stall state the update pass latches first; the
// multiplexer is built with the given third constructor value.
struct MuxDesign {
    explicit MuxDesign(const std::string& sourceOrder = "xyz", unsigned int third = 0)
        : mux("mux", 4, third), sink("sink")
    {
        for (const char* name : {"x", "y", "z"}) {
            sources.emplace_back(new WordSource(name, 16));
            mux.addInput(name);
        }
        for (char name : sourceOrder)
            design.addBlock(*sources[std::size_t(name - 'x')]);
        design.addBlock(mux);
        design.addBlock(sink);
        for (auto& source : sources)
            source->connectPushOutput("output", mux, source->getName());
        mux.connectPushOutput("mux", sink, "input");
    }
    WordSource& source(char name) { return *sources[std::size_t(name - 'x')]; }

    std::vector<std::unique_ptr<WordSource>> sources;
    MuxSync mux;
    WordSink sink;
    ManagerDesignSync design;
};

TEST(MuxSyncTest, PassesOnlyTheSelectedInput)
{
    MuxDesign d;
    d.source('x').words = {0x11, 0x12};
    d.source('y').words = {0x21, 0x22, 0x23};
    d.source('z').words = {0x31};
    select(d.mux, 1);
    stepPasses(d.design, 12);
    EXPECT_EQ((Words{0x21, 0x22, 0x23}), d.sink.got);
    // x and z never got past their stalled inputs.
    EXPECT_EQ(2u, d.source('x').words.size());
    EXPECT_EQ(1u, d.source('z').words.size());
}

TEST(MuxSyncTest, SelectValueWithoutInputStallsEverything)
{
    MuxDesign d;
    d.source('x').words = {1};
    d.source('y').words = {2};
    select(d.mux, 3);
    stepPasses(d.design, 6);
    EXPECT_TRUE(d.sink.got.empty());
    EXPECT_TRUE(d.mux.isPushInputStalled(0));
    EXPECT_TRUE(d.mux.isPushInputStalled(1));
}

TEST(MuxSyncTest, HeldWordSurvivesAChangeOfSelection)
{
    MuxDesign d;
    d.source('x').words = {0x11, 0x12};
    d.source('z').words = {0x31, 0x32};
    d.sink.stall = true;
    stepPasses(d.design, 4); // 0x11 is held, the output stalled
    select(d.mux, 2);
    d.sink.stall = false;
    stepPasses(d.design, 10);
    EXPECT_EQ((Words{0x11, 0x31, 0x32}), d.sink.got);
    EXPECT_EQ(Words{0x12}, Words(d.source('x').words.begin(), d.source('x').words.end()));
}

TEST(MuxSyncTest, WordOnItsWayWhenTheSelectionChangesIsNotLost)
{
    // Pass 1 latches x open and x pushes 0x11; the host then selects z
    // before the word is delivered. The word was accepted by the stream
    // protocol and must come out, ahead of z's words.
    struct Case {
        const char* order;
        bool stallOutput;
    };
    // With z's source ahead of x's, z is found open before x's word lands:
    // two words are held at once while the output stalls.
    const Case cases[] = {{"xyz", false}, {"zyx", false}, {"zyx", true}, {"xyz", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.order) + (c.stallOutput ? " stalled" : ""));
        MuxDesign d(c.order);
        d.source('x').words = {0x11, 0x12};
        d.source('z').words = {0x31, 0x32, 0x33};
        stepPass(d.design);
        ASSERT_EQ(1u, d.source('x').words.size());
        select(d.mux, 2);
        d.sink.stall = c.stallOutput;
        stepPasses(d.design, 4);
        d.sink.stall = false;
        stepPasses(d.design, 12);
        EXPECT_EQ((Words{0x11, 0x31, 0x32, 0x33}), d.sink.got);
    }
}

TEST(MuxSyncTest, ResetDropsTheHeldWord)
{
    MuxDesign d;
    d.source('x').words = {0x11, 0x12};
    d.sink.stall = true;
    stepPasses(d.design, 4);
    d.mux.reset();
    d.sink.stall = false;
    stepPasses(d.design, 8);
    EXPECT_EQ(Words{0x12}, d.sink.got);
}

// The hold takes two words; a third, from a caller that ignores the stall
// state, is refused rather than dropped.
TEST(MuxSyncTest, WordBeyondTheHoldIsRefused)
{
    MuxSync mux("mux", 4);
    mux.addInput("x");
    mux.pushInput(0, Data(16, 1ul));
    mux.pushInput(0, Data(16, 2ul));
    expectSimMessage({"third word", [&] { mux.pushInput(0, Data(16, 3ul)); },
                      "mux: a word arrived on input 'x' while the hold is full"});
}

// A source feeding a demultiplexer with outputs a and b, each to a sink;
// the demultiplexer is built with the given third constructor value.
struct DemuxDesign {
    explicit DemuxDesign(unsigned int third = 0) : source("src", 16), demux("demux", 8, third), a("a"), b("b")
    {
        demux.addOutput("a").addOutput("b");
        design.addBlock(source);
        design.addBlock(demux);
        design.addBlock(a);
        design.addBlock(b);
        source.connectPushOutput("output", demux, "demux");
        demux.connectPushOutput("a", a, "input");
        demux.connectPushOutput("b", b, "input");
    }
    WordSource source;
    DemuxSync demux;
    WordSink a;
    WordSink b;
    ManagerDesignSync design;
};

TEST(DemuxSyncTest, SendsToTheSelectedOutputAndUnknownValuesToTheFirst)
{
    struct Case {
        uint64_t select;
        Words toA;
        Words toB;
    };
    const Case cases[] = {{0, {1, 2, 3}, {}}, {1, {}, {1, 2, 3}}, {5, {1, 2, 3}, {}}, {0xFF, {1, 2, 3}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        DemuxDesign d;
        d.source.words = {1, 2, 3};
        select(d.demux, c.select);
        stepPasses(d.design, 10);
        EXPECT_EQ(c.toA, d.a.got);
        EXPECT_EQ(c.toB, d.b.got);
    }
}

TEST(DemuxSyncTest, StalledOutputHoldsUntilTheSelectionRedirects)
{
    DemuxDesign d;
    d.source.words = {7, 8};
    select(d.demux, 1);
    d.b.stall = true;
    stepPasses(d.design, 6);
    EXPECT_TRUE(d.b.got.empty());
    EXPECT_TRUE(d.demux.isPushInputStalled(0));
    EXPECT_EQ(1u, d.source.words.size()); // 8 waits behind the held 7
    select(d.demux, 0);
    stepPasses(d.design, 8);
    EXPECT_EQ((Words{7, 8}), d.a.got);
    EXPECT_TRUE(d.b.got.empty());
}

TEST(DemuxSyncTest, ResetDropsTheHeldWord)
{
    DemuxDesign d;
    d.source.words = {7, 8};
    d.a.stall = true;
    stepPasses(d.design, 4);
    d.demux.reset();
    EXPECT_FALSE(d.demux.isPushInputStalled(0));
    d.a.stall = false;
    stepPasses(d.design, 8);
    EXPECT_EQ(Words{8}, d.a.got);
}

// The edition of the selectors that simulation models carry is built with a
// third value after the select width; the blocks take it and ignore it: the
// select register keeps the given width and the selection works as with two
// arguments (y of x, y, z selected by 1; output b of a, b selected by 1).
TEST(StreamSelectorsTest, AThirdConstructorValueHasNoEffect)
{
    for (unsigned int third : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(third);
        MuxDesign m("xyz", third);
        EXPECT_EQ(4u, m.mux.getMappedReg("mux_sel")->getData().size());
        m.source('x').words = {0x11};
        m.source('y').words = {0x21, 0x22};
        select(m.mux, 1);
        stepPasses(m.design, 8);
        EXPECT_EQ((Words{0x21, 0x22}), m.sink.got);

        DemuxDesign d(third);
        EXPECT_EQ(8u, d.demux.getMappedReg("demux_sel")->getData().size());
        d.source.words = {7, 8};
        select(d.demux, 1);
        stepPasses(d.design, 8);
        EXPECT_TRUE(d.a.got.empty());
        EXPECT_EQ((Words{7, 8}), d.b.got);
    }
}

} // namespace
