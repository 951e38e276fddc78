#include "simprog/FilePullSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/simprog/SimprogTestBlocks.h"

using namespace kelvrasim;

namespace {

class FilePullSourceTest : public TempDirTest {
protected:
    // Every word the source offers until it is done, pulling each.
    static std::vector<uint64_t> drain(FilePullSource& source)
    {
        std::vector<uint64_t> words;
        for (int guard = 0; guard < 100 && !source.isPullOutputDone(0); ++guard) {
            EXPECT_FALSE(source.isPullOutputEmpty(0));
            words.push_back(source.peekOutput(0).toUInt64());
            source.pullOutput(0);
        }
        EXPECT_TRUE(source.isPullOutputEmpty(0));
        return words;
    }
};

struct FileCase {
    const char* what;
    std::string bytes;
    unsigned int width;
    std::vector<uint64_t> words;
};

TEST_F(FilePullSourceTest, DeliversTheWholeWordsOfTheFile)
{
    // Expected words worked out by hand from the raw limb form: 62 value
    // bits per 8-byte limb, and every limb masked to what the width holds.
    const std::string ones(16, '\xFF');
    const FileCase cases[] = {
        {"empty file", "", 64, {}},
        {"one word", rawWord64(0x0123456789ABCDEFull), 64, {0x0123456789ABCDEFull}},
        {"bits 62 and 63 in the second limb", rawWord64(0xC000000000000001ull), 64, {0xC000000000000001ull}},
        {"40 bytes: two words, 8 bytes ignored", rawWord64(1) + rawWord64(2) + le64(3), 64, {1, 2}},
        {"15 bytes: less than one word", rawWord64(7).substr(0, 15), 64, {}},
        {"all-ones limbs masked to 64 bits", ones, 64, {~uint64_t(0)}},
        {"limbs masked to 10 bits (0x0101... keeps 0x101)", std::string(8, '\xFF') + std::string(8, '\x01'), 10,
         {0x3FF, 0x101}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("in.dat", c.bytes);
        FilePullSource source("src", path("in.dat"), c.width);
        EXPECT_EQ(c.words, drain(source));
    }
}

// Words of three limbs (24 bytes) do not divide the source's read block, so
// some word is split between two blocks; a file of a little more than one
// block and a few spare bytes at its end.
TEST_F(FilePullSourceTest, WordsCrossTheReadBlocks)
{
    const unsigned int width = 130;
    const std::size_t count = FilePullSource::BLOCK_BYTES / 24 + 3;
    std::string bytes;
    for (std::size_t k = 0; k < count; ++k)
        bytes += le64(3 * k) + le64(3 * k + 1) + le64(3 * k + 2);
    bytes += le64(1).substr(0, 5);
    writeFile("in.dat", bytes);
    FilePullSource source("src", path("in.dat"), width);
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t k = 0;
        for (; k <= count && !source.isPullOutputDone(0); ++k) {
            const Data& word = source.peekOutput(0);
            // Limb i of word k holds 3k + i (the top limb's 6 bits of 130).
            ASSERT_EQ(3 * k, word.get_chunk(0)) << k;
            ASSERT_EQ(3 * k + 1, word.get_chunk(1)) << k;
            ASSERT_EQ((3 * k + 2) & 0x3F, word.get_chunk(2)) << k;
            source.pullOutput(0);
        }
        EXPECT_EQ(count, k);
        source.reset();
    }
}

TEST_F(FilePullSourceTest, ReadsAheadAndRestartsAtReset)
{
    writeFile("in.dat", rawWord64(10) + rawWord64(20) + rawWord64(30));
    FilePullSource source("src", path("in.dat"), 64);
    EXPECT_EQ(10u, source.peekOutput(0).toUInt64());
    source.pullOutput(0);
    source.pullOutput(0);
    EXPECT_EQ(30u, source.peekOutput(0).toUInt64());
    EXPECT_FALSE(source.isPullOutputDone(0));
    source.pullOutput(0);
    EXPECT_TRUE(source.isPullOutputEmpty(0));
    EXPECT_TRUE(source.isPullOutputDone(0));
    // A done source stays done when pulled again.
    source.pullOutput(0);
    EXPECT_TRUE(source.isPullOutputDone(0));

    source.reset();
    EXPECT_FALSE(source.isPullOutputDone(0));
    EXPECT_EQ((std::vector<uint64_t>{10, 20, 30}), drain(source));
    EXPECT_FALSE(source.runCycle());
}

TEST_F(FilePullSourceTest, MissingFileFailsAtConstructionAndReset)
{
    const std::string missing = path("missing.dat");
    expectSimMessage({"constructor", [&] { FilePullSource("src", missing, 64); },
                      "Error opening '" + missing + "' file for read."});
    writeFile("in.dat", rawWord64(1));
    FilePullSource source("src", path("in.dat"), 64);
    ASSERT_EQ(0, ::unlink(path("in.dat").c_str()));
    expectSimMessage({"reset", [&] { source.reset(); }, "Error opening '" + path("in.dat") + "' file for read."});
}

// A pipe delivers its bytes once: the source keeps them, so a reset (the
// runner resets every block after the design is built) replays them all.
TEST_F(FilePullSourceTest, PipeIsReadOnceAndReplayedAtReset)
{
    const std::string fifo = path("in.fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // More than a pipe's buffer of 64 KiB, so the writer is still writing
    // when the source opens the pipe.
    const int COUNT = 5000;
    std::string bytes;
    std::vector<uint64_t> expected;
    for (int k = 0; k < COUNT; ++k) {
        bytes += rawWord64(uint64_t(k) * 7 + 1);
        expected.push_back(uint64_t(k) * 7 + 1);
    }
    std::thread writer([&] {
        if (FILE* out = std::fopen(fifo.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    });
    FilePullSource source("src", fifo, 64);
    writer.join();
    source.reset();
    std::vector<uint64_t> words;
    for (int guard = 0; guard <= COUNT && !source.isPullOutputDone(0); ++guard) {
        words.push_back(source.peekOutput(0).toUInt64());
        source.pullOutput(0);
    }
    EXPECT_EQ(expected, words);
}

TEST_F(FilePullSourceTest, RefusesWhatIsNeitherAFileNorAPipe)
{
    ASSERT_EQ(0, ::mkdir(path("dir").c_str(), 0700));
    expectSimMessage({"directory", [&] { FilePullSource("src", path("dir"), 64); },
                      "Error opening '" + path("dir") + "' file for read: not a regular file or a pipe."});
}

TEST_F(FilePullSourceTest, FeedsAPullSinkThroughItsOutput)
{
    // The pull connection latches the source's done state at each update.
    struct Puller : ManagerBlockSync, PullSinkSync {
        Puller() : ManagerBlockSync("puller") { registerPullInput("in"); }
        void reset() override {}
        bool runCycle() override
        {
            if (isPullInputEmpty(0))
                return false;
            got.push_back(pullInput(0).toUInt64());
            return true;
        }
        std::vector<uint64_t> got;
    };
    writeFile("in.dat", rawWord64(5) + rawWord64(6));
    FilePullSource source("src", path("in.dat"), 64);
    Puller puller;
    puller.connectPullInput("in", source, "output");
    ManagerDesignSync design;
    design.addBlock(source);
    design.addBlock(puller);
    stepPasses(design, 5);
    EXPECT_EQ((std::vector<uint64_t>{5, 6}), puller.got);
    EXPECT_TRUE(puller.isPullInputDone(0));
}

} // namespace
