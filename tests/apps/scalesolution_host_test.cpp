// scalesolution_host run as a user runs it: in a folder "run" beside the
// folder "common" that holds its input and expected images. The images come
// from apps/scale_images.py, which scales without the design.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    std::string image;
    const char* what;
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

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

// A 4 x 4 image of that maximum value, every sample 0 but the one at index
// at: a whole image, which only that sample or the maximum can spoil.
std::string fourByFour(const char* maximum, int at, const char* sample)
{
    std::string image = std::string("P3\n#c\n4 4\n") + maximum + "\n";
    for (int i = 0; i < 4 * 4 * 3; i++)
        image += (i == at ? std::string(sample) : "0") + "\n";
    return image;
}

// The 48 samples of a 4 x 4 image, every one 0, under the size line size:
// whole for "4 4", so only the size can spoil it.
std::string sizedFourByFour(const char* size)
{
    std::string image = std::string("P3\n#c\n") + size + "\n255\n";
    for (int i = 0; i < 4 * 4 * 3; i++)
        image += "0\n";
    return image;
}

// 20000 x 20000 pixels need 4.8e9 stream bytes, beyond 2^31. Samples lie
// in 0 to the maximum value; 99999999999 and 2147483648 are past what an
// int holds (2^31 - 1). A side past 2^31 - 1 cannot stream with the other
// side at least 1; 4294967300 and -4294967292 are 4 modulo 2^32 and
// 2147483648 is -2^31 modulo 2^32, what a 32-bit int read would keep.
const char* const kMaximumRule = "the maximum value must be a whole number from 1 to 2147483647";
const MalformedCase kMalformedCases[] = {
    {"Empty", "", "no format line"},
    {"FormatLineOnly", "P3\n", "no comment line"},
    {"NoSize", "P3\n#c\n255\n", "no width and height"},
    {"SizeNotANumber", "P3\n#c\nfour 4\n255\n", "no width and height"},
    {"ZeroWidth", "P3\n#c\n0 4\n255\n", "width and height must be positive"},
    {"NegativeHeight", "P3\n#c\n4 -4\n255\n", "width and height must be positive"},
    {"HeightNotAWholeNumber", sizedFourByFour("4 4.5"), "no width and height"},
    {"WidthRunsIntoHeight", sizedFourByFour("4-4"), "no width and height"},
    {"NegativeWidthPastInt", sizedFourByFour("-4294967292 4"), "width and height must be positive"},
    {"TooLargeToStream", "P3\n#c\n20000 20000\n255\n", "the image is too large to stream"},
    {"WidthPastUnsigned", sizedFourByFour("4294967300 4"), "the image is too large to stream"},
    {"HeightOnePastInt", sizedFourByFour("4 2147483648"), "the image is too large to stream"},
    {"NoMaximumValue", "P3\n#c\n4 4", "no maximum value"},
    {"TruncatedSamples", "P3\n#c\n4 4\n255\n1 2 3 4 5\n",
     "fewer samples than width x height x 3, or one is not a number"},
    {"SampleNotANumber", "P3\n#c\n4 4\n255\n1 2 x\n",
     "fewer samples than width x height x 3, or one is not a number"},
    {"SamplePastInt", fourByFour("255", 0, "99999999999"), "sample 0 is outside 0 to 255"},
    {"SampleBelowInt", fourByFour("255", 5, "-99999999999"), "sample 5 is outside 0 to 255"},
    {"NegativeSample", fourByFour("255", 47, "-1"), "sample 47 is outside 0 to 255"},
    {"SampleAboveTheMaximum", fourByFour("15", 12, "16"), "sample 12 is outside 0 to 15"},
    {"MaximumValueNotANumber", fourByFour("x", 0, "0"), kMaximumRule},
    {"MaximumValueZero", fourByFour("0", 0, "0"), kMaximumRule},
    {"MaximumValuePastInt", fourByFour("2147483648", 0, "0"), kMaximumRule},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ScaleSolutionMalformed, ::testing::ValuesIn(kMalformedCases),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                             return std::string(info.param.name);
                         });

// Writes a plain PPM of width x height pixels, samples 0, 1, 2, ... (mod 256).
void writeImage(const Layout& layout, int width, int height)
{
    std::string image = "P3\n#c\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height * 3; i++)
        image += std::to_string(i % 256) + "\n";
    demo::writeFile(layout.common + "/pixo_merged.ppm", image);
}

