// The inverse-CDF program's argument rules and its check, driven through a
// stand-in runtime (demo_stub_runtime.c) whose results differ from
// the library's quantile by a chosen offset. Both editions of the unit are
// run: inversecdf_host's (tolerance 1e-8) and inversecdfhostcode_obj's
// (tolerance 1e-7).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DemoRun.h"

namespace {

using demo::RunResult;

RunResult runCheck(const std::string& program, const std::vector<std::string>& args,
                   const std::string& offset)
{
    demo::TempDir dir;
    setenv("STUB_RESULT_OFFSET", offset.c_str(), 1);
    RunResult result = demo::run(program, args, dir.path(), "");
    unsetenv("STUB_RESULT_OFFSET");
    return result;
}

// The lines of a run in which every element passed (the program's line
// table, in order).
std::string passingOutput(int size)
{
    return "DATA SIZE is: " + std::to_string(size) +
           "\nOpening and configuring FPGA.\nGenerating data to send to FPGA.\n"
           "Streaming data to/from FPGA.\nChecking data read from FPGA.\nAll Test Passed\n"
           "Shutting down\n";
}

// Whether line is "Test Failed: for p = %.10f: actual = %.10f, expected =
// %.10Lf, precison=" followed by precision (or, for a NaN, "nan" or "-nan").
bool isFailureLine(const std::string& line, const std::string& precision)
{
    double p = 0;
    char actual[64] = "";
    long double expected = 0;
    int tail = -1;
    if (std::sscanf(line.c_str(), "Test Failed: for p = %lf: actual = %63[^,], expected = %Lf, precison=%n", &p,
                    actual, &expected, &tail) != 3 ||
        tail < 0)
        return false;
    const std::string rest = line.substr(std::size_t(tail));
    if (precision == "nan")
        return rest == "nan" || rest == "-nan";
    return rest == precision && p > 0 && p < 1;
}

struct ToleranceCase {
    const char* name;
    const char* program;
    const char* offset;  // added to every result
    bool passes;
    const char* precision;  // the difference as printed, "%.10Lf"
};

void PrintTo(const ToleranceCase& c, std::ostream* out) { *out << c.name; }

class InverseCdfTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(InverseCdfTolerance, EveryElementIsJudgedByTheEditionsTolerance)
{
    const ToleranceCase& c = GetParam();
    const int size = 100;
    RunResult r = runCheck(c.program, {"dev", std::to_string(size)}, c.offset);
    if (c.passes) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, passingOutput(size));
        return;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> out = demo::lines(r.out);
    ASSERT_EQ(out.size(), 5u + size + 2u) << r.out;
    // One failure line per element, between the check line and the summary,
    // its difference printed as the offset to ten decimals.
    for (int i = 0; i < size; i++)
        EXPECT_TRUE(isFailureLine(out[5 + i], c.precision)) << out[5 + i];
    EXPECT_EQ(out[5 + size], "Test Failed: 100 case(s) not passed");
    EXPECT_EQ(out[6 + size], "Shutting down");
}

// The tolerances are the editions' (1e-8 and 1e-7); 5e-8 lies between
// them, and the printed difference is the offset to ten decimals.
const ToleranceCase kToleranceCases[] = {
    {"StrictExact", INVERSECDF_STRICT, "0", true, ""},
    {"LooseExact", INVERSECDF_LOOSE, "0", true, ""},
    {"StrictFiveE8", INVERSECDF_STRICT, "5e-8", false, "0.0000000500"},
    {"LooseFiveE8", INVERSECDF_LOOSE, "5e-8", true, ""},
    {"StrictTwoE7", INVERSECDF_STRICT, "-2e-7", false, "0.0000002000"},
    {"LooseTwoE7", INVERSECDF_LOOSE, "-2e-7", false, "0.0000002000"},
    {"StrictNaN", INVERSECDF_STRICT, "nan", false, "nan"},
    {"LooseNaN", INVERSECDF_LOOSE, "nan", false, "nan"},
};

INSTANTIATE_TEST_SUITE_P(Editions, InverseCdfTolerance, ::testing::ValuesIn(kToleranceCases),
                         [](const ::testing::TestParamInfo<ToleranceCase>& info) {
                             return std::string(info.param.name);
                         });

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int size;  // the DATA SIZE line's value
    bool refused;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class InverseCdfArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(InverseCdfArguments, TheArgumentCountDecidesTheSize)
{
    const ArgumentCase& c = GetParam();
    RunResult r = runCheck(INVERSECDF_STRICT, c.args, "0");
    if (!c.refused) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, passingOutput(c.size));
        return;
    }
    // Refused before anything is allocated: the size line only.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "DATA SIZE is: " + std::to_string(c.size) + "\n");
    // 8 bytes a value.
    const std::string why = c.size >= 1 && c.size <= 268435455
                                ? " cannot be streamed: stream \"p\" would carry " + std::to_string(8LL * c.size) +
                                      " bytes, no whole number of the design's 128-bit words (2 values each), so "
                                      "the size must be even.\n"
                                : " is out of range: it must be between 1 and 268435455.\n";
    EXPECT_EQ(r.err, "Data size " + std::to_string(c.size) + why);
}

// Sizes from the program's argument table; 268435455 is the largest count
// whose bytes (x 8) fit a signed 32-bit value.
const ArgumentCase kArgumentCases[] = {
    {"None", {}, 4096, false},
    {"DeviceOnly", {"dev"}, 4096, false},
    {"DeviceAndSize", {"dev", "100"}, 100, false},
    {"SizeWithBlanksAndSign", {"dev", "  +64x"}, 64, false},
    {"ThreeArguments", {"dev", "100", "more"}, 4096, false},
    {"Negative", {"dev", "-5"}, -5, true},
    {"Zero", {"dev", "0"}, 0, true},
    {"NotANumber", {"dev", "many"}, 0, true},
    {"TooLarge", {"dev", "268435456"}, 268435456, true},
    // Whole 128-bit words carry two values: an odd count cannot move.
    {"Odd", {"dev", "99"}, 99, true},
    {"One", {"dev", "1"}, 1, true},
    {"LargestOdd", {"dev", "268435455"}, 268435455, true},
    {"Two", {"dev", "2"}, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Table, InverseCdfArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
