// The Copula simulation model driven through its host interface: its
// register map against the chain rule worked out here independently of the
// chain generator, and its outputs against the copula formula computed on
// the host with the programs' normal-quantile library.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qor_inverse_cdf.h"
#include "tests/designs/common/ModelChecks.h"
#include "tests/designs/common/ModelRun.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace {

using designtest::ModelRun;

struct Expected {
    std::string name;
    unsigned address;
    int size;
    unsigned bits;
};

// The chain in order: the input flag, mu, sig, dim_len, the correlation
// inputs row by row at 21 + 8 ((i - 1)(i - 2) / 2 + j - 1), the output flag,
// the two cycle counters, the 16 debug registers (levels 5 bits), the
// inter-FPGA and the signal-forwarding register.
std::vector<Expected> chainRule()
{
    std::vector<Expected> chain = {{"CopulaKernel.io_p_force_disabled", 0, 1, 1},
                                   {"CopulaKernel.mu", 1, 8, 64},
                                   {"CopulaKernel.sig", 9, 8, 64},
                                   {"CopulaKernel.dim_len", 17, 4, 32}};
    for (int i = 2; i <= 100; ++i)
        for (int j = 1; j < i; ++j)
            chain.push_back({"CopulaKernel.c" + std::to_string(i) + std::to_string(j),
                             unsigned(21 + 8 * ((i - 1) * (i - 2) / 2 + j - 1)), 8, 64});
    unsigned a = 21 + 8 * 4950;
    auto next = [&](const std::string& name, int size, unsigned bits) {
        chain.push_back({name, a, size, bits});
        a += unsigned(size);
    };
    next("CopulaKernel.io_copula_value_force_disabled", 1, 1);
    next("CopulaKernel.run_cycle_count", 6, 48);
    next("CopulaKernel.current_run_cycle_count", 6, 48);
    const struct {
        const char* name;
        unsigned bits;
    } debug[] = {{"ctld_almost_empty", 1}, {"ctld_done", 1},     {"ctld_empty", 1},       {"ctld_read", 1},
                 {"ctld_read_pipe_dbg", 3}, {"ctld_request", 1}, {"done_out", 1},         {"fill_level", 5},
                 {"flush_level", 5},       {"flush_start", 1},   {"flush_start_level", 5}, {"flushing", 1},
                 {"full_level", 5},        {"out_stall", 1},     {"out_valid", 1},        {"stall_vector", 1}};
    for (const auto& d : debug)
        next(std::string("CopulaKernel.CopulaKernel_dbg_") + d.name, 1, d.bits);
    next("ifpga.ifpga_ctrl", 1, 8);
    next("SignalForwardingAdapter.SFA_FORWARD_EN", 4, 32);
    return chain;
}

TEST(CopulaModel, ChainIsTheRule)
{
    const std::vector<Expected> rule = chainRule();
    ASSERT_EQ(rule.size(), 4975u);
    ASSERT_EQ(std::size_t(DESIGN_CHAIN_COUNT), rule.size());
    EXPECT_EQ(DESIGN_CHAIN_LENGTH, 39655);
    for (std::size_t k = 0; k < rule.size(); ++k) {
        EXPECT_EQ(rule[k].name, design_chain[k].name) << k;
        EXPECT_EQ(rule[k].address, design_chain[k].address) << rule[k].name;
        EXPECT_EQ(rule[k].size, design_chain[k].size) << rule[k].name;
        EXPECT_EQ(rule[k].bits, designtest::typeBits(design_chain[k])) << rule[k].name;
    }
    // The addresses the design's description gives.
    const struct {
        const char* name;
        unsigned address;
    } known[] = {{"CopulaKernel.c3418", 4381},
                 {"CopulaKernel.c5037", 9717},
                 {"CopulaKernel.c10099", 39613},
                 {"CopulaKernel.io_copula_value_force_disabled", 39621},
                 {"SignalForwardingAdapter.SFA_FORWARD_EN", 39651}};
    for (const auto& entry : known) {
        const kelvra_chain_register* reg = designtest::findRegister(design_chain, DESIGN_CHAIN_COUNT, entry.name);
        ASSERT_NE(reg, nullptr) << entry.name;
        EXPECT_EQ(reg->address, entry.address) << entry.name;
    }
}

