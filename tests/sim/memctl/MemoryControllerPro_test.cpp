// The memory controller block: its registers and lookups, the default
// controller, the arbitration of one command per cycle, the flag register
// and the interrupt conditions; and whole designs on the runner: a host
// thread waiting for the interrupt of a tagged write, and a write, reset,
// read round trip through the proxies, also checked in the kept image file.

#include <cstdint>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/memctl/AddressGenerator.h"
#include "sim/memctl/MemoryControllerPro.h"
#include "sim/memctl/MemoryStreamProxies.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

using namespace kelvrasim;
using namespace memctltest;

namespace {

// A flag command that does nothing, for the streams the select names.
Data noOp(uint64_t select, bool tagged = false)
{
    return Data(64, (unsigned long)(uint64_t(tagged) << 63 | select << 48));
}

Data flagCommand(uint64_t select, uint32_t operation, uint32_t mask)
{
    return Data(64, (unsigned long)(select << 48 | uint64_t(operation) << 40 | mask));
}

// The stream numbers in the "... Command on stream #i (...) executed."
// lines of the text, in order; -1 for a cycle marker line "cycle".
std::vector<int> executedStreams(const std::string& text)
{
    std::vector<int> streams;
    std::istringstream lines(text);
    std::string line;
    const std::string head = "Memory Controller: Command on stream #";
    while (std::getline(lines, line))
        if (line.compare(0, head.size(), head) == 0)
            streams.push_back(std::stoi(line.substr(head.size())));
    return streams;
}

int countLines(const std::string& text, const std::string& start)
{
    int count = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        count += line.compare(0, start.size(), start) == 0;
    return count;
}

// A controller on a small Larch memory (FIFOs of 16 bus words, command
// queues of 4) with group "g0" holding read streams r0, r1 and write
// stream w0 (controller streams 0, 1 and 2), finalised; its output is
// captured by the helpers.
struct ControllerTest : testing::Test {
    ControllerTest()
    {
        testing::internal::CaptureStdout();
        config = smallConfig(dir.path("image"), btLarch);
        controller.reset(new MemoryControllerPro("mc", config, false));
        group = controller->addMemoryControlGroup("g0");
        group->addOutputStream("r0");
        group->addOutputStream("r1");
        group->addInputStream("w0");
        controller->streamsFinalise();
        startText = testing::internal::GetCapturedStdout();
    }
    ~ControllerTest() override
    {
        testing::internal::CaptureStdout();
        controller.reset();
        testing::internal::GetCapturedStdout();
    }
    // Runs cycles; returns what they printed.
    std::string cycles(int count)
    {
        testing::internal::CaptureStdout();
        for (int i = 0; i < count; ++i)
            controller->runCycle();
        return testing::internal::GetCapturedStdout();
    }
    void queue(const Data& word)
    {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(group->pushCommand(word));
        testing::internal::GetCapturedStdout();
    }
    void setRegister(const char* name, uint64_t value)
    {
        const MappedRegisterPtr reg = controller->getMappedReg(name);
        reg->setData(Data(reg->getData().size(), (unsigned long)value));
    }
    std::string reset()
    {
        testing::internal::CaptureStdout();
        controller->reset();
        return testing::internal::GetCapturedStdout();
    }

    ScopedEnv noKeep{"QORRAMKEEP", nullptr};
    ScopedEnv noFlagsDebug{"QOR_MCP_FLAGS_DEBUG", nullptr};
    TempDir dir;
    MemoryControllerConfigPtr config;
    std::unique_ptr<MemoryControllerPro> controller;
    MemoryControlGroupPtr group;
    std::string startText;
};

} // namespace

