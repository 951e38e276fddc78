#include "sim/StreamStatus.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/HeapCount.h"
#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

// Stream ends around a monitor. The test plays the producer's and the
// consumer's answers cycle by cycle and makes transfers happen by calling
// the monitor's pass-through directly, as the connection phase would.
struct PushProducer : PushSourceSync {
    bool done = false;
    bool isPushOutputDone(t_port_number) const override { return done; }
};

struct PushConsumer : PushSinkSync {
    bool stalled = false;
    std::vector<uint64_t> received;
    bool isPushInputStalled(t_port_number) const override { return stalled; }
    void pushInput(t_port_number, const Data& word) override { received.push_back(word.toUInt64()); }
};

struct PullProducer : PullSourceSync {
    bool empty = false;
    bool done = false;
    Data front;
    int pulled = 0;
    const Data& peekOutput(t_port_number) const override { return front; }
    void pullOutput(t_port_number) override { ++pulled; }
    bool isPullOutputEmpty(t_port_number) const override { return empty; }
    bool isPullOutputDone(t_port_number) const override { return done; }
};

struct PullConsumer : PullSinkSync {};

// One monitor with its two stream ends, whichever kind of stream.
struct Harness {
    virtual ~Harness() {}
    virtual StreamStatusSync& monitor() = 0;
    // What the stream end says in the current cycle: waiting is the
    // consumer stalling (push) or the producer being empty (pull).
    virtual void setWaiting(bool waiting) = 0;
    virtual void setDone(bool done) = 0;
    // A word passes through the monitor in the current cycle.
    virtual void transfer(const Data& word) = 0;
    virtual uint64_t pushFlag() const = 0;

    uint64_t reg(const std::string& name) { return monitor().getMappedReg(name)->getData().toUInt64(); }
};

struct PushHarness : Harness {
    PushProducer producer;
    PushConsumer consumer;
    PushStreamStatusSync mon;
    PushHarness(uint threshold, uint checksumBits) : mon("mon", threshold, checksumBits)
    {
        producer.registerPushOutput("output");
        consumer.registerPushInput("input");
        producer.connectPushOutput("output", mon, "input");
        mon.connectPushOutput("output", consumer, "input");
        mon.reset();
    }
    StreamStatusSync& monitor() override { return mon; }
    void setWaiting(bool waiting) override { consumer.stalled = waiting; }
    void setDone(bool done) override { producer.done = done; }
    void transfer(const Data& word) override { static_cast<PushSinkSync&>(mon).pushInput(0, word); }
    uint64_t pushFlag() const override { return 16; }
};

struct PullHarness : Harness {
    PullProducer producer;
    PullConsumer consumer;
    PullStreamStatusSync mon;
    PullHarness(uint threshold, uint checksumBits) : mon("mon", threshold, checksumBits)
    {
        producer.registerPullOutput("output");
        consumer.registerPullInput("input");
        mon.connectPullInput("input", producer, "output");
        consumer.connectPullInput("input", mon, "output");
        mon.reset();
    }
    StreamStatusSync& monitor() override { return mon; }
    void setWaiting(bool waiting) override { producer.empty = waiting; }
    void setDone(bool done) override { producer.done = done; }
    void transfer(const Data& word) override
    {
        producer.front = word;
        mon.pullOutput(0);
    }
    uint64_t pushFlag() const override { return 0; }
};

std::unique_ptr<Harness> makeHarness(bool push, uint threshold, uint checksumBits)
{
    if (push)
        return std::unique_ptr<Harness>(new PushHarness(threshold, checksumBits));
    return std::unique_ptr<Harness>(new PullHarness(threshold, checksumBits));
}

// What the monitor's state update sees in one cycle: a transfer, and the
// waiting and done inputs (which it samples one cycle earlier).
struct Cycle {
    bool t, w, d;
};

// Plays the cycles: the ends' answers for cycle c+1 are set during cycle c,
// since the monitor samples them one cycle before it acts on them.
// Nothing is sampled before the first cycle after a reset, so the first
// cycle's waiting and done inputs are always false.
void play(Harness& h, const std::vector<Cycle>& cycles)
{
    ASSERT_FALSE(cycles.empty() || cycles[0].w || cycles[0].d);
    for (std::size_t c = 0; c < cycles.size(); ++c) {
        if (cycles[c].t)
            h.transfer(Data(48, 0x1234ul));
        const bool last = c + 1 == cycles.size();
        h.setWaiting(!last && cycles[c + 1].w);
        h.setDone(!last && cycles[c + 1].d);
        h.monitor().runCycle();
    }
}

