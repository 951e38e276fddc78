// The kernel on a team of threads against the same kernel on one thread:
// every output word, its arrival cycle, the debug text, the registers, the
// inputs read and the cycle count are the same whatever the thread count,
// through stalls, host writes in mid-run and a second run after a reset.
// The reference is the run on one thread, in which the blocks run one after
// the other in their serial order.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/kernels/BlahKernel/KernelHarness.h"

using kernelharness::KernelHarness;
using kernelharness::Triple;

namespace {

// What a run leaves that anyone can see.
struct Observed {
    std::vector<uint64_t> words;
    std::vector<int64_t> arrivals;
    std::string debugText;
    std::vector<uint64_t> registers;
    size_t pulled[3];
    int64_t cycles;
    bool done;
};

std::vector<Triple> mixedTriples(size_t count)
{
    std::mt19937_64 gen(35);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double specials[] = {0.0, -0.0, 1e-310, -1e300, INFINITY, -INFINITY, NAN, 1.0, -1.0, 0.7};
    std::vector<Triple> triples;
    for (size_t i = 0; i < count; ++i) {
        Triple t{5.0 * u(gen), 5.0 * u(gen), u(gen)};
        if (i % 7 == 3)
            t.r = (i % 2 ? 1.0 : -1.0) * (0.7 + 0.3 * std::fabs(u(gen)));
        if (i % 11 == 5)
            t.a = specials[i % 10];
        if (i % 13 == 6)
            t.r = specials[(i / 13) % 10];
        triples.push_back(t);
    }
    return triples;
}

// One scenario: the source and sink periods (1: never throttled), and
// host writes at given passes.
struct HostWrite {
    unsigned pass;
    const char* name;
    uint64_t value;
};
// A change of the thread count between passes (on a team only): the
// members finish, the cycles go on with the new count.
struct Switch {
    unsigned pass;
    unsigned threads;
};
struct Scenario {
    const char* name;
    unsigned sourcePeriod;
    unsigned sinkPeriod;
    std::vector<HostWrite> writes;
    bool secondRun;
    std::vector<Switch> switches;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

void readRegisters(KernelHarness& h, Observed& o)
{
    typedef kelvrasim::KernelManagerBlockSync K;
    h.kernel->beforeReadMappedRegister();
    o.registers.push_back(h.getRegister("current_run_cycle_count", 48));
    for (int id = 0; id < K::NUM_DEBUG_REGISTERS; ++id)
        o.registers.push_back(h.getRegister("BlahKernel_" + K::Dbg_Reg_Names[id], 64));
}

void runOnce(KernelHarness& h, const Scenario& s, const std::vector<Triple>& triples, Observed& o, bool team)
{
    h.load(triples);
    h.start();
    const unsigned limit = h.bench.pass + static_cast<unsigned>(triples.size()) * 8 + 10000;
    size_t next = 0;
    size_t nextSwitch = 0;
    o.done = false;
    while (h.bench.pass < limit) {
        for (; team && nextSwitch < s.switches.size() && s.switches[nextSwitch].pass == h.bench.pass; ++nextSwitch)
            h.kernel->setThreadCount(s.switches[nextSwitch].threads);
        while (next < s.writes.size() && s.writes[next].pass == h.bench.pass) {
            // A register read between passes sees the snapshot of the
            // last cycle, as a host would.
            readRegisters(h, o);
            h.hostWrite(s.writes[next].name, s.writes[next].name[0] == 'r' ? 48 : 1, s.writes[next].value);
            ++next;
        }
        h.bench.step();
        if (h.kernel->isPushOutputDone(0)) {
            o.done = true;
            break;
        }
    }
    readRegisters(h, o);
}

Observed observe(const Scenario& s, unsigned threads)
{
    KernelHarness h;
    h.kernel->setThreadCount(threads);
    h.source.period = s.sourcePeriod;
    h.sink.period = s.sinkPeriod;
    Observed o;
    testing::internal::CaptureStdout();  // the reload messages
    runOnce(h, s, mixedTriples(900), o, threads > 1);
    if (s.secondRun) {
        // Every block resets; the sources hold the second set after the
        // first run's leftovers (none: each run takes all it is given).
        h.sink.words.clear();
        h.sink.arrivalCycles.clear();
        runOnce(h, s, mixedTriples(300), o, threads > 1);
    }
    o.debugText = h.debugText() + "\nstdout:\n" + testing::internal::GetCapturedStdout();
    o.words = h.sink.words;
    o.arrivals = h.sink.arrivalCycles;
    for (int p = 0; p < 3; ++p)
        o.pulled[p] = h.source.pulled[p];
    o.cycles = h.kernel->getCycleCount();
    return o;
}

class BlahKernelThreads : public testing::TestWithParam<Scenario> {};

// The runner stops the simulation thread for every host operation and
// flushes each block's debug streams: by then every part of the kernel
// stands at the last cycle, as on one thread.
TEST(BlahKernelThreadsHost, EveryPartStandsAtTheLastCycleWhenTheRunnerStops)
{
    const std::vector<Triple> triples = mixedTriples(900);
    KernelHarness one;
    KernelHarness team;
    one.kernel->setThreadCount(1);
    team.kernel->setThreadCount(4);
    one.load(triples);
    team.load(triples);
    one.start();
    team.start();
    for (unsigned pass = 1; pass <= 1500; ++pass) {
        one.bench.step();
        team.bench.step();
        if (pass % 37 != 0)
            continue;
        one.kernel->flushDebugStreams();
        team.kernel->flushDebugStreams();
        ASSERT_EQ(one.kernel->getCycleCount(), team.kernel->getCycleCount());
        ASSERT_EQ(one.kernel->lastWritten(), team.kernel->lastWritten()) << "after pass " << pass;
    }
}

TEST_P(BlahKernelThreads, EveryThreadCountGivesWhatOneThreadGives)
{
    const Scenario& s = GetParam();
    const Observed one = observe(s, 1);
    ASSERT_TRUE(one.done);
    ASSERT_FALSE(one.debugText.empty());
    ASSERT_FALSE(one.words.empty());
    for (unsigned threads = 2; threads <= 4; ++threads) {
        const Observed many = observe(s, threads);
        SCOPED_TRACE(testing::Message() << threads << " threads");
        EXPECT_EQ(one.done, many.done);
        EXPECT_EQ(one.cycles, many.cycles);
        EXPECT_EQ(one.words, many.words);
        EXPECT_EQ(one.arrivals, many.arrivals);
        EXPECT_EQ(one.registers, many.registers);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(one.pulled[p], many.pulled[p]) << "port " << p;
        EXPECT_TRUE(one.debugText == many.debugText) << "the debug texts differ";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, BlahKernelThreads,
    testing::Values(Scenario{"Free", 1, 1, {}, false, {}},
                    Scenario{"ThrottledAndStalled", 3, 4, {}, false, {}},
                    // The output off and on again, input "b" off for good,
                    // and the run cut short (at about cycle 600 of 900).
                    Scenario{"HostWrites",
                             2,
                             1,
                             {{700, "io_output_force_disabled", 1},
                              {760, "io_output_force_disabled", 0},
                              {1000, "io_b_force_disabled", 1},
                              {1200, "run_cycle_count", 800}},
                             false,
                             {}},
                    Scenario{"SecondRunAfterReset",
                             1,
                             3,
                             {{400, "io_output_force_disabled", 1}, {430, "io_output_force_disabled", 0}},
                             true,
                             {}},
                    // On and off a team in mid-run, around a host write.
                    Scenario{"SwitchesInMidRun",
                             1,
                             2,
                             {{650, "io_output_force_disabled", 1}, {655, "io_output_force_disabled", 0}},
                             false,
                             {{300, 1}, {320, 3}, {640, 2}, {660, 1}, {661, 4}, {900, 1}, {1300, 4}}}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