TEST_F(ControllerTest, RegistersAndStreamOrder)
{
    // A second group: its read stream comes before every write stream.
    TempDir other;
    testing::internal::CaptureStdout();
    std::unique_ptr<MemoryControllerPro> owner(
        new MemoryControllerPro("two", smallConfig(other.path("image"), btLarch), false));
    MemoryControllerPro& two = *owner;
    MemoryControlGroupPtr a = two.addMemoryControlGroup("a");
    MemoryControlGroupPtr b = two.addMemoryControlGroup("b");
    a->addInputStream("aw");
    a->addOutputStream("ar");
    b->addInputStream("bw");
    b->addOutputStream("br");
    two.streamsFinalise();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, text.find("Memory Controller registered stream: OUTPUT_a_0\n"
                                           "Memory Controller registered stream: OUTPUT_b_1\n"
                                           "Memory Controller registered stream: aw\n"
                                           "Memory Controller registered stream: bw\n"
                                           "Memory Controller Reset (disable or: 0, enable and: 0)\n"))
        << text;
    ASSERT_EQ(4u, two.getStreams().size());
    EXPECT_EQ("br", two.getStreams()[1]->getPullPortName());

    EXPECT_EQ(Data(1, 1ul), controller->getMappedReg("MemoryControllerPro_phy_init_done")->getData());
    EXPECT_EQ(3u, controller->getMappedReg("MemoryControllerPro_Int_Enable_AND")->getData().size());
    EXPECT_EQ(3u, controller->getMappedReg("MemoryControllerPro_Int_Disable_OR")->getData().size());
    EXPECT_EQ(8u, controller->getMappedReg("MemoryControllerPro_Arb_Control")->getData().size());
    EXPECT_EQ(0u, controller->getFlagRegister());

    const MessageCase cases[] = {
        {"group after finalising", [&] { controller->addMemoryControlGroup("late"); },
         "MemoryControllerPro 'mc': group 'late' added after the streams were finalised"},
        {"finalising twice", [&] { controller->streamsFinalise(); },
         "attempt to register mapped register MemoryControllerPro_Int_Enable_AND which already exists"},
        {"no configuration", [] { MemoryControllerPro c("x", MemoryControllerConfigPtr(), false); },
         "MemoryControllerPro: no memory configuration"},
        {"default of another name", [&] { MemoryControllerPro c("mine", config, true); },
         "MemoryControllerPro: a default controller must be named MemoryControllerPro, not 'mine'"},
    };
    testing::internal::CaptureStdout();
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    owner.reset();
    testing::internal::GetCapturedStdout();
}

