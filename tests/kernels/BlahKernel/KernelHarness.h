#ifndef KELVRA_TESTS_KERNELS_BLAHKERNEL_KERNELHARNESS_H
#define KELVRA_TESTS_KERNELS_BLAHKERNEL_KERNELHARNESS_H

// A small design around the BlahKernel model, stepped pass by pass in the
// runner's order: a source block feeding the pull inputs "a", "r" and "b"
// with doubles, the kernel, and a sink on "output" that records every word
// with the kernel's cycle counter at its arrival. The design's default
// debug stream goes to a temporary file (a buffered file stream, as a run
// with a debug file has it) so that the kernel's printf texts can be read
// back. Sources can be throttled and the sink can stall, each
// on a fixed pattern of passes. Used by the end-to-end tests and the
// benchmark; single-threaded.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernels/BlahKernel/BlahKernel.h"
#include "sim/DynamicVarUInt.h"
#include "sim/MappedElements.h"
#include "tests/sim/StreamBench.h"

namespace kernelharness {

using kelvrasim::Data;
using kelvrasim::t_port_number;

inline uint64_t bitsOf(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline double doubleOf(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// One input triple of the kernel.
struct Triple {
    double a;
    double b;
    double r;
};

// The kernel with the base's state fields open to the tests, and its run
// counter settable (a run of 2^48 cycles is out of reach).
class Kernel : public kelvrasim::BlahKernel {
public:
    Kernel() : BlahKernel("BlahKernel") {}
    void setRunCounter(uint64_t v)
    {
        run_counter = kelvrasim::HWOffsetFix<49, 0, kelvrasim::UNSIGNED>(kelvrasim::varint_u<49>((unsigned long)v));
    }
    using BlahKernel::setThreadCount;
    using BlahKernel::threadCount;
    // What a line of each part of the kernel wrote in the last cycle, as
    // raw bits: a part still behind has not written it yet.
    std::vector<uint64_t> lastWritten() const
    {
        const int64_t c = m_cycle_count;
        auto bits = [c](const auto& line) { return line.tap(c, 1).getBitString().get_bits(0, 64); };
        return {bits(m_b0.hi_lh0), bits(m_b1.hi_lh_1), bits(m_b2.hi_lh_3), bits(m_b4.hi_result), bits(m_b5.lo_sum3)};
    }
    int64_t getCycleCount() const { return m_cycle_count; }
    int64_t getFillLevel() const { return m_fill_level; }
    int64_t getFlushLevel() const { return m_flush_level; }
    bool isFlushing() const { return m_flushing; }
};

// Offers the words of each port for pulling. With a period p > 1 it is a
// slow producer: after each pull, port i has its next word ready only p + i
// passes later (so the three ports starve at different times); a ready word
// stays ready until pulled.
struct Source : kelvrasim::ManagerBlockSync, kelvrasim::PullSourceSync {
    static const int PORTS = 3;  // "a", "r", "b" in registration order
    std::deque<Data> words[PORTS];
    size_t pulled[PORTS] = {0, 0, 0};
    unsigned readyAt[PORTS] = {0, 0, 0};
    unsigned period = 1;
    const unsigned* pass;

    explicit Source(const unsigned* passCounter) : ManagerBlockSync("sources"), pass(passCounter)
    {
        registerPullOutput("a");
        registerPullOutput("r");
        registerPullOutput("b");
    }
    void reset() override {}
    bool runCycle() override { return false; }
    const Data& peekOutput(t_port_number port) const override { return words[port].front(); }
    void pullOutput(t_port_number port) override
    {
        words[port].pop_front();
        ++pulled[port];
        if (period > 1)
            readyAt[port] = *pass + period + port;
    }
    bool isPullOutputEmpty(t_port_number port) const override
    {
        return words[port].empty() || *pass < readyAt[port];
    }
};

// Takes the output words, recording each with the kernel's cycle counter
// at the time it arrives. With a period p > 1 it stalls in every pass whose
// number is not a multiple of p.
struct Sink : kelvrasim::ManagerBlockSync, kelvrasim::PushSinkSync {
    std::vector<uint64_t> words;
    std::vector<int64_t> arrivalCycles;
    unsigned period = 1;
    const unsigned* pass;
    const Kernel* kernel;

    Sink(const unsigned* passCounter, const Kernel* k) : ManagerBlockSync("sink"), pass(passCounter), kernel(k)
    {
        registerPushInput("input");
    }
    void reset() override {}
    bool runCycle() override { return false; }
    bool isPushInputStalled(t_port_number) const override { return period > 1 && *pass % period != 0; }
    void pushInput(t_port_number, const Data& word) override
    {
        words.push_back(word.toUInt64());
        arrivalCycles.push_back(kernel->getCycleCount());
    }
};

// Source, kernel and sink on a bench, every register addressed (the
// kernel's six from 0, the sixteen debug registers from 16).
struct KernelHarness {
    streambench::Bench bench;
    std::unique_ptr<Kernel> kernel{new Kernel};  // large: on the heap
    Source source{&bench.pass};
    Sink sink{&bench.pass, kernel.get()};
    std::string debugPath;

    KernelHarness()
    {
        typedef kelvrasim::KernelManagerBlockSync K;
        bench.add(source);
        bench.add(*kernel);
        bench.add(sink);
        for (const char* in : {"a", "r", "b"})
            kernel->connectPullInput(in, source, in);
        kernel->connectPushOutput("output", sink, "input");
        for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
            kernel->addDebugRegister(K::EnumDebugRegisters(id), 64, 0);
        const char* regs[] = {"io_a_force_disabled", "io_r_force_disabled", "io_b_force_disabled",
                              "io_output_force_disabled", "current_run_cycle_count", "run_cycle_count"};
        for (unsigned i = 0; i < 6; ++i)
            bench.design.assignMappedRegisterAddress(8 * i, std::string("BlahKernel.") + regs[i]);
        for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
            bench.design.assignMappedRegisterAddress(64 + 8 * id, "BlahKernel.BlahKernel_" + K::Dbg_Reg_Names[id]);
        char path[] = "/tmp/blahkernel-debug-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        debugPath = path;
        bench.design.redirectDefaultDebugStream(debugPath);
    }
    ~KernelHarness() { std::remove(debugPath.c_str()); }

    KernelHarness(const KernelHarness&) = delete;
    KernelHarness& operator=(const KernelHarness&) = delete;

    // Sets a register's value as a driver loads it before the reset (no
    // observer is told, so the reset is what takes it in).
    void setRegister(const std::string& name, unsigned width, uint64_t value)
    {
        kernel->getMappedReg(name, width)->setData(Data(width, (unsigned long)value));
    }
    uint64_t getRegister(const std::string& name, unsigned width)
    {
        return kernel->getMappedReg(name, width)->getData().toUInt64();
    }

    // Queues the triples on the sources and sets "run_cycle_count" to their
    // number.
    void load(const std::vector<Triple>& triples)
    {
        for (const Triple& t : triples) {
            source.words[0].push_back(Data(64, (unsigned long)bitsOf(t.a)));
            source.words[1].push_back(Data(64, (unsigned long)bitsOf(t.r)));
            source.words[2].push_back(Data(64, (unsigned long)bitsOf(t.b)));
        }
        setRegister("run_cycle_count", 48, triples.size());
    }

    // A host write of the register through its address, which tells the
    // kernel (it reloads its copies in its next enabled cycle).
    void hostWrite(const std::string& name, unsigned width, uint64_t value)
    {
        kelvrasim::MappedRegisterPtr reg = kernel->getMappedReg(name, width);
        reg->set(reg->getAddress(), value, 0xF, false);
    }

    // Resets every block, as the runner does before its first pass.
    void start() { bench.start(); }
    // Steps passes until the kernel's output is done or the pass counter
    // reaches maxPasses. Returns whether the output is done.
    bool finish(unsigned maxPasses)
    {
        while (bench.pass < maxPasses) {
            bench.step();
            if (kernel->isPushOutputDone(0))
                return true;
        }
        return false;
    }
    bool run(unsigned maxPasses)
    {
        start();
        return finish(maxPasses);
    }

    // Loads the triples, runs until done and returns the output words as
    // doubles (an empty vector when the run did not end).
    std::vector<double> evaluate(const std::vector<Triple>& triples)
    {
        load(triples);
        std::vector<double> out;
        if (!run(static_cast<unsigned>(triples.size()) * 8 + 10000))
            return out;
        for (uint64_t w : sink.words)
            out.push_back(doubleOf(w));
        return out;
    }

    // Everything the kernel wrote to the default debug stream so far,
    // flushed first (the kernel does not flush it every cycle).
    std::string debugText() const
    {
        bench.design.getDefaultDebugStream().flush();
        std::ifstream in(debugPath);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace kernelharness

#endif
