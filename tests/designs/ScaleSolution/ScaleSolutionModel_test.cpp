// The ScaleSolution simulation model driven through its host interface.
#include <cstdint>
#include <string>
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

// The longest side the host can give: an image of w x h pixels moves
// w x h x 12 bytes, below 2^31 even with the other side 1, so no side is
// above floor((2^31 - 1) / 12) = 178956970. A write past it is refused
// with an error naming the register, the register keeps its value and the
// model runs on. (Height sizes no buffer, so its bound is tried on both
// sides of the limit; a width past the limit, once taken, would size a row
// buffer of gigabytes.)
TEST(ScaleSolutionModel, ASidePastTheLongestImageIsRefusedAndTheModelRunsOn)
{
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    model.write("ScaleSolutionKernel.width", 4);
    model.write("ScaleSolutionKernel.height", 4);
    ASSERT_EQ(model.tryWrite("ScaleSolutionKernel.height", 178956970), 0);
    model.write("ScaleSolutionKernel.height", 4);
    struct Refused {
        const char* reg;
        uint64_t value;
    };
    const Refused refused[] = {
        {"ScaleSolutionKernel.height", 178956971},
        {"ScaleSolutionKernel.height", 0x7FFFFFFF},
        {"ScaleSolutionKernel.width", 0xFFFFFFFF},
    };
    for (const Refused& r : refused) {
        testing::internal::CaptureStderr();
        const int status = model.tryWrite(r.reg, r.value);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 213) << r.reg << " " << r.value;
        EXPECT_NE(err.find(std::string(r.reg) + ": " + std::to_string(r.value) + " is above 178956970"),
                  std::string::npos)
            << err;
        EXPECT_EQ(model.read(r.reg), 4u) << r.reg;
    }
    // A 4 x 4 image still runs: channel c of pixel (x, y) is x + 4y + 16c,
    // so the block at (X, Y) has the mean 2X + 8Y + 2.5 + 16c.
    std::vector<float> image;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x)
            for (unsigned ch = 0; ch < 3; ++ch)
                image.push_back(float(x + 4 * y + 16 * ch));
    const std::vector<float> scaled = designtest::unpack<float>(
        model.run("ScaleSolutionKernel", image.size(), designtest::pack(image), designtest::wordsFor<float>(12)), 12);
    std::size_t k = 0;
    for (unsigned Y = 0; Y < 2; ++Y)
        for (unsigned X = 0; X < 2; ++X)
            for (unsigned ch = 0; ch < 3; ++ch, ++k)
                EXPECT_EQ(double(scaled[k]), 2.0 * X + 8.0 * Y + 2.5 + 16.0 * ch) << X << "," << Y << " " << ch;
}

} // namespace
