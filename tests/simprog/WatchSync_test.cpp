#include "simprog/WatchSync.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "sim/ManagerSync.h"
#include "simprog/WatchRequests.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/SyncTestBlocks.h"
#include "tests/simprog/SimprogTestBlocks.h"

using namespace kelvrasim;

namespace {

typedef std::vector<std::string> Lines;

// Headings are the label; values the word's hexadecimal text.
struct HexWriter : DataWriter {
    void writeValue(const Data& value, std::ostream& out) override { out << value; }
    void writeHeader(const std::string& label, std::ostream& out) override { out << label; }
};

// A writer whose heading takes two columns, as a wide type's might.
struct PairWriter : DataWriter {
    void writeValue(const Data& value, std::ostream& out) override
    {
        out << value.get_bits(4, 4) << "," << value.get_bits(0, 4);
    }
    void writeHeader(const std::string& label, std::ostream& out) override { out << label << "_hi," << label << "_lo"; }
};

class WatchSyncTest : public TempDirTest {
protected:
    // Inputs x and y (8 bits), constant k = 0x2A.
    WatchSyncTest() : watch("watchblock", "w"), writer(boost::make_shared<HexWriter>())
    {
        x = watch.addInput("x", "x", writer);
        y = watch.addInput("y", "y", writer);
        k = watch.addConstant("k", "k", writer, Data(8, 0x2Aul));
    }
    Lines lines()
    {
        std::istringstream in(readFile("watch_w.csv"));
        Lines result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }
    void cycle(uint64_t vx, uint64_t vy)
    {
        watch.pushInput(x, Data(8, vx));
        watch.pushInput(y, Data(8, vy));
    }

