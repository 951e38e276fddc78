#ifndef KELVRA_TESTS_SIM_STREAMBENCH_H
#define KELVRA_TESTS_SIM_STREAMBENCH_H

// Test blocks that feed and drain streams, and a bench that steps a small
// design pass by pass in the runner's order (push connections, pull
// connections, then every block's cycle in design order), so that tests
// can look at words, stalls and done flags between passes.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"

namespace streambench {

using kelvrasim::Data;
using kelvrasim::t_port_number;

// Words of one width from a list of values.
inline std::deque<Data> wordsOf(unsigned width, const std::vector<uint64_t>& values)
{
    std::deque<Data> words;
    for (uint64_t value : values)
        words.push_back(Data(width, (unsigned long)value));
    return words;
}

// A word of up to 128 bits with the value, and back; built from 64-bit
// halves so that the test's arithmetic is plain unsigned __int128.
typedef unsigned __int128 u128;
inline Data word128(unsigned width, u128 value)
{
    Data word(width);
    word.set_bits(0, 64, uint64_t(value));
    word.set_bits(64, 64, uint64_t(value >> 64));
    return word;
}
inline u128 value128(const Data& word) { return (u128(word.get_bits(64, 64)) << 64) | word.get_bits(0, 64); }

// Pushes its words on "output", one per cycle while not stalled. Done once
// told it is finished, its words are gone and the last one has had a pass
// to be delivered.
struct PushFeeder : kelvrasim::ManagerBlockSync, kelvrasim::PushSourceSync {
    std::deque<Data> words;
    bool finished = false;
    bool pushedLastCycle = false;
    explicit PushFeeder(const char* name = "feeder") : ManagerBlockSync(name) { registerPushOutput("output"); }
    void reset() override {}
    bool runCycle() override
    {
        pushedLastCycle = false;
        if (words.empty() || isPushOutputStalled(0))
            return false;
        pushOutput(0, words.front());
        words.pop_front();
        pushedLastCycle = true;
        return true;
    }
    bool isPushOutputDone(t_port_number) const override { return finished && words.empty() && !pushedLastCycle; }
};

// Records every word delivered on "input" with the pass it arrived in
// (whole words only while `keep` is set; the last one always); stalls while
// told to.
struct PushCollector : kelvrasim::ManagerBlockSync, kelvrasim::PushSinkSync {
    const unsigned* pass;
    bool stall = false;
    bool keep = true;
    Data last;
    std::vector<Data> words;
    std::vector<uint64_t> values;  // the low 64 bits of each word
    std::vector<unsigned> passes;
    explicit PushCollector(const unsigned* passCounter, const char* name = "collector")
        : ManagerBlockSync(name), pass(passCounter)
    {
        registerPushInput("input");
    }
    void reset() override {}
    bool runCycle() override { return false; }
    bool isPushInputStalled(t_port_number) const override { return stall; }
    void pushInput(t_port_number, const Data& word) override
    {
        if (keep)
            words.push_back(word);
        last = word;
        values.push_back(word.toUInt64());
        passes.push_back(*pass);
    }
    bool inputDone() const { return isPushInputDone(0); }
};

// Offers its words on "output" for pulling. Done once finished and empty.
struct PullFeeder : kelvrasim::ManagerBlockSync, kelvrasim::PullSourceSync {
    std::deque<Data> words;
    bool finished = false;
    explicit PullFeeder(const char* name = "feeder") : ManagerBlockSync(name) { registerPullOutput("output"); }
    void reset() override {}
    bool runCycle() override { return false; }
    const Data& peekOutput(t_port_number) const override { return words.front(); }
    void pullOutput(t_port_number) override { words.pop_front(); }
    bool isPullOutputEmpty(t_port_number) const override { return words.empty(); }
    bool isPullOutputDone(t_port_number) const override { return finished && words.empty(); }
};

// Pulls one word per cycle from "input" while enabled, recording it with
// the pass it was taken in.
struct PullCollector : kelvrasim::ManagerBlockSync, kelvrasim::PullSinkSync {
    const unsigned* pass;
    bool enabled = true;
    std::vector<Data> words;
    std::vector<uint64_t> values;  // the low 64 bits of each word
    std::vector<unsigned> passes;
    explicit PullCollector(const unsigned* passCounter, const char* name = "collector")
        : ManagerBlockSync(name), pass(passCounter)
    {
        registerPullInput("input");
    }
    void reset() override {}
    bool runCycle() override
    {
        if (!enabled || isPullInputEmpty(0))
            return false;
        words.push_back(pullInput(0));
        values.push_back(words.back().toUInt64());
        passes.push_back(*pass);
        return true;
    }
    bool inputDone() const { return isPullInputDone(0); }
};

// A design stepped by hand. Passes are counted from 1; `pass` is the
// number of the pass being run or last run.
struct Bench {
    kelvrasim::ManagerDesignSync design;
    unsigned pass = 0;
    // Each block's runCycle result in the last pass, in design order.
    std::vector<bool> progressOf;

    void add(kelvrasim::ManagerBlockSync& block) { design.addBlock(block); }
    // Every block's initial state, as the runner does before its first pass.
    void start()
    {
        for (kelvrasim::ManagerBlockSync* block : design.getBlocks())
            block->initialState();
    }
    // One pass; returns whether anything moved or any block made progress.
    bool step()
    {
        ++pass;
        bool progress = false;
        for (kelvrasim::ManagerBlockSync* block : design.getBlocks())
            if (auto* source = dynamic_cast<kelvrasim::PushSourceSync*>(block))
                progress |= source->updateConnections();
        for (kelvrasim::ManagerBlockSync* block : design.getBlocks())
            if (auto* sink = dynamic_cast<kelvrasim::PullSinkSync*>(block))
                progress |= sink->updateConnections();
        progressOf.clear();
        for (kelvrasim::ManagerBlockSync* block : design.getBlocks()) {
            progressOf.push_back(block->runCycle());
            progress |= progressOf.back();
        }
        return progress;
    }
    void steps(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            step();
    }
};

// Joins up's output to down's input: as a push stream when up pushes and
// down takes pushed words, else as a pull stream.
inline void link(kelvrasim::ManagerBlockSync& up, const std::string& output, kelvrasim::ManagerBlockSync& down,
                 const std::string& input)
{
    auto* pusher = dynamic_cast<kelvrasim::PushSourceSync*>(&up);
    auto* taker = dynamic_cast<kelvrasim::PushSinkSync*>(&down);
    if (pusher && taker) {
        pusher->connectPushOutput(output, *taker, input);
        return;
    }
    dynamic_cast<kelvrasim::PullSinkSync&>(down).connectPullInput(input, dynamic_cast<kelvrasim::PullSourceSync&>(up),
                                                                   output);
}

// feeder -> block -> collector on a bench, started; the block is built from
// the arguments after its input and output port names.
template <class Feeder, class Block, class Collector>
struct Line {
    Bench bench;
    Feeder feeder;
    Block block;
    Collector collector{&bench.pass};
    template <class... Args>
    Line(const std::string& input, const std::string& output, Args&&... args) : block(std::forward<Args>(args)...)
    {
        bench.add(feeder);
        bench.add(block);
        bench.add(collector);
        link(feeder, "output", block, input);
        link(block, output, collector, "input");
        bench.start();
    }
};

} // namespace streambench

#endif
