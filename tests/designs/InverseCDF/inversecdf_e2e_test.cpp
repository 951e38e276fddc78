// The InverseCDF designs end to end on the simulated device layer against
// the programs' normal-quantile library: the build without scalar inputs
// (mu 0, sig 1) and, with INVERSECDF_MU_SIG, the build with mu and sig.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/design_inits.h"
#include "mapped_registers.h"
#include "qor_inverse_cdf.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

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

} // namespace
