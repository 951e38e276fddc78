#include "sim/DualAspectReg.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

namespace {

// pull feeder -> narrow-to-wide converter -> pull collector
typedef Line<PullFeeder, DualAspectRegSync, PullCollector> Gather;

struct Geometry {
    unsigned width;
    unsigned multiple;
};

void PrintTo(const Geometry& geo, std::ostream* out) { *out << "width" << geo.width << "_multiple" << geo.multiple; }

class GatherGeometry : public ::testing::TestWithParam<Geometry> {};

} // namespace

TEST(DualAspectReg, BytesGatherLeastSignificantFirst)
{
    Gather g("input", "output", "r", 8, 4);
    g.feeder.words = wordsOf(8, {0x11, 0x22, 0x33, 0x44});
    g.bench.steps(8);
    // The first byte received is the low byte: 0x44332211 by hand.
    EXPECT_EQ((std::vector<uint64_t>{0x44332211}), g.collector.values);
}

TEST_P(GatherGeometry, WideWordIsTheNarrowWordsInOrder)
{
    const Geometry geo = GetParam();
    Gather g("input", "output", "r", geo.width, geo.multiple);
    // Two wide words' worth of distinct narrow values.
    const u128 mask = geo.width == 128 ? ~u128(0) : (u128(1) << geo.width) - 1;
    std::vector<u128> parts;
    for (unsigned i = 0; i < 2 * geo.multiple; ++i)
        parts.push_back((u128(0x9E3779B97F4A7C15ull) * (i + 1) + (u128(i) << 70)) & mask);
    for (u128 part : parts)
        g.feeder.words.push_back(word128(geo.width, part));
    // Narrow word k of a wide word sits at bit k * width (plain shifts of u128).
    std::vector<u128> expected(2, 0);
    for (unsigned i = 0; i < parts.size(); ++i)
        expected[i / geo.multiple] |= parts[i] << ((i % geo.multiple) * geo.width);

    g.bench.steps(4 * geo.multiple + 4);
    ASSERT_EQ(2u, g.collector.words.size());
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(geo.width * geo.multiple, g.collector.words[i].size());
        EXPECT_TRUE(expected[i] == value128(g.collector.words[i])) << "wide word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, GatherGeometry,
                         ::testing::Values(Geometry{8, 1}, Geometry{16, 1}, Geometry{8, 4}, Geometry{40, 3},
                                           Geometry{62, 2}, Geometry{1, 7}));

TEST(DualAspectReg, WrongWidthKeepsTheWordGatheredSoFar)
{
    Gather g("input", "output", "r", 8, 4);
    g.feeder.words = wordsOf(8, {0x11});
    g.feeder.words.push_back(Data(16, 0xFFFFul));
    for (uint64_t v : {0x22, 0x33, 0x44})
        g.feeder.words.push_back(Data(8, (unsigned long)v));
    g.bench.step();  // takes 0x11
    expectSimMessage({"16-bit word", [&] { g.bench.step(); }, "input data size 16 but expected 8"});
    // Going on, the bad word is dropped at the feeder and the gathered byte
    // is still the low one: 0x44332211 as before.
    g.bench.steps(8);
    EXPECT_EQ((std::vector<uint64_t>{0x44332211}), g.collector.values);
}

TEST(DualAspectReg, PartialWordStaysInsideAndTheOutputEnds)
{
    Gather g("input", "output", "r", 8, 4);
    g.feeder.words = wordsOf(8, {1, 2, 3, 4, 5, 6, 7});
    g.feeder.finished = true;
    // The dropped narrow words are reported once, however often the done
    // question is asked.
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) {
        g.bench.step();
        if (g.collector.inputDone()) {
            EXPECT_EQ(1u, g.collector.values.size()) << "pass " << g.bench.pass;
        }
    }
    // 1..4 make 0x04030201; 5, 6 and 7 never complete a word.
    EXPECT_EQ((std::vector<uint64_t>{0x04030201}), g.collector.values);
    EXPECT_TRUE(g.collector.inputDone());
    EXPECT_TRUE(g.block.isPullOutputDone(0));
    EXPECT_EQ("r: the input ended inside a wide word; its 3 of 4 narrow words are dropped.\n",
              ::testing::internal::GetCapturedStdout());
    g.block.reset();
    EXPECT_TRUE(g.block.isPullOutputEmpty(0));
}

TEST(DualAspectReg, RefusesSizesItCannotWorkWith)
{
    const MessageCase cases[] = {
        {"multiple 0", [] { DualAspectRegSync r("r", 8, 0); }, "r: the multiple must be positive, not 0"},
        {"width 0", [] { DualAspectRegSync r("r", 0, 4); }, "r: the input width must be positive, not 0"},
        // 2^31 * 4 = 2^33 bits is beyond the 32-bit width of a word.
        {"too wide", [] { DualAspectRegSync r("r", 2147483648u, 4); },
         "r: a word of 4 x 2147483648 bits is wider than the word type allows"},
        // 2 * 2^30 = 2^31 bits fits 32 bits but not the word type's widest.
        {"just too wide", [] { DualAspectRegSync r("r", 1073741824u, 2); },
         "r: a word of 2 x 1073741824 bits is wider than the word type allows"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}
