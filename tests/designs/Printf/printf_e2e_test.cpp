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

#include "designs/common/design_inits.h"
#include "device_control.h"
#include "run.h"
#include "tests/designs/Printf/PrintfTable.h"
#include "tests/designs/common/SimDevice.h"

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
        const std::vector<float>& x = printftable::kX;
        std::vector<float> y(8, -1.0f);
        qor_run(device.get(), qor_input("x", x.data(), 32), qor_output("y", y.data(), 32),
                qor_runfor("PrintfKernel", 8), qor_end());
        ASSERT_TRUE(device.ok("run"));
        EXPECT_EQ(y, printftable::kMeans);
        // Read while the device is still open: the run's text is there.
        EXPECT_EQ(fileText(path), printftable::kLines);
    }
    std::remove(path.c_str());
    rmdir(dir);
}

} // namespace
