// Standard blocks run together on the runner: words travel from a source
// through FIFOs, width converters, an adapter, a stream monitor and a fanout
// into file sinks, and a terminator ends the run in a clean halt. The output
// files are decoded here from their byte layout and compared word for word.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/DualAspectMux.h"
#include "sim/DualAspectReg.h"
#include "sim/Fanout.h"
#include "sim/Fifos.h"
#include "sim/FilePushSink.h"
#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/PullPushAdapter.h"
#include "sim/SimTerminator.h"
#include "sim/StreamStatus.h"

using namespace kelvrasim;

namespace {

const int WORDS = 40;

// The 32-bit source words: an arbitrary pattern that differs in every byte.
uint64_t sourceWord(int k)
{
    return (uint64_t(k) * 0x01030507u + 0x9E3779B9u) & 0xFFFFFFFFu;
}

// Pushes the first `count` source words, one per cycle while not stalled.
// It reports done one cycle after its last push, once that word has been
// delivered.
class WordSource : public ManagerBlockSync, public PushSourceSync {
public:
    // eager: reports done already in the cycle of its last push.
    explicit WordSource(int count = WORDS, bool eager = false)
        : ManagerBlockSync("source"), m_output(registerPushOutput("output")), m_count(count), m_eager(eager)
    {
    }
    void reset() override
    {
        m_next = 0;
        m_done = false;
    }
    bool runCycle() override
    {
        if (m_next == m_count) {
            m_done = true;
            return false;
        }
        if (isPushOutputStalled(m_output))
            return false;
        pushOutput(m_output, Data(32, sourceWord(m_next++)));
        m_done = m_eager && m_next == m_count;
        return true;
    }
    bool isPushOutputDone(t_port_number) const override { return m_done; }

private:
    t_port_number m_output;
    int m_count;
    bool m_eager;
    int m_next = 0;
    bool m_done = false;
};

// Words of a sink file: each word is ceil(width/62) little-endian 64-bit
// limbs of 62 bits, limb 0 first; widths up to 124 bits here.
std::vector<unsigned __int128> decodeFile(const std::string& path, unsigned width)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t limbs = (width + 61) / 62;
    EXPECT_EQ(0u, bytes.size() % (8 * limbs)) << path;
    std::vector<unsigned __int128> words;
    for (std::size_t at = 0; at + 8 * limbs <= bytes.size(); at += 8 * limbs) {
        unsigned __int128 word = 0;
        for (std::size_t l = 0; l < limbs; ++l) {
            uint64_t limb = 0;
            for (int b = 7; b >= 0; --b)
                limb = (limb << 8) | bytes[at + 8 * l + b];
            word |= (unsigned __int128)limb << (62 * l);
        }
        words.push_back(word);
    }
    return words;
}

// Word-for-word comparison of a decoded file with the expected words.
void expectWords(const std::vector<unsigned __int128>& expected, const std::vector<unsigned __int128>& got)
{
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i] == got[i]) << "word " << i << ": expected 0x" << std::hex
                                           << uint64_t(expected[i] >> 64) << "_" << uint64_t(expected[i])
                                           << ", got 0x" << uint64_t(got[i] >> 64) << "_" << uint64_t(got[i]);
}

// Waits for the run to end (at most 20 s) and returns the clean halt's
// message without its backtrace; any other ending fails the test.
std::string runToCleanHalt(ManagerDesignRunnerSync& runner)
{
    for (int i = 0; i < 2000 && !runner.aborted(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!runner.aborted()) {
        ADD_FAILURE() << "the run did not end";
        return "";
    }
    try {
        runner.waitAbort();
    } catch (const SimCleanHaltException& e) {
        const std::string text = e.what();
        return text.substr(0, text.find("\n Backtrace: "));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the run failed: " << e.what();
    }
    return "";
}

struct StandardBlocksDesign : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = ::testing::TempDir() + "standard_blocks_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
    }
    void TearDown() override
    {
        for (const char* file : {"narrow.dat", "wide.dat"})
            std::remove((dir + file).c_str());
    }
};

} // namespace

