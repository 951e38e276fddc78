#include "sim/RunLengthExpander.h"

#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

namespace {

// The expander written the plain way, as a reference for timing and words:
// every count is expanded bit by bit into a queue of whole words, in a
// cycle that starts with the queue empty; one queued word leaves per cycle.
struct PlainExpander : ManagerBlockSync, PushSinkSync, PushSourceSync {
    unsigned width;
    std::deque<Data> buffer;
    std::deque<Data> queue;
    std::vector<bool> bits;
    PlainExpander(const std::string& name, int outputWidth) : ManagerBlockSync(name), width(unsigned(outputWidth))
    {
        registerPushInput(name + "_in");
        registerPushOutput(name + "_out");
    }
    void reset() override {}
    bool isPushInputStalled(t_port_number) const override { return buffer.size() == 15; }
    void pushInput(t_port_number, const Data& word) override { buffer.push_back(word); }
    void write(bool bit)
    {
        bits.push_back(bit);
        if (bits.size() < width)
            return;
        Data word(width);
        for (unsigned i = 0; i < width; ++i)
            word.set_bit(int(i), bits[i]);
        queue.push_back(word);
        bits.clear();
    }
    bool runCycle() override
    {
        bool progress = false;
        if (queue.empty())
            for (; !buffer.empty(); buffer.pop_front(), progress = true)
                for (uint64_t i = 0; i < buffer.front().toUInt64(); ++i)
                    write(i == 0);
        if (!queue.empty() && !isPushOutputStalled(0)) {
            pushOutput(0, queue.front());
            queue.pop_front();
            progress = true;
        }
        return progress;
    }
};

// The block under test with the constructor of the plain one.
struct Counted : RunLengthExpanderSync {
    Counted(const std::string& name, int width) : RunLengthExpanderSync(name, 32, width) {}
};

// feeder -> expander (the block under test or the plain one) -> collector
template <class Expander>
struct ExpanderLine : Line<PushFeeder, Expander, PushCollector> {
    explicit ExpanderLine(int width) : Line<PushFeeder, Expander, PushCollector>("rle_in", "rle_out", "rle", width) {}
};

struct Case {
    const char* what;
    int width;
    std::vector<uint64_t> counts;
    std::vector<uint64_t> words;
};

} // namespace