struct OddCase {
    const char* name;
    int width, height;
};

void PrintTo(const OddCase& c, std::ostream* out) { *out << c.name; }

class ScaleSolutionOdd : public ::testing::TestWithParam<OddCase> {};

// The design returns (w / 2) x (h / 2) pixels, fewer than the w x h x 3
// bytes the output stream asks for when a side is odd: the program refuses
// such an image before it opens the device, instead of waiting for the
// stream's time-out.
TEST_P(ScaleSolutionOdd, IsRefusedBeforeTheDeviceOpens)
{
    const OddCase& c = GetParam();
    Layout layout;
    writeImage(layout, c.width, c.height);
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LT(r.seconds, 10.0);
    EXPECT_EQ(r.out, "Generating data to send to FPGA.\n");
    EXPECT_EQ(r.err, "Image ../common/pixo_merged.ppm is " + std::to_string(c.width) + " x " +
                         std::to_string(c.height) +
                         " pixels: the design halves both sides, so width and height must be even.\n");
}

// 16 x 1 and 5 x 16 ask for whole 128-bit words on both streams (w x h a
// multiple of 16), so only the missing samples could tell.
const OddCase kOddCases[] = {
    {"OddHeight", 16, 1}, {"OddWidth", 5, 16}, {"OddBoth", 3, 3}, {"OnePixel", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ScaleSolutionOdd, ::testing::ValuesIn(kOddCases),
                         [](const ::testing::TestParamInfo<OddCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ScaleSolutionHost, AMissingInputImageEndsTheProgram)
{
    Layout layout;
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Generating data to send to FPGA.\nError opening file ../common/pixo_merged.ppm.");
}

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

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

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

// Samples of 2^31 - 1 (the largest maximum value) are 2^31 as floats, and
// so is the mean of four: no int holds it, so the image is not written and
// the test fails.
TEST(ScaleSolutionHost, ASampleNoIntHoldsFailsTheRun)
{
    Layout layout;
    std::string image = "P3\n#c\n4 4\n2147483647\n";
    for (int i = 0; i < 4 * 4 * 3; i++)
        image += "2147483647\n";
    demo::writeFile(layout.common + "/pixo_merged.ppm", image);
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, std::string(kProgress) + "Test failed.\nShutting down\n");
    EXPECT_EQ(r.err, "Sample 0 of pixo_scaled.ppm is 2.14748e+09, which no int holds.\n");
    EXPECT_FALSE(std::filesystem::exists(layout.run + "/pixo_scaled.ppm"));
}

struct UnmovableCase {
    const char* name;
    int width, height;
    int output_values;  // (w / 2) x (h / 2) x 3
};

void PrintTo(const UnmovableCase& c, std::ostream* out) { *out << c.name; }

class ScaleSolutionUnmovable : public ::testing::TestWithParam<UnmovableCase> {};

// The design's host streams move whole 128-bit words, four samples each.
// With even sides the input, w x h x 3 = 12 x (w / 2) x (h / 2) samples, is
// always whole words; the output, (w / 2) x (h / 2) x 3 samples, is whole
// words only when (w / 2) x (h / 2) is a multiple of 4. Any other image is
// refused before the device opens, with the rule.
TEST_P(ScaleSolutionUnmovable, IsRefusedBeforeTheDeviceOpens)
{
    const UnmovableCase& c = GetParam();
    Layout layout;
    writeImage(layout, c.width, c.height);
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Generating data to send to FPGA.\n");
    EXPECT_EQ(r.err, "Image ../common/pixo_merged.ppm of " + std::to_string(c.width) + " x " +
                         std::to_string(c.height) + " pixels cannot be streamed: stream \"output\" would carry " +
                         std::to_string(4 * c.output_values) +
                         " bytes, no whole number of the design's 128-bit words (4 values each), so (width / 2) x "
                         "(height / 2) must be a multiple of 4.\n");
    EXPECT_FALSE(std::filesystem::exists(layout.run + "/pixo_scaled.ppm"));
}

// (w / 2) x (h / 2) of 1, 2, 3, 3 and 9 pixels.
const UnmovableCase kUnmovableCases[] = {
    {"TwoByTwo", 2, 2, 3}, {"FourByTwo", 4, 2, 6}, {"SixByTwo", 6, 2, 9},
    {"TwoBySix", 2, 6, 9}, {"SixBySix", 6, 6, 27},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ScaleSolutionUnmovable, ::testing::ValuesIn(kUnmovableCases),
                         [](const ::testing::TestParamInfo<UnmovableCase>& info) {
                             return std::string(info.param.name);
                         });

// The expected image of writeImage's samples (i mod 256 at index i): each
// output sample the mean of its 2 x 2 block, truncated, written as the
// program writes it.
std::string expectedImage(int width, int height)
{
    std::string text = "P3\n#generated\n" + std::to_string(width / 2) + " " + std::to_string(height / 2) + "\n255\n";
    for (int y = 0; y < height / 2; y++)
        for (int x = 0; x < width / 2; x++)
            for (int ch = 0; ch < 3; ch++) {
                int sum = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        sum += (((2 * y + dy) * width + 2 * x + dx) * 3 + ch) % 256;
                text += std::to_string(sum / 4) + "\n";
            }
    return text;
}

struct FittingCase {
    const char* name;
    int width, height;
};

void PrintTo(const FittingCase& c, std::ostream* out) { *out << c.name; }

class ScaleSolutionFitting : public ::testing::TestWithParam<FittingCase> {};

// The rule refuses nothing more: images whose (w / 2) x (h / 2) is 4, 8 or
// 12 pixels, also with a side of 2, run and scale.
TEST_P(ScaleSolutionFitting, RunsAndScales)
{
    const FittingCase& c = GetParam();
    Layout layout;
    writeImage(layout, c.width, c.height);
    demo::writeFile(layout.common + "/pixo_scaled_expected.ppm", expectedImage(c.width, c.height));
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kProgress) + "Test passed OK!\nShutting down\n");
}