struct CountCase {
    const char* what;
    uint threshold;
    std::vector<Cycle> cycles;
    // Expected registers after the last cycle, worked out by hand from the
    // update rules; flags without the push bit (bit 4).
    uint64_t working, waiting, active, flags;
};

const Cycle T{true, false, false}, W{false, true, false}, TW{true, true, false}, D{false, false, true},
    TD{true, false, true}, N{false, false, false};

const CountCase kCountCases[] = {
    // A word in each of cycles 1..5: 5 words, the last in cycle 5.
    {"steady flow", 0, {T, T, T, T, T}, 5, 0, 5, 0x00},
    // Waiting in cycles 2 and 3 reaches the threshold in cycle 3.
    {"transfer on the threshold'th waiting cycle", 2, {N, W, TW}, 1, 2, 3, 0x21},
    {"transfer on the first waiting cycle", 2, {N, TW, N}, 1, 1, 2, 0x00},
    // Threshold 0: any transfer while waiting is an error.
    {"threshold 0", 0, {N, TW}, 1, 1, 2, 0x21},
    // The waiting run restarts after a cycle without waiting.
    {"broken waiting run", 2, {N, W, N, TW}, 1, 2, 4, 0x20},
    {"transfer after done", 0, {T, D, TD, D}, 2, 0, 3, 0x42},
    {"transfer in the done cycle", 0, {N, TD}, 1, 0, 2, 0x42},
    {"done without transfer after it", 0, {T, D, D}, 1, 0, 1, 0x40},
    // Counters read as of the last transfer, not of the current cycle.
    {"idle waiting after the last transfer", 10, {N, TW, W, W, W, W, W}, 1, 1, 2, 0x20},
};

class StreamStatusCounts : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(StreamStatusCounts, CountersAndFlags)
{
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Harness> h = makeHarness(GetParam(), c.threshold, 0);
        play(*h, c.cycles);
        EXPECT_EQ(c.working, h->reg("StreamStatus_OUT_working_cycles"));
        EXPECT_EQ(c.waiting, h->reg("StreamStatus_OUT_waiting_cycles"));
        EXPECT_EQ(c.active, h->reg("StreamStatus_OUT_active_cycles"));
        EXPECT_EQ(c.flags | h->pushFlag(), h->reg("StreamStatus_OUT_flags"));
    }
}

TEST_P(StreamStatusCounts, InputsActOneCycleAfterTheyAreSampled)
{
    std::unique_ptr<Harness> h = makeHarness(GetParam(), 0, 0);
    h->setWaiting(true);
    h->setDone(true);
    h->monitor().runCycle();  // samples waiting and done
    EXPECT_EQ(h->pushFlag(), h->reg("StreamStatus_OUT_flags"));
    h->setWaiting(false);
    h->setDone(false);
    h->monitor().runCycle();  // acts on them: bits 5 and 6
    EXPECT_EQ(0x60 | h->pushFlag(), h->reg("StreamStatus_OUT_flags"));
    h->monitor().runCycle();
    EXPECT_EQ(h->pushFlag(), h->reg("StreamStatus_OUT_flags"));
}

TEST_P(StreamStatusCounts, ResetClearsCountersErrorsAndChecksums)
{
    std::unique_ptr<Harness> h = makeHarness(GetParam(), 0, 64);
    play(*h, {N, TW, TD, T});
    h->monitor().reset();
    for (const char* name : {"StreamStatus_OUT_working_cycles", "StreamStatus_OUT_waiting_cycles",
                             "StreamStatus_OUT_active_cycles", "StreamStatus_OUT_checksum0",
                             "StreamStatus_OUT_checksum1"})
        EXPECT_EQ(0u, h->reg(name)) << name;
    EXPECT_EQ(h->pushFlag(), h->reg("StreamStatus_OUT_flags"));

    // The first word after a reset is word 0 again: slice i XOR i.
    h->transfer(Data(48, 0x0000ABCD00001234ul));
    h->monitor().runCycle();
    EXPECT_EQ(0x1234u, h->reg("StreamStatus_OUT_checksum0"));
    EXPECT_EQ(0xABCCu, h->reg("StreamStatus_OUT_checksum1"));
    EXPECT_EQ(1u, h->reg("StreamStatus_OUT_active_cycles"));
}

