// The memory stream proxies: the placement of kernel data bits in memory
// words with check bits and back, pass-through, the grouping and numbering
// of the streams they make, the command proxy's stall and the word it
// holds, and the refusals of what they cannot do.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "sim/memctl/MemoryStreamProxies.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

using namespace kelvrasim;
using namespace memctltest;

namespace {

Data randomWord(unsigned width, std::mt19937_64& random)
{
    Data word(width);
    for (unsigned bit = 0; bit < width; bit += 64)
        word.set_bits(int(bit), 64, random());
    return word;
}

// A controller on a Larch memory (384-bit bus) whose memory words have
// the given width and check level.
struct ProxyTest : testing::Test {
    std::unique_ptr<MemoryControllerPro> make(uint32_t wordWidth, EnumMemCheckLevel level)
    {
        StdoutCapture quiet;
        const MemoryControllerConfigParams params = {
            btLarch, bs768, 3 << 20, dir.path("image" + std::to_string(images++)), 0, wordWidth, level, false, 4,
            16};
        return std::unique_ptr<MemoryControllerPro>(
            new MemoryControllerPro("mc", boost::make_shared<MemoryControllerConfig>(params), false));
    }
    void release(std::unique_ptr<MemoryControllerPro>& controller)
    {
        StdoutCapture quiet;
        controller.reset();
    }

    ScopedEnv noKeep{"QORRAMKEEP", nullptr};
    TempDir dir;
    int images = 0;
};

// Bit b of the kernel word lies in memory word b / D at bit b % D; memory
// word k spans bus bits k * P .. k * P + P - 1, its top Q bits the check
// bits.
struct Layout {
    uint32_t memoryWord, checkBits, kernelWidth;
};

} // namespace

TEST_F(ProxyTest, DataBitsGoIntoMemoryWordsAndBack)
{
    const Layout layouts[] = {
        {96, 8, 352}, // ECC: 4 memory words of 88 data bits
        {48, 1, 376}, // parity: 8 memory words of 47 data bits
    };
    std::mt19937_64 random(15);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.kernelWidth);
        std::unique_ptr<MemoryControllerPro> controller =
            make(l.memoryWord, l.checkBits == 8 ? mclECC : mclParity);
        MemoryProxyPushSinkSync wp("wp");
        MemoryProxyPullSourceSync rp("rp");
        wp.setup("wr", controller.get(), "grp", l.kernelWidth);
        rp.setup("rd", controller.get(), "grp", l.kernelWidth);
        const FifoInputStreamPtr write = controller->getInputStream("wr");
        const FifoOutputStreamPtr read = controller->getOutputStream("rd");
        const uint32_t data = l.memoryWord - l.checkBits;
        for (int i = 0; i < 8; ++i) {
            const Data x = randomWord(l.kernelWidth, random);
            wp.pushInput(0, x);
            const Data y = write->peek();
            ASSERT_EQ(384u, y.size());
            for (uint32_t bit = 0; bit < 384; ++bit) {
                const uint32_t word = bit / l.memoryWord, offset = bit % l.memoryWord;
                const bool expected = offset < data && x.get_bit(int(word * data + offset));
                ASSERT_EQ(expected, y.get_bit(int(bit))) << "bus bit " << bit;
            }
            write->pop();

            // Read back with the check bits set to noise: they are dropped.
            Data noisy = y;
            for (uint32_t bit = 0; bit < 384; ++bit)
                if (bit % l.memoryWord >= data)
                    noisy.set_bit(int(bit), random() & 1);
            read->pushInput(0, noisy);
            EXPECT_EQ(x, rp.peekOutput(0));
            rp.pullOutput(0);
            EXPECT_TRUE(rp.isPullOutputEmpty(0));
        }
        release(controller);
    }
}

TEST_F(ProxyTest, FullWidthWordsPassOrLoseOnlyTheirCheckBits)
{
    std::mt19937_64 random(16);
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked);
        std::unique_ptr<MemoryControllerPro> controller = make(96, checked ? mclECC : mclNone);
        MemoryProxyPushSinkSync wp("wp");
        MemoryProxyPullSourceSync rp("rp");
        wp.setup("wr", controller.get(), "grp", 384);
        rp.setup("rd", controller.get(), "grp", 384);
        const Data x = randomWord(384, random);
        wp.pushInput(0, x);
        Data expected = x;
        // With ECC the top 8 bits of each 96-bit memory word are cleared.
        if (checked)
            for (uint32_t bit = 0; bit < 384; ++bit)
                if (bit % 96 >= 88)
                    expected.set_bit(int(bit), false);
        EXPECT_EQ(expected, controller->getInputStream("wr")->peek());
        // The read proxy passes bus words through as they are.
        controller->getOutputStream("rd")->pushInput(0, x);
        EXPECT_EQ(x, rp.peekOutput(0));
        release(controller);
    }
}

