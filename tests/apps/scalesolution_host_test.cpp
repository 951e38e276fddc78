// scalesolution_host run as a user runs it: in a folder "run" beside the
// folder "common" that holds its input and expected images. The images come
// from apps/scale_images.py, which scales without the design.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DemoRun.h"

namespace {

using demo::RunResult;

const char* const kProgress =
    "Generating data to send to FPGA.\nOpening and configuring FPGA.\n"
    "Setting mapped registers and streaming data to/from FPGA.\nOutputting data read from FPGA.\n"
    "Verifying the resulting image\ncmp pixo_scaled.ppm ../common/pixo_scaled_expected.ppm\n";

struct Layout {
    demo::TempDir root;
    std::string run = root.mkdir("run");
    std::string common = root.mkdir("common");
};

RunResult runProgram(const Layout& layout, const std::vector<std::string>& args = {})
{
    return demo::run(SCALESOLUTION_HOST, args, layout.run, demo::simLibraryPath());
}

struct MalformedCase {
    const char* name;
    const char* image;
    const char* what;
};

class ScaleSolutionMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ScaleSolutionMalformed, IsRefusedBeforeTheDeviceOpens)
{
    const MalformedCase& c = GetParam();
    Layout layout;
    demo::writeFile(layout.common + "/pixo_merged.ppm", c.image);
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Generating data to send to FPGA.\n");
    EXPECT_EQ(r.err, std::string("Malformed image file ../common/pixo_merged.ppm: ") + c.what + ".\n");
}

// 20000 x 20000 pixels need 4.8e9 stream bytes, beyond 2^31.
const MalformedCase kMalformedCases[] = {
    {"Empty", "", "no format line"},
    {"FormatLineOnly", "P3\n", "no comment line"},
    {"NoSize", "P3\n#c\n255\n", "no width and height"},
    {"SizeNotANumber", "P3\n#c\nfour 4\n255\n", "no width and height"},
    {"ZeroWidth", "P3\n#c\n0 4\n255\n", "width and height must be positive"},
    {"NegativeHeight", "P3\n#c\n4 -4\n255\n", "width and height must be positive"},
    {"TooLargeToStream", "P3\n#c\n20000 20000\n255\n", "the image is too large to stream"},
    {"NoMaximumValue", "P3\n#c\n4 4", "no maximum value"},
    {"TruncatedSamples", "P3\n#c\n4 4\n255\n1 2 3 4 5\n",
     "fewer samples than width x height x 3, or one is not a number"},
    {"SampleNotANumber", "P3\n#c\n4 4\n255\n1 2 x\n",
     "fewer samples than width x height x 3, or one is not a number"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ScaleSolutionMalformed, ::testing::ValuesIn(kMalformedCases),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ScaleSolutionHost, AMissingInputImageEndsTheProgram)
{
    Layout layout;
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Generating data to send to FPGA.\nError opening file ../common/pixo_merged.ppm.");
}

#if SCALESOLUTION_E2E

void makeImages(const Layout& layout, int width, int height)
{
    const std::string command = std::string("python3 ") + SCALE_IMAGES_SCRIPT + " " + layout.common +
                                " --width " + std::to_string(width) + " --height " + std::to_string(height);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}


struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
};

class ScaleSolutionArguments : public ::testing::TestWithParam<ArgumentCase> {};

// Every argument count runs the design; the expected image is the script's.
TEST_P(ScaleSolutionArguments, TheScaledImageMatchesTheExpectedOne)
{
    Layout layout;
    makeImages(layout, 64, 48);
    RunResult r = runProgram(layout, GetParam().args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(kProgress) + "Test passed OK!\nShutting down\n");
    EXPECT_EQ(demo::readFile(layout.run + "/pixo_scaled.ppm"),
              demo::readFile(layout.common + "/pixo_scaled_expected.ppm"));
}

const ArgumentCase kArgumentCases[] = {
    {"None", {}}, {"Device", {"dev"}}, {"Two", {"dev", "x"}}, {"Three", {"a", "b", "c"}},
};

INSTANTIATE_TEST_SUITE_P(Counts, ScaleSolutionArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ScaleSolutionHost, ASmallestImageScales)
{
    Layout layout;
    makeImages(layout, 4, 4);
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kProgress) + "Test passed OK!\nShutting down\n");
}

TEST(ScaleSolutionHost, ADifferentExpectedImageFails)
{
    Layout layout;
    makeImages(layout, 16, 8);
    // One sample of the expected image changed: its last line.
    std::string expected = demo::readFile(layout.common + "/pixo_scaled_expected.ppm");
    ASSERT_GE(expected.size(), 2u);
    expected[expected.size() - 2] = expected[expected.size() - 2] == '0' ? '1' : '0';
    demo::writeFile(layout.common + "/pixo_scaled_expected.ppm", expected);
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kProgress) + "Test failed.\nShutting down\n");
}

TEST(ScaleSolutionHost, AMissingExpectedImageFails)
{
    Layout layout;
    makeImages(layout, 16, 8);
    std::remove((layout.common + "/pixo_scaled_expected.ppm").c_str());
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kProgress) + "Test failed.\nShutting down\n");
    EXPECT_EQ(r.err, "Cannot open the expected image ../common/pixo_scaled_expected.ppm.\n");
}

TEST(ScaleSolutionHost, AnOutputThatCannotBeCreatedFails)
{
    Layout layout;
    makeImages(layout, 16, 8);
    // A folder where the output file would go.
    layout.root.mkdir("run/pixo_scaled.ppm");
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kProgress) + "Test failed.\nShutting down\n");
    EXPECT_EQ(r.err, "Error opening file pixo_scaled.ppm.\n");
}

#endif

}  // namespace