// The model's own register map, read from its blocks, is the rule.
TEST(CopulaModel, RegisterMapIsTheRule)
{
    kelvrasim::QorFile design("test");
    designtest::expectRegisterMap(design, design_chain, DESIGN_CHAIN_COUNT);
    designtest::expectChecksumMemory(design, DESIGN_CHECKSUM);
    const std::vector<Expected> rule = chainRule();
    kelvrasim::ManagerBlock* kernel = design.getManagerBlock<kelvrasim::ManagerBlock>("CopulaKernel");
    for (const Expected& e : rule) {
        if (e.name.compare(0, 13, "CopulaKernel.") != 0)
            continue;
        kelvrasim::MappedRegisterPtr reg = kernel->getMappedReg(e.name.substr(13));
        ASSERT_TRUE(reg) << e.name;
        EXPECT_EQ(reg->getAddress(), e.address + 64) << e.name;
        EXPECT_EQ(reg->getData().size(), e.bits) << e.name;
    }
    EXPECT_EQ(design.getParamValue("CHAIN_LENGTH"), 39655);
}

TEST(CopulaModel, Capabilities)
{
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    EXPECT_EQ(qor_zolt_get_capability(model.handle(), QOR_ZOLT_CAP_INPUT_STREAMS), 1);
    EXPECT_EQ(qor_zolt_get_capability(model.handle(), QOR_ZOLT_CAP_OUTPUT_STREAMS), 1);
    EXPECT_EQ(qor_zolt_get_capability(model.handle(), QOR_ZOLT_CAP_CHAIN_LENGTH), 39655);
}

// A reproducible generator (Knuth's MMIX constants) for the inputs.
struct Lcg {
    uint64_t state;
    double next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / 9007199254740992.0;
    }
};

// One run of n probabilities in vectors of dim, with the correlations
// c[i][j] = value(i, j) written first; the outputs against
// z_i + sum_{j<i} c_ij z_j, z = mu + sig * quantile(p), in long double.
void expectCopula(ModelRun& model, double mu, double sig, int n, int dim, Lcg& random)
{
    std::vector<std::vector<double>> c(101, std::vector<double>(101, 0.0));
    model.writeDouble("CopulaKernel.mu", mu);
    model.writeDouble("CopulaKernel.sig", sig);
    model.write("CopulaKernel.dim_len", uint64_t(dim));
    for (int i = 2; i <= dim; ++i)
        for (int j = 1; j < i; ++j) {
            c[i][j] = double(int(random.next() * 5) + 1) / 6.0;
            model.writeDouble("CopulaKernel.c" + std::to_string(i) + std::to_string(j), c[i][j]);
        }
    std::vector<double> p(n);
    for (double& v : p)
        v = double(int(random.next() * 1000000) + 1) / 1000001.0;
    const std::vector<double> out = designtest::unpack<double>(
        model.run("CopulaKernel", p.size(), designtest::pack(p), designtest::wordsFor<double>(p.size())), p.size());
    qor_init_mu_sig(mu, sig);
    std::vector<long double> z(101);
    for (int k = 0; k < n; ++k) {
        const int i = k % dim + 1;
        z[i] = qor_inverse_cdf(p[k]);
        long double expected = z[i];
        for (int j = 1; j < i; ++j)
            expected += c[i][j] * z[j];
        EXPECT_LT(std::fabs((out[k] - expected) / expected), 1e-12) << "element " << k << " out " << out[k];
    }
    qor_init_mu_sig(0.0L, 1.0L);
}

TEST(CopulaModel, FullMatrixThenNewValues)
{
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    Lcg random{12345};
    // The whole 100 x 100 lower triangle, one vector of 100.
    expectCopula(model, 0.0, 2.0, 100, 100, random);
    // New registers, a smaller run: the new values reach the output.
    expectCopula(model, 0.5, 1.5, 20, 20, random);
    // Several vectors in one run: each restarts at row 1.
    expectCopula(model, -1.0, 1.0, 12, 3, random);
}

// A dimension outside 1 to 100 ends the run with the kernel's error, and
// the transfer reports it instead of waiting.
TEST(CopulaModel, DimensionOutOfRangeEndsTheRun)
{
    for (uint64_t dim : {0ull, 101ull}) {
        ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
        model.write("CopulaKernel.dim_len", dim);
        model.write("CopulaKernel.run_cycle_count", 2);
        ASSERT_EQ(qor_zolt_reset(model.handle()), 0);
        const std::vector<double> p = {0.5, 0.25};
        std::vector<uint64_t> in = designtest::pack(p), out(2);
        EXPECT_EQ(qor_zolt_stream_in(model.handle(), 0, in.size() * 8, in.data()), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(qor_zolt_stream_out(model.handle(), 0, out.size() * 8, out.data()), QOR_ZOLT_EXCEPTION);
        const std::string diagnostic = testing::internal::GetCapturedStderr();
        EXPECT_NE(diagnostic.find("CopulaKernel: dim_len " + std::to_string(dim) + " is outside 1 to 100"),
                  std::string::npos)
            << diagnostic;
    }
}

} // namespace
