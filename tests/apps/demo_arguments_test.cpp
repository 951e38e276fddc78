// The device name that each demo program hands to qor_open_device for
// every count of arguments, read from a stand-in runtime
// (demo_stub_runtime.c) that writes down the name it is given: a run on the
// simulated device layer opens the same card whatever the name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoRun.h"

namespace {

struct ProgramCase {
    const char* name;
    const char* program;
    // Whether exactly two arguments are the device name and a size (the
    // copula and inverse-CDF programs); elsewhere two are no device name.
    bool takes_size;
    // Whether the program refuses its fixed size before it opens the device
    // (the older copula edition, whose 7 values fill no whole stream word).
    bool never_opens;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class DemoArguments : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(DemoArguments, TheArgumentCountDecidesTheDeviceName)
{
    const ProgramCase& c = GetParam();
    struct Count {
        std::vector<std::string> args;
        std::string device;  // what the program opens, "(null)" for no name
    };
    // The programs' argument tables: exactly one argument is the device
    // name; two are the device name and a size where the program takes one;
    // any other count opens the device with no name.
    const Count counts[] = {
        {{}, "(null)"},
        {{"card7"}, "card7"},
        {{"card7", "100"}, c.takes_size ? "card7" : "(null)"},
        {{"card7", "100", "x"}, "(null)"},
        {{"card7", "100", "x", "y"}, "(null)"},
    };
    for (const Count& count : counts) {
        demo::TempDir dir;
        const std::string run = dir.mkdir("run");
        // The image-scaling program reads its image before it opens the
        // device: a 4 by 4 image of zeros.
        std::string image = "P3\n#c\n4 4\n255\n";
        for (int i = 0; i < 4 * 4 * 3; i++)
            image += "0\n";
        demo::writeFile(dir.mkdir("common") + "/pixo_merged.ppm", image);
        const std::string log = dir.path() + "/device";
        setenv("STUB_DEVICE_LOG", log.c_str(), 1);
        demo::RunResult r = demo::run(c.program, count.args, run, "");
        unsetenv("STUB_DEVICE_LOG");
        EXPECT_EQ(r.signal, 0) << count.args.size() << " arguments\n" << r.err;
        if (c.never_opens) {
            EXPECT_EQ(r.status, 1) << count.args.size() << " arguments";
            EXPECT_FALSE(std::filesystem::exists(log)) << count.args.size() << " arguments";
            continue;
        }
        EXPECT_EQ(demo::readFile(log), count.device + "\n") << count.args.size() << " arguments";
    }
}

const ProgramCase kPrograms[] = {
    {"CopulaHost", COPULA_HOST_STUB, true, false},
    {"CopulaOlderEdition", COPULAHOSTCODE_STUB, false, true},
    {"InverseCdfHost", INVERSECDF_HOST_STUB, true, false},
    {"InverseCdfObject", INVERSECDFHOSTCODE_STUB, true, false},
    {"ScaleSolution", SCALESOLUTION_HOST_STUB, false, false},
    {"AddScalar", ADDSCALARHOSTCODE_STUB, false, false},
    {"PassThrough", PASSTHROUGHHOSTCODE_STUB, false, false},
    {"Printf", PRINTFHOSTCODE_STUB, false, false},
};

INSTANTIATE_TEST_SUITE_P(Programs, DemoArguments, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
