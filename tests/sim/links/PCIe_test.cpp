// The PCIe blocks of the standalone edition: the sources (the same in both
// editions) and the queueing sinks, stepped pass by pass against a host
// thread.
#include "sim/links/PCIe.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"
#include "tests/sim/links/PCIeTestSupport.h"

using namespace kelvrasim;
using namespace streambench;
using namespace pcietest;

namespace {

// source -> collector on a bench.
template <class Source, class Collector>
struct SourceBench {
    Bench bench;
    Source source{"in"};
    // The collector reads the bench's pass counter, and the tests compare the passes it records.
    Collector collector{&bench.pass};
    SourceBench()
    {
        bench.add(source);
        bench.add(collector);
        link(source, "in", collector, "input");
        // Started only once both blocks are added and linked.
        bench.start();
    }
};
typedef SourceBench<PCIePushSourceSync, PushCollector> PushSourceBench;

TEST(PCIeSource, PushesOneHostWordPerCycleAndReturnsAfterTheLast)
{
    PushSourceBench b;
    const std::vector<uint64_t> words = hostWords(3);
    bool complete = false;
    // 24 bytes are three 64-bit host words, and the call blocks on its own thread until the source
    // has pushed all of them.
    HostCall host([&] { complete = b.source.stream(words.data(), 24); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.collector.values.size() == 1; }));
    // Once the first word has arrived, two more steps must bring the other two, one host word per
    // cycle.
    b.bench.steps(2);
    EXPECT_EQ(words, b.collector.values);
    // Consecutive passes show that no cycle was skipped between words.
    EXPECT_EQ(b.collector.passes[0] + 1, b.collector.passes[1]);
    EXPECT_EQ(b.collector.passes[1] + 1, b.collector.passes[2]);
    host.join();
    EXPECT_TRUE(complete);
    // Nothing left: no progress.
    b.bench.step();
    // progressOf[0] belongs to the source, the first block added; with no host words left it
    // reports no progress.
    EXPECT_FALSE(b.bench.progressOf[0]);
}

TEST(PCIeSource, AStalledOutputKeepsTheWordsButCountsAsProgress)
{
    PushSourceBench b;
    // With the collector stalling, the source must keep the host's words and the host call cannot
    // return.
    b.collector.stall = true;
    const std::vector<uint64_t> words = hostWords(2);
    HostCall host([&] { b.source.stream(words.data(), 16); });
    // The source reports progress once the host's words wait for it.
    ASSERT_TRUE(stepUntil(b.bench, [&] { return !b.bench.progressOf.empty() && b.bench.progressOf[0]; }));
    b.bench.steps(5);
    EXPECT_TRUE(b.collector.values.empty());
    EXPECT_FALSE(host.done());
    // Lifting the stall lets both held words through, after which the host call returns.
    b.collector.stall = false;
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.collector.values.size() == 2; }));
    host.join();
    EXPECT_EQ(words, b.collector.values);
}

TEST(PCIeSource, RowanWordsAreHostWordPairsLowHalfFirst)
{
    SourceBench<PCIePushSourceSyncRowan, PushCollector> b;
    const std::vector<uint64_t> words = hostWords(4);
    bool complete = false;
    // 32 bytes are four host words, which the Rowan source packs into two 128-bit words.
    HostCall host([&] { complete = b.source.stream(words.data(), 32); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.collector.words.size() == 2; }));
    host.join();
    EXPECT_TRUE(complete);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(128u, b.collector.words[i].size());
        // Host word 2i fills the low 64 bits and 2i + 1 the high 64 bits; e.g. the first word is
        // words[1] << 64 | words[0].
        EXPECT_EQ((u128(words[2 * i + 1]) << 64) | words[2 * i], value128(b.collector.words[i]));
    }
}

TEST(PCIeSource, RowanPullSourceHoldsOneWordAndIsDoneOnceAborted)
{
    SourceBench<PCIePullSourceSyncRowan, PullCollector> b;
    const std::vector<uint64_t> words = hostWords(4);
    // With pulls disabled, the held word cannot leave, so the host call stays blocked on its
    // second pair.
    b.collector.enabled = false;
    HostCall host([&] { b.source.stream(words.data(), 32); });
    // One word is taken from the host and held until pulled.
    ASSERT_TRUE(stepUntil(b.bench, [&] { return !b.source.isPullOutputEmpty(0); }));
    b.bench.steps(3);
    EXPECT_FALSE(host.done());
    // peekOutput reads the held word without pulling it: the first pair, low half first.
    EXPECT_EQ((u128(words[1]) << 64) | words[0], value128(b.source.peekOutput(0)));
    b.collector.enabled = true;
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.collector.words.size() == 2; }));
    host.join();
    EXPECT_EQ((u128(words[3]) << 64) | words[2], value128(b.collector.words[1]));
    // Having served every word does not make the pull output done; only the abort below does.
    EXPECT_FALSE(b.source.isPullOutputDone(0));
    b.source.abort();
    EXPECT_TRUE(b.source.isPullOutputDone(0));
}

