// Every stream block that reports done, chained on the real runner: the run
// must end by itself once the last word has arrived, in whatever order the
// blocks were added, with no word lost, repeated or reordered.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "sim/DualAspectMux.h"
#include "sim/DualAspectReg.h"
#include "sim/Fifos.h"
#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "tests/sim/StreamBench.h"

using namespace kelvrasim;
using namespace streambench;

namespace {

// Stalls on a fixed pattern of its own passes and ends the run cleanly once
// its input is done; gives up with an error after too many passes.
struct HaltingCollector : ManagerBlockSync, PushSinkSync {
    std::vector<uint64_t> values;
    long passes = 0;
    HaltingCollector() : ManagerBlockSync("end") { registerPushInput("input"); }
    void reset() override {}
    bool isPushInputStalled(t_port_number) const override { return passes % 5 < 2; }
    void pushInput(t_port_number, const Data& word) override { values.push_back(word.toUInt64()); }
    bool runCycle() override
    {
        if (isPushInputDone(0))
            SIM_THROW(SimCleanHaltException("All simulation outputs are done."));
        if (++passes > 100000)
            SIM_THROW(SimException(std::string("the chain never reported done")));
        return true;
    }
};

} // namespace

TEST(StreamBlocksChain, DoneEndsTheRunAfterTheLastWord)
{
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "blocks added last to first" : "blocks added first to last");
        PushFeeder feeder;
        FifoPushToPushSync pushPush("pushPush", false, 3, 32);
        FifoPushToPullSync pushPull("pushPull", false, 2, 32);
        DualAspectMuxSync split("split", 8, 4);
        FifoPushToPullSync narrow("narrow", false, 5, 8);
        DualAspectRegSync gather("gather", 8, 4);
        FifoPullToPullSync pullPull("pullPull", false, 2, 32);
        FifoPullToPushSync pullPush("pullPush", false, 4, 32);
        HaltingCollector end;

        feeder.connectPushOutput("output", pushPush, "input");
        pushPush.connectPushOutput("output", pushPull, "input");
        split.connectPullInput("input", pushPull, "output");
        split.connectPushOutput("output", narrow, "input");
        gather.connectPullInput("input", narrow, "output");
        pullPull.connectPullInput("input", gather, "output");
        pullPush.connectPullInput("input", pullPull, "output");
        pullPush.connectPushOutput("output", end, "input");

        std::vector<ManagerBlockSync*> blocks = {&feeder, &pushPush, &pushPull, &split,    &narrow,
                                                 &gather, &pullPull, &pullPush, &end};
        if (reversed)
            std::reverse(blocks.begin(), blocks.end());
        ManagerDesignSync design;
        for (ManagerBlockSync* block : blocks)
            design.addBlock(*block);

        std::vector<uint64_t> sent;
        for (uint64_t i = 0; i < 200; ++i)
            sent.push_back((i * 0x9E3779B9u) & 0xFFFFFFFFu);
        feeder.words = wordsOf(32, sent);
        feeder.finished = true;

        ManagerDesignRunnerSync runner(design);
        EXPECT_THROW(runner.waitAbort(), SimCleanHaltException);
        // Splitting into bytes and gathering them again gives each word back.
        EXPECT_EQ(sent, end.values);
    }
}
