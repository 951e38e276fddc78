// The checks of the pass-through, add-scalar and printf programs, driven
// through a stand-in runtime (demo_stub_runtime.c) that returns the right
// results except, when asked, one wrong value at one index; and the printf
// program's file comparison on files the test writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DemoRun.h"

namespace {

using demo::RunResult;

struct Wrong {
    int index;  // -1: every result right
    const char* value;
};

RunResult runStub(const std::string& program, Wrong wrong, const std::string& dir,
                  const std::vector<std::string>& args = {})
{
    if (wrong.index >= 0) {
        setenv("STUB_WRONG_INDEX", std::to_string(wrong.index).c_str(), 1);
        setenv("STUB_WRONG_VALUE", wrong.value, 1);
    }
    RunResult result = demo::run(program, args, dir, "");
    unsetenv("STUB_WRONG_INDEX");
    unsetenv("STUB_WRONG_VALUE");
    return result;
}

// The progress lines of the programs, in the order their steps print them.
std::string tutorialOutput(const char* streaming, const std::string& check, const char* verdict)
{
    return std::string("Opening and configuring FPGA.\nGenerating data to send to FPGA.\n") + streaming +
           "\nChecking data read from FPGA.\n" + check + verdict + "\nShutting down\n";
}

struct CheckCase {
    const char* name;
    const char* program;
    const char* streaming;
    Wrong wrong;
    const char* err;  // the difference line, "" when none
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class TutorialCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(TutorialCheck, AWrongResultIsReportedWithItsIndexAndFailsTheRun)
{
    const CheckCase& c = GetParam();
    demo::TempDir dir;
    RunResult r = runStub(c.program, c.wrong, dir.path());
    const bool fails = c.wrong.index >= 0;
    EXPECT_EQ(r.status, fails ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, tutorialOutput(c.streaming, "", fails ? "Test failed." : "Test passed OK!"));
}

// Expected lines worked out from the programs' data: pass-through words
// i + 1 (printed signed), add-scalar a[i] = i + 1 and c[i] = a[i] + 5.
const CheckCase kCheckCases[] = {
    {"PassThroughRight", PASSTHROUGH_STUB, "Streaming data to/from FPGA.", {-1, ""}, ""},
    {"PassThroughOneWrongWord", PASSTHROUGH_STUB, "Streaming data to/from FPGA.", {7, "0"},
     "Output data @ 7 = 0 (expected 8)\n"},
    {"PassThroughWordPrintedSigned", PASSTHROUGH_STUB, "Streaming data to/from FPGA.",
     {1023, "4294967295"}, "Output data @ 1023 = -1 (expected 1024)\n"},
    {"AddScalarRight", ADDSCALAR_STUB, "Setting scalar and streaming data to/from FPGA.", {-1, ""}, ""},
    {"AddScalarFirstWrong", ADDSCALAR_STUB, "Setting scalar and streaming data to/from FPGA.",
     {0, "1"}, "Output data @ 0 = 1.000000 (expected 6.000000)\n"},
    {"AddScalarLastOffByHalf", ADDSCALAR_STUB, "Setting scalar and streaming data to/from FPGA.",
     {1023, "1028.5"}, "Output data @ 1023 = 1028.500000 (expected 1029.000000)\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, TutorialCheck, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                             return std::string(info.param.name);
                         });

// Printf, first stage: a result of 4 where the mean (5+6+7)/3 = 6 is
// expected fails the run before the files are compared.
TEST(PrintfCheck, AWrongResultSkipsTheFileComparison)
{
    demo::TempDir dir;
    RunResult r = runStub(PRINTF_STUB, {2, "4"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output data @ 2 = 4.000000 (expected 6.000000)\n");
    EXPECT_EQ(r.out, tutorialOutput("Streaming data to/from FPGA.", "", "Test failed."));
}

TEST(PrintfCheck, ANaNResultIsNeverEqual)
{
    demo::TempDir dir;
    RunResult r = runStub(PRINTF_STUB, {0, "nan"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err == "Output data @ 0 = nan (expected 3.000000)\n" ||
                r.err == "Output data @ 0 = -nan (expected 3.000000)\n")
        << r.err;
}

struct FileCase {
    const char* name;
    const char* output;  // nullptr: no output file
    const char* golden;  // nullptr: no golden file
    std::size_t output_size, golden_size;
    const char* verdict;  // the comparison's line, "" when none
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class PrintfFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(PrintfFiles, TheFilesAreComparedByWholeBytesAndTheirEnds)
{
    const FileCase& c = GetParam();
    demo::TempDir dir;
    if (c.output)
        demo::writeFile(dir.path() + "/printf_output.txt", std::string(c.output, c.output_size));
    if (c.golden)
        demo::writeFile(dir.path() + "/printf_output_golden.txt", std::string(c.golden, c.golden_size));
    RunResult r = runStub(PRINTF_STUB, {-1, ""}, dir.path());
    const bool same = std::string(c.verdict).empty();
    EXPECT_EQ(r.status, same ? 0 : 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, tutorialOutput("Streaming data to/from FPGA.",
                                    std::string(" Checking printf output. \n") + c.verdict,
                                    same ? "Test passed OK!" : "Test failed."));
}

// Byte numbers count from 0; a byte is 0 to 255 and a file's end is -1.
const FileCase kFileCases[] = {
    {"Identical", "x = 1\ny = 3\n", "x = 1\ny = 3\n", 12, 12, ""},
    {"BothEmpty", "", "", 0, 0, ""},
    {"DifferInTheMiddle", "x = 1\ny = 4\n", "x = 1\ny = 3\n", 12, 12,
     "Files differ at byte number 10: expected: 51 found: 52\n"},
    {"EmptyOutput", "", "x", 0, 1, "Files differ at byte number 0: expected: 120 found: -1\n"},
    {"OutputLonger", "ab", "a", 2, 1, "Files differ at byte number 1: expected: -1 found: 98\n"},
    {"ByteAbove127", "\xe9", "e", 1, 1, "Files differ at byte number 0: expected: 101 found: 233\n"},
    // 0xFF is a byte like any other, not the end of the file.
    {"TrailingFFIsNotTheEnd", "ab\xff", "ab", 3, 2,
     "Files differ at byte number 2: expected: -1 found: 255\n"},
    {"FFAgainstEnd", "ab", "ab\xff", 2, 3, "Files differ at byte number 2: expected: 255 found: -1\n"},
    {"FFMatches", "\xff\x00\xff", "\xff\x00\xff", 3, 3, ""},
    {"NoOutputFile", nullptr, "x", 0, 1, "Cannot open printf output file.\n"},
    {"NoGoldenFile", "x", nullptr, 1, 0, "Cannot open printf golden data file.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrintfFiles, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

// A file that opens but cannot be read (a folder of that name: fopen
// takes it, the first read fails with EISDIR) ends the process with status
// 1 at once, after the comparison's first line and the read-error line: no
// verdict, no shutdown.
TEST(PrintfFiles, AReadErrorEndsTheProcessWithStatusOne)
{
    struct Case {
        const char* name;
        bool output_is_folder;  // else the golden file is the folder
        const char* line;
    };
    const Case cases[] = {
        {"Output", true, "Error reading printf output file.\n"},
        {"Golden", false, "Error reading printf golden data file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        demo::TempDir dir;
        if (c.output_is_folder) {
            dir.mkdir("printf_output.txt");
            demo::writeFile(dir.path() + "/printf_output_golden.txt", "x");
        } else {
            demo::writeFile(dir.path() + "/printf_output.txt", "x");
            dir.mkdir("printf_output_golden.txt");
        }
        RunResult r = runStub(PRINTF_STUB, {-1, ""}, dir.path());
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, std::string("Opening and configuring FPGA.\nGenerating data to send to FPGA.\n"
                                     "Streaming data to/from FPGA.\nChecking data read from FPGA.\n"
                                     " Checking printf output. \n") +
                             c.line);
    }
}

}  // namespace
