// The PCIe blocks of the simulation-model edition: sinks that write into
// posted host memory, and whole streams through a running design with host
// threads feeding and draining it.
#include "sim/links/PCIe.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sim/Fifos.h"
#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"
#include "tests/sim/links/PCIeTestSupport.h"

using namespace kelvrasim;
using namespace streambench;
using namespace pcietest;

namespace {

static_assert(KELVRASIM_PCIE_MODEL_EDITION, "this test is of the model edition");

// feeder -> sink on a bench.
template <class Sink>
struct SinkBench {
    Bench bench;
    PushFeeder feeder;
    Sink sink{"out"};
    SinkBench(unsigned width, std::size_t words)
    {
        bench.add(feeder);
        bench.add(sink);
        link(feeder, "output", sink, "out");
        for (std::size_t i = 0; i < words; ++i)
            feeder.words.push_back(word128(width, (u128(i + 100) << 64) | (i + 1)));
        bench.start();
    }
};

TEST(PCIeModelSink, StallsUntilHostMemoryIsPostedAndFillsItInOrder)
{
    SinkBench<PCIePushSinkSync> b(64, 5);
    b.bench.steps(5);
    EXPECT_TRUE(b.sink.isPushInputStalled(0));
    EXPECT_EQ(5u, b.feeder.words.size());
    std::vector<uint64_t> out(3, 0);
    bool complete = false;
    HostCall host([&] { complete = b.sink.stream(out.data(), 24); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return host.done(); }));
    host.join();
    EXPECT_TRUE(complete);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), out);
    b.bench.steps(3);
    // Two words wait upstream for the next transfer.
    EXPECT_TRUE(b.sink.isPushInputStalled(0));
    EXPECT_EQ(2u, b.feeder.words.size());
}

TEST(PCIeModelSink, RowanSinkWritesBothHalvesAndTakesWholeWordsOnly)
{
    SinkBench<PCIePushSinkSyncRowan> b(128, 3);
    std::vector<uint64_t> out(4, 0);
    const MessageCase oddWords = {"odd", [&] { b.sink.stream(out.data(), 24); }, "size 24 not a multiple of 16"};
    expectSimMessage(oddWords);
    bool complete = false;
    HostCall host([&] { complete = b.sink.stream(out.data(), 32); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return host.done(); }));
    host.join();
    EXPECT_TRUE(complete);
    EXPECT_EQ((std::vector<uint64_t>{1, 100, 2, 101}), out);
}

TEST(PCIeModelSink, AbortEndsTheWaitAndLeavesTheHostMemoryAlone)
{
    SinkBench<PCIePushSinkSync> b(64, 2);
    const uint64_t untouched = 0xDEADBEEF;
    std::vector<uint64_t> out(4, untouched);
    bool complete = true;
    HostCall host([&] { complete = b.sink.stream(out.data(), 32); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.feeder.words.empty(); }));
    b.bench.steps(2);
    ASSERT_TRUE(host.waitUntilBlocked());
    b.sink.abort();
    host.join();
    EXPECT_FALSE(complete);
    // Words that arrive after the abort go nowhere.
    b.feeder.words.push_back(word128(64, 77));
    b.bench.steps(5);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, untouched, untouched}), out);
    EXPECT_TRUE(b.sink.isPushInputStalled(0));
    EXPECT_FALSE(b.sink.stream(out.data(), 8));
}

// A 64-bit block whose words the design pairs into 128-bit words takes only
// transfers of whole pairs: an odd number of host words could never leave
// the converter behind it, so the host call refuses it before it waits.
TEST(PCIeModelBlocks, TransferWordWidthSetsTheSizesHostTransfersMustFill)
{
    PCIePushSourceSync source("in");
    PCIePushSinkSync sink("out");
    PCIePushSinkSyncRowan rowan("wide");
    source.setTransferWordWidth(128);
    sink.setTransferWordWidth(128);
    std::vector<uint64_t> words(4, 0);
    const MessageCase cases[] = {
        {"source, one word", [&] { source.stream(words.data(), 8); }, "size 8 not a multiple of 16"},
        {"sink, three words", [&] { sink.stream(words.data(), 24); }, "size 24 not a multiple of 16"},
        {"narrower than the block's words", [&] { rowan.setTransferWordWidth(64); },
         "wide: a host transfer word of 64 bits is no multiple of the block's 128-bit words"},
        {"no width", [&] { source.setTransferWordWidth(0); },
         "in: a host transfer word of 0 bits is no multiple of the block's 64-bit words"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

// ------------------------------------------------- through a running design

// source -> FIFO -> sink, stepped by the runner while two host threads move
// `words` host words in and out in random chunks of whole block words.
template <class Source, class Sink>
void loopThroughRunningDesign(unsigned width, std::size_t words, unsigned seed)
{
    const std::size_t group = width / 64;
    Source source("in");
    FifoPushToPushSync fifo("fifo", false, 7, width);
    Sink sink("out");
    ManagerDesignSync design;
    design.addBlock(source);
    design.addBlock(fifo);
    design.addBlock(sink);
    source.connectPushOutput("in", fifo, "input");
    fifo.connectPushOutput("output", sink, "out");

    const std::vector<uint64_t> in = hostWords(words);
    std::vector<uint64_t> out(words, 0);
    // Each side cuts the stream into chunks of its own.
    auto chunked = [&](unsigned chunkSeed, const std::function<void(std::size_t, std::size_t)>& move) {
        std::mt19937 random(chunkSeed);
        std::uniform_int_distribution<std::size_t> groups(1, 300);
        for (std::size_t done = 0; done < words;) {
            const std::size_t n = std::min(groups(random) * group, words - done);
            move(done, n);
            done += n;
        }
    };
    ManagerDesignRunnerSync runner(design);
    bool inComplete = true, outComplete = true;
    HostCall feeding([&] {
        chunked(seed, [&](std::size_t at, std::size_t n) { inComplete &= source.stream(&in[at], 8 * n); });
    });
    HostCall draining([&] {
        chunked(seed + 1, [&](std::size_t at, std::size_t n) { outComplete &= sink.stream(&out[at], 8 * n); });
    });
    feeding.join();
    draining.join();
    EXPECT_TRUE(inComplete);
    EXPECT_TRUE(outComplete);
    EXPECT_EQ(in, out);
    EXPECT_FALSE(runner.aborted());
}

TEST(PCIeModelStreams, WordsOf64BitsThroughARunningDesign)
{
    // An odd number of words, so the last chunk is odd too.
    loopThroughRunningDesign<PCIePushSourceSync, PCIePushSinkSync>(64, 4099, 31);
}

TEST(PCIeModelStreams, WordsOf128BitsThroughARunningDesign)
{
    loopThroughRunningDesign<PCIePushSourceSyncRowan, PCIePushSinkSyncRowan>(128, 4098, 32);
}

} // namespace