TEST_F(ProxyTest, ReadProxiesOfTwoWidths)
{
    std::unique_ptr<MemoryControllerPro> controller = make(96, mclECC);
    MemoryProxyPullSourceSync narrow("narrow"), wide("wide");
    // 384 - 352 = 32 check bits: 4 memory words of 96; 384 - 368 = 16: two
    // memory words of 192 bits with 184 data bits each.
    narrow.setup("n", controller.get(), "grp", 352);
    wide.setup("w", controller.get(), "grp", 368);
    std::mt19937_64 random(17);
    const Data y = randomWord(384, random);
    controller->getOutputStream("n")->pushInput(0, y);
    controller->getOutputStream("w")->pushInput(0, y);
    const Data& n = narrow.peekOutput(0);
    ASSERT_EQ(352u, n.size());
    for (uint32_t bit = 0; bit < 352; ++bit)
        ASSERT_EQ(y.get_bit(int(bit / 88 * 96 + bit % 88)), n.get_bit(int(bit))) << bit;
    const Data& w = wide.peekOutput(0);
    ASSERT_EQ(368u, w.size());
    for (uint32_t bit = 0; bit < 368; ++bit)
        ASSERT_EQ(y.get_bit(int(bit / 184 * 192 + bit % 184)), w.get_bit(int(bit))) << bit;
    release(controller);
}

TEST_F(ProxyTest, StreamsOfOneChannelShareAGroup)
{
    for (bool writeFirst : {true, false}) {
        SCOPED_TRACE(writeFirst);
        std::unique_ptr<MemoryControllerPro> controller = make(72, mclNone);
        MemoryProxyPushSinkSync wp("wp");
        MemoryProxyPullSourceSync rp("rp");
        MemoryProxyCommandSinkSync cp("cp");
        if (writeFirst)
            wp.setup("wr", controller.get(), "chan", 384);
        rp.setup("rd", controller.get(), "chan", 384);
        if (!writeFirst)
            wp.setup("wr", controller.get(), "chan", 384);
        cp.setup("chan", controller.get());
        const MemoryControlGroupPtr group = controller->getMemoryControlGroup("chan");
        // The read stream is number 0, the write stream number 1.
        EXPECT_EQ(InputOutputStreamPtr(controller->getOutputStream("rd")), group->getStream(Data(64, 1ul << 48)));
        EXPECT_EQ(InputOutputStreamPtr(controller->getInputStream("wr")), group->getStream(Data(64, 2ul << 48)));
        EXPECT_EQ("prxy_out_wr", wp.getPushOutputName(0));
        EXPECT_EQ("wr", wp.getPushInputName(0));
        EXPECT_EQ("prxy_in_rd", rp.getPullInputName(0));
        EXPECT_EQ("rd", rp.getPullOutputName(0));
        EXPECT_EQ("prxy_out_chan", cp.getPushOutputName(0));
        // The proxies forward the stream's states.
        EXPECT_TRUE(rp.isPullOutputEmpty(0));
        EXPECT_FALSE(rp.isPullOutputDone(0));
        EXPECT_FALSE(wp.isPushInputStalled(0));
        release(controller);
    }
}

TEST_F(ProxyTest, CommandProxyStallsAndHoldsWhatTheGroupRefuses)
{
    std::unique_ptr<MemoryControllerPro> controller = make(72, mclNone);
    MemoryProxyCommandSinkSync cp("cp");
    MemoryProxyPullSourceSync r0("r0p"), r1("r1p");
    cp.setup("grp", controller.get());
    r0.setup("r0", controller.get(), "grp", 384);
    r1.setup("r1", controller.get(), "grp", 384);
    // The controller and the group report every step; the test looks at
    // queue sizes.
    auto quietly = [](const std::function<void()>& action) {
        StdoutCapture quiet;
        action();
    };
    quietly([&] { controller->streamsFinalise(); });
    const Data forR0(64, 1ul << 48), forR1(64, 2ul << 48);
    const FifoOutputStreamPtr queue0 = controller->getOutputStream("r0");
    // Queues hold 4 words; three for r0 leave the proxy open.
    quietly([&] {
        for (int i = 0; i < 3; ++i)
            cp.pushInput(0, forR0);
    });
    EXPECT_FALSE(cp.isPushInputStalled(0));
    EXPECT_EQ(3u, queue0->getCommandQueueSize());
    // A word that reaches r0's queue through the command FIFO fills it
    // after the proxy said it had room: the proxy's next word waits in it.
    controller->getCommandStream("grp")->pushInput(0, forR0);
    quietly([&] { controller->getMemoryControlGroup("grp")->fetchAndQueueCommands(); });
    EXPECT_TRUE(cp.isPushInputStalled(0));
    quietly([&] { cp.pushInput(0, forR0); });
    EXPECT_TRUE(cp.isPushInputStalled(0));
    EXPECT_FALSE(cp.runCycle());
    EXPECT_EQ(4u, queue0->getCommandQueueSize());
    // Once r0 has run a command, the held word goes in.
    quietly([&] { controller->runCycle(); });
    EXPECT_EQ(3u, queue0->getCommandQueueSize());
    bool delivered = false;
    quietly([&] { delivered = cp.runCycle(); });
    EXPECT_TRUE(delivered);
    EXPECT_EQ(4u, queue0->getCommandQueueSize());
    // A full queue of r0 stalls words for r1 as well.
    EXPECT_TRUE(cp.isPushInputStalled(0));
    // The scan after r0 looks at r1 only; the next one serves r0 again.
    quietly([&] { controller->runCycle(); });
    EXPECT_TRUE(cp.isPushInputStalled(0));
    quietly([&] { controller->runCycle(); });
    EXPECT_FALSE(cp.isPushInputStalled(0));
    quietly([&] { cp.pushInput(0, forR1); });
    EXPECT_EQ(1u, controller->getOutputStream("r1")->getCommandQueueSize());
    release(controller);
}

