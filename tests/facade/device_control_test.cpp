// qor_redirect_sim_debug_output on a mock card posing as the simulated or
// the hardware edition of the device layer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "MockDevice.h"
#include "device_control.h"

namespace {

// Each test runs with a fresh temporary directory as its working directory and the mock in
// simulation mode with an empty call log. TearDown leaves the directory and removes it, so
// relative names in the tests land inside it.
class SimDebugOutput : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array, not
    // a string literal.
    char pattern[] = "/tmp/sim_debug_output_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The previous directory is kept so TearDown can return to it before deleting the temporary
    // one.
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    orvaneos_mock_set_simulation(1);
    orvaneos_mock_clear_calls();
  }
  void TearDown() override
  {
    orvaneos_mock_set_simulation(0);
    ASSERT_EQ(chdir(old_cwd), 0);
    // The name is single-quoted so the shell takes it as one word.
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static bool exists(const std::string &path)
  {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
  }
  std::string dir;
  char old_cwd[PATH_MAX];
  MockDevice mock;
};

TEST_F(SimDebugOutput, GoesToTheFileByItsAbsoluteNameAndCreatesIt)
{
  // Relative names count from the working directory.
  const struct {
    const char *name;
    std::string absolute;
  } cases[] = {{"printf_output.txt", dir + "/printf_output.txt"},
               {"sub/out.txt", dir + "/sub/out.txt"}};
  // The subdirectory must exist beforehand: the function creates the file but not a missing
  // directory, as RefusesAFileThatCannotBeWritten shows.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  for (const auto &c : cases) {
    EXPECT_EQ(qor_redirect_sim_debug_output(mock.device, c.name), 0) << c.name;
    // The forwarded call carries the absolute path: "sub/out.txt" becomes dir + "/sub/out.txt".
    const orvaneos_mock_call *call = orvaneos_mock_last_call("qor_redirect_debug_output");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(std::string(call->text), c.absolute);
    EXPECT_TRUE(exists(c.absolute)) << "created, so that it is readable even before a run";
  }
  EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{});
}

TEST_F(SimDebugOutput, RefusesADeviceThatIsNotSimulated)
{
  // Overrides the simulation flag set in SetUp. The refusal comes before any file is created or
  // any call is forwarded.
  orvaneos_mock_set_simulation(0);
  EXPECT_EQ(qor_redirect_sim_debug_output(mock.device, "printf_output.txt"), -1);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {-1, "Simulation debug output can only be redirected on a simulated device"}}));
  EXPECT_EQ(orvaneos_mock_calls_named("qor_redirect_debug_output"), 0u);
  EXPECT_FALSE(exists("printf_output.txt"));
}

TEST_F(SimDebugOutput, RefusesAFileThatCannotBeWritten)
{
  // A real directory under a file name gives the is-a-directory case; the empty name is reported
  // the same way, as the expected text shows.
  ASSERT_EQ(mkdir("folder", 0755), 0);
  const struct {
    const char *name;
    ReportedError error;
  } cases[] = {
      {"missing/out.txt",
       {-1, "Failed to access simulation debug output directory for file 'missing/out.txt'"}},
      {"folder", {-1, "Failed to access simulation debug output file 'folder': it is a directory"}},
      {"", {-1, "Failed to access simulation debug output file '': it is a directory"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qor_redirect_sim_debug_output(mock.device, c.name), -1) << c.name;
    EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{c.error});
  }
  EXPECT_EQ(orvaneos_mock_calls_named("qor_redirect_debug_output"), 0u);
}

TEST_F(SimDebugOutput, RefusesAReadOnlyFile)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write any file; a read-only file needs an ordinary user";
  FILE *file = fopen("locked.txt", "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  // Mode 0444 lets nobody write, so opening the file for writing fails for an ordinary user.
  ASSERT_EQ(chmod("locked.txt", 0444), 0);
  EXPECT_EQ(qor_redirect_sim_debug_output(mock.device, "locked.txt"), -1);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {-1, "Failed to access simulation debug output file 'locked.txt'"}}));
}

TEST_F(SimDebugOutput, DoesNothingWhileErrorsArePending)
{
  // Leaves an error pending, so the call must return -1 at once without touching the file system
  // or the device.
  qor_report_error(mock.device, "test", 1, 5, "earlier");
  qor_set_error_handler(mock.device, [](qor_device_handle_t *, const char *, const char *) {});
  EXPECT_EQ(qor_redirect_sim_debug_output(mock.device, "printf_output.txt"), -1);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_redirect_debug_output"), 0u);
  EXPECT_FALSE(exists("printf_output.txt"));
  // Clears the pending error so it does not carry past this test.
  qor_clear_error_trace(mock.device);
}

} // namespace
