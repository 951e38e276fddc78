// The InverseCDF simulation models (the build without scalar inputs, and
// with INVERSECDF_MU_SIG the build with mu and sig) driven through their
// host interface, against the programs' normal-quantile library.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "qor_inverse_cdf.h"
#include "tests/designs/common/ModelChecks.h"
#include "tests/designs/common/ModelRun.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace {

using designtest::ModelRun;

#if INVERSECDF_MU_SIG
const int kChainLength = 55;
#else
const int kChainLength = 39;
#endif

TEST(InverseCDFModel, RegisterMapIsTheChain)
{
    kelvrasim::QorFile design("test");
    designtest::expectRegisterMap(design, design_chain, DESIGN_CHAIN_COUNT);
    designtest::expectChecksumMemory(design, DESIGN_CHECKSUM);
    EXPECT_EQ(design.getParamValue("CHAIN_LENGTH"), kChainLength);
}

// Probabilities of the programs' form k / 1000001 over the whole range,
// both tails and the centre.
std::vector<double> probabilities()
{
    std::vector<double> p = {1.0 / 1000001.0, 1000000.0 / 1000001.0, 0.5, 1e-12, 1.0 - 1e-12, 0.025, 0.975, 0.3};
    for (int k = 1; k <= 1000000; k += 4099)
        p.push_back(double(k) / 1000001.0);
    if (p.size() % 2)
        p.push_back(0.75);
    return p;
}

// q against mu + sig * z(p) of the library, absolute error below 1e-12.
void expectQuantiles(ModelRun& model, double mu, double sig)
{
    const std::vector<double> p = probabilities();
    const std::vector<double> q = designtest::unpack<double>(
        model.run("InverseCDFKernel", p.size(), designtest::pack(p), designtest::wordsFor<double>(p.size())),
        p.size());
    qor_init_mu_sig(mu, sig);
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR(q[i], double(qor_inverse_cdf(p[i])), 1e-12) << "p " << p[i] << " mu " << mu << " sig " << sig;
    qor_init_mu_sig(0.0L, 1.0L);
}

#if INVERSECDF_MU_SIG
TEST(InverseCDFModel, QuantilesWithMuAndSig)
{
    struct Case {
        double mu, sig;
    };
    // The inverse-CDF program's values, then others.
    const Case cases[] = {{0.0, 2.0}, {-1.5, 0.5}, {3.0, 1.0}, {0.0, 1.0}};
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    for (const Case& c : cases) {
        model.writeDouble("InverseCDFKernel.mu", c.mu);
        model.writeDouble("InverseCDFKernel.sig", c.sig);
        expectQuantiles(model, c.mu, c.sig);
    }
}
#else
TEST(InverseCDFModel, StandardQuantiles)
{
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    expectQuantiles(model, 0.0, 1.0);
    // A second run on the same handle gives the same results.
    expectQuantiles(model, 0.0, 1.0);
}
#endif

} // namespace