TEST_F(ProxyTest, RefusesWhatItCannotDo)
{
    std::unique_ptr<MemoryControllerPro> plain = make(72, mclNone);
    std::unique_ptr<MemoryControllerPro> ecc = make(96, mclECC);
    std::unique_ptr<MemoryControllerPro> odd = make(100, mclECC);
    MemoryProxyPushSinkSync unbound("unbound");
    MemoryProxyPullSourceSync unboundRead("unboundRead");
    MemoryProxyCommandSinkSync unboundCommands("unboundCommands");
    MemoryProxyPushSinkSync bound("bound");
    bound.setup("wr", ecc.get(), "grp", 352);
    const MessageCase cases[] = {
        {"no channel", [&] { MemoryProxyPushSinkSync p("p"); p.setup("s", plain.get(), "", 384); },
         "Memory proxy 'p': no command channel"},
        {"no controller", [&] { MemoryProxyPullSourceSync p("p"); p.setup("s", nullptr, "grp", 384); },
         "Memory proxy 'p': no memory controller"},
        {"narrow word without check bits",
         [&] { MemoryProxyPushSinkSync p("p"); p.setup("s", plain.get(), "grp", 352); },
         "Memory proxy 'p': a kernel word of 352 bits does not fit a bus word of 384 bits made of memory words of "
         "72 bits with 0 check bits"},
        {"read word without check bits",
         [&] { MemoryProxyPullSourceSync p("p"); p.setup("s", plain.get(), "grp", 352); },
         "Memory proxy 'p': a kernel word of 352 bits does not fit a bus word of 384 bits made of memory words of "
         "72 bits with 0 check bits"},
        {"memory words that do not fill the bus",
         [&] { MemoryProxyPushSinkSync p("p"); p.setup("s", odd.get(), "grp", 384); },
         "Memory proxy 'p': a kernel word of 384 bits does not fit a bus word of 384 bits made of memory words of "
         "100 bits with 8 check bits"},
        {"kernel wider than the bus",
         [&] { MemoryProxyPullSourceSync p("p"); p.setup("s", ecc.get(), "grp", 400); },
         "Memory proxy 'p': a kernel word of 400 bits does not fit a bus word of 384 bits made of memory words of "
         "96 bits with 8 check bits"},
        {"word of another width", [&] { bound.pushInput(0, Data(384)); },
         "Memory proxy 'bound': word of 384 bits, the kernel word has 352"},
        {"setup twice", [&] { bound.setup("wr2", ecc.get(), "grp", 352); }, "Memory proxy 'bound' is set up already"},
        {"write before setup", [&] { unbound.pushInput(0, Data(384)); }, "Memory proxy 'unbound' is not set up"},
        {"read before setup", [&] { unboundRead.peekOutput(0); }, "Memory proxy 'unboundRead' is not set up"},
        {"command before setup", [&] { unboundCommands.pushInput(0, Data(64)); },
         "Memory proxy 'unboundCommands' is not set up"},
        {"binding to a missing stream", [&] { MemoryProxyPullSourceSync p("p", "nothing", ecc.get()); },
         "Stream not found. \n"},
        {"binding to a missing channel", [&] { MemoryProxyCommandSinkSync p("p", "nothing", ecc.get()); },
         "Stream not found. \n"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    // Binding by name to an existing stream makes a proxy that still
    // refuses data until set up.
    MemoryProxyPushSinkSync byName("byName", "wr", ecc.get());
    expectSimMessage({"bound by name", [&] { byName.isPushInputStalled(0); }, "Memory proxy 'byName' is not set up"});
    release(plain);
    release(ecc);
    release(odd);
}
