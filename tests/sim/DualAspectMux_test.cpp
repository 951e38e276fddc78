#include "sim/DualAspectMux.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

namespace {

// pull feeder -> wide-to-narrow converter -> push collector
struct Split : Line<PullFeeder, DualAspectMuxSync, PushCollector> {
    Split(uint64_t width, uint64_t multiple) : Line("input", "output", "m", width, multiple) {}
    // Steps until the collector sees done, checking that done never shows
    // while a narrow word is still to come.
    void runToDone(size_t expectedWords, unsigned maxPasses)
    {
        for (unsigned i = 0; i < maxPasses && !collector.inputDone(); ++i)
            bench.step();
        EXPECT_TRUE(collector.inputDone());
        EXPECT_EQ(expectedWords, collector.words.size());
    }
};

struct Geometry {
    unsigned width;
    unsigned multiple;
};

void PrintTo(const Geometry& geo, std::ostream* out) { *out << "width" << geo.width << "_multiple" << geo.multiple; }

class SplitGeometry : public ::testing::TestWithParam<Geometry> {};

} // namespace

TEST(DualAspectMux, BytesLeaveLeastSignificantFirstOnePerCycle)
{
    Split s(8, 4);
    s.feeder.words = wordsOf(32, {0x44332211, 0x88776655});
    s.bench.steps(12);
    // Bytes of each word from the low one up, by hand.
    EXPECT_EQ((std::vector<uint64_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), s.collector.values);
    // Eight consecutive passes: the second word was taken in the pass that
    // pushed 0x44, so no pass is lost between the two.
    for (size_t i = 1; i < s.collector.passes.size(); ++i)
        EXPECT_EQ(s.collector.passes[0] + i, s.collector.passes[i]);
}

TEST_P(SplitGeometry, NarrowWordsAreTheWideWordsParts)
{
    const Geometry geo = GetParam();
    Split s(geo.width, geo.multiple);
    const unsigned wideWidth = geo.width * geo.multiple;
    const u128 mask = wideWidth == 128 ? ~u128(0) : (u128(1) << wideWidth) - 1;
    std::vector<u128> wide = {(u128(0xF0E1D2C3B4A59687ull) << 64 | 0x0123456789ABCDEFull) & mask,
                              (u128(0x5555AAAA5555AAAAull) << 64 | 0xDEADBEEFCAFEF00Dull) & mask};
    for (u128 w : wide)
        s.feeder.words.push_back(word128(wideWidth, w));
    s.feeder.finished = true;
    s.runToDone(2 * geo.multiple, 8 * geo.multiple + 8);
    // Narrow word k of a wide word is (word >> k * width) masked to the width.
    const u128 partMask = (u128(1) << geo.width) - 1;
    for (size_t i = 0; i < s.collector.words.size(); ++i) {
        const u128 part = (wide[i / geo.multiple] >> ((i % geo.multiple) * geo.width)) & partMask;
        EXPECT_EQ(geo.width, s.collector.words[i].size());
        EXPECT_TRUE(part == value128(s.collector.words[i])) << "narrow word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, SplitGeometry,
                         ::testing::Values(Geometry{8, 1}, Geometry{16, 1}, Geometry{8, 4}, Geometry{40, 3},
                                           Geometry{62, 2}, Geometry{1, 7}));

TEST(DualAspectMux, StallHoldsTheSameNarrowWord)
{
    Split s(8, 4);
    s.feeder.words = wordsOf(32, {0x44332211});
    s.bench.steps(4);  // 0x11 and 0x22 delivered, 0x33 pushed
    ASSERT_EQ(2u, s.collector.values.size());
    s.collector.stall = true;
    s.bench.steps(6);
    s.collector.stall = false;
    s.bench.steps(6);
    // Nothing lost or repeated across the stall.
    EXPECT_EQ((std::vector<uint64_t>{0x11, 0x22, 0x33, 0x44}), s.collector.values);
}

TEST(DualAspectMux, InputEndingMidWordStillEmitsTheWholeWord)
{
    Split s(8, 4);
    s.feeder.words = wordsOf(32, {0x04030201});
    s.feeder.finished = true;
    s.bench.steps(2);  // the word is taken; the input is now done
    EXPECT_FALSE(s.collector.inputDone());
    s.runToDone(4, 20);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4}), s.collector.values);
    s.block.reset();
    EXPECT_FALSE(s.block.isPushOutputDone(0));
}

TEST(DualAspectMux, Failures)
{
    Split s(8, 4);
    s.feeder.words = wordsOf(16, {1});
    // The first pass latches the word and takes it at once.
    expectSimMessage({"16-bit wide word", [&] { s.bench.step(); },
                      "When assigning to a DynamicVarUInt LHS(32) != RHS(16)"});
    s.bench.steps(3);
    EXPECT_TRUE(s.collector.values.empty());

    const MessageCase cases[] = {
        {"multiple 0", [] { DualAspectMuxSync m("m", 8, 0); }, "m: the multiple must be positive, not 0"},
        {"width 0", [] { DualAspectMuxSync m("m", 0, 4); }, "m: the output width must be positive, not 0"},
        // 2^32 - 1 bits times 2 does not fit a 32-bit width.
        {"too wide", [] { DualAspectMuxSync m("m", 4294967295u, 2); },
         "m: a word of 2 x 4294967295 bits is wider than the word type allows"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}