// source -> FIFO -> 32-to-64 converter -> pull-to-push adapter -> stream
// monitor -> fanout, whose two outputs go to: FIFO -> 64-to-32 converter ->
// narrow sink, and straight to the wide sink. The adapter and the fanout
// never report done, so the run ends on the narrow sink's termination count.
TEST_F(StandardBlocksDesign, FanoutToTwoSinksEndsAtTheTerminationCount)
{
    const std::string narrowPath = dir + "narrow.dat", widePath = dir + "wide.dat";
    uint64_t monitorWords = 0, monitorFlags = 0, monitorSum0 = 0, monitorSum1 = 0;
    {
        WordSource source;
        FifoPushToPullSync fifoIn("fifo_in", false, 4, 32);
        DualAspectRegSync toWide("to_wide", 32, 2);
        PullToPushAdapterSync adapter("adapter");
        PushStreamStatusSync monitor("monitor", 1000, 64);
        FanoutSync fanout("fanout", 2, 0);
        fanout.addOutput("to_narrow").addOutput("to_wide_sink");
        FifoPushToPullSync fifoOut("fifo_out", false, 3, 64);
        DualAspectMuxSync toNarrow("to_narrow", 32, 2);
        FilePushSink narrowSink("narrow_sink", narrowPath, 32, WORDS);
        FilePushSink wideSink("wide_sink", widePath, 64, -1);
        SimTerminator terminator("terminator");
        terminator.addFileSink(&wideSink);
        terminator.addFileSink(&narrowSink);
        terminator.setHaveTerminationCount(true);
        fanout.getMappedReg("fanout_sel")->setData(Data(2, 3ul));

        source.connectPushOutput("output", fifoIn, "input");
        toWide.connectPullInput("input", fifoIn, "output");
        adapter.connectPullInput("input", toWide, "output");
        adapter.connectPushOutput("output", monitor, "input");
        monitor.connectPushOutput("output", fanout, "fanout");
        fanout.connectPushOutput("to_narrow", fifoOut, "input");
        fanout.connectPushOutput("to_wide_sink", wideSink, "input");
        toNarrow.connectPullInput("input", fifoOut, "output");
        toNarrow.connectPushOutput("output", narrowSink, "input");

        ManagerDesignSync design;
        for (ManagerBlockSync* block : std::vector<ManagerBlockSync*>{
                 &source, &fifoIn, &toWide, &adapter, &monitor, &fanout, &fifoOut, &toNarrow, &narrowSink,
                 &wideSink, &terminator})
            design.addBlock(*block);
        ManagerDesignRunnerSync runner(design);
        EXPECT_EQ("Termination Count reached.", runToCleanHalt(runner));

        // The simulation thread has ended; the monitor is read directly.
        monitorWords = monitor.getMappedReg("StreamStatus_OUT_working_cycles")->getData().toUInt64();
        monitorFlags = monitor.getMappedReg("StreamStatus_OUT_flags")->getData().toUInt64();
        monitorSum0 = monitor.getMappedReg("StreamStatus_OUT_checksum0")->getData().toUInt64();
        monitorSum1 = monitor.getMappedReg("StreamStatus_OUT_checksum1")->getData().toUInt64();
    }

    // Expected: the narrow sink gets the source words back in order; the
    // wide sink gets pairs, the earlier word in the low half.
    std::vector<unsigned __int128> narrow, wide;
    for (int k = 0; k < WORDS; ++k)
        narrow.push_back(sourceWord(k));
    for (int j = 0; j < WORDS / 2; ++j)
        wide.push_back(sourceWord(2 * j) | ((unsigned __int128)sourceWord(2 * j + 1) << 32));
    expectWords(narrow, decodeFile(narrowPath, 32));
    expectWords(wide, decodeFile(widePath, 64));

    // The monitor saw every wide word; its sums follow the checksum rule
    // (slice i of word n XOR (i + n), summed), computed here from the
    // expected words.
    uint64_t sum0 = 0, sum1 = 0;
    for (int n = 0; n < WORDS / 2; ++n) {
        sum0 += uint64_t(wide[n] & 0xFFFFFFFFu) ^ uint64_t(n);
        sum1 += uint64_t((wide[n] >> 32) & 0xFFFFFFFFu) ^ uint64_t(n + 1);
    }
    EXPECT_EQ(uint64_t(WORDS / 2), monitorWords);
    EXPECT_EQ(0u, monitorFlags & 0x3);  // no protocol error
    EXPECT_EQ(16u, monitorFlags & 0x10);
    EXPECT_EQ(sum0 & 0xFFFFFFFFu, monitorSum0);
    EXPECT_EQ(sum1 & 0xFFFFFFFFu, monitorSum1);
}

