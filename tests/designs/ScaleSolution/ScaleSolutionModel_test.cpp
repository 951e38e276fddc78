// The ScaleSolution simulation model driven through its host interface.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/links/qor_zolt.h"
#include "tests/designs/common/ModelChecks.h"
#include "tests/designs/common/ModelRun.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace {

using designtest::ModelRun;

// Scales a 4 x 4 image: channel c of pixel (x, y) is x + 4y + 16c, so the
// block at (X, Y) has the mean 2X + 8Y + 2.5 + 16c.
void expectFourByFourScales(ModelRun& model)
{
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
// model runs on. (A write sizes nothing, so the bound of height is tried on
// both sides of the limit; what a run sizes is bounded by its image, in the
// next test.)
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
    expectFourByFourScales(model);
}

// How much more address space the process may map: enough for the model's
// threads and a small image, far below what a buffer sized from a side of
// tens of millions of pixels takes.
const rlim_t kHeadroom = rlim_t(384) << 20;

// Caps the process's address space at what it maps now plus kHeadroom, so
// that a large allocation fails at once and touches no memory.
void limitAddressSpaceGrowth()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    ASSERT_TRUE(statm >> pages);
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + kHeadroom;
    const struct rlimit cap = {limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
}

// An image of w x h pixels moves w x h x 12 stream bytes; from 2^31 up no
// stream carries it, and the run that would scale it is refused at its
// reset with an error naming the kernel, nothing sized for it. A row of
// sums that cannot be allocated refuses the run the same way. The model
// runs on: a 4 x 4 image scales after either. Each case runs in a process
// of its own with kHeadroom to grow: a buffer sized from the width alone,
// (w / 2) x 3 floats (about 1 GiB at the longest side), fails there.
TEST(ScaleSolutionModel, AnImageNoStreamCarriesOrNoMemoryHoldsIsARefusedRun)
{
#ifdef KELVRA_ALLOCATOR_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator reserves address space of its own and ends the process where "
                    "memory runs out";
#endif
    struct Case {
        const char* name;
        uint64_t width, height;
        bool carried;  // w x h x 12 < 2^31
    };
    const Case cases[] = {
        // 178956970 x 4 x 12 = 2^33 - 32.
        {"LongestSideFourRows", 178956970, 4, false},
        // 89478486 x 2 x 12 = 2^31 + 16, the narrowest two-row image past it.
        {"JustPastTheStreams", 89478486, 2, false},
        // 89478484 x 2 x 12 = 2^31 - 32 is carried; its row sums, 44739242
        // x 3 floats (512 MiB less 8 bytes), are past kHeadroom.
        {"RowPastTheMemory", 89478484, 2, true},
        // 178956970 x 1 x 12 = 2^31 - 8 is carried, and one row completes
        // no block: no sums, so it needs no memory.
        {"LongestSideOneRow", 178956970, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t bytes = c.width * c.height * 12;
        const uint64_t sumBytes = c.height >= 2 ? c.width / 2 * 3 * sizeof(float) : 0;
        const std::string image = std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels";
        std::string refusal;
        if (!c.carried)
            refusal = "ScaleSolutionKernel: an image of " + image + " is " + std::to_string(bytes) +
                      " stream bytes, not below 2^31; the run is refused";
        else if (sumBytes > kHeadroom)
            refusal = "ScaleSolutionKernel: no memory for the " + std::to_string(sumBytes) +
                      " bytes of the row sums of an image of " + image + "; the run is refused";
        memctltest::inOwnProcess([&] {
            limitAddressSpaceGrowth();
            ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
            model.write("ScaleSolutionKernel.width", c.width);
            model.write("ScaleSolutionKernel.height", c.height);
            model.write("ScaleSolutionKernel.run_cycle_count", c.width * c.height * 3);
            testing::internal::CaptureStderr();
            const int status = qor_zolt_reset(model.handle());
            const std::string err = testing::internal::GetCapturedStderr();
            if (refusal.empty()) {
                EXPECT_EQ(status, 0) << err;
            } else {
                EXPECT_EQ(status, 213);
                EXPECT_NE(err.find(refusal), std::string::npos) << err;
            }
            model.write("ScaleSolutionKernel.width", 4);
            model.write("ScaleSolutionKernel.height", 4);
            expectFourByFourScales(model);
        });
    }
}

} // namespace