INSTANTIATE_TEST_SUITE_P(PushAndPull, StreamStatusCounts, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Push" : "Pull");
                         });

namespace {

// 100-bit words made of 32-bit slices, most significant slice first.
Data word100(uint64_t s3, uint64_t s2, uint64_t s1, uint64_t s0)
{
    return Data(100, (s3 << 32) | s2, 64) | Data(100, (s1 << 32) | s0);
}

struct ChecksumCase {
    const char* what;
    uint width;
    uint checksumBits;
    std::vector<Data> words;
    std::vector<uint64_t> expected;
};

// A 48-bit word of the generated sequence: k * 0x9E3779B97F4A7C15 mod 2^48.
std::vector<Data> sequence48(int count)
{
    std::vector<Data> words;
    for (int k = 0; k < count; ++k)
        words.push_back(Data(48, (uint64_t(k) * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFFFFull));
    return words;
}

// Expected sums from a Python model of the checksum, run once outside the
// code under test:
//   for k, w in enumerate(words):
//     for i in range(n): acc[i] += ((w >> 32*i) & 0xFFFFFFFF) ^ ((i + k) % 2**32)
//   registers = [a & 0xFFFFFFFF for a in acc]
std::vector<ChecksumCase> checksumCases()
{
    return {
        {"48-bit stream, two slices", 48, 64,
         {Data(48, 0x123456789ABCul), Data(48, 0xFFFFFFFFFFFFul), Data(48, 0x0000DEADBEEFul)},
         {0x352659a7, 0x11235}},
        {"1000 words, sums wrap", 48, 64, sequence48(1000), {0x88713f80, 0x1f39894}},
        {"100-bit stream, top slice partly beyond the width", 100, 128,
         {~Data(100), word100(0x5, 0x11223344, 0x55667788, 0x99AABBCC)},
         {0x99aabbcc, 0x55667788, 0x11223344, 0xd}},
        // By hand: only slice 0 is summed, 0xCAFEBABE XOR 0.
        {"one slice of a wide word", 48, 32, {Data(48, 0xFFFFCAFEBABEul)}, {0xCAFEBABE}},
    };
}

class StreamStatusChecksums : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(StreamStatusChecksums, MatchTheIndependentModel)
{
    for (const ChecksumCase& c : checksumCases()) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Harness> h = makeHarness(GetParam(), 0, c.checksumBits);
        for (const Data& word : c.words) {
            h->transfer(word);
            h->monitor().runCycle();
        }
        ASSERT_EQ(c.expected.size(), c.checksumBits / 32);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(c.expected[i], h->reg("StreamStatus_OUT_checksum" + std::to_string(i))) << i;
        EXPECT_EQ(c.words.size(), h->reg("StreamStatus_OUT_working_cycles"));
        EXPECT_FALSE(h->monitor().getMappedReg("StreamStatus_OUT_checksum" + std::to_string(c.expected.size())));
    }
}

// A host read refreshes the registers in their own words at their widths
// (48-bit counters, the 8-bit flags, 32-bit sums): the running sums of the
// wrapping case above, far past 32 bits, read as the independent model's
// values modulo 2^32. A warm read makes nothing on the heap.
TEST_P(StreamStatusChecksums, HostReadSeesEachRegisterAtItsWidth)
{
    const ChecksumCase c = checksumCases()[1];
    ASSERT_EQ(std::string("1000 words, sums wrap"), c.what);
    std::unique_ptr<Harness> h = makeHarness(GetParam(), 0, c.checksumBits);
    for (const Data& word : c.words) {
        h->transfer(word);
        h->monitor().runCycle();
    }
    // Each register at its own address, read as the host does, word by
    // word. Expected: one word moved in each of cycles 1..1000, none
    // waited.
    struct Register {
        const char* name;
        uint32_t address;
        uint width;
        uint64_t value;
    };
    const Register registers[] = {
        {"StreamStatus_OUT_working_cycles", 0, 48, 1000},
        {"StreamStatus_OUT_waiting_cycles", 8, 48, 0},
        {"StreamStatus_OUT_active_cycles", 16, 48, 1000},
        {"StreamStatus_OUT_flags", 24, 8, h->pushFlag()},
        {"StreamStatus_OUT_checksum0", 28, 32, c.expected[0]},
        {"StreamStatus_OUT_checksum1", 32, 32, c.expected[1]},
    };
    StreamStatusSync& mon = h->monitor();
    for (const Register& r : registers)
        ASSERT_TRUE(mon.assignAddressToMappedRegister(r.address, r.name)) << r.name;
    auto hostRead = [&](const Register& r) {
        uint64_t value = mon.getMappedElement(r.address);
        if (r.width > 32)
            value |= uint64_t(mon.getMappedElement(r.address + 4)) << 32;
        return value;
    };
    for (const Register& r : registers) {
        EXPECT_EQ(r.value, hostRead(r)) << r.name;
        EXPECT_EQ(r.width, mon.getMappedReg(r.name)->getData().size()) << r.name;
    }

    const HeapCount heap;
    for (const Register& r : registers)
        hostRead(r);
    EXPECT_EQ(0, heap.allocations());
}

INSTANTIATE_TEST_SUITE_P(PushAndPull, StreamStatusChecksums, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Push" : "Pull");
                         });