TEST(RunLengthExpander, WordsWorkedByHand)
{
    const Case cases[] = {
        // Bits 1,1,1,0,0,1,0,0 from bit 0 up: 0b00100111.
        {"1 1 3 3", 8, {1, 1, 3, 3}, {0x27}},
        {"count 0 writes nothing", 8, {0, 0}, {}},
        // 1 and nine 0s: 0b0001, 0b0000, two bits left over.
        {"count 10 at width 4", 4, {10}, {0x1, 0x0}},
        // 1 then 0 at width 1: one word per bit.
        {"width 1", 1, {2, 1}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpanderLine<Counted> line(c.width);
        line.feeder.words = wordsOf(32, c.counts);
        line.bench.steps(20);
        EXPECT_EQ(c.words, line.collector.values);
    }
}

TEST(RunLengthExpander, CountZeroIsProgress)
{
    ExpanderLine<Counted> line(8);
    line.feeder.words = wordsOf(32, {0});
    line.bench.steps(2);  // pass 2 delivers the count and expands it
    EXPECT_TRUE(line.bench.progressOf[1]);
    line.bench.step();
    EXPECT_FALSE(line.bench.progressOf[1]);
}

TEST(RunLengthExpander, SameWordsInTheSamePassesAsThePlainForm)
{
    // Random counts (a fixed seed), with the output stalled on a pattern of
    // passes, through the block and through the plain reference.
    std::mt19937 random(12345);
    for (int width : {1, 3, 8, 62, 64, 70}) {
        SCOPED_TRACE(width);
        std::vector<uint64_t> counts;
        for (int i = 0; i < 60; ++i)
            counts.push_back(random() % 3 == 0 ? random() % 300 : random() % 6);
        ExpanderLine<Counted> block(width);
        ExpanderLine<PlainExpander> plain(width);
        block.feeder.words = wordsOf(32, counts);
        plain.feeder.words = wordsOf(32, counts);
        for (unsigned pass = 1; pass <= 3000; ++pass) {
            const bool stall = pass % 7 < 3;
            block.collector.stall = stall;
            plain.collector.stall = stall;
            block.bench.step();
            plain.bench.step();
            ASSERT_EQ(plain.bench.progressOf[1], block.bench.progressOf[1]) << "pass " << pass;
        }
        ASSERT_EQ(plain.collector.words.size(), block.collector.words.size());
        EXPECT_FALSE(block.collector.words.empty());
        for (size_t i = 0; i < block.collector.words.size(); ++i)
            ASSERT_TRUE(plain.collector.words[i] == block.collector.words[i]) << "word " << i;
        EXPECT_EQ(plain.collector.passes, block.collector.passes);
    }
}

TEST(RunLengthExpander, LongestCountIsExpandedLazily)
{
    // A count of 2^32 - 1 at width 65536: 1 and 2^32 - 2 zeros make
    // floor((2^32 - 1) / 2^16) = 65535 whole words with 65535 bits left;
    // a following count 2 puts its 1 in the last bit of word 65536.
    ExpanderLine<Counted> line(65536);
    line.collector.keep = false;
    line.feeder.words = wordsOf(32, {0xFFFFFFFFul, 2});
    line.feeder.finished = true;
    for (unsigned i = 0; i < 70000 && !line.collector.inputDone(); ++i)
        line.bench.step();
    ASSERT_EQ(65536u, line.collector.values.size());
    EXPECT_EQ(1u, line.collector.values[0]);
    for (size_t i = 1; i < line.collector.values.size(); ++i)
        ASSERT_EQ(0u, line.collector.values[i]) << "word " << i;
    Data last = line.collector.last;
    EXPECT_TRUE(last.get_bit(65535));
    last.set_bit(65535, false);
    EXPECT_TRUE(last == Data(65536));
    EXPECT_TRUE(line.collector.inputDone());
}

TEST(RunLengthExpander, FullBufferStallsAndQueuedWordsBlockExpansion)
{
    ExpanderLine<Counted> line(8);
    line.collector.stall = true;
    line.feeder.words = wordsOf(32, {8});
    for (int i = 0; i < 20; ++i)
        line.feeder.words.push_back(Data(32, 1ul));
    line.bench.steps(40);
    // The count 8 made one queued word; 15 counts wait behind it and the
    // feeder keeps the other 5.
    EXPECT_EQ(5u, line.feeder.words.size());
    EXPECT_FALSE(line.bench.progressOf[1]);
    line.collector.stall = false;
    line.bench.steps(40);
    // 0x01, then 20 one-bit runs: 0xFF, 0xFF and 4 bits left over.
    EXPECT_EQ((std::vector<uint64_t>{0x01, 0xFF, 0xFF}), line.collector.values);
}

TEST(RunLengthExpander, DoneOnceEverythingWholeIsDelivered)
{
    ExpanderLine<Counted> line(8);
    line.feeder.words = wordsOf(32, {3, 20});
    line.feeder.finished = true;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 30; ++i) {
        line.bench.step();
        if (line.collector.inputDone()) {
            EXPECT_EQ(2u, line.collector.values.size()) << "pass " << line.bench.pass;
        }
    }
    // 1,0,0 then 1 and 19 zeros: 0x09, 0x00, and 7 zero bits left over.
    EXPECT_EQ((std::vector<uint64_t>{0x09, 0x00}), line.collector.values);
    EXPECT_TRUE(line.collector.inputDone());
    // The leftover bits are reported once, though the block keeps running.
    EXPECT_EQ("rle: the input ended with 7 bits that do not fill an output word of 8 bits; they are dropped.\n",
              ::testing::internal::GetCapturedStdout());
    line.block.reset();
    EXPECT_FALSE(line.block.isPushOutputDone(0));
}

TEST(RunLengthExpander, Failures)
{
    const MessageCase cases[] = {
        {"width 0", [] { RunLengthExpanderSync r("r", 32, 0); }, "r: the output width must be positive, not 0"},
        {"width -3", [] { RunLengthExpanderSync r("r", 32, -3); }, "r: the output width must be positive, not -3"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);

    // A push connection keeps one width, so words of two widths can only
    // come from two sources; here they are handed in directly. Slots 0 to
    // 14 take 32-bit counts, slot 15 a 16-bit one, and the next 16-bit
    // count comes round to slot 0.
    ExpanderLine<Counted> line(8);
    for (int i = 0; i < 15; ++i)
        line.block.pushInput(0, Data(32, 0ul));
    line.bench.step();
    line.block.pushInput(0, Data(16, 0ul));
    expectSimMessage({"slot width", [&] { line.block.pushInput(0, Data(16, 0ul)); },
                      "When assigning to a DynamicVarUInt LHS(32) != RHS(16)"});
}