TEST_F(ControllerTest, Lookups)
{
    EXPECT_TRUE(controller->hasOutputStream("r1"));
    EXPECT_FALSE(controller->hasOutputStream("w0"));
    EXPECT_TRUE(controller->hasInputStream("w0"));
    EXPECT_TRUE(controller->hasCommandStream("g0"));
    EXPECT_FALSE(controller->hasCommandStream("CTRL_0"));
    EXPECT_EQ("r1", controller->getOutputStream("r1")->getPullPortName());
    EXPECT_EQ("w0", controller->getInputStream("w0")->getName());
    EXPECT_EQ(group, controller->getMemoryControlGroup("g0"));
    EXPECT_EQ(group, controller->getMemoryControlGroupByCommandStreamName("g0"));
    EXPECT_EQ(group->getCommandStream(), controller->getCommandStream("g0"));
    const MessageCase cases[] = {
        {"read stream", [&] { controller->getOutputStream("w0"); }, "Stream not found. \n"},
        {"write stream", [&] { controller->getInputStream("r0"); }, "Stream not found. \n"},
        {"group", [&] { controller->getMemoryControlGroup("g1"); }, "Group not found. \n"},
        {"command stream", [&] { controller->getCommandStream("g1"); }, "Stream not found. \n"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(MemoryControllerPro, DefaultControllerSlot)
{
    TempDir dir;
    ScopedEnv noKeep("QORRAMKEEP", nullptr);
    testing::internal::CaptureStdout();
    const MemoryControllerConfigPtr config = smallConfig(dir.path("image"), btLarch);
    {
        MemoryControllerPro first("MemoryControllerPro", config, true);
        EXPECT_EQ("MemoryControllerPro", first.getName());
        EXPECT_EQ(&first, MemoryControllerPro::get_default_controller());
        std::unique_ptr<MemoryControllerPro> second(new MemoryControllerPro("MemoryControllerPro", config, true));
        // The first default stays; a non-default one is never registered.
        EXPECT_EQ(&first, MemoryControllerPro::get_default_controller());
        MemoryControllerPro plain("plain", config, false);
        EXPECT_EQ(&first, MemoryControllerPro::get_default_controller(&plain));
        // Destroying the second default empties the slot all the same.
        second.reset();
        EXPECT_EQ(nullptr, MemoryControllerPro::get_default_controller());
        EXPECT_EQ(&plain, MemoryControllerPro::get_default_controller(&plain));
    }
    EXPECT_EQ(nullptr, MemoryControllerPro::get_default_controller());
    testing::internal::GetCapturedStdout();
}

TEST(MemoryControllerPro, WithoutStreamsItDoesNothing)
{
    TempDir dir;
    ScopedEnv noKeep("QORRAMKEEP", nullptr);
    testing::internal::CaptureStdout();
    std::unique_ptr<MemoryControllerPro> controller(
        new MemoryControllerPro("empty", smallConfig(dir.path("image"), btLarch), false));
    const std::string start = testing::internal::GetCapturedStdout();
    expectSimMessage({"reset before finalising", [&] { controller->reset(); },
                      "MemoryControllerPro 'empty': streams not finalised"});
    expectSimMessage({"cycle before finalising", [&] { controller->runCycle(); },
                      "MemoryControllerPro 'empty': streams not finalised"});
    controller->addMemoryControlGroup("idle");
    testing::internal::CaptureStdout();
    controller->streamsFinalise();
    EXPECT_FALSE(controller->runCycle());
    controller->reset();
    EXPECT_EQ("Memory Controller Reset (disable or: 0, enable and: 0)\n"
              "Memory Controller Reset (disable or: 0, enable and: 0)\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(1u, controller->getMappedReg("MemoryControllerPro_Int_Enable_AND")->getData().size());
    testing::internal::CaptureStdout();
    controller.reset();
    testing::internal::GetCapturedStdout();
}

TEST_F(ControllerTest, ArbitrationServesOneCommandPerCycleWithoutWrap)
{
    // All three ready every cycle: 0, 1, 2, 0, 1, 2.
    for (int i = 0; i < 2; ++i)
        for (uint64_t select : {1, 2, 4})
            queue(noOp(select));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1, 2}), executedStreams(cycles(6)));
    EXPECT_EQ((std::vector<int>{}), executedStreams(cycles(2)));

    // Saved index 1 and only stream 0 ready: a cycle without a command,
    // then stream 0.
    reset();
    queue(noOp(1));
    queue(noOp(1));
    EXPECT_EQ((std::vector<int>{0}), executedStreams(cycles(1)));
    EXPECT_EQ((std::vector<int>{}), executedStreams(cycles(1)));
    EXPECT_EQ((std::vector<int>{0}), executedStreams(cycles(1)));

    // Saved index 0 and streams 1 and 2 ready: 1, then 2.
    reset();
    queue(noOp(2));
    queue(noOp(4));
    EXPECT_EQ((std::vector<int>{1, 2}), executedStreams(cycles(2)));

    // The line of an executed command.
    reset();
    queue(noOp(2, true));
    const std::string line = cycles(1);
    EXPECT_EQ("Memory Controller: Command on stream #1 (OUTPUT_g0_0) executed. (Interrupt streams value: 2)\n",
              line.substr(0, line.find('\n') + 1));
}

TEST_F(ControllerTest, CommandFifoWordsRunInTheSameCycle)
{
    // A word in the command FIFO is queued and executed by one cycle.
    group->getCommandStream()->pushInput(0, noOp(4));
    const std::string text = cycles(1);
    EXPECT_EQ((std::vector<int>{2}), executedStreams(text));
    EXPECT_TRUE(group->getCommandStream()->isEmpty());
}

TEST_F(ControllerTest, FlagRegisterIsSharedByTheStreams)
{
    // Stream 1 waits for flag 4, which stream 2 sets; stream 0 is not held.
    queue(flagCommand(2, 4, 0x4));
    queue(noOp(1));
    const std::string first = cycles(2);
    EXPECT_EQ((std::vector<int>{0}), executedStreams(first));
    queue(flagCommand(4, 2, 0x6));
    EXPECT_EQ((std::vector<int>{2, 1}), executedStreams(cycles(3)));
    EXPECT_EQ(0x6u, controller->getFlagRegister());
    reset();
    EXPECT_EQ(0u, controller->getFlagRegister());
}

namespace {

// A scenario of tagged and untagged commands on the three streams, with
// the masks taken at reset; `raised` lists, per command, whether it
// raises the interrupt (worked out by hand from the two conditions).
struct InterruptCase {
    const char* what;
    uint64_t enableAnd, disableOr;
    std::vector<std::pair<int, bool>> commands;
    std::vector<bool> raised;
};

} // namespace

TEST_F(ControllerTest, InterruptConditions)
{
    const InterruptCase cases[] = {
        {"nothing enabled, every OR disabled", 0, 7, {{0, true}, {1, true}, {2, true}}, {false, false, false}},
        {"OR: every tagged command", 0, 0,
         {{0, true}, {1, false}, {1, true}, {0, true}}, {true, false, true, true}},
        {"OR of stream 1 disabled", 0, 2, {{1, true}, {0, true}, {2, true}}, {false, true, true}},
        {"AND of streams 0 and 2, once", 5, 7,
         {{0, true}, {1, true}, {2, true}, {0, true}, {2, true}}, {false, false, true, false, false}},
        {"AND after OR interrupts, then latched", 5, 0,
         {{0, true}, {2, true}, {1, true}, {0, true}}, {true, true, false, false}},
        {"an untagged command clears its stream's status", 5, 7,
         {{0, true}, {0, false}, {2, true}, {0, true}}, {false, false, false, true}},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.what);
        setRegister("MemoryControllerPro_Int_Enable_AND", c.enableAnd);
        setRegister("MemoryControllerPro_Int_Disable_OR", c.disableOr);
        reset();
        for (std::size_t k = 0; k < c.commands.size(); ++k) {
            queue(noOp(uint64_t(1) << c.commands[k].first, c.commands[k].second));
            // A cycle each: the scan may pass the stream once first.
            const std::string text = cycles(3);
            EXPECT_EQ(1, countLines(text, "Memory Controller: Command on stream #")) << k;
            EXPECT_EQ(c.raised[k] ? 1 : 0, countLines(text, "INTERRUPT (")) << k;
        }
    }

    // The interrupt line: status of the three streams, then the command's
    // own bit (hexadecimal of 3-bit words).
    setRegister("MemoryControllerPro_Int_Enable_AND", 0);
    setRegister("MemoryControllerPro_Int_Disable_OR", 0);
    reset();
    queue(noOp(1, true));
    cycles(1);
    queue(noOp(4, true));
    const std::string text = cycles(3);
    EXPECT_NE(std::string::npos, text.find("INTERRUPT (5, 4)\n")) << text;
    // Pending: a wait takes it at once.
    controller->waitForInterrupt(nullptr, nullptr);
}

