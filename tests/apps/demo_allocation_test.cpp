// A data buffer that cannot be allocated ends every demo program with
// "Failed to allocate memory for data I/O.\n" on standard error and exit
// status 1, after the lines printed before the allocation. The programs run
// against the stand-in runtime (demo_stub_runtime.c), which fails every
// malloc of the buffer's size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DemoRun.h"

namespace {

struct AllocationCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* bytes;  // the size of the buffer that fails
    const char* out;    // everything printed before it
};

void PrintTo(const AllocationCase& c, std::ostream* out) { *out << c.name; }

class DemoAllocation : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(DemoAllocation, AFailedBufferEndsWithTheMessageAndStatusOne)
{
    const AllocationCase& c = GetParam();
    demo::TempDir dir;
    const std::string run = dir.mkdir("run");
    // The image-scaling program's input: 4 by 4 pixels, 48 samples.
    std::string image = "P3\n#c\n4 4\n255\n";
    for (int i = 0; i < 4 * 4 * 3; i++)
        image += "0\n";
    demo::writeFile(dir.mkdir("common") + "/pixo_merged.ppm", image);
    setenv("STUB_FAIL_ALLOC_BYTES", c.bytes, 1);
    demo::RunResult r = demo::run(c.program, c.args, run, "");
    unsetenv("STUB_FAIL_ALLOC_BYTES");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to allocate memory for data I/O.\n");
    EXPECT_EQ(r.out, c.out);
}

#define OPENING "Opening and configuring FPGA.\n"
#define GENERATING "Generating data to send to FPGA.\n"

// The older copula edition is not here: it refuses its size before it
// opens the device or allocates anything (demo_arguments_test).
// Buffer sizes from the programs' data: the copula program's N + 1 = 21
// doubles (168 bytes), the inverse-CDF program's 100 doubles (800), the
// 4 by 4 image's 48 input floats (192) and 12 output floats (48), 1024
// floats or words (4096) and the printf program's 8 floats (32).
const AllocationCase kCases[] = {
    {"CopulaHost", COPULA_HOST_STUB, {}, "168", "Data Size is: 20\n" OPENING GENERATING},
    {"InverseCdfHost", INVERSECDF_HOST_STUB, {"dev", "100"}, "800", "DATA SIZE is: 100\n" OPENING GENERATING},
    {"InverseCdfObject", INVERSECDFHOSTCODE_STUB, {"dev", "100"}, "800",
     "DATA SIZE is: 100\n" OPENING GENERATING},
    // The image is read, and its buffers allocated, before the device opens.
    {"ScaleSolutionInput", SCALESOLUTION_HOST_STUB, {}, "192", GENERATING},
    {"ScaleSolutionOutput", SCALESOLUTION_HOST_STUB, {}, "48", GENERATING},
    {"AddScalar", ADDSCALARHOSTCODE_STUB, {}, "4096", OPENING GENERATING},
    {"PassThrough", PASSTHROUGHHOSTCODE_STUB, {}, "4096", OPENING GENERATING},
    {"Printf", PRINTFHOSTCODE_STUB, {}, "32", OPENING GENERATING},
};

INSTANTIATE_TEST_SUITE_P(Programs, DemoAllocation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
