// The image-scaling unit's reader and writer in their grey-scale (plain
// PGM, one sample per pixel) form, which the program itself never takes:
// the unit is linked into this test with its entry point renamed, over the
// stand-in runtime.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DemoRun.h"

extern "C" {
void loadImage(const char* filename, float** dest, int* width, int* height, uint8_t colour);
int writeImage(const char* filename, const float* data, int width, int height, uint8_t colour);
}

namespace {

// 3 x 2 pixels, one sample each, over three lines: the reader takes any
// white space between samples, and samples up to the maximum value 300 as
// they are.
TEST(ScaleSolutionGrey, LoadImageReadsOneSamplePerPixel)
{
    demo::TempDir dir;
    const std::string path = dir.path() + "/grey.pgm";
    demo::writeFile(path, "P2\n# grey\n3 2\n300\n0 7 255\n\n300 +4\n12\n");
    float* data = nullptr;
    int width = 0, height = 0;
    loadImage(path.c_str(), &data, &width, &height, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    const std::vector<float> samples(data, data + 6);
    EXPECT_EQ(samples, (std::vector<float>{0, 7, 255, 300, 4, 12}));
    std::free(data);
}

// Five samples for 3 x 2 pixels; the reason names the grey-scale count.
TEST(ScaleSolutionGrey, AShortImageEndsTheProcess)
{
    demo::TempDir dir;
    const std::string path = dir.path() + "/grey.pgm";
    demo::writeFile(path, "P2\n# grey\n3 2\n300\n0 7 255 300 4\n");
    float* data = nullptr;
    int width = 0, height = 0;
    EXPECT_EXIT(loadImage(path.c_str(), &data, &width, &height, 0), ::testing::ExitedWithCode(1),
                "Malformed image file .*/grey\\.pgm: fewer samples than width x height, or one is not a "
                "number\\.\n$");
}

// The header's format line is "P2"; every sample is truncated toward zero
// on a line of its own (127.9 -> 127, -0.5 -> 0, -1.5 -> -1), 300 as it is.
TEST(ScaleSolutionGrey, WriteImageWritesPlainPgm)
{
    demo::TempDir dir;
    const std::string path = dir.path() + "/out.pgm";
    const float data[] = {0.0f, 127.9f, -0.5f, 300.0f, -1.5f, 255.0f};
    ASSERT_EQ(writeImage(path.c_str(), data, 2, 3, 0), 0);
    EXPECT_EQ(demo::readFile(path), "P2\n#generated\n2 3\n255\n0\n127\n0\n300\n-1\n255\n");
}

// What writeImage writes in grey, loadImage reads back.
TEST(ScaleSolutionGrey, AWrittenImageReadsBack)
{
    demo::TempDir dir;
    const std::string path = dir.path() + "/round.pgm";
    const float data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(writeImage(path.c_str(), data, 4, 2, 0), 0);
    float* back = nullptr;
    int width = 0, height = 0;
    loadImage(path.c_str(), &back, &width, &height, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(std::vector<float>(back, back + 8), std::vector<float>(data, data + 8));
    std::free(back);
}

}  // namespace
