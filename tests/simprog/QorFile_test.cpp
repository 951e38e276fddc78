// The shared part of the design container, on a small design of its own
// whose constructor this unit defines (as each design's unit does).
#include "simprog/QorFile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/PullSync.h"
#include "sim/PushSync.h"
#include "tests/sim/MessageCheck.h"
#include "tests/simprog/SimprogTestBlocks.h"

using namespace kelvrasim;

namespace {

std::vector<std::string> g_destroyed;

// Logs its destruction; a constructor argument makes it throw instead.
struct LoggedSink : WordSink {
    explicit LoggedSink(const std::string& name, bool fail = false) : WordSink(name)
    {
        if (fail)
            SIM_THROW(SimException("cannot build " + name));
    }
    ~LoggedSink() override { g_destroyed.push_back(getName()); }
};

struct LoggedSource : WordSource {
    explicit LoggedSource(const std::string& name) : WordSource(name, 8) {}
    ~LoggedSource() override { g_destroyed.push_back(getName()); }
};

// A pull output that always offers the word 9.
struct ConstantPullSource : ManagerBlockSync, PullSourceSync {
    explicit ConstantPullSource(const std::string& name) : ManagerBlockSync(name), m_word(8, 9ul)
    {
        registerPullOutput("output");
    }
    void reset() override {}
    bool runCycle() override { return false; }
    const Data& peekOutput(t_port_number) const override { return m_word; }
    void pullOutput(t_port_number) override {}
    bool isPullOutputEmpty(t_port_number) const override { return false; }
    Data m_word;
};

struct Puller : ManagerBlockSync, PullSinkSync {
    explicit Puller(const std::string& name) : ManagerBlockSync(name) { registerPullInput("in"); }
    void reset() override {}
    bool runCycle() override { return false; }
};

// Loop endpoints are no blocks of their own in a design; these carry the
// block interface so that the container can own them.
struct PushLoopNear : ManagerBlockSync, LoopPushSourceSync {
    PushLoopNear(PushSinkSync& target, const std::string& port)
        : ManagerBlockSync("loop_near"), LoopPushSourceSync(target, port)
    {
    }
    void reset() override {}
    bool runCycle() override { return false; }
};
struct PushLoopFar : ManagerBlockSync, LoopPushSinkSync {
    PushLoopFar() : ManagerBlockSync("loop_far") { registerPushOutput("output"); }
    void reset() override {}
    bool runCycle() override { return false; }
};
struct PullLoopNear : ManagerBlockSync, LoopPullSourceSync {
    PullLoopNear(PullSinkSync& target, const std::string& port)
        : ManagerBlockSync("pull_loop_near"), LoopPullSourceSync(target, port)
    {
    }
    void reset() override {}
    bool runCycle() override { return false; }
};

} // namespace

namespace kelvrasim {

// "plain": src -> sink by name; src2 -> loop_near, which stands for sink2;
// loop_far -> sink3 (no connection); psrc -> pull_loop_near, which stands
// for puller's input. "fail": the third block's constructor throws.
QorFile::QorFile(const std::string& name)
{
    LoggedSource& src = createBlock<LoggedSource>("src");
    LoggedSource& src2 = createBlock<LoggedSource>("src2");
    LoggedSink& sink = createBlock<LoggedSink>("sink", name == "fail");
    LoggedSink& sink2 = createBlock<LoggedSink>("sink2");
    LoggedSink& sink3 = createBlock<LoggedSink>("sink3");
    PushLoopNear& near = createBlock<PushLoopNear>(sink2, "input");
    PushLoopFar& far = createBlock<PushLoopFar>();
    ConstantPullSource& psrc = createBlock<ConstantPullSource>("psrc");
    Puller& puller = createBlock<Puller>("puller");
    PullLoopNear& pullNear = createBlock<PullLoopNear>(puller, "in");
    for (ManagerBlockSync* block : std::vector<ManagerBlockSync*>{&src, &src2, &sink, &sink2, &sink3, &near, &far,
                                                                 &psrc, &puller, &pullNear})
        addBlock(*block, block->getName());
    m_constants["CHAIN_LENGTH"] = 42;
    connectStream(src, "output", sink, "input");
    connectStream(src2, "output", near, "ignored");
    connectStream(far, "output", sink3, "input");
    connectStream(psrc, "output", pullNear, "ignored");
}

} // namespace kelvrasim

namespace {

TEST(QorFileTest, FindsBlocksAndConstants)
{
    QorFile qor("plain");
    EXPECT_EQ("src", qor.getManagerBlock<ManagerBlockSync>("src")->getName());
    EXPECT_NE(nullptr, qor.getManagerBlock<PushSinkSync>("sink"));
    EXPECT_EQ(42, qor.getParamValue("CHAIN_LENGTH"));
    const MessageCase cases[] = {
        {"wrong type", [&] { qor.getManagerBlock<PushSinkSync>("src"); }, "Unknown block name: src"},
        {"unknown name", [&] { qor.getManagerBlock<ManagerBlockSync>("nosuch"); }, "Unknown block name: nosuch"},
        // The failed lookup left the name recorded without a block.
        {"unknown name again", [&] { qor.getManagerBlock<ManagerBlockSync>("nosuch"); },
         "Unknown block name: nosuch"},
        {"case matters", [&] { qor.getManagerBlock<ManagerBlockSync>("SRC"); }, "Unknown block name: SRC"},
        {"unknown constant", [&] { qor.getParamValue("APP_ID"); }, "Param 'APP_ID' not found in .qor file."},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(QorFileTest, ConnectsByNameThroughLoopEndpoints)
{
    QorFile qor("plain");
    LoggedSource* src = qor.getManagerBlock<LoggedSource>("src");
    LoggedSource* src2 = qor.getManagerBlock<LoggedSource>("src2");
    src->words = {1};
    src2->words = {2};
    ManagerDesignSync& design = qor.getManagerDesign();
    ASSERT_EQ(10u, design.getBlocks().size());
    EXPECT_EQ("src", design.getBlocks().front()->getName());
    stepPasses(design, 3);
    EXPECT_EQ(std::vector<uint64_t>{1}, qor.getManagerBlock<LoggedSink>("sink")->got);
    // The loop's near end stood for sink2: src2 feeds it directly.
    EXPECT_EQ(std::vector<uint64_t>{2}, qor.getManagerBlock<LoggedSink>("sink2")->got);
    // Nothing was connected from the loop's far end.
    EXPECT_THROW(qor.getManagerBlock<LoggedSink>("sink3")->isPushInputDone(0), SimException);
    // The pull loop's near end stood for the puller's input.
    EXPECT_FALSE(qor.getManagerBlock<Puller>("puller")->isPullInputEmpty(0));
}

TEST(QorFileTest, DestroysBlocksNewestFirst)
{
    g_destroyed.clear();
    { QorFile qor("plain"); }
    EXPECT_EQ((std::vector<std::string>{"sink3", "sink2", "sink", "src2", "src"}), g_destroyed);

    g_destroyed.clear();
    EXPECT_THROW(QorFile("fail"), SimException);
    EXPECT_EQ((std::vector<std::string>{"src2", "src"}), g_destroyed);
}

} // namespace