// source -> FIFO -> 32-to-64 -> 64-to-32 -> FIFO -> sink: every block passes
// done on, so the run ends when every output is done.
TEST_F(StandardBlocksDesign, ChainEndsWhenEveryOutputIsDone)
{
    const std::string path = dir + "narrow.dat";
    {
        WordSource source;
        FifoPushToPullSync fifoIn("fifo_in", false, 2, 32);
        DualAspectRegSync toWide("to_wide", 32, 2);
        DualAspectMuxSync toNarrow("to_narrow", 32, 2);
        FifoPushToPushSync fifoOut("fifo_out", false, 5, 32);
        FilePushSink sink("sink", path, 32, -1);
        SimTerminator terminator("terminator");
        terminator.addFileSink(&sink);

        source.connectPushOutput("output", fifoIn, "input");
        toWide.connectPullInput("input", fifoIn, "output");
        toNarrow.connectPullInput("input", toWide, "output");
        toNarrow.connectPushOutput("output", fifoOut, "input");
        fifoOut.connectPushOutput("output", sink, "input");

        ManagerDesignSync design;
        for (ManagerBlockSync* block : std::vector<ManagerBlockSync*>{&source, &fifoIn, &toWide, &toNarrow,
                                                                      &fifoOut, &sink, &terminator})
            design.addBlock(*block);
        ManagerDesignRunnerSync runner(design);
        EXPECT_EQ("All simulation outputs are done.", runToCleanHalt(runner));
        EXPECT_EQ(WORDS, sink.getWordsWritten());
    }
    std::vector<unsigned __int128> expected;
    for (int k = 0; k < WORDS; ++k)
        expected.push_back(sourceWord(k));
    expectWords(expected, decodeFile(path, 32));
}

// Two designs, each on its own runner, run at the same time in one process:
// their simulation threads make and destroy words side by side. Each chain
// must deliver its own words unchanged.
TEST_F(StandardBlocksDesign, TwoDesignsRunSideBySide)
{
    const int COUNT = 3000;
    struct Chain {
        WordSource source{COUNT};
        FifoPushToPullSync fifoIn{"fifo_in", false, 2, 32};
        DualAspectRegSync toWide{"to_wide", 32, 2};
        DualAspectMuxSync toNarrow{"to_narrow", 32, 2};
        FilePushSink sink;
        SimTerminator terminator{"terminator"};
        ManagerDesignSync design;
        explicit Chain(const std::string& path) : sink("sink", path, 32, -1)
        {
            terminator.addFileSink(&sink);
            source.connectPushOutput("output", fifoIn, "input");
            toWide.connectPullInput("input", fifoIn, "output");
            toNarrow.connectPullInput("input", toWide, "output");
            toNarrow.connectPushOutput("output", sink, "input");
            for (ManagerBlockSync* block : std::vector<ManagerBlockSync*>{&source, &fifoIn, &toWide, &toNarrow,
                                                                          &sink, &terminator})
                design.addBlock(*block);
        }
    };
    const std::string paths[] = {dir + "narrow.dat", dir + "wide.dat"};
    {
        Chain first(paths[0]), second(paths[1]);
        ManagerDesignRunnerSync runFirst(first.design), runSecond(second.design);
        EXPECT_EQ("All simulation outputs are done.", runToCleanHalt(runFirst));
        EXPECT_EQ("All simulation outputs are done.", runToCleanHalt(runSecond));
    }
    std::vector<unsigned __int128> expected;
    for (int k = 0; k < COUNT; ++k)
        expected.push_back(sourceWord(k));
    for (const std::string& path : paths)
        expectWords(expected, decodeFile(path, 32));
}

// A source that reports done in the cycle of its last push: that word is
// still on its connection, and must reach the file all the same, straight
// into a sink and through a push FIFO.
TEST_F(StandardBlocksDesign, DoneInTheCycleOfTheLastPushLosesNoWord)
{
    std::vector<unsigned __int128> expected;
    for (int k = 0; k < 5; ++k)
        expected.push_back(sourceWord(k));
    for (bool throughFifo : {false, true}) {
        SCOPED_TRACE(throughFifo ? "through a FIFO" : "straight");
        const std::string path = dir + "narrow.dat";
        {
            WordSource source(5, true);
            FifoPushToPushSync fifo("fifo", false, 4, 32);
            FilePushSink sink("sink", path, 32, -1);
            SimTerminator terminator("terminator");
            terminator.addFileSink(&sink);
            ManagerDesignSync design;
            design.addBlock(source);
            if (throughFifo) {
                source.connectPushOutput("output", fifo, "input");
                fifo.connectPushOutput("output", sink, "input");
                design.addBlock(fifo);
            } else {
                source.connectPushOutput("output", sink, "input");
            }
            design.addBlock(sink);
            design.addBlock(terminator);
            ManagerDesignRunnerSync runner(design);
            EXPECT_EQ("All simulation outputs are done.", runToCleanHalt(runner));
        }
        expectWords(expected, decodeFile(path, 32));
    }
}
