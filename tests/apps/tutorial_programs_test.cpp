// addscalar_host, passthroughhostcode and printfhostcode run end to end on
// the simulated device layer, with every argument count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoRun.h"

namespace {

using demo::RunResult;

// redirected: the folder whose "printf_output.txt" the runtime announces,
// as it does when it redirects the printf output; "" when nothing is.
std::string tutorialOutput(const char* streaming, const std::string& check, const char* verdict,
                           const std::string& redirected = "")
{
    const std::string announcement =
        redirected.empty() ? "" : "Will write debug output to: " + redirected + "/printf_output.txt\n";
    return "Opening and configuring FPGA.\n" + announcement + "Generating data to send to FPGA.\n" + streaming +
           "\nChecking data read from FPGA.\n" + check + verdict + "\nShutting down\n";
}

struct ProgramCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* streaming;
    const char* check;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class TutorialPrograms : public ::testing::TestWithParam<ProgramCase> {};

// The designs compute what the programs check (c = a + 5, y = x, the
// neighbour means): every count of arguments runs to "Test passed OK!".
TEST_P(TutorialPrograms, RunToAPassedTest)
{
    const ProgramCase& c = GetParam();
    demo::TempDir dir;
    demo::writeFile(dir.path() + "/printf_output_golden.txt", demo::readFile(PRINTF_GOLDEN));
    RunResult r = demo::run(c.program, c.args, dir.path(), demo::simLibraryPath());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const bool printf_program = std::string(c.check).size() > 0;
    EXPECT_EQ(r.out, tutorialOutput(c.streaming, c.check, "Test passed OK!", printf_program ? dir.path() : ""));
}

#define ADDSCALAR_STREAMING "Setting scalar and streaming data to/from FPGA."
#define STREAMING "Streaming data to/from FPGA."
#define PRINTF_CHECK " Checking printf output. \n"

const ProgramCase kProgramCases[] = {
    {"AddScalarNone", ADDSCALAR_HOST, {}, ADDSCALAR_STREAMING, ""},
    {"AddScalarDevice", ADDSCALAR_HOST, {"dev"}, ADDSCALAR_STREAMING, ""},
    {"AddScalarTwo", ADDSCALAR_HOST, {"dev", "x"}, ADDSCALAR_STREAMING, ""},
    {"AddScalarThree", ADDSCALAR_HOST, {"a", "b", "c"}, ADDSCALAR_STREAMING, ""},
    {"PassThroughNone", PASSTHROUGHHOSTCODE, {}, STREAMING, ""},
    {"PassThroughDevice", PASSTHROUGHHOSTCODE, {"dev"}, STREAMING, ""},
    {"PassThroughTwo", PASSTHROUGHHOSTCODE, {"dev", "x"}, STREAMING, ""},
    {"PassThroughThree", PASSTHROUGHHOSTCODE, {"a", "b", "c"}, STREAMING, ""},
    {"PrintfNone", PRINTFHOSTCODE, {}, STREAMING, PRINTF_CHECK},
    {"PrintfDevice", PRINTFHOSTCODE, {"dev"}, STREAMING, PRINTF_CHECK},
    {"PrintfTwo", PRINTFHOSTCODE, {"dev", "x"}, STREAMING, PRINTF_CHECK},
    {"PrintfThree", PRINTFHOSTCODE, {"a", "b", "c"}, STREAMING, PRINTF_CHECK},
};

INSTANTIATE_TEST_SUITE_P(Counts, TutorialPrograms, ::testing::ValuesIn(kProgramCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             return std::string(info.param.name);
                         });

// The kernel's printf output of the run is complete when the run returns;
// a golden file that differs in one byte fails the run at that byte.
TEST(PrintfHostCode, AGoldenFileThatDiffersFailsAtItsFirstDifference)
{
    demo::TempDir dir;
    std::string golden = demo::readFile(PRINTF_GOLDEN);
    ASSERT_GT(golden.size(), 4u);
    const std::size_t at = golden.size() / 2;
    const int was = static_cast<unsigned char>(golden[at]);
    golden[at] = golden[at] == 'Z' ? 'Y' : 'Z';
    demo::writeFile(dir.path() + "/printf_output_golden.txt", golden);
    RunResult r = demo::run(PRINTFHOSTCODE, {}, dir.path(), demo::simLibraryPath());
    EXPECT_EQ(r.status, 1);
    const std::string verdict = "Files differ at byte number " + std::to_string(at) + ": expected: " +
                                std::to_string(static_cast<unsigned char>(golden[at])) +
                                " found: " + std::to_string(was) + "\n";
    EXPECT_EQ(r.out, tutorialOutput(STREAMING, PRINTF_CHECK + verdict, "Test failed.", dir.path()));
    EXPECT_EQ(demo::readFile(dir.path() + "/printf_output.txt"), demo::readFile(PRINTF_GOLDEN));
}

TEST(PrintfHostCode, AMissingGoldenFileFails)
{
    demo::TempDir dir;
    RunResult r = demo::run(PRINTFHOSTCODE, {}, dir.path(), demo::simLibraryPath());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, tutorialOutput(STREAMING, PRINTF_CHECK "Cannot open printf golden data file.\n",
                                    "Test failed.", dir.path()));
}

}  // namespace
