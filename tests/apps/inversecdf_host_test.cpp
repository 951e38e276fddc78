// inversecdf_host as delivered: how it is bound (read with readelf), and
// its runs on the simulated device layer (the older generation, which its
// runtime was built against; inversecdfhostcode runs on the current one).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DemoRun.h"

namespace {

using demo::RunResult;

std::string commandOutput(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

TEST(InverseCdfHostBinding, NeedsTheQuantileLibraryAndTheDeviceLayerWithoutARunPath)
{
    const std::string dynamic = commandOutput(std::string("readelf -d ") + INVERSECDF_HOST);
    EXPECT_NE(dynamic.find("Shared library: [libnormquant.so]"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Shared library: [liborvaneos.so.0]"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("(RUNPATH)"), std::string::npos) << dynamic;
}

TEST(InverseCdfHostBinding, ImportsTheTwoQuantileFunctionsUnversioned)
{
    const std::string symbols = commandOutput(std::string("readelf --dyn-syms -W ") + INVERSECDF_HOST);
    for (const char* name : {"qor_init_mu_sig", "qor_inverse_cdf"}) {
        // An undefined entry of the bare name: a versioned import would read
        // name@VERSION.
        EXPECT_NE(symbols.find(std::string(" UND ") + name + "\n"), std::string::npos) << name << "\n" << symbols;
    }
}

TEST(InverseCdfHostBinding, DoesNotStartWithoutTheQuantileLibrary)
{
    demo::TempDir dir;
    // Only the device layer on the search path.
    RunResult r = demo::run(INVERSECDF_HOST, {}, dir.path(), DEMO_SIM_DEVICE_LAYER_PATH);
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("libnormquant.so"), std::string::npos) << r.err;
}

std::string passingOutput(int size)
{
    return "DATA SIZE is: " + std::to_string(size) +
           "\nOpening and configuring FPGA.\nGenerating data to send to FPGA.\n"
           "Streaming data to/from FPGA.\nChecking data read from FPGA.\nAll Test Passed\n"
           "Shutting down\n";
}

struct RunCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int size;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// The library path each program runs with: the simulated device layer of
// the generation its runtime was built against.
std::string libraryPathOf(const char* program)
{
    return std::string(program) == INVERSECDF_HOST ? demo::olderSimLibraryPath() : demo::simLibraryPath();
}

class InverseCdfRuns : public ::testing::TestWithParam<RunCase> {};

// Every result of the design is within the edition's tolerance of the
// library's quantile.
TEST_P(InverseCdfRuns, EveryElementPasses)
{
    const RunCase& c = GetParam();
    demo::TempDir dir;
    RunResult r = demo::run(c.program, c.args, dir.path(), libraryPathOf(c.program));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, passingOutput(c.size));
}

const RunCase kRunCases[] = {
    {"HostNoArguments", INVERSECDF_HOST, {}, 4096},
    {"HostDevice", INVERSECDF_HOST, {"dev"}, 4096},
    {"HostHundred", INVERSECDF_HOST, {"dev", "100"}, 100},
    {"HostThreeArguments", INVERSECDF_HOST, {"dev", "100", "x"}, 4096},
    {"HostTwo", INVERSECDF_HOST, {"dev", "2"}, 2},
    {"ObjectDefault", INVERSECDFHOSTCODE, {}, 4096},
    {"ObjectHundred", INVERSECDFHOSTCODE, {"dev", "100"}, 100},
};

INSTANTIATE_TEST_SUITE_P(Sizes, InverseCdfRuns, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

struct OffsetCase {
    const char* name;
    const char* program;
    std::string library_path;
    bool passes;
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class InverseCdfOffset : public ::testing::TestWithParam<OffsetCase> {};

// The program's expected values lie 5e-8 above the design's results (the
// quantile of offset_quantile.c in place of the library's; the model is
// within 1e-12 of it): every element fails in inversecdf_host (tolerance
// 1e-8), whose difference prints as 5e-8 to ten decimals, and passes in
// inversecdfhostcode_obj (1e-7).
TEST_P(InverseCdfOffset, TheEditionsToleranceDecides)
{
    const OffsetCase& c = GetParam();
    demo::TempDir dir;
    RunResult r = demo::run(c.program, {"dev", "100"}, dir.path(), c.library_path);
    if (c.passes) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, passingOutput(100));
        return;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> out = demo::lines(r.out);
    ASSERT_EQ(out.size(), 5u + 100u + 2u) << r.out;
    for (int i = 0; i < 100; i++) {
        const std::string& line = out[5 + i];
        EXPECT_EQ(line.compare(0, 22, "Test Failed: for p = 0"), 0) << line;
        EXPECT_EQ(line.substr(line.size() - 23), ", precison=0.0000000500") << line;
    }
    EXPECT_EQ(out[105], "Test Failed: 100 case(s) not passed");
    EXPECT_EQ(out[106], "Shutting down");
}

const OffsetCase kOffsetCases[] = {
    {"Host", INVERSECDF_HOST, std::string(OFFSET_NORMQUANT_PATH) + ":" + demo::olderSimLibraryPath(), false},
    {"Object", INVERSECDFHOSTCODE_OFFSET, demo::simLibraryPath(), true},
};

INSTANTIATE_TEST_SUITE_P(Editions, InverseCdfOffset, ::testing::ValuesIn(kOffsetCases),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
