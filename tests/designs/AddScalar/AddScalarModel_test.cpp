// The AddScalar simulation model driven through its host interface.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/designs/common/ModelChecks.h"
#include "tests/designs/common/ModelRun.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace {

using designtest::ModelRun;

TEST(AddScalarModel, RegisterMapIsTheChain)
{
    kelvrasim::QorFile design("test");
    designtest::expectRegisterMap(design, design_chain, DESIGN_CHAIN_COUNT);
    designtest::expectChecksumMemory(design, DESIGN_CHECKSUM);
    // The design's own values: "AddScalarKernel.b" at 1, the chain 39 bytes.
    EXPECT_EQ(design.getParamValue("CHAIN_LENGTH"), 39);
    EXPECT_EQ(design_chain[1].address, 1u);
}

TEST(AddScalarModel, Capabilities)
{
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    EXPECT_EQ(qor_zolt_get_capability(model.handle(), QOR_ZOLT_CAP_INPUT_STREAMS), 1);
    EXPECT_EQ(qor_zolt_get_capability(model.handle(), QOR_ZOLT_CAP_OUTPUT_STREAMS), 1);
    EXPECT_EQ(qor_zolt_get_capability(model.handle(), QOR_ZOLT_CAP_CHAIN_LENGTH), 39);
}

// c = a + b, each sum rounded to single precision; the expected values are
// the host's own float additions.
TEST(AddScalarModel, AddsTheScalarInSinglePrecision)
{
    struct Case {
        float b;
        std::vector<float> a;
    };
    const Case cases[] = {
        {5.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
        // 2^24 + 1 is not a float: the sum rounds to even.
        {1.0f, {16777216.0f, -1.0f, 0.5f, 1e-8f, 3.25f, -7.0f, 1e30f, 0.0f}},
        {-0.25f, {0.25f, 0.1f, 1000.125f, -3.0f}},
    };
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    for (const Case& c : cases) {
        model.writeFloat("AddScalarKernel.b", c.b);
        const std::vector<uint64_t> out =
            model.run("AddScalarKernel", c.a.size(), designtest::pack(c.a), designtest::wordsFor<float>(c.a.size()));
        const std::vector<float> sums = designtest::unpack<float>(out, c.a.size());
        for (std::size_t i = 0; i < c.a.size(); ++i) {
            volatile float expected = c.a[i];
            expected = expected + c.b;
            EXPECT_EQ(sums[i], expected) << "a " << c.a[i] << " b " << c.b;
        }
    }
}

// The add-scalar program's run: 1024 values 1 to 1024 plus 5.
TEST(AddScalarModel, ProgramSizedRun)
{
    std::vector<float> a(1024);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = float(i + 1);
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    model.writeFloat("AddScalarKernel.b", 5.0f);
    const std::vector<float> c = designtest::unpack<float>(
        model.run("AddScalarKernel", a.size(), designtest::pack(a), designtest::wordsFor<float>(a.size())), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(c[i], float(i + 6)) << i;
    // The kernel counts the elements it read.
    EXPECT_EQ(model.read("AddScalarKernel.current_run_cycle_count"), 1024u);
}

} // namespace
