// Speed of the kernel model: 100,000 triples (or the count given as the
// first argument) through the kernel on a small design of the simulator
// library, in simulated kernel cycles and triples per second, on one thread
// and on the threads the kernel takes by default (or as many as the second
// argument sets), beside the same number of
// evaluations of the same formulas in plain double, with the ratio of the
// two. Run by scripts/bench-kernel.sh, never by CTest.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/hwtypes/HWFloatOps.h"
#include "tests/kernels/BlahKernel/BivarReference.h"
#include "tests/kernels/BlahKernel/KernelHarness.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of the kernel over the triples on `threads` threads (0: as many
// as the kernel takes by default); false when it did not end as it should.
bool runKernel(const std::vector<kernelharness::Triple>& triples, unsigned threads, unsigned& used,
               double& cycles, double& seconds)
{
    kernelharness::KernelHarness harness;
    if (threads != 0)
        harness.kernel->setThreadCount(threads);
    used = harness.kernel->threadCount();
    harness.load(triples);
    const auto start = std::chrono::steady_clock::now();
    const bool done = harness.run(static_cast<unsigned>(triples.size()) * 2 + 10000);
    seconds = secondsSince(start);
    cycles = double(harness.kernel->getCycleCount());
    if (!done || harness.sink.words.size() != triples.size()) {
        std::fprintf(stderr, "the kernel run did not end with %zu words\n", triples.size());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> ab(-4.0, 4.0);
    std::uniform_real_distribution<double> r(-1.0, 1.0);
    std::vector<kernelharness::Triple> triples(count);
    for (kernelharness::Triple& t : triples)
        t = {ab(gen), ab(gen), r(gen)};

    // The bench steps the kernel on this thread: it lets the float
    // operations use the host's double unit and keeps the buffers of its
    // words for reuse, as the runner's simulation thread does.
    kelvrasim::allowHostFloatUnit();
    const kelvrasim::Data::t_pool_wrap::ThreadCache keepWords;
    // A second argument sets the thread count of the second run (a team of
    // that count, whatever the machine's load) in place of the default.
    const unsigned second = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 0u;
    double kernelSeconds = 0;
    for (unsigned threads : {1u, second}) {
        unsigned used = 0;
        double cycles = 0, seconds = 0;
        if (!runKernel(triples, threads, used, cycles, seconds))
            return 1;
        std::printf("kernel:    %zu triples, %.0f cycles in %.3f s: %.0f cycles/s, %.0f triples/s (%s %u thread%s)\n",
                    count, cycles, seconds, cycles / seconds, double(count) / seconds,
                    threads == 0 ? "default, up to" : threads == 1 ? "one thread," : "set to", used,
                    used == 1 ? "" : "s");
        kernelSeconds = seconds;
    }

    const auto refStart = std::chrono::steady_clock::now();
    double sum = 0;
    for (const kernelharness::Triple& t : triples)
        sum += bivarref::bivariate(t.a, t.b, t.r);
    const double refSeconds = secondsSince(refStart);

    std::printf("reference: %zu evaluations in %.6f s: %.0f evaluations/s (checksum %.6f)\n", count, refSeconds,
                double(count) / refSeconds, sum);
    std::printf("ratio:     the double formulas are %.0f times as fast as the kernel model in its second run\n",
                (double(count) / refSeconds) / (double(count) / kernelSeconds));
    return 0;
}