TEST(StreamStatus, WithoutChecksumsTheCountersStillRun)
{
    PushHarness h(0, 0);
    EXPECT_FALSE(h.mon.getMappedReg("StreamStatus_OUT_checksum0"));
    play(h, {T, T, N});
    EXPECT_EQ(2u, h.reg("StreamStatus_OUT_working_cycles"));
    EXPECT_EQ(2u, h.reg("StreamStatus_OUT_active_cycles"));
}

TEST(StreamStatus, PushMonitorPassesEverythingThrough)
{
    PushHarness h(0, 32);
    h.transfer(Data(48, 7ul));
    h.transfer(Data(48, 9ul));
    EXPECT_EQ((std::vector<uint64_t>{7, 9}), h.consumer.received);

    h.consumer.stalled = true;
    h.producer.done = true;
    EXPECT_TRUE(static_cast<PushSinkSync&>(h.mon).isPushInputStalled(0));
    EXPECT_TRUE(static_cast<PushSourceSync&>(h.mon).isPushOutputDone(0));
    h.consumer.stalled = false;
    h.producer.done = false;
    EXPECT_FALSE(static_cast<PushSinkSync&>(h.mon).isPushInputStalled(0));
    EXPECT_FALSE(static_cast<PushSourceSync&>(h.mon).isPushOutputDone(0));
}

TEST(StreamStatus, PullMonitorPassesEverythingThrough)
{
    PullHarness h(0, 32);
    h.producer.front = Data(48, 0xABCul);
    EXPECT_EQ(0xABCu, h.mon.peekOutput(0).toUInt64());
    h.mon.pullOutput(0);
    EXPECT_EQ(1, h.producer.pulled);
    for (bool state : {true, false}) {
        h.producer.empty = state;
        h.producer.done = state;
        EXPECT_EQ(state, h.mon.isPullOutputEmpty(0));
        EXPECT_EQ(state, h.mon.isPullOutputDone(0));
    }
}

TEST(StreamStatus, WordOfAnotherWidthFailsAndIsNotPassedOn)
{
    PushHarness h(0, 32);
    h.transfer(Data(48, 1ul));
    expectSimMessage({"second word narrower", [&] { h.transfer(Data(32, 2ul)); },
                      "When assigning to a DynamicVarUInt LHS(48) != RHS(32)"});
    EXPECT_EQ(1u, h.consumer.received.size());
}

TEST(StreamStatus, ChecksumWidthNotAMultipleOf32IsRefused)
{
    for (uint width : {1u, 33u, 48u})
        expectSimMessage({"checksum width", [&] { PushStreamStatusSync monitor("mon", 0, width); },
                          "mon: the checksum width must be a multiple of 32, not " + std::to_string(width)});
}

TEST(StreamStatus, UnconnectedMonitorFailsClearly)
{
    PushStreamStatusSync push("p", 0, 0);
    PullStreamStatusSync pull("q", 0, 0);
    expectSimMessage({"push update", [&] { push.runCycle(); },
                      "Stream status monitor 'p' has no connected output."});
    expectSimMessage({"push pass-through", [&] { static_cast<PushSinkSync&>(push).pushInput(0, Data(8, 1ul)); },
                      "Stream status monitor 'p' has no connected output."});
    expectSimMessage({"pull update", [&] { pull.runCycle(); },
                      "Stream status monitor 'q' has no connected input."});
}
