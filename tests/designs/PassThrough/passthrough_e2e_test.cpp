// The PassThrough design end to end on the simulated device layer: every
// word comes back unchanged.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/design_inits.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

TEST(PassThroughEndToEnd, WordsComeBackUnchanged)
{
    Descriptor qorfile(qor_qorfile_init_PassThrough());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    // The pass-through program's 1024 words i + 1, then words of every bit
    // pattern class from a 32-bit generator (Numerical Recipes' constants).
    std::vector<std::vector<uint32_t>> runs(2, std::vector<uint32_t>(1024));
    uint32_t state = 1;
    for (std::size_t i = 0; i < 1024; ++i) {
        runs[0][i] = uint32_t(i + 1);
        state = state * 1664525u + 1013904223u;
        runs[1][i] = state;
    }
    for (const std::vector<uint32_t>& x : runs) {
        std::vector<uint32_t> y(x.size(), 0);
        const int bytes = int(x.size() * sizeof(uint32_t));
        qor_run(device.get(), qor_input("x", x.data(), bytes), qor_output("y", y.data(), bytes),
                qor_runfor("PassThroughKernel", int(x.size())), qor_end());
        ASSERT_TRUE(device.ok("run"));
        EXPECT_EQ(y, x);
    }
}

} // namespace