const FittingCase kFittingCases[] = {
    {"EightByTwo", 8, 2}, {"TwoByEight", 2, 8}, {"SixteenByTwo", 16, 2}, {"SixByEight", 6, 8},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ScaleSolutionFitting, ::testing::ValuesIn(kFittingCases),
                         [](const ::testing::TestParamInfo<FittingCase>& info) {
                             return std::string(info.param.name);
                         });

// An output name that is a symbolic link, or the expected image itself
// under a second name, is refused before the device opens: the program
// would write the expected image and compare it with itself. Nothing is
// written, and the expected image stays as it was.
TEST(ScaleSolutionHost, AnOutputThatIsALinkOrTheExpectedImageIsRefused)
{
    struct Case {
        const char* name;
        bool hard;           // a hard link, else a symbolic one
        const char* target;  // as the link names it, from the folder "run"
        const char* err;
    };
    const char* const isALink = "Output file pixo_scaled.ppm is a link: the program writes only a file of its own.\n";
    const Case cases[] = {
        {"SymlinkToTheExpectedImage", false, "../common/pixo_scaled_expected.ppm", isALink},
        {"DanglingSymlink", false, "../common/nothing.ppm", isALink},
        {"HardLinkToTheExpectedImage", true, "../common/pixo_scaled_expected.ppm",
         "Output file pixo_scaled.ppm is the expected image ../common/pixo_scaled_expected.ppm: the program "
         "would compare it with itself.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        makeImages(layout, 16, 8);
        const std::string expected = demo::readFile(layout.common + "/pixo_scaled_expected.ppm");
        const std::string output = layout.run + "/pixo_scaled.ppm";
        if (c.hard)
            std::filesystem::create_hard_link(layout.run + "/" + c.target, output);
        else
            std::filesystem::create_symlink(c.target, output);
        RunResult r = runProgram(layout);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out, "Generating data to send to FPGA.\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(demo::readFile(layout.common + "/pixo_scaled_expected.ppm"), expected);
        EXPECT_FALSE(std::filesystem::exists(layout.common + "/nothing.ppm"));
    }
}

// A file of the output's name that is neither is the program's to replace.
TEST(ScaleSolutionHost, AnOldOutputFileIsReplaced)
{
    Layout layout;
    makeImages(layout, 16, 8);
    demo::writeFile(layout.run + "/pixo_scaled.ppm", "old\n");
    RunResult r = runProgram(layout);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(demo::readFile(layout.run + "/pixo_scaled.ppm"),
              demo::readFile(layout.common + "/pixo_scaled_expected.ppm"));
}

}  // namespace
