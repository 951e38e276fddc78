// The Copula design end to end on the simulated device layer: mu, sig,
// dim_len and the whole 100 x 100 lower triangle written with
// qor_set_scalar_f, one run of 100 probabilities, then new values and a
// run of 20; the outputs against the copula formula computed on the host
// with the programs' normal-quantile library. Names outside the chain are
// refused by the runtime.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/design_inits.h"
#include "mapped_registers.h"
#include "qor_errors.h"
#include "qor_inverse_cdf.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

// Inputs from a 64-bit generator (Knuth's MMIX constants).
struct Lcg {
    uint64_t state;
    uint64_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    }
};

std::string correlationName(int i, int j)
{
    char name[32];
    std::snprintf(name, sizeof name, "CopulaKernel.c%d%d", i, j);
    return name;
}

// Writes the parameters and the n x n lower triangle (correlations 1/6 to
// 5/6, as the copula program draws them), runs n probabilities and checks
// every output against z_i + sum_{j<i} c_ij z_j, z = mu + sig z(p), with a
// relative error below 1e-12.
void expectCopulaRun(SimDevice& device, double mu, double sig, int n, Lcg& random)
{
    std::vector<std::vector<double>> c(n + 1, std::vector<double>(n + 1, 0.0));
    qor_set_scalar_f(device.get(), "CopulaKernel.mu", mu, FPGA_A);
    qor_set_scalar_f(device.get(), "CopulaKernel.sig", sig, FPGA_A);
    qor_set_scalar_f(device.get(), "CopulaKernel.dim_len", n, FPGA_A);
    for (int i = 2; i <= n; ++i)
        for (int j = 1; j < i; ++j) {
            c[i][j] = double(random.next() % 5 + 1) / 6.0;
            qor_set_scalar_f(device.get(), correlationName(i, j).c_str(), c[i][j], FPGA_A);
        }
    ASSERT_TRUE(device.ok("scalars"));
    std::vector<double> p(n), out(n, 0.0);
    for (double& v : p)
        v = double(random.next() % 1000000 + 1) / 1000001.0;
    const int bytes = int(n * sizeof(double));
    qor_run(device.get(), qor_input("p", p.data(), bytes), qor_output("copula_value", out.data(), bytes),
            qor_runfor("CopulaKernel", n), qor_end());
    ASSERT_TRUE(device.ok("run"));
    qor_init_mu_sig(mu, sig);
    std::vector<long double> z(n + 1);
    for (int i = 1; i <= n; ++i) {
        z[i] = qor_inverse_cdf(p[i - 1]);
        long double expected = z[i];
        for (int j = 1; j < i; ++j)
            expected += c[i][j] * z[j];
        EXPECT_LT(std::fabs((out[i - 1] - expected) / expected), 1e-12L) << "element " << i;
    }
    qor_init_mu_sig(0.0L, 1.0L);
}

TEST(CopulaEndToEnd, FullTriangleThenNewValues)
{
    Descriptor qorfile(qor_qorfile_init_Copula());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    Lcg random{7};
    expectCopulaRun(device, 0.0, 2.0, 100, random);
    expectCopulaRun(device, 1.25, 0.5, 20, random);
}

// Row 101 and the diagonal have no inputs: error 117 with the name.
TEST(CopulaEndToEnd, NamesOutsideTheChainAreRefused)
{
    Descriptor qorfile(qor_qorfile_init_Copula());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    for (const char* name : {"CopulaKernel.c1011", "CopulaKernel.c22", "CopulaKernel.c12"}) {
        qor_set_scalar_f(device.get(), name, 0.5, FPGA_A);
        const std::string trace = designtest::lastTrace();
        designtest::lastTrace().clear();
        EXPECT_NE(trace.find(std::string("There is no scalar input called '") + name + "'"), std::string::npos)
            << trace;
    }
}

} // namespace
