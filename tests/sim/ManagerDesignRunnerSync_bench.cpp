// Speed of the runner's host operations on an idle design: each stops the
// simulation thread, which sleeps 10 ms after every pass without progress,
// so an operation that waited out the sleep would take about 10 ms instead
// of the microseconds of a stop and a restart.
#include <benchmark/benchmark.h>

#include "sim/ManagerBlockSync.h"
#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"

namespace {

using namespace kelvrasim;

// A block that never makes progress and holds one 8-bit register.
struct IdleBlock : ManagerBlockSync {
    IdleBlock() : ManagerBlockSync("blk") { registerMappedRegister("reg", Data(8, 0ul)); }
    void reset() override {}
    bool runCycle() override { return false; }
};

void HostOperationOnIdleDesign(benchmark::State& state)
{
    ManagerDesignSync design;
    IdleBlock blk;
    design.addBlock(blk);
    design.assignMappedRegisterAddress(0, "blk.reg");
    ManagerDesignRunnerSync runner(design);
    unsigned value = 0;
    for (auto _ : state)
        runner.setMappedElement(0, ++value & 0xff, 0xff);
}

BENCHMARK(HostOperationOnIdleDesign)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
