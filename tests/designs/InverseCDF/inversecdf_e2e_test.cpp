// The InverseCDF designs end to end on the simulated device layer against
// the programs' normal-quantile library: the build without scalar inputs
// (mu 0, sig 1) and, with INVERSECDF_MU_SIG, the build with mu and sig;
// then runs that must fail at once rather than by a stream's time-out.
// Each is built for both generations of the device layer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/design_inits.h"
#include "mapped_registers.h"
#include "pcie_streams.h"
#include "qor_inverse_cdf.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using designtest::ErrorEntry;
using designtest::SimDevice;

const char* const kKernel = "InverseCDFKernel";

void expectRun(SimDevice& device, double mu, double sig)
{
    // 4096 probabilities k / 1000001 as the inverse-CDF program makes them,
    // k from a 64-bit generator (Knuth's MMIX constants).
    std::vector<double> p(4096), q(4096, 0.0);
    uint64_t state = 2026;
    for (double& v : p) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v = double((state >> 33) % 1000000 + 1) / 1000001.0;
    }
    const int bytes = int(p.size() * sizeof(double));
    qor_run(device.get(), qor_input("p", p.data(), bytes), qor_output("q", q.data(), bytes),
            qor_runfor("InverseCDFKernel", int(p.size())), qor_end());
    ASSERT_TRUE(device.ok("run"));
    qor_init_mu_sig(mu, sig);
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_LT(std::fabs(q[i] - double(qor_inverse_cdf(p[i]))), 1e-10) << "p " << p[i];
    qor_init_mu_sig(0.0L, 1.0L);
}

#if INVERSECDF_MU_SIG
TEST(InverseCDFMuSigEndToEnd, QuantilesWithMuAndSig)
{
    Descriptor qorfile(qor_qorfile_init_InverseCDF());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    // The inverse-CDF program's mean and deviation, then others.
    const double values[][2] = {{0.0, 2.0}, {-3.5, 0.25}};
    for (const auto& v : values) {
        qor_set_scalar_f(device.get(), "InverseCDFKernel.mu", v[0], FPGA_A);
        qor_set_scalar_f(device.get(), "InverseCDFKernel.sig", v[1], FPGA_A);
        ASSERT_TRUE(device.ok("scalars"));
        expectRun(device, v[0], v[1]);
    }
}
#else
TEST(InverseCDFEndToEnd, StandardQuantiles)
{
    Descriptor qorfile(qor_qorfile_init_InverseCDF());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    expectRun(device, 0.0, 1.0);
}
#endif

#if INVERSECDF_MU_SIG
#define FAILING_RUNS InverseCDFMuSigFailingRuns
#else
#define FAILING_RUNS InverseCDFFailingRuns
#endif

// Seconds that the run takes. The streams' time-out is 30 s, so a run that
// ends far below it was refused, not timed out.
template <class Run>
double secondsOf(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<ErrorEntry> sorted(std::vector<ErrorEntry> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The host words of 64 bits are paired into 128-bit words inside the card,
// so an odd number of them can never move: both streams refuse the
// transfer when their workers hand it to the model, as the designs whose
// host words are 128 bits wide refuse theirs. The next run moves again.
TEST(FAILING_RUNS, UnpairedHostWordsAreRefusedAtOnce)
{
    Descriptor qorfile(qor_qorfile_init_InverseCDF());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    for (const int bytes : {8, 24}) {
        SCOPED_TRACE(bytes);
        std::vector<double> p(std::size_t(bytes) / 8, 0.5), q(p.size(), 0.0);
        const double seconds = secondsOf([&] {
            qor_run(device.get(), qor_input("p", p.data(), bytes), qor_output("q", q.data(), bytes),
                    qor_runfor(kKernel, int(p.size())), qor_end());
        });
        EXPECT_LT(seconds, 10.0);
        // 213: the model's status for a refusal it threw (qor_zolt.h); 131:
        // the runtime's failed sync. The two workers report in either order.
        const std::string size = std::to_string(bytes);
        const std::vector<ErrorEntry> expected = {
            {213, "Transfer of " + size + " bytes on stream 0 from the host refused by the simulated design"
                  " (qor_zolt_stream_in returned 213)"},
            {213, "Transfer of " + size + " bytes on stream 0 to the host refused by the simulated design"
                  " (qor_zolt_stream_out returned 213)"},
            {131, "Error syncing stream \"p\""},
            {131, "Error syncing stream \"q\""}};
        EXPECT_EQ(sorted(device.takeEntries()), sorted(expected));
    }
#if INVERSECDF_MU_SIG
    qor_set_scalar_f(device.get(), "InverseCDFKernel.mu", 0.0, FPGA_A);
    qor_set_scalar_f(device.get(), "InverseCDFKernel.sig", 1.0, FPGA_A);
    ASSERT_TRUE(device.ok("scalars"));
#endif
    // One pair: standard normal quantiles, as the library computes them.
    std::vector<double> p = {0.5, 0.975}, q(2, 1.0);
    qor_run(device.get(), qor_input("p", p.data(), 16), qor_output("q", q.data(), 16),
            qor_runfor(kKernel, 2), qor_end());
    ASSERT_TRUE(device.ok("a whole pair"));
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_LT(std::fabs(q[i] - double(qor_inverse_cdf(p[i]))), 1e-10) << "p " << p[i];
}

// A negative count would reach the kernel's unsigned 48-bit counter as
// nearly its largest value: the run refuses it before it queues anything.
// A count that the data simply does not match is no refusal: as on a card,
// the output waits for what the kernel never sends until its time-out.
TEST(FAILING_RUNS, NegativeCycleCountIsRefusedAtOnceAndAWrongOneTimesOut)
{
    Descriptor qorfile(qor_qorfile_init_InverseCDF());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    std::vector<double> p(4, 0.5), q(4, 0.0);
    const int bytes = int(p.size() * sizeof(double));
    int result = 0;
    const double seconds = secondsOf([&] {
        result = qor_run(device.get(), qor_input("p", p.data(), bytes), qor_output("q", q.data(), bytes),
                         qor_runfor(kKernel, -1), qor_end());
    });
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(device.takeEntries(),
              (std::vector<ErrorEntry>{{119, "Cycle count -1 for kernel InverseCDFKernel is negative."}}));

    // Two of the four elements: the kernel sends two, the output asks four.
    qor_set_pcie_stream_timeout(device.get(), qor_get_pcie_stream(device.get(), "q"), 300);
    ASSERT_TRUE(device.ok("time-out"));
    EXPECT_EQ(qor_run(device.get(), qor_input("p", p.data(), bytes), qor_output("q", q.data(), bytes),
                      qor_runfor(kKernel, 2), qor_end()),
              0);
    const std::vector<ErrorEntry> entries = device.takeEntries();
    const ErrorEntry timedOut = {-1, "Transfer on stream 0 to the host timed out after 300 ms"};
    EXPECT_NE(std::find(entries.begin(), entries.end(), timedOut), entries.end());
    EXPECT_EQ(entries.back(), (ErrorEntry{131, "Error syncing stream \"q\""}));
}

} // namespace
