// Memory control groups: the numbering of their streams, the names of the
// internal stream sides, and the routing of command words from the command
// FIFO and from proxies into the stream queues.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "sim/memctl/MemoryControlGroup.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

using namespace kelvrasim;
using namespace memctltest;

namespace {

const FifoConfig kData = {384, 16};
const FifoConfig kCommands = {64, 4};

// A no-operation flag command for the streams the select names.
Data noOp(uint64_t select, uint64_t marker = 0) { return Data(64, (unsigned long)(select << 48 | marker)); }

// Group "grp" at index 3 with read streams r0 and r1 and write stream w0.
struct GroupTest : testing::Test {
    GroupTest() : group("grp", 3, kData, kCommands)
    {
        r0 = group.addOutputStream("r0");
        w0 = group.addInputStream("w0");
        r1 = group.addOutputStream("r1");
    }
    // Routes with the group's output captured; returns what it printed.
    std::string route(const Data& word, bool& consumed)
    {
        testing::internal::CaptureStdout();
        try {
            consumed = group.pushCommand(word);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    bool fetch()
    {
        testing::internal::CaptureStdout();
        const bool moved = group.fetchAndQueueCommands();
        testing::internal::GetCapturedStdout();
        return moved;
    }
    ScopedEnv noFlagsDebug{"QOR_MCP_FLAGS_DEBUG", nullptr};
    MemoryControlGroup group;
    FifoOutputStreamPtr r0, r1;
    FifoInputStreamPtr w0;
};

} // namespace

TEST_F(GroupTest, ReadStreamsAreNumberedFirst)
{
    struct Route {
        uint64_t select;
        InputOutputStreamPtr stream;
    };
    // Read streams 0 and 1 in order of adding, then the write stream 2;
    // several select bits: the lowest wins.
    const Route routes[] = {{0x1, r0}, {0x2, r1}, {0x4, w0}, {0x6, r1}, {0x7FFD, r0}};
    for (const Route& r : routes) {
        EXPECT_EQ(r.stream, group.getStream(noOp(r.select))) << r.select;
        bool consumed = false;
        route(noOp(r.select), consumed);
        EXPECT_TRUE(consumed);
        EXPECT_EQ(noOp(r.select), r.stream->getNextCommand());
        r.stream->reset();
    }
    expectSimMessage({"stream 3 of 3", [&] { group.getStream(noOp(0x8)); },
                      "Group 'grp': command selects stream #3, but the group has 3 streams"});
    bool consumed = true;
    expectSimMessage({"routing to stream 3", [&] { route(noOp(0x8), consumed); },
                      "Group 'grp': command selects stream #3, but the group has 3 streams"});

    std::vector<InputOutputStreamPtr> streams;
    group.addOutputStreamsToVector(streams);
    group.addInputStreamsToVector(streams);
    ASSERT_EQ(3u, streams.size());
    EXPECT_EQ(r0, streams[0]);
    EXPECT_EQ(r1, streams[1]);
    EXPECT_EQ(w0, streams[2]);
}

TEST_F(GroupTest, InternalNamesRepeatTheGroupIndex)
{
    EXPECT_EQ("grp", group.getCommandStreamName());
    EXPECT_EQ("CTRL_3", group.getInternalCommandStreamName());
    EXPECT_EQ("grp", group.getCommandStream()->getName());
    EXPECT_EQ("CTRL_3", group.getCommandStream()->getPullPortName());
    EXPECT_EQ(COMMAND_STREAM, group.getCommandStream()->getType());
    // Read streams: the push side is internal, the pull side the stream's
    // own name; write streams the other way round.
    EXPECT_EQ("OUTPUT_grp_3", r0->getName());
    EXPECT_EQ("OUTPUT_grp_3", r1->getPushPortName());
    EXPECT_EQ("r1", r1->getPullPortName());
    EXPECT_EQ(OUTPUT_STREAM, r1->getType());
    EXPECT_EQ("w0", w0->getName());
    EXPECT_EQ("INPUT_grp_3", w0->getPullPortName());
    EXPECT_EQ(INPUT_STREAM, w0->getType());
    EXPECT_EQ(16u, w0->getCapacity());
    EXPECT_EQ(4u, w0->getCommandQueueDepth());
    EXPECT_EQ("CTRL_-1", MemoryControlGroup("neg", -1, kData, kCommands).getInternalCommandStreamName());

    FifoOutputStreamPtr found;
    EXPECT_TRUE(group.hasOutputStream("r1", found));
    EXPECT_EQ(r1, found);
    EXPECT_FALSE(group.hasOutputStream("OUTPUT_grp_3", found));
    EXPECT_FALSE(group.hasOutputStream("w0", found));
    EXPECT_EQ(r1, found);
    FifoInputStreamPtr input;
    EXPECT_TRUE(group.hasInputStream("w0", input));
    EXPECT_EQ(w0, input);
    EXPECT_FALSE(group.hasInputStream("INPUT_grp_3", input));
    // Two streams of one name: lookups find the first.
    FifoOutputStreamPtr second = group.addOutputStream("r0");
    EXPECT_TRUE(group.hasOutputStream("r0", found));
    EXPECT_EQ(r0, found);
}

TEST_F(GroupTest, ReportsQueuedAndNullCommands)
{
    bool consumed = false;
    // address 5, 3 bursts, step 1, stream 1 (select 0b10), tagged
    EXPECT_EQ("Group 'grp' queued command: address(0,27): 5 size(32,8): 3 inc(40,8): 1 stream(48,15): 2 tag(63,1): 1 \n",
              route(Data(64, 0x8002010300000005ul), consumed));
    EXPECT_TRUE(consumed);
    EXPECT_EQ(1u, r1->getCommandQueueSize());
    // No select bit: reported and dropped.
    EXPECT_EQ("Group 'grp' received NULL command.\n", route(Data(64, 0x8000010300000005ul), consumed));
    EXPECT_TRUE(consumed);
    EXPECT_EQ(0u, r0->getCommandQueueSize() + w0->getCommandQueueSize());

    // A null command in the command FIFO counts as progress and goes.
    group.getCommandStream()->pushInput(0, Data(64, 0x5ul));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(group.fetchAndQueueCommands());
    EXPECT_EQ("Group 'grp' received NULL command.\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(group.getCommandStream()->isEmpty());
    EXPECT_FALSE(group.fetchAndQueueCommands());
}

TEST_F(GroupTest, AFullQueueHoldsBackTheCommandFifo)
{
    FifoCommandStream& fifo = *group.getCommandStream();
    for (uint64_t i = 0; i < 4; ++i)
        fifo.pushInput(0, noOp(0x1, i));
    EXPECT_FALSE(group.isCommandInputStalled());
    EXPECT_TRUE(fetch());
    EXPECT_EQ(4u, r0->getCommandQueueSize());
    EXPECT_TRUE(fifo.isEmpty());
    // The queue limit is the command FIFO depth: r0 is full, so the group
    // stalls a proxy even for another stream, and the FIFO keeps its words
    // in order, the write stream's behind r0's.
    EXPECT_TRUE(group.isCommandInputStalled());
    fifo.pushInput(0, noOp(0x1, 4));
    fifo.pushInput(0, noOp(0x4, 5));
    EXPECT_FALSE(fetch());
    EXPECT_EQ(2u, fifo.getNumberOfWordsInFifo());
    EXPECT_EQ(0u, w0->getCommandQueueSize());
    bool consumed = true;
    route(noOp(0x1, 6), consumed);
    EXPECT_FALSE(consumed);
    EXPECT_EQ(4u, r0->getCommandQueueSize());

    // Once r0 has run a command (a flag command, needing no image) both
    // words move on.
    TempDir dir;
    testing::internal::CaptureStdout();
    const MemoryControllerConfigPtr config = smallConfig(dir.path("image"), btLarch);
    testing::internal::GetCapturedStdout();
    uint32_t flags = 0;
    ASSERT_TRUE(r0->isNextCommandValid(flags, config));
    r0->executeCommand(flags, MemoryControllerRAMInterfacePtr(), config);
    EXPECT_TRUE(fetch());
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_EQ(4u, r0->getCommandQueueSize());
    EXPECT_EQ(1u, w0->getCommandQueueSize());
    EXPECT_EQ(noOp(0x4, 5), w0->getNextCommand());
}

TEST_F(GroupTest, ResetEmptiesEveryStreamAndKeepsThem)
{
    group.getCommandStream()->pushInput(0, noOp(0x1));
    bool consumed;
    route(noOp(0x2), consumed);
    route(noOp(0x4), consumed);
    w0->pushInput(0, Data(384));
    r1->pushInput(0, Data(384));
    group.reset();
    EXPECT_TRUE(group.getCommandStream()->isEmpty());
    std::vector<InputOutputStreamPtr> streams;
    group.addOutputStreamsToVector(streams);
    group.addInputStreamsToVector(streams);
    ASSERT_EQ(3u, streams.size());
    for (const InputOutputStreamPtr& stream : streams) {
        EXPECT_TRUE(stream->isEmpty()) << stream->getName();
        EXPECT_EQ(0u, stream->getCommandQueueSize()) << stream->getName();
    }
}