TEST(PCIeSource, RefusesTransfersItCannotServe)
{
    PushSourceBench b;
    PCIePushSourceSyncRowan rowan("rowan");
    const std::vector<uint64_t> words = hostWords(4);
    // This transfer is left pending, so the second-transfer case finds one in progress.
    HostCall host([&] { b.source.stream(words.data(), 24); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.collector.values.size() == 1; }));
    // Each case runs on the test thread while that transfer is pending and expects the message
    // given last.
    const MessageCase cases[] = {
        {"not whole words", [&] { b.source.stream(words.data(), 12); }, "size 12 not a multiple of 8"},
        {"second transfer", [&] { b.source.stream(words.data(), 8); }, "buffer overwrite"},
        // An odd number of host words could never be taken whole.
        {"odd Rowan words", [&] { rowan.stream(words.data(), 24); }, "size 24 not a multiple of 16"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    // The pending transfer still completes, so the refused calls disturbed neither it nor the
    // source.
    ASSERT_TRUE(stepUntil(b.bench, [&] { return host.done(); }));
}

TEST(PCIeSource, AbortEndsTheHostWaitAndStopsTheSourceUntilReset)
{
    PushSourceBench b;
    const std::vector<uint64_t> words = hostWords(4);
    bool complete = true;
    HostCall host([&] { complete = b.source.stream(words.data(), 32); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.collector.values.size() == 1; }));
    // Aborting after the first word reached the collector makes the blocked host call return
    // false.
    b.source.abort();
    host.join();
    EXPECT_FALSE(complete);
    EXPECT_TRUE(b.source.isAborted());
    // A word pushed before the abort is still delivered; none follows.
    b.bench.step();
    const std::size_t taken = b.collector.values.size();
    // Three more steps with no source progress and no new value show that the aborted source has
    // stopped.
    b.bench.steps(3);
    EXPECT_FALSE(b.bench.progressOf[0]);
    EXPECT_EQ(taken, b.collector.values.size());
    // Aborted: a new transfer returns at once.
    EXPECT_FALSE(b.source.stream(words.data(), 8));

    // reset clears the aborted state, so a new transfer is served again.
    b.source.reset();
    EXPECT_FALSE(b.source.isAborted());
    bool again = false;
    // words.data() + 3 sends only the fourth host word, which the step at 424 must bring to the
    // collector last.
    HostCall second([&] { again = b.source.stream(words.data() + 3, 8); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return second.done(); }));
    second.join();
    EXPECT_TRUE(again);
    b.bench.step();
    EXPECT_EQ(words[3], b.collector.values.back());
}

TEST(PCIeSource, AResetEndsAHostWaitToo)
{
    PushSourceBench b;
    b.collector.stall = true;
    const std::vector<uint64_t> words = hostWords(2);
    bool complete = true;
    HostCall host([&] { complete = b.source.stream(words.data(), 16); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return !b.bench.progressOf.empty() && b.bench.progressOf[0]; }));
    // A reset during a stalled wait ends the host call with false, as an abort does.
    b.source.reset();
    host.join();
    EXPECT_FALSE(complete);
    b.bench.step();
    // Unlike the stalled case above, where waiting words counted as progress, the reset left the
    // source nothing to push.
    EXPECT_FALSE(b.bench.progressOf[0]);
}

// ------------------------------------------------------------------ sinks

// feeder -> sink on a bench.
template <class Sink>
struct SinkBench {
    Bench bench;
    PushFeeder feeder;
    Sink sink{"out"};
    explicit SinkBench(unsigned width, std::size_t words)
    {
        bench.add(feeder);
        bench.add(sink);
        link(feeder, "output", sink, "out");
        for (std::size_t i = 0; i < words; ++i)
            feeder.words.push_back(word128(width, (u128(i + 100) << 64) | (i + 1)));
        bench.start();
    }
};

TEST(PCIeSink, QueuesSixteenWordsThenStallsAndDropsFromTheFront)
{
    SinkBench<PCIePushSinkSync> b(64, 20);
    // 30 passes fill the 16-entry queue, so 20 - 16 = 4 words stay with the feeder.
    b.bench.steps(30);
    EXPECT_TRUE(b.sink.isPushInputStalled(0));
    EXPECT_EQ(4u, b.feeder.words.size());

    uint64_t* data = nullptr;
    std::size_t size = 0;
    // A size of 0 waits for nothing; on return size holds the queued bytes, 16 words × 8 = 128.
    ASSERT_TRUE(b.sink.streamLock(&data, size));
    EXPECT_EQ(128u, size);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uint64_t(i + 1), data[i]);
    // Unlocking 40 bytes drops five 8-byte words from the front, leaving 128 - 40 = 88.
    b.sink.streamUnlock(40);
    size = 0;
    ASSERT_TRUE(b.sink.streamLock(&data, size));
    EXPECT_EQ(88u, size);
    // Five words dropped: the sixth received is first.
    EXPECT_EQ(6u, data[0]);
    // Unlocking 0 bytes drops nothing, yet the entries freed above now clear the stall.
    b.sink.streamUnlock(0);
    EXPECT_FALSE(b.sink.isPushInputStalled(0));
}

