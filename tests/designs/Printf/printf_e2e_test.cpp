// The Printf design end to end on the simulated device layer: the printf
// program's table, and the kernel's printf lines in the file that
// qor_redirect_sim_debug_output names, complete when qor_run returns.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "device_control.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

extern "C" qor_qorfile_t* qor_qorfile_init_Printf(void);

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PrintfEndToEnd, MeansAndTheirPrintfLines)
{
    char dir[] = "/tmp/printf_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/printf_output.txt";
    {
        Descriptor qorfile(qor_qorfile_init_Printf());
        SimDevice device(qorfile.q);
        ASSERT_TRUE(device.ok("open"));
        ASSERT_EQ(qor_redirect_sim_debug_output(device.get(), path.c_str()), 0);
        // The printf program's table and the means it expects.
        const std::vector<float> x = {1, 5, 6, 7, 2, 0, 1, 11};
        const std::vector<float> expected = {3, 4, 6, 5, 3, 1, 4, 6};
        std::vector<float> y(8, -1.0f);
        qor_run(device.get(), qor_input("x", x.data(), 32), qor_output("y", y.data(), 32),
                qor_runfor("PrintfKernel", 8), qor_end());
        ASSERT_TRUE(device.ok("run"));
        EXPECT_EQ(y, expected);
        // Read while the device is still open: the run's text is there.
        EXPECT_EQ(fileText(path),
                  "PrintfKernel: x[0] = 1.000000, y[0] = 3.000000\n"
                  "PrintfKernel: x[1] = 5.000000, y[1] = 4.000000\n"
                  "PrintfKernel: x[2] = 6.000000, y[2] = 6.000000\n"
                  "PrintfKernel: x[3] = 7.000000, y[3] = 5.000000\n"
                  "PrintfKernel: x[4] = 2.000000, y[4] = 3.000000\n"
                  "PrintfKernel: x[5] = 0.000000, y[5] = 1.000000\n"
                  "PrintfKernel: x[6] = 1.000000, y[6] = 4.000000\n"
                  "PrintfKernel: x[7] = 11.000000, y[7] = 6.000000\n");
    }
    std::remove(path.c_str());
    rmdir(dir);
}

} // namespace
