#include "sim/DebugStreams.h"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "sim/ManagerBlockSync.h"
#include "sim/ManagerDesignSync.h"
#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;
namespace fs = boost::filesystem;

namespace {

struct IdleBlock : ManagerBlockSync {
    IdleBlock() : ManagerBlockSync("k") {}
    void reset() override {}
    bool runCycle() override { return false; }
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string().c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A block "k" in a design whose default debug stream is a file of a fresh
// temporary directory, and the streams of that block.
struct DebugStreamsTest : ::testing::Test {
    fs::path dir;
    fs::path defaultFile;
    IdleBlock block;
    ManagerDesignSync design;
    DebugStreams streams{&block, "k"};

    void SetUp() override
    {
        dir = fs::temp_directory_path() / fs::unique_path("debugstreams-%%%%-%%%%-%%%%");
        fs::create_directories(dir);
        defaultFile = dir / "default.txt";
        design.addBlock(block);
        design.redirectDefaultDebugStream(defaultFile.string());
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string defaultText()
    {
        design.getDefaultDebugStream().flush();
        return readFile(defaultFile);
    }
    // A dump file's text, after a flush of the streams (a finished cycle
    // hands its text over unflushed).
    std::string dumpText(const fs::path& file)
    {
        streams.flush();
        return readFile(file);
    }
};

} // namespace

TEST_F(DebugStreamsTest, CycleTextComesOutInKeyOrderThenWriteOrder)
{
    streams.write("", 5, "five ");
    streams.write("", 3, "three ");
    streams.write("", 5, "five-b ");
    streams.write("", 3, "three-b ");
    EXPECT_EQ("", defaultText());  // nothing before the cycle ends
    streams.finishCycle();
    // Ascending keys, equal keys in write order, text unchanged.
    EXPECT_EQ("three three-b five five-b ", defaultText());

    // A later cycle's small key does not move ahead of an earlier cycle.
    streams.write("", 1, "next\n");
    streams.finishCycle();
    EXPECT_EQ("three three-b five five-b next\n", defaultText());
    streams.finishCycle();  // an empty cycle adds nothing
    EXPECT_EQ("three three-b five five-b next\n", defaultText());
}

TEST_F(DebugStreamsTest, FinishedCyclesAreHandedOverUnflushedUntilFlush)
{
    streams.write("", 1, "one\n");
    streams.finishCycle();
    streams.write("", 1, "two\n");
    streams.finishCycle();
    // Both cycles sit in the file stream's buffer, in order.
    EXPECT_EQ("", readFile(defaultFile));
    streams.flush();
    EXPECT_EQ("one\ntwo\n", readFile(defaultFile));
}

TEST_F(DebugStreamsTest, TextsOfSeveralStreamsAndFormedTextsKeepTheirOrder)
{
    streams.setDumpDirectory(dir.string());
    // Written out of key order, across two streams, some formed in place
    // with more room than they use.
    auto formed = [&](const std::string& stream, int key, const std::string& text) {
        streams.writeFormed(stream, key, text.size() + 100, [&](char* out) {
            std::memcpy(out, text.data(), text.size());
            return text.size();
        });
    };
    formed("", 5, "d5 ");
    streams.write("trace", 3, "t3 ");
    formed("trace", 5, "t5 ");
    streams.write("", 1, "d1 ");
    streams.write("", 5, std::string(5000, 'x'));  // larger than any buffer so far
    formed("", 3, "d3 ");
    // A fill that throws queues nothing.
    EXPECT_THROW(streams.writeFormed("", 0, 10, [](char*) -> std::size_t { throw std::runtime_error("fill"); }),
                 std::runtime_error);
    streams.finishCycle();
    formed("", 2, "next ");
    streams.finishCycle();
    streams.flush();
    EXPECT_EQ("d1 d3 d5 " + std::string(5000, 'x') + "next ", readFile(defaultFile));
    EXPECT_EQ("t3 t5 ", readFile(dir / "k_trace"));
}

TEST_F(DebugStreamsTest, ResetDropsTextOfAnUnfinishedCycle)
{
    streams.write("", 1, "lost");
    streams.reset();
    streams.finishCycle();
    EXPECT_EQ("", defaultText());
}

TEST_F(DebugStreamsTest, NamedStreamsAppendToTheirFileInTheDumpDirectory)
{
    const fs::path file = dir / "k_trace";  // <dir>/<block>_<stream>
    {
        std::ofstream old(file.string().c_str());
        old << "old\n";
    }
    streams.setDumpDirectory(dir.string());
    streams.write("trace", 2, "new\n");
    streams.write("", 1, "default\n");
    streams.finishCycle();
    EXPECT_EQ("old\nnew\n", dumpText(file));
    EXPECT_EQ("default\n", defaultText());

    // After a reset the file is opened again and still appended to.
    streams.reset();
    streams.write("trace", 1, "again\n");
    streams.finishCycle();
    EXPECT_EQ("old\nnew\nagain\n", dumpText(file));
}

TEST_F(DebugStreamsTest, WithoutDumpDirectoryNamedTextGoesToDefaultUntilOneIsSet)
{
    streams.write("trace", 1, "first\n");
    streams.finishCycle();
    EXPECT_EQ("first\n", defaultText());
    EXPECT_FALSE(fs::exists(dir / "k_trace"));

    streams.setDumpDirectory(dir.string());
    streams.write("trace", 1, "second\n");
    streams.finishCycle();
    EXPECT_EQ("first\n", defaultText());
    EXPECT_EQ("second\n", dumpText(dir / "k_trace"));
}

TEST_F(DebugStreamsTest, AnOpenFileKeepsItsPathUntilReset)
{
    const fs::path other = dir / "other";
    fs::create_directories(other);
    streams.setDumpDirectory(dir.string());
    streams.write("trace", 1, "a\n");
    streams.finishCycle();
    streams.setDumpDirectory(other.string());
    streams.write("trace", 1, "b\n");
    streams.finishCycle();
    EXPECT_EQ("a\nb\n", dumpText(dir / "k_trace"));
    EXPECT_FALSE(fs::exists(other / "k_trace"));

    streams.reset();
    streams.write("trace", 1, "c\n");
    streams.finishCycle();
    EXPECT_EQ("c\n", dumpText(other / "k_trace"));
}

TEST(DebugStreamsWithoutDesign, EveryOutputFails)
{
    IdleBlock outside;  // never added to a design
    DebugStreams orphan(0, "k");
    DebugStreams unattached(&outside, "k");
    const std::string message = "No default debug output stream available.";
    const MessageCase cases[] = {
        {"flush without owner", [&] { orphan.flush(); }, message},
        {"empty cycle without owner", [&] { orphan.finishCycle(); }, message},
        {"stream without owner", [&] { orphan.getStream("x"); }, message},
        {"owner not in a design", [&] { unattached.flush(); }, message},
        {"cycle of an owner not in a design", [&] { unattached.finishCycle(); }, message},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}