TEST(PCIeSink, RefusedUnlocksStillReleaseTheLock)
{
    SinkBench<PCIePushSinkSync> b(64, 16);
    b.bench.steps(20);
    std::size_t size = 0;
    uint64_t* data = nullptr;
    // Each case takes the lock and then makes a refused call.
    const MessageCase cases[] = {
        {"not whole words",
         [&] {
             size = 0;
             ASSERT_TRUE(b.sink.streamLock(&data, size));
             b.sink.streamUnlock(7);
         },
         "size 7 not a multiple of 8"},
        {"more than queued",
         [&] {
             size = 0;
             ASSERT_TRUE(b.sink.streamLock(&data, size));
             // 136 bytes is one word more than the 128 queued.
             b.sink.streamUnlock(136);
         },
         "trying to clear 136 bytes, only 128 bytes available"},
        // A wait for more than the queue can ever hold would never end.
        {"beyond the queue",
         [&] {
             size = 136;
             b.sink.streamLock(&data, size);
         },
         "size 136 exceeds the 128 bytes of the queue"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    // Each failure left the lock free (a leak would hang here).
    size = 0;
    ASSERT_TRUE(b.sink.streamLock(&data, size));
    // Still 128 bytes: none of the refused unlocks dropped any.
    EXPECT_EQ(128u, size);
    b.sink.streamUnlock(size);
}

TEST(PCIeSink, RowanSinkQueuesBothHalvesAndNeverOverruns)
{
    SinkBench<PCIePushSinkSyncRowan> b(128, 10);
    b.bench.steps(30);
    // Eight 128-bit words fill the 16 entries; the ninth is refused by the
    // stall, never by an overrun.
    EXPECT_EQ(2u, b.feeder.words.size());
    uint64_t* data = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(b.sink.streamLock(&data, size));
    EXPECT_EQ(128u, size);
    // Entries alternate low and high halves: 1 and 100 from the first word, then 2 from the
    // second.
    EXPECT_EQ(1u, data[0]);
    EXPECT_EQ(100u, data[1]);
    EXPECT_EQ(2u, data[2]);
    b.sink.streamUnlock(8);
    // One entry free is not room for two halves.
    EXPECT_TRUE(b.sink.isPushInputStalled(0));
    size = 0;
    ASSERT_TRUE(b.sink.streamLock(&data, size));
    // A second 8-byte drop makes two free entries, room for one 128-bit word, so the stall lifts.
    b.sink.streamUnlock(8);
    EXPECT_FALSE(b.sink.isPushInputStalled(0));
}

// What a host thread does: lock, copy out what is there, unlock.
struct HostRead {
    bool locked = false;
    // Holds the wanted bytes before the lock and the locked bytes after it.
    std::size_t size;
    std::vector<uint64_t> words;
    void operator()(PCIeSinkSync& sink, std::size_t want)
    {
        size = want;
        uint64_t* data = nullptr;
        locked = sink.streamLock(&data, size);
        // Without the lock there is nothing to copy and nothing to unlock.
        if (!locked)
            return;
        // size / 8 words are copied out before the unlock releases exactly those bytes.
        words.assign(data, data + size / 8);
        sink.streamUnlock(size);
    }
};

TEST(PCIeSink, AHostWaitForBytesEndsWhenTheyArriveOrOnAbort)
{
    SinkBench<PCIePushSinkSync> b(64, 3);
    HostRead first;
    // 24 bytes are exactly the three words the feeder offers, so the wait ends once they arrive.
    HostCall host([&] { first(b.sink, 24); });
    ASSERT_TRUE(stepUntil(b.bench, [&] { return host.done(); }));
    host.join();
    ASSERT_TRUE(first.locked);
    EXPECT_EQ(24u, first.size);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), first.words);

    // Waiting for two words when one came: the abort ends the wait with the
    // lock held and the bytes there are.
    b.feeder.words.push_back(word128(64, 4));
    ASSERT_TRUE(stepUntil(b.bench, [&] { return b.feeder.words.empty(); }));
    // Two more steps let the fourth word reach the queue before the host asks for two words.
    b.bench.steps(2);
    HostRead second;
    HostCall waiting([&] { second(b.sink, 16); });
    // The host must be asleep in its wait before the abort, so that the abort ends a real wait.
    ASSERT_TRUE(waiting.waitUntilBlocked());
    b.sink.abort();
    waiting.join();
    ASSERT_TRUE(second.locked);
    // size reports the 8 bytes there were, not the 16 wanted.
    EXPECT_EQ(8u, second.size);
    EXPECT_EQ(std::vector<uint64_t>{4}, second.words);

    // Aborted on entry: no lock, outputs untouched.
    std::size_t size = 8;
    uint64_t* data = nullptr;
    EXPECT_FALSE(b.sink.streamLock(&data, size));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(8u, size);
    // After reset a lock succeeds again, and with nothing queued it returns at once with size 0.
    b.sink.reset();
    size = 0;
    ASSERT_TRUE(b.sink.streamLock(&data, size));
    EXPECT_EQ(0u, size);
    b.sink.streamUnlock(0);
}

} // namespace
