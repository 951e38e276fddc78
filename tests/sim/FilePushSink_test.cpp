#include "sim/FilePushSink.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

struct Producer : PushSourceSync {
    bool done = false;
    bool isPushOutputDone(t_port_number) const override { return done; }
};

// A sink writing to a file of its own in the temporary directory.
struct FileSinkTest : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = ::testing::TempDir() + "filepushsink_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat";
    }
    void TearDown() override { std::remove(path.c_str()); }

    std::vector<unsigned char> bytes() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Little-endian 64-bit value at byte offset.
uint64_t le64(const std::vector<unsigned char>& b, std::size_t offset)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[offset + i];
    return v;
}

} // namespace

TEST_F(FileSinkTest, WritesWordsInTheRawLimbForm)
{
    {
        FilePushSink sink("sink", path, 64, -1);
        sink.pushInput(0, Data(64, 1ul));
        sink.pushInput(0, Data(64, 0xFFFFFFFFFFFFFFFFul));
        sink.pushInput(0, Data(64, 0x4000000000000005ul));
        EXPECT_EQ(3, sink.getWordsWritten());
    }
    // Two 62-bit limbs per 64-bit word, low limb first, by hand:
    // all ones -> 0x3FFF...F and 3; bit 62 set -> limb 1 holds 1.
    const std::vector<unsigned char> b = bytes();
    ASSERT_EQ(48u, b.size());
    const uint64_t expected[] = {1, 0, 0x3FFFFFFFFFFFFFFFull, 3, 5, 1};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], le64(b, 8 * i)) << "limb " << i;
}

// Enough words to fill the sink's buffer twice and part of a third time:
// the file holds every word in order, whichever flush wrote it.
TEST_F(FileSinkTest, WordsAcrossBufferFlushesKeepTheirOrder)
{
    const std::size_t words = 2 * FilePushSink::BUFFER_BYTES / 16 + 7;
    FilePushSink sink("sink", path, 64, -1);
    for (std::size_t i = 0; i < words; ++i)
        sink.pushInput(0, Data(64, (uint64_t(i) << 56) | i));
    sink.close();
    const std::vector<unsigned char> b = bytes();
    ASSERT_EQ(16 * words, b.size());
    // Limb 0 is bits 0..61 of the word, limb 1 bits 62 and 63.
    for (std::size_t i = 0; i < words; ++i) {
        const uint64_t word = (uint64_t(i) << 56) | i;
        EXPECT_EQ(word & ((uint64_t(1) << 62) - 1), le64(b, 16 * i)) << "word " << i;
        EXPECT_EQ(word >> 62, le64(b, 16 * i + 8)) << "word " << i;
    }
}

TEST_F(FileSinkTest, Failures)
{
    FilePushSink sink("sink", path, 64, -1);
    const std::string missing = ::testing::TempDir() + "no_such_dir_kelvra/out.dat";
    FilePushSink full("full", "/dev/full", 64, -1);
    const MessageCase cases[] = {
        {"wrong width", [&] { sink.pushInput(0, Data(32, 1ul)); },
         "Unexpected word size when writing to file '" + path + "'."},
        {"open fails", [&] { FilePushSink bad("bad", missing, 64, -1); },
         "Error opening '" + missing + "' file for write."},
        // The device takes buffered bytes and refuses them at the first
        // flush, well within this many words.
        {"write fails",
         [&] {
             for (int i = 0; i < 100000; ++i)
                 full.pushInput(0, Data(64, 1ul));
         },
         "Error writing to file '/dev/full'."},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    EXPECT_EQ(0, sink.getWordsWritten());
}

TEST_F(FileSinkTest, TerminationCount)
{
    struct Case {
        int count, words;
        bool reached;
    };
    // Reached only for a positive count once that many words are written.
    const Case cases[] = {{0, 5, false}, {-1, 5, false}, {2, 1, false}, {2, 2, true}, {2, 3, true}};
    for (const Case& c : cases) {
        FilePushSink sink("sink", path, 8, c.count);
        EXPECT_EQ(c.count > 0, sink.hasTerminationCount()) << c.count;
        for (int i = 0; i < c.words; ++i)
            sink.pushInput(0, Data(8, 1ul));
        EXPECT_EQ(c.reached, sink.isTerminationCountReached()) << c.count << " " << c.words;
    }
}

// The count restarts with the file: a termination count after a reset
// counts the words of the new file only.
TEST_F(FileSinkTest, ResetEmptiesTheFileAndRestartsTheCount)
{
    FilePushSink sink("sink", path, 64, 3);
    sink.pushInput(0, Data(64, 1ul));
    sink.pushInput(0, Data(64, 2ul));
    sink.reset();
    EXPECT_EQ(0u, bytes().size());
    EXPECT_EQ(0, sink.getWordsWritten());
    sink.pushInput(0, Data(64, 3ul));
    sink.pushInput(0, Data(64, 4ul));
    EXPECT_FALSE(sink.isTerminationCountReached());
    sink.pushInput(0, Data(64, 5ul));
    EXPECT_EQ(3, sink.getWordsWritten());
    EXPECT_TRUE(sink.isTerminationCountReached());
    EXPECT_FALSE(sink.isPushInputStalled(0));
    EXPECT_FALSE(sink.runCycle());
    sink.close();
    EXPECT_EQ(3u * 16u, bytes().size());
}

// A few words fit the stream's buffer, so a full device shows only when
// the buffer goes out: the checked close reports it, once.
TEST_F(FileSinkTest, CloseReportsBytesTheFileRefused)
{
    struct stat info;
    if (::stat("/dev/full", &info) != 0)
        GTEST_SKIP() << "no /dev/full on this machine";
    FilePushSink full("full", "/dev/full", 64, -1);
    full.pushInput(0, Data(64, 1ul));
    full.pushInput(0, Data(64, 2ul));
    expectSimMessage({"close", [&] { full.close(); }, "Error writing to file '/dev/full'."});
    full.close(); // already closed: nothing more to report
    expectSimMessage({"after close", [&] { full.pushInput(0, Data(64, 3ul)); }, "Error writing to file '/dev/full'."});
}

TEST_F(FileSinkTest, DoneFollowsTheSource)
{
    FilePushSink sink("sink", path, 64, -1);
    expectSimMessage({"unconnected", [&] { sink.isDone(); }, "Input not connected: input"});
    Producer producer;
    producer.registerPushOutput("output");
    producer.connectPushOutput("output", sink, "input");
    EXPECT_FALSE(sink.isDone());
    producer.done = true;
    EXPECT_TRUE(sink.isDone());
}
