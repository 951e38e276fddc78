// The PassThrough simulation model driven through its host interface.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/designs/common/ModelChecks.h"
#include "tests/designs/common/ModelRun.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace {

using designtest::ModelRun;

TEST(PassThroughModel, RegisterMapIsTheChain)
{
    kelvrasim::QorFile design("test");
    designtest::expectRegisterMap(design, design_chain, DESIGN_CHAIN_COUNT);
    designtest::expectChecksumMemory(design, DESIGN_CHECKSUM);
    EXPECT_EQ(design.getParamValue("CHAIN_LENGTH"), 35);
}

// Every 32-bit word comes back unchanged, in order: runs of one 128-bit
// word, of words with every bit pattern class, and the program's 1024.
TEST(PassThroughModel, ReturnsEveryWordUnchanged)
{
    std::vector<std::vector<uint32_t>> runs = {
        {1, 2, 3, 4},
        {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0xDEADBEEFu, 1u, 0x00FF00FFu, 0xFF00FF00u},
        {},
    };
    for (uint32_t i = 0; i < 1024; ++i)
        runs[2].push_back(i + 1);
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    for (const std::vector<uint32_t>& words : runs) {
        const std::vector<uint32_t> out = designtest::unpack<uint32_t>(
            model.run("PassThroughKernel", words.size(), designtest::pack(words),
                      designtest::wordsFor<uint32_t>(words.size())),
            words.size());
        EXPECT_EQ(out, words);
    }
}

} // namespace
