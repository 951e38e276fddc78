// copula_host and the older edition (copulahostcode) run end to end on the
// simulated device layer. The inputs that go in are known without running
// the program: the C library's unseeded rand() sequence, reproduced by
// GlibcRand.h; the outputs are the Copula kernel's formula computed here.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "DemoRun.h"
#include "GlibcRand.h"
#include "NormalReference.h"

namespace {

using demo::RunResult;

RunResult runCopula(const char* program, const std::vector<std::string>& args)
{
    demo::TempDir dir;
    return demo::run(program, args, dir.path(), demo::simLibraryPath());
}

// Whether message is the runtime's "Orvane Error #<code> on device <name> - "
// followed by text.
bool isRuntimeMessage(const std::string& message, int code, const std::string& text)
{
    const std::string start = "Orvane Error #" + std::to_string(code) + " on device ";
    if (message.compare(0, start.size(), start) != 0)
        return false;
    const std::size_t dash = message.find(" - ", start.size());
    return dash != std::string::npos && message.find(' ', start.size()) == dash &&
           message.substr(dash + 3) == text;
}

std::string headerLines(int n)
{
    return "Data Size is: " + std::to_string(n) +
           "\nOpening and configuring FPGA.\nGenerating data to send to FPGA.\n"
           "Streaming data to/from FPGA.\n";
}

// The register lines of rows 2 to last_row: "i = %d, j = %d, name = %s".
std::string registerLines(int last_row)
{
    std::string text;
    for (int i = 2; i <= last_row; i++)
        for (int j = 1; j < i; j++)
            text += "i = " + std::to_string(i) + ", j = " + std::to_string(j) +
                    ", name = CopulaKernel.c" + std::to_string(i) + std::to_string(j) + "\n";
    return text;
}

TEST(CopulaHost, RowsAboveTheDesignsLimitEndWithTheMissingInput)
{
    // Row 101 has no inputs in the design: the line of its first entry is
    // printed, its write fails with the runtime's error 117 and the
    // terminate handler aborts before anything is streamed. (N = 102: an
    // odd N is refused before the device opens.)
    RunResult r = runCopula(COPULA_HOST, {"dev", "102"});
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, headerLines(102) + registerLines(100) + "i = 101, j = 1, name = CopulaKernel.c1011\n");
    EXPECT_TRUE(isRuntimeMessage(r.err, 117, "There is no scalar input called 'CopulaKernel.c1011'\n"))
        << r.err;
}

#ifndef KELVRA_SANITIZED
TEST(CopulaHost, AMatrixThatCannotBeAllocatedEndsTheProgramCleanly)
{
    // N = 10000 asks for 10001 rows of 10001 doubles, 800 MB; the address
    // space is capped at 600 MB, so a row fails and nothing is written.
    demo::TempDir dir;
    RunResult r = demo::run(COPULA_HOST, {"dev", "10000"}, dir.path(), demo::simLibraryPath(), 600ull << 20);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, headerLines(10000));
    EXPECT_NE(r.err.find("Memory allocation failed.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed to allocate the 10000 by 10000 correlation matrix.\n"), std::string::npos);
}
#endif

struct RefusedCase {
    const char* name;
    const char* size;
    int printed;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class CopulaHostRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CopulaHostRefused, ASizeOutOfRangeIsRefusedBeforeTheDeviceOpens)
{
    const RefusedCase& c = GetParam();
    RunResult r = runCopula(COPULA_HOST, {"dev", c.size});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Data Size is: " + std::to_string(c.printed) + "\n");
    EXPECT_EQ(r.err, "Data size " + std::to_string(c.printed) +
                         " is out of range: it must be between 0 and 10000.\n");
}

const RefusedCase kRefusedCases[] = {
    {"Negative", "-1", -1},
    {"VeryNegative", "-2147483648", -2147483647 - 1},
    {"TooLarge", "10001", 10001},
    {"Huge", "2147483647", 2147483647},
};