TEST_F(ControllerTest, MaskWritesTakeEffectAtTheNextReset)
{
    setRegister("MemoryControllerPro_Int_Disable_OR", 7);
    reset();
    setRegister("MemoryControllerPro_Int_Disable_OR", 0);
    queue(noOp(1, true));
    EXPECT_EQ(0, countLines(cycles(1), "INTERRUPT ("));
    EXPECT_EQ("Memory Controller Reset (disable or: 0, enable and: 0)\n", reset());
    queue(noOp(1, true));
    EXPECT_EQ(1, countLines(cycles(1), "INTERRUPT ("));
}

TEST_F(ControllerTest, ReadStreamIsDoneOnlyInALaterCycle)
{
    // The pull side reports done from the cycle after the tagged read ran
    // and its words were taken, never within that cycle.
    queue(Data(64, (unsigned long)(uint64_t(1) << 63 | uint64_t(1) << 48 | uint64_t(1) << 40 | uint64_t(1) << 32)));
    FifoOutputStreamPtr r0 = controller->getOutputStream("r0");
    cycles(1);
    EXPECT_EQ(2u, r0->getNumberOfWordsInFifo());
    r0->pullOutput(0);
    r0->pullOutput(0);
    EXPECT_FALSE(r0->isPullOutputDone(0));
    cycles(1);
    EXPECT_TRUE(r0->isPullOutputDone(0));
}

// ------------------------------------------------------------------ designs

