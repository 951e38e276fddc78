// Typed port access of the kernel block base inside a design: words pulled
// from a source become number-type values, and values written become the
// words pushed to a sink in the next enabled cycle.

#include "sim/KernelManagerBlockSync.h"

#include <cstring>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "sim/ManagerDesignSync.h"
#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"

using namespace kelvrasim;

namespace {

typedef HWFloat<11, 53> F53;
typedef HWOffsetFix<1, 0, UNSIGNED> Bit;
typedef HWOffsetFix<48, 0, UNSIGNED> Count;

uint64_t bitsOf(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// A word of the given width holding the value, built limb by limb through
// the word's own bit access.
Data word(unsigned int width, uint64_t value)
{
    Data w(width);
    w.set_bits(0, 64, value);
    return w;
}

// A kernel whose cycle runs whatever the test puts into `compute`, with one
// input, one output and the typed port members exposed.
class TypedKernel : public KernelManagerBlockSync {
public:
    TypedKernel() : KernelManagerBlockSync("k", 1, 0, 0, 0, "", 1)
    {
        in = registerInput("in", 0, 1, false);
        out = registerOutput("out", 0);
    }
    using KernelManagerBlockSync::readInput;
    using KernelManagerBlockSync::writeOutput;

    std::function<void(TypedKernel&)> compute;
    t_port_number in, out;

protected:
    void runComputationCycle() override
    {
        if (compute)
            compute(*this);
    }
    void resetComputation() override {}
    void resetComputationAfterFlush() override {}
    int getFlushLevelStart() override { return 1; }
};

struct Source : PullSourceSync {
    std::deque<Data> words;
    Source() { registerPullOutput("output"); }
    const Data& peekOutput(t_port_number) const override { return words.front(); }
    void pullOutput(t_port_number) override { words.pop_front(); }
    bool isPullOutputEmpty(t_port_number) const override { return words.empty(); }
};

struct Sink : PushSinkSync {
    std::vector<Data> got;
    Sink() { registerPushInput("input"); }
    bool isPushInputStalled(t_port_number) const override { return false; }
    void pushInput(t_port_number, const Data& w) override { got.push_back(w); }
};

// The kernel in a design between a source and a sink; step() is one pass.
struct TypedAccessTest : ::testing::Test {
    ManagerDesignSync design;
    TypedKernel kernel;
    Source source;
    Sink sink;

    TypedAccessTest()
    {
        design.addBlock(kernel);
        kernel.connectPullInput("in", source, "output");
        kernel.connectPushOutput("out", sink, "input");
        for (int id = 0; id < KernelManagerBlockSync::NUM_DEBUG_REGISTERS; ++id)
            kernel.addDebugRegister(KernelManagerBlockSync::EnumDebugRegisters(id), 64, 0);
        kernel.reset();
    }
    void step()
    {
        kernel.PushSourceSync::updateConnections();
        kernel.PullSinkSync::updateConnections();
        kernel.runCycle();
    }
    // Reads one word typed as T in the kernel's next cycle.
    template <class T>
    T readOne(const Data& w)
    {
        source.words.push_back(w);
        T value;
        kernel.compute = [&value](TypedKernel& k) { value = k.readInput<T>(k.in); };
        step();
        kernel.compute = nullptr;
        return value;
    }
};

} // namespace

// The double layout of the port word: sign bit 63, exponent bits 52-62.
TEST_F(TypedAccessTest, DoubleWordsRoundTripThroughThePorts)
{
    const F53 one = readOne<F53>(word(64, bitsOf(1.0)));
    EXPECT_FALSE(one.getSign());
    EXPECT_EQ(one.getExponent(), varint_u<11>(1023ul));
    EXPECT_EQ(one.getMantissa(), varint_u<52>(0ul));

    // A 32-bit word fills only the mantissa's low bits.
    const F53 narrow = readOne<F53>(word(32, 0xdeadbeef));
    EXPECT_FALSE(narrow.getSign());
    EXPECT_EQ(narrow.getExponent(), varint_u<11>(0ul));
    EXPECT_EQ(narrow.getMantissa(), varint_u<52>(0xdeadbeeful));

    // Written in one cycle, pushed in the next, delivered at the start of
    // the one after: the same bits.
    kernel.compute = [&one](TypedKernel& k) { k.writeOutput<F53>(k.out, one); };
    step();
    kernel.compute = nullptr;
    step();
    step();
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].size(), 64u);
    EXPECT_EQ(sink.got[0].toUInt64(), bitsOf(1.0));
}

// A second write in the same cycle replaces the first.
TEST_F(TypedAccessTest, SecondWriteInACycleWins)
{
    kernel.compute = [](TypedKernel& k) {
        k.writeOutput<Count>(k.out, Count(varint_u<48>(5ul)));
        k.writeOutput<Count>(k.out, Count(varint_u<48>(7ul)));
    };
    step();
    kernel.compute = nullptr;
    step();
    step();
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].size(), 48u);
    EXPECT_EQ(sink.got[0].toUInt64(), 7u);
}