    WatchSync watch;
    DataWriterPtr writer;
    t_port_number x = 0, y = 0, k = 0;
};

TEST_F(WatchSyncTest, WritesHeaderAndOneLinePerCompleteCycle)
{
    watch.enable(m_dir);
    cycle(0x05, 0x07);
    // The values of one cycle may arrive in any order: columns follow the
    // port order.
    watch.pushInput(y, Data(8, 0xB0ul));
    watch.pushInput(x, Data(8, 0xA1ul));
    EXPECT_FALSE(watch.isPushInputStalled(x));
    EXPECT_FALSE(watch.runCycle());
    // Hexadecimal text of 8-bit words: two upper-case digits.
    EXPECT_EQ((Lines{"x,y,k", "05,07,2A", "A1,B0,2A"}), lines());
    EXPECT_EQ(std::string("x,y,k\n05,07,2A\nA1,B0,2A\n"), readFile("watch_w.csv"));
}

TEST_F(WatchSyncTest, WriterDecidesItsColumns)
{
    WatchSync wide("wide", "w");
    wide.addInput("v", "v", boost::make_shared<PairWriter>());
    wide.addConstant("c", "c", writer, Data(4, 9ul));
    wide.enable(m_dir);
    wide.pushInput(0, Data(8, 0x3Cul));
    EXPECT_EQ((Lines{"v_hi,v_lo,c", "3,12,9"}), lines());
}

TEST_F(WatchSyncTest, DisabledValuesAreDroppedAndNotCounted)
{
    cycle(1, 2); // before enable: dropped, not counted
    watch.enable(m_dir);
    watch.restrict_("w", 1, 1);
    cycle(3, 4);
    cycle(5, 6);
    watch.disable();
    EXPECT_FALSE(watch.isEnabled());
    cycle(7, 8);
    EXPECT_EQ((Lines{"x,y,k", "03,04,2A"}), lines());
}

TEST_F(WatchSyncTest, RestrictedWindowAndForeignRestriction)
{
    struct Case {
        const char* name;
        int start, end;
        Lines expected;
    };
    // Cycles carry x = cycle number (1..6), y = 0.
    const Case cases[] = {
        {"w", 3, 4, {"x,y,k", "03,00,2A", "04,00,2A"}},
        {"w", 6, 9, {"x,y,k", "06,00,2A"}},
        {"w", 5, 2, {"x,y,k"}},
        // Restricted by a request that names another watch, with no window
        // of its own: no lines.
        {"other", 1, 6, {"x,y,k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
        WatchSync fresh("watchblock", "w");
        fresh.addInput("x", "x", writer);
        fresh.addInput("y", "y", writer);
        fresh.addConstant("k", "k", writer, Data(8, 0x2Aul));
        fresh.enable(m_dir);
        fresh.restrict_(c.name, c.start, c.end);
        for (uint64_t i = 1; i <= 6; ++i) {
            fresh.pushInput(0, Data(8, i));
            fresh.pushInput(1, Data(8, 0ul));
        }
        fresh.disable();
        EXPECT_EQ(c.expected, lines());
    }
}

TEST_F(WatchSyncTest, ResetRestartsTheCycleCount)
{
    watch.enable(m_dir);
    watch.restrict_("w", 2, 2);
    cycle(1, 1);
    cycle(2, 2);
    watch.reset();
    cycle(3, 3);
    cycle(4, 4);
    EXPECT_EQ((Lines{"x,y,k", "02,02,2A", "04,04,2A"}), lines());
}

TEST_F(WatchSyncTest, EnableAgainStartsAFreshFile)
{
    watch.enable(m_dir);
    cycle(1, 2);
    watch.pushInput(x, Data(8, 9ul)); // pending, dropped by the new enable
    watch.enable(m_dir);
    cycle(3, 4);
    EXPECT_EQ((Lines{"x,y,k", "03,04,2A"}), lines());
}

TEST_F(WatchSyncTest, Failures)
{
    WatchSync early("watchblock", "w");
    early.addInput("x", "x", writer);
    early.addInput("y", "y", writer);
    early.addConstant("k", "k", writer, Data(8, 1ul));
    early.enable(m_dir);
    // Inside the window (unrestricted): x twice completes the count.
    early.pushInput(0, Data(8, 1ul));
    const MessageCase cases[] = {
        {"add input while enabled", [&] { watch.enable(m_dir); watch.addInput("z", "z", writer); },
         "Watch error: can't add inputs while the watch block is enabled.Was trying to add input 'z'."},
        {"add constant while enabled", [&] { watch.addConstant("c", "c", writer, Data(8, 0ul)); },
         "Watch error: can't add constants while the watch block is enabled.Was trying to add constant 'c'."},
        {"value on a constant's port", [&] { watch.pushInput(k, Data(8, 0ul)); },
         "Watch error: Input 'k' doesn't exist."},
        {"input set twice", [&] { early.pushInput(0, Data(8, 2ul)); },
         "Watch error: Input 'x' set twice in what seems to be one cycle."},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    // No partial line was written for the failed cycle.
    EXPECT_EQ((Lines{"x,y,k"}), lines());
}

TEST_F(WatchSyncTest, InputSetTwiceOutsideTheWindowIsDropped)
{
    watch.enable(m_dir);
    watch.restrict_("w", 5, 6);
    watch.pushInput(x, Data(8, 1ul));
    EXPECT_NO_THROW(watch.pushInput(x, Data(8, 2ul)));
    cycle(3, 4); // cycle 2: a complete set, outside the window
    EXPECT_EQ((Lines{"x,y,k"}), lines());
}

TEST_F(WatchSyncTest, HostRequestsActOnEveryWatchOfARunningDesign)
{
    // A source pushing on request into one watch of a design that another
    // block keeps busy; the requests come while the simulation thread runs.
    struct GatedSource : WordSource {
        GatedSource() : WordSource("src", 8) {}
        bool runCycle() override { return go.load() ? WordSource::runCycle() : false; }
        std::atomic<bool> go{false};
    };
    GatedSource source;
    source.words = {0x10, 0x20, 0x30};
    WatchSync single("single", "w");
    single.addInput("v", "v", writer);
    WatchSync other("other", "o");
    other.addInput("u", "u", writer);
    source.connectPushOutput("output", single, "v");
    StepBlock busy("busy");
    busy.progress = true;
    ManagerDesignSync design;
    design.addBlock(source);
    design.addBlock(single);
    design.addBlock(other);
    design.addBlock(busy);

    ManagerDesignRunnerSync runner(design);
    enableWatches(runner, design, m_dir);
    EXPECT_TRUE(single.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    restrictWatches(runner, design, "w", 2, 3);
    // The source's queue is looked at with the simulation thread stopped.
    const auto drained = [&] {
        runner.stopThread();
        const bool empty = source.words.empty();
        runner.startThread();
        return empty;
    };
    source.go = true;
    // Up to 10 s each, for a loaded machine; both end once they hold.
    for (int i = 0; i < 5000 && !drained(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Let the last word reach the watch through its connection.
    const long seen = busy.passes.load();
    for (int i = 0; i < 5000 && busy.passes.load() < seen + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    flushWatches(runner, design);
    disableWatches(runner, design);
    EXPECT_FALSE(single.isEnabled());
    EXPECT_FALSE(other.isEnabled());
    EXPECT_EQ((Lines{"v", "20", "30"}), lines());
    EXPECT_EQ(std::string("u\n"), readFile("watch_o.csv"));

    // After the run has ended, a request rethrows its outcome like every
    // other host operation.
    runner.stopThread();
    busy.haltAt = busy.passes.load() + 2;
    runner.startThread();
    EXPECT_THROW(runner.waitAbort(), SimCleanHaltException);
    EXPECT_THROW(flushWatches(runner, design), SimCleanHaltException);
}

} // namespace