namespace {

// Pushes its data words on "data" and its command words on "cmd", one of
// each per cycle while the output is not stalled. Its lists are filled
// while the simulation thread is stopped.
struct Script : ManagerBlockSync, PushSourceSync {
    std::deque<Data> data, commands;
    Script() : ManagerBlockSync("script")
    {
        registerPushOutput("data");
        registerPushOutput("cmd");
    }
    void reset() override {}
    bool runCycle() override
    {
        bool moved = false;
        if (!data.empty() && !isPushOutputStalled(0)) {
            pushOutput(0, data.front());
            data.pop_front();
            moved = true;
        }
        if (!commands.empty() && !isPushOutputStalled(1)) {
            pushOutput(1, commands.front());
            commands.pop_front();
            moved = true;
        }
        return moved;
    }
};

// Pulls every word from "in" and ends the run cleanly once the input is
// done.
struct Reader : ManagerBlockSync, PullSinkSync {
    std::vector<Data> words;
    Reader() : ManagerBlockSync("reader") { registerPullInput("in"); }
    void reset() override {}
    bool runCycle() override
    {
        if (isPullInputDone(0) && isPullInputEmpty(0))
            SIM_THROW(SimCleanHaltException("read back"));
        if (isPullInputEmpty(0))
            return false;
        words.push_back(pullInput(0));
        return true;
    }
};

// A command word of the write (select 2) or read (select 1) stream.
Data transfer(uint64_t select, uint64_t address, uint64_t bursts, bool tagged)
{
    return Data(64, (unsigned long)(uint64_t(tagged) << 63 | select << 48 | uint64_t(1) << 40 | bursts << 32
                                    | address));
}

// Word w of the pattern: its 64-bit word m is w * 1000 + m.
Data patternWord(uint64_t w)
{
    Data word(384);
    for (int m = 0; m < 6; ++m)
        word.set_bits(64 * m, 64, w * 1000 + uint64_t(m));
    return word;
}

// Gives up a wait after about a minute of wake-ups, so that a broken
// design fails the test instead of hanging it.
int giveUpAfterAMinute(const void* counter)
{
    return ++*static_cast<int*>(const_cast<void*>(counter)) > 60;
}

// script -> command proxy "cp" and write proxy "wp"; read proxy "rp" ->
// reader; the default controller last. Group "grp": the read stream is
// stream 0 (select 1), the write stream stream 1 (select 2).
struct RoundTrip {
    TempDir dir;
    ScopedEnv keep{"QORRAMKEEP", "1"};
    MemoryControllerConfigPtr config;
    std::unique_ptr<MemoryControllerPro> controller;
    Script script;
    Reader reader;
    MemoryProxyCommandSinkSync cp{"cp"};
    MemoryProxyPushSinkSync wp{"wp"};
    MemoryProxyPullSourceSync rp{"rp"};
    ManagerDesignSync design;

    RoundTrip()
    {
        StdoutCapture quiet;
        config = smallConfig(dir.path("dram"), btLarch);
        controller.reset(new MemoryControllerPro("MemoryControllerPro", config, true));
        wp.setup("wr", controller.get(), "grp", 384);
        rp.setup("rd", controller.get(), "grp", 384);
        cp.setup("grp", controller.get());
        controller->streamsFinalise();
        script.connectPushOutput("data", wp, "wr");
        script.connectPushOutput("cmd", cp, "grp");
        reader.connectPullInput("in", rp, "rd");
        for (ManagerBlockSync* block : std::vector<ManagerBlockSync*>{&script, &cp, &wp, &rp, &reader})
            design.addBlock(*block);
        design.addBlock(*controller);
        // Host accesses reach every register, so each needs an address.
        const char* registers[] = {"MemoryControllerPro_Int_Disable_OR", "MemoryControllerPro_Int_Enable_AND",
                                   "MemoryControllerPro_Arb_Control", "MemoryControllerPro_phy_init_done"};
        for (unsigned i = 0; i < 4; ++i)
            design.assignMappedRegisterAddress(i, std::string("MemoryControllerPro.") + registers[i]);
        quiet.text();
    }
};

} // namespace

