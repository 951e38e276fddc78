// The ScaleSolution design end to end on the simulated device layer: a
// generated image halved, against the 2 x 2 means computed on the host.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/design_inits.h"
#include "mapped_registers.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

TEST(ScaleSolutionEndToEnd, HalvesAGeneratedImage)
{
    Descriptor qorfile(qor_qorfile_init_ScaleSolution());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    const struct {
        unsigned width, height;
    } sizes[] = {{32, 16}, {17, 8}, {8, 17}};  // whole 128-bit words each way
    for (const auto& size : sizes) {
        const unsigned w = size.width, h = size.height;
        // Samples 0 to 255 from a 32-bit generator (Numerical Recipes'
        // constants), in the image's layout: row by row, three per pixel.
        std::vector<float> image(std::size_t(w) * h * 3);
        uint32_t state = w * 1000 + h;
        for (float& v : image) {
            state = state * 1664525u + 1013904223u;
            v = float(state >> 24);
        }
        auto at = [&](unsigned x, unsigned y, unsigned c) { return double(image[(std::size_t(y) * w + x) * 3 + c]); };
        const std::size_t outputs = std::size_t(w / 2) * (h / 2) * 3;
        std::vector<float> scaled(outputs, -1.0f);
        qor_set_scalar(device.get(), "ScaleSolutionKernel.width", w, FPGA_A);
        qor_set_scalar(device.get(), "ScaleSolutionKernel.height", h, FPGA_A);
        qor_run(device.get(), qor_input("input", image.data(), int(image.size() * sizeof(float))),
                qor_output("output", scaled.data(), int(outputs * sizeof(float))),
                qor_runfor("ScaleSolutionKernel", int(image.size())), qor_end());
        ASSERT_TRUE(device.ok("run"));
        std::size_t k = 0;
        for (unsigned Y = 0; Y < h / 2; ++Y)
            for (unsigned X = 0; X < w / 2; ++X)
                for (unsigned c = 0; c < 3; ++c, ++k)
                    EXPECT_EQ(double(scaled[k]), (at(2 * X, 2 * Y, c) + at(2 * X + 1, 2 * Y, c) +
                                                  at(2 * X, 2 * Y + 1, c) + at(2 * X + 1, 2 * Y + 1, c)) / 4.0)
                        << w << "x" << h << " pixel " << X << "," << Y << " channel " << c;
    }
}

} // namespace
