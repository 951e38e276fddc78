// The ScaleSolution simulation model driven through its host interface.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/designs/common/ModelChecks.h"
#include "tests/designs/common/ModelRun.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace {

using designtest::ModelRun;

TEST(ScaleSolutionModel, RegisterMapIsTheChain)
{
    kelvrasim::QorFile design("test");
    designtest::expectRegisterMap(design, design_chain, DESIGN_CHAIN_COUNT);
    designtest::expectChecksumMemory(design, DESIGN_CHECKSUM);
    EXPECT_EQ(design.getParamValue("CHAIN_LENGTH"), 43);
}

// Halves generated images: every output sample the mean of the 2 x 2 block
// of its channel, computed here in double from the pixel formula (integer
// samples, so every mean is exact in single precision too); an odd last
// column or row is dropped.
TEST(ScaleSolutionModel, MeansOfTwoByTwoBlocks)
{
    struct Case {
        unsigned width, height;
    };
    // (w/2)(h/2)*3 samples fill whole 128-bit words in each case.
    const Case cases[] = {{8, 4}, {9, 5}, {4, 8}, {16, 2}};
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    for (const Case& c : cases) {
        auto sample = [&](unsigned x, unsigned y, unsigned ch) { return double((x * 7 + y * 13 + ch * 50) % 256); };
        std::vector<float> image;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                for (unsigned ch = 0; ch < 3; ++ch)
                    image.push_back(float(sample(x, y, ch)));
        const std::size_t outputs = (c.width / 2) * (c.height / 2) * 3;
        model.write("ScaleSolutionKernel.width", c.width);
        model.write("ScaleSolutionKernel.height", c.height);
        const std::vector<float> scaled = designtest::unpack<float>(
            model.run("ScaleSolutionKernel", image.size(), designtest::pack(image),
                      designtest::wordsFor<float>(outputs)),
            outputs);
        std::size_t k = 0;
        for (unsigned Y = 0; Y < c.height / 2; ++Y)
            for (unsigned X = 0; X < c.width / 2; ++X)
                for (unsigned ch = 0; ch < 3; ++ch, ++k) {
                    const double mean = (sample(2 * X, 2 * Y, ch) + sample(2 * X + 1, 2 * Y, ch) +
                                         sample(2 * X, 2 * Y + 1, ch) + sample(2 * X + 1, 2 * Y + 1, ch)) / 4.0;
                    EXPECT_EQ(double(scaled[k]), mean) << c.width << "x" << c.height << " pixel " << X << "," << Y;
                }
    }
}

} // namespace