TEST(MemoryControllerDesign, WriteResetReadRoundTrip)
{
    RoundTrip t;
    // 40 words = 20 bursts of two bus words from burst address 100, in
    // five commands of four bursts; only the last is tagged.
    const uint64_t words = 40;
    for (uint64_t w = 0; w < words; ++w)
        t.script.data.push_back(patternWord(w));
    for (uint64_t k = 0; k < 5; ++k)
        t.script.commands.push_back(transfer(2, 100 + 4 * k, 4, k == 4));

    StdoutCapture capture;
    {
        ManagerDesignRunnerSync runner(t.design);
        // The interrupt of the tagged write: every write is done then.
        int wakeUps = 0;
        EXPECT_TRUE(runner.waitForInterrupt(&wakeUps, giveUpAfterAMinute));
        runner.stopThread();
        EXPECT_LE(wakeUps, 60);
        EXPECT_TRUE(t.script.data.empty());
        EXPECT_EQ(0u, t.controller->getInputStream("wr")->getNumberOfWordsInFifo());

        // Host operations (each restarts the thread): the address of
        // phy_init_done reads 1; with every OR disabled from the next reset
        // on, the reads raise no interrupt.
        EXPECT_EQ(1u, (runner.getMappedElement(64) >> 24) & 0xFF);
        runner.setMappedElement(64, 3, 0x1);
        // Reset (the image stays) and read the 20 bursts back in four
        // commands of five, the last tagged; the script is filled while
        // the thread is stopped.
        runner.stopThread();
        for (uint64_t k = 0; k < 4; ++k)
            t.script.commands.push_back(transfer(1, 100 + 5 * k, 5, k == 3));
        runner.reset();
        try {
            runner.waitAbort();
        } catch (const SimCleanHaltException&) {
        }
    }
    const std::string text = capture.text();
    EXPECT_EQ(1, countLines(text, "INTERRUPT ("));
    EXPECT_EQ(9, countLines(text, "Memory Controller: Command on stream #"));
    EXPECT_NE(std::string::npos, text.find("Memory Controller Reset (disable or: 3, enable and: 0)"));

    ASSERT_EQ(words, t.reader.words.size());
    for (uint64_t w = 0; w < words; ++w)
        EXPECT_EQ(patternWord(w), t.reader.words[w]) << w;
    // The kept image, read as plain file bytes: burst 100 + i holds word
    // 2i in its low 384 bits and word 2i + 1 above them.
    for (uint64_t w = 0; w < words; ++w)
        for (uint64_t m = 0; m < 6; ++m)
            EXPECT_EQ(w * 1000 + m, fileWord(t.config->getRAMFile(), 96 * (100 + w / 2) + 48 * (w % 2) + 8 * m))
                << w << " " << m;
    testing::internal::CaptureStdout();
    t.controller.reset();
    testing::internal::GetCapturedStdout();
}

TEST(MemoryControllerDesign, AddressGeneratorDrivesAWriteStream)
{
    TempDir dir;
    ScopedEnv keep("QORRAMKEEP", "1");
    StdoutCapture capture;
    const MemoryControllerConfigPtr config = smallConfig(dir.path("dram"), btLarch);
    std::unique_ptr<MemoryControllerPro> controller(new MemoryControllerPro("MemoryControllerPro", config, true));
    streambench::PushFeeder script;
    MemoryProxyPushSinkSync wp("wp");
    // The group's only stream is the write stream: the one every command
    // of an address generator selects.
    wp.setup("wr", controller.get(), "ag", 384);
    controller->streamsFinalise();
    AddressGeneratorSync ag("AG", 1, config, LINEAR1D);
    script.connectPushOutput("output", wp, "wr");
    ag.connectPushOutput("AG_0", *controller->getCommandStream("ag"), "ag");
    // Ten bursts from burst address 50 in commands of four.
    const auto set = [&](const char* name, unsigned long value) {
        ag.getMappedReg(name)->setData(Data(ag.getRegisterSize(name), value));
    };
    set("_Addr_En", 1);
    set("_CmdSize", 4);
    set("_BlockSize_X", 10);
    set("_Start_X_Addr", 50);
    for (uint64_t w = 0; w < 20; ++w)
        script.words.push_back(patternWord(w));
    ManagerDesignSync design;
    design.addBlock(script);
    design.addBlock(wp);
    design.addBlock(ag);
    design.addBlock(*controller);
    {
        ManagerDesignRunnerSync runner(design);
        int wakeUps = 0;
        EXPECT_TRUE(runner.waitForInterrupt(&wakeUps, giveUpAfterAMinute));
        runner.stopThread();
    }
    const std::string text = capture.text();
    // Commands (50, 4), (54, 4), (58, 2, tagged): one interrupt.
    EXPECT_EQ(3, countLines(text, "Memory Controller: Command on stream #0 (wr) executed."));
    EXPECT_EQ(1, countLines(text, "INTERRUPT ("));
    for (uint64_t w = 0; w < 20; ++w)
        for (uint64_t m = 0; m < 6; ++m)
            EXPECT_EQ(w * 1000 + m, fileWord(config->getRAMFile(), 96 * (50 + w / 2) + 48 * (w % 2) + 8 * m))
                << w << " " << m;
    StdoutCapture quiet;
    controller.reset();
}