INSTANTIATE_TEST_SUITE_P(Sizes, CopulaHostRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

std::string format4g(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%4g ", value);
    return text;
}

// What the program draws, in its order: N probabilities, then one
// correlation per input of rows 2 to N.
struct Draws {
    std::vector<double> probabilities;  // items 1 to N, from index 0
    std::vector<double> correlations;   // c21, c31, c32, ...
};

Draws drawsFor(int n)
{
    demo::GlibcRand rand;
    Draws draws;
    for (int i = 0; i < n; i++)
        draws.probabilities.push_back((rand.next() % 1000000 + 1) / 1000001.0);
    for (int i = 2; i <= n && i <= 100; i++)
        for (int j = 1; j < i; j++)
            draws.correlations.push_back((rand.next() % 5 + 1) / 6.0);
    return draws;
}


// The Copula kernel's results for one vector of n probabilities, by its
// formula: z_i = mu + sig * Phi^-1(p_i) and value_i = z_i + sum over j < i
// of c_ij z_j, summed in double precision from j = 1 up, with the normal
// quantile from MPFR (NormalReference.h) instead of the model's.
std::vector<double> copulaValues(const Draws& draws, double mu, double sig)
{
    const std::size_t n = draws.probabilities.size();
    std::vector<double> z(n), values(n);
    std::size_t c = 0;  // c21, c31, c32, ...: row by row
    for (std::size_t i = 0; i < n; i++) {
        z[i] = mu + sig * static_cast<double>(normal_reference::quantile(draws.probabilities[i]));
        double value = z[i];
        for (std::size_t j = 0; j < i; j++)
            value += draws.correlations[c++] * z[j];
        values[i] = value;
    }
    return values;
}

std::string completeOutput(int n)
{
    const Draws draws = drawsFor(n);
    std::string text = headerLines(n) + registerLines(n) + "Checking data read from FPGA.\nInput Data: \n";
    for (double p : draws.probabilities)
        text += format4g(p);
    text += "\nOutput Data: \n";
    for (double value : copulaValues(draws, 0.0, 2.0))
        text += format4g(value);
    return text + "\nShutting down\n";
}

struct SizeCase {
    const char* name;
    std::vector<std::string> args;
    int n;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class CopulaHostSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CopulaHostSizes, TheWholeOutputIsTheKernelsFormulaOfTheUnseededInputs)
{
    const SizeCase& c = GetParam();
    RunResult r = runCopula(COPULA_HOST, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, completeOutput(c.n));
}

// The argument table: exactly two arguments set N, any other count but one
// leaves 20; 100 is the design's largest size (4,950 inputs).
const SizeCase kSizeCases[] = {
    {"NoArguments", {}, 20},
    {"DeviceOnly", {"dev"}, 20},
    {"Two", {"dev", "2"}, 2},
    {"Hundred", {"dev", "100"}, 100},
    {"ThreeArguments", {"dev", "2", "x"}, 20},
    {"Zero", {"dev", "0"}, 0},
    {"NotANumber", {"dev", "many"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Sizes, CopulaHostSizes, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CopulaHost, NoArgumentsWritesTheHundredAndNinetyInputs)
{
    RunResult r = runCopula(COPULA_HOST, {});
    const std::vector<std::string> out = demo::lines(r.out);
    ASSERT_GT(out.size(), 4u + 190u);
    EXPECT_EQ(out[4], "i = 2, j = 1, name = CopulaKernel.c21");
    EXPECT_EQ(out[4 + 189], "i = 20, j = 19, name = CopulaKernel.c2019");
    EXPECT_EQ(out[4 + 190], "Checking data read from FPGA.");
}

struct UnmovableCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string out;  // the size line
    std::string err;
};

void PrintTo(const UnmovableCase& c, std::ostream* out) { *out << c.name; }

class CopulaUnmovable : public ::testing::TestWithParam<UnmovableCase> {};

// The design's host streams move whole 128-bit words, two doubles each: a
// count of values that fills no whole number of them is refused with the
// rule before the device opens.
TEST_P(CopulaUnmovable, IsRefusedBeforeTheDeviceOpens)
{
    const UnmovableCase& c = GetParam();
    RunResult r = runCopula(c.program, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// Bytes: 8 per value.
std::string oddSize(int n)
{
    return "Data size " + std::to_string(n) + " cannot be streamed: stream \"p\" would carry " +
           std::to_string(8 * n) +
           " bytes, no whole number of the design's 128-bit words (2 values each), so N must be even.\n";
}

const UnmovableCase kUnmovableCases[] = {
    {"One", COPULA_HOST, {"dev", "1"}, "Data Size is: 1\n", oddSize(1)},
    {"Three", COPULA_HOST, {"dev", "3"}, "Data Size is: 3\n", oddSize(3)},
    {"HundredAndOne", COPULA_HOST, {"dev", "101"}, "Data Size is: 101\n", oddSize(101)},
    // The older edition streams items 0 to 6: 56 bytes each way, always.
    {"OlderEdition", COPULAHOSTCODE, {}, "DATA SIZE is: 6\n",
     "Data size 7 (items 0 to 6) cannot be streamed: stream \"p\" would carry 56 bytes, no whole number of "
     "the design's 128-bit words (2 values each), so the count must be even.\n"},
    {"OlderEditionWithDevice", COPULAHOSTCODE, {"dev"}, "DATA SIZE is: 6\n",
     "Data size 7 (items 0 to 6) cannot be streamed: stream \"p\" would carry 56 bytes, no whole number of "
     "the design's 128-bit words (2 values each), so the count must be even.\n"},
};

INSTANTIATE_TEST_SUITE_P(Sizes, CopulaUnmovable, ::testing::ValuesIn(kUnmovableCases),
                         [](const ::testing::TestParamInfo<UnmovableCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
