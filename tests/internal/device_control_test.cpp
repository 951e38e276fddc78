/*
 * Drives the device-control functions against MockDevice and checks two things: the sequence of
 * reset-related calls that reach the mocked device layer, and the errors the functions report.
 * orvaneos_mock_fail makes a named layer function fail after a set number of successful calls.
 * without_layer_errors strips entries carrying the mock's failure code, so each expectation holds
 * only what the code under test reported. Collector runs several failing calls in a row by
 * draining the error list after each one. The table-driven tests build a fresh MockDevice per case
 * and set the simulation flag, which takes no device, before calling.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../facade/MockDevice.h"
#include "device_control_internal.h"

namespace {

// The reset-related device calls in the order the card saw them, with the
// arguments that tell them apart.
std::vector<std::string> reset_calls()
{
  // Only these five functions are kept, so other layer traffic cannot change the expected
  // sequences.
  static const char *const watched[] = {"qor_set_sim_param", "qor_reset_lock",
                                        "rowan_set_iface_ifpga_session_key",
                                        "qor_mec_signal_toggle", "qorrt_sw_reset"};
  std::vector<std::string> calls;
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++) {
    const orvaneos_mock_call *call = orvaneos_mock_call_at(i);
    for (const char *name : watched)
      if (std::strcmp(call->function, name) == 0) {
        // Each entry is the name, then the call's text if it is not empty, then each integer
        // argument. A toggle logged with arguments 0 and 0 becomes "qor_mec_signal_toggle 0 0".
        // The sim-param call shows only its text "cwd", so its value is checked separately.
        std::string text = name;
        if (call->text[0] != 0)
          text += std::string(" ") + call->text;
        for (int a = 0; a < call->num_args; a++)
          text += " " + std::to_string(call->args[a]);
        calls.push_back(text);
      }
  }
  return calls;
}

// Takes the list by value and returns a filtered copy in the same order. Entries with
// ORVANEOS_MOCK_FAILURE_CODE are dropped, so that code never appears in an expectation.
std::vector<ReportedError> without_layer_errors(std::vector<ReportedError> errors)
{
  std::vector<ReportedError> kept;
  for (const ReportedError &error : errors)
    if (error.code != ORVANEOS_MOCK_FAILURE_CODE)
      kept.push_back(error);
  return kept;
}

// Runs each call with an empty error list and collects what each reported
// (internal calls return at once while errors are pending).
class Collector {
public:
  explicit Collector(MockDevice &mock) : mock_(mock) {}
  // Calls the lambda, then drains the device's errors through take_errors, so the next call starts
  // with an empty list. Collected errors stay in the order the calls ran.
  template <typename Call> void operator()(Call call)
  {
    call();
    for (const ReportedError &error : without_layer_errors(mock_.take_errors()))
      errors.push_back(error);
  }
  // Everything reported so far, minus the failure-code entries; tests compare it once, after all
  // calls.
  std::vector<ReportedError> errors;

private:
  // Held by reference, so a Collector must not outlive the MockDevice it reads.
  MockDevice &mock_;
};

// One row of the reset table: card setup, an optional forced failure, and the exact call trace and
// errors expected from qor_jorl_reset_device.
struct ResetCase {
  const char *what;
  // Together with simulation this picks the path. The lock reset runs without MEC or in
  // simulation; the signal toggles run only with MEC outside simulation.
  bool mec;
  bool simulation;
  orvane_card_type_t card;
  const char *failing;  // function to fail (nullptr: none)
  int skip;             // calls of it that succeed first
  std::vector<std::string> calls;
  std::vector<ReportedError> errors;
};

TEST(DeviceReset, PathsFollowCardAndInterface)
{
  // Read before the cases so the cwd simulation parameter can be compared with the test's own
  // working directory.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The Rowan failure rows differ only in which toggle fails. With skip 0 the first interface
  // toggle fails, and with skip 2 the second one does; either way reset goes on to qorrt_sw_reset.
  // With skip 1 the compute toggle fails and the trace stops right after it. A failed lock reset
  // still reaches the software reset.
  const ResetCase cases[] = {
      {"lock reset without MEC", false, false, QOR_CARD_TYPE_ALDER, nullptr, 0,
       {"qor_set_sim_param cwd", "qor_reset_lock -1", "qorrt_sw_reset"}, {}},
      {"lock reset in simulation", true, true, QOR_CARD_TYPE_ROWAN, nullptr, 0,
       {"qor_set_sim_param cwd", "qor_reset_lock -1", "qorrt_sw_reset"}, {}},
      {"failed lock reset", false, false, QOR_CARD_TYPE_LARCH, "qor_reset_lock", 0,
       {"qor_set_sim_param cwd", "qor_reset_lock -1", "qorrt_sw_reset"},
       {{109, "Error resetting device"}}},
      {"compute toggle", true, false, QOR_CARD_TYPE_ALDER, nullptr, 0,
       {"qor_mec_signal_toggle 0 0", "qorrt_sw_reset"}, {}},
      {"Rowan toggles the interface around the compute FPGA", true, false, QOR_CARD_TYPE_ROWAN,
       nullptr, 0,
       {"rowan_set_iface_ifpga_session_key 1", "qor_mec_signal_toggle 0 0",
        "qor_mec_signal_toggle 1 0", "rowan_set_iface_ifpga_session_key 0",
        "qor_mec_signal_toggle 0 0", "qorrt_sw_reset"},
       {}},
      {"failed first interface toggle goes on", true, false, QOR_CARD_TYPE_ROWAN,
       "qor_mec_signal_toggle", 0,
       {"rowan_set_iface_ifpga_session_key 1", "qor_mec_signal_toggle 0 0",
        "qor_mec_signal_toggle 1 0", "rowan_set_iface_ifpga_session_key 0",
        "qor_mec_signal_toggle 0 0", "qorrt_sw_reset"},
       {{109, "Error resetting interface FPGA (1)"}}},
      {"failed compute toggle skips the software reset", true, false, QOR_CARD_TYPE_ROWAN,
       "qor_mec_signal_toggle", 1,
       {"rowan_set_iface_ifpga_session_key 1", "qor_mec_signal_toggle 0 0",
        "qor_mec_signal_toggle 1 0"},
       {{109, "Error resetting compute FPGA"}}},
      {"failed second interface toggle", true, false, QOR_CARD_TYPE_ROWAN,
       "qor_mec_signal_toggle", 2,
       {"rowan_set_iface_ifpga_session_key 1", "qor_mec_signal_toggle 0 0",
        "qor_mec_signal_toggle 1 0", "rowan_set_iface_ifpga_session_key 0",
        "qor_mec_signal_toggle 0 0", "qorrt_sw_reset"},
       {{109, "Error resetting interface FPGA (2)"}}},
      {"failed software reset", true, false, QOR_CARD_TYPE_ALDER, "qorrt_sw_reset", 0,
       {"qor_mec_signal_toggle 0 0", "qorrt_sw_reset"},
       {{109, "OrvaneOS software reset failed"}}},
  };
  for (const ResetCase &c : cases) {
    SCOPED_TRACE(c.what);
    MockDevice::Options options;
    options.mec = c.mec;
    options.card_type = c.card;
    MockDevice mock(options);
    // Set per case because the simulation flag is not part of MockDevice::Options.
    orvaneos_mock_set_simulation(c.simulation);
    // Arms the named function to fail after c.skip successful calls to it.
    if (c.failing != nullptr)
      orvaneos_mock_fail(c.failing, c.skip, 1);
    qor_jorl_reset_device(mock.device);
    EXPECT_EQ(reset_calls(), c.calls);
    EXPECT_EQ(without_layer_errors(mock.take_errors()), c.errors);
    // Only the lock-reset path sets a simulation parameter. When it did, the stored cwd must equal
    // the directory read at the top, which the trace line cannot show.
    const orvaneos_mock_call *cwd_call = orvaneos_mock_last_call("qor_set_sim_param");
    if (cwd_call != nullptr) {
      char value[PATH_MAX];
      ASSERT_EQ(qor_get_sim_param(mock.board(), "cwd", value, sizeof value), 0);
      EXPECT_STREQ(value, cwd);
    }
  }
}

TEST(DeviceReset, WaitsForRuntimeParameters)
{
  MockDevice mock;
  // A stream variable N with no value makes reset demand runtime parameters, so it must refuse
  // until they are both set and uploaded.
  qor_hash_table *vars = static_cast<qor_hash_table *>(malloc(sizeof(qor_hash_table)));
  qor_hashtable_init(vars, 30);
  qor_hashtable_put(vars, "N", nullptr);
  mock.qorfile->stream_vars = vars;
  Collector collect(mock);
  // Both the full and the lite reset refuse with 108 while runtime_params is unset.
  collect([&] { qor_jorl_reset_device(mock.device); });
  collect([&] { qor_jorl_reset_device_lite(mock.device); });
  qor_hash_table params;
  qor_hashtable_init(&params, 30);
  static int value = 4;
  qor_hashtable_put(&params, "N", &value);
  // Parameters are set but not yet uploaded, so the third refusal names the upload instead.
  mock.device->runtime_params = &params;
  collect([&] { qor_jorl_reset_device(mock.device); });
  EXPECT_TRUE(reset_calls().empty()) << "the device is not touched";
  EXPECT_EQ(collect.errors,
            (std::vector<ReportedError>{
                {108, "Attempted to reset device but runtime parameters have not been set."},
                {108, "Attempted to reset device but runtime parameters have not been set."},
                {108, "Attempted to reset device but runtime parameters have not been "
                      "uploaded."}}));
  mock.device->runtime_params_uploaded = 1;
  qor_jorl_reset_device(mock.device);
  // Three calls, the length of the lock-reset path in the table above.
  EXPECT_EQ(reset_calls().size(), 3u);
  EXPECT_TRUE(mock.take_errors().empty());
  // Detached before the stack table is destroyed, so the device does not keep a pointer to freed
  // buckets.
  mock.device->runtime_params = nullptr;
  qor_hashtable_destroy(&params);
}

TEST(DeviceReset, LiteResetTogglesOnlyTheTranslatedChip)
{
  MockDevice::Options options;
  options.mec = true;
  orvaneos_mock_card card;
  orvaneos_mock_get_default_card(&card);
  MockDevice mock(options);
  orvaneos_mock_get_default_card(&card);
  // Chip slot 0 of the mock card becomes 1. The lite reset toggles that translated id rather than
  // 0, with no session-key or software-reset call.
  card.chip_ids[0] = 1;
  orvaneos_mock_set_context_card(mock.board(), &card);
  qor_jorl_reset_device_lite(mock.device);
  EXPECT_EQ(reset_calls(), (std::vector<std::string>{"qor_mec_signal_toggle 1 0"}));
  // A failing toggle gives the single error 109 "Error resetting FPGA", unlike the full reset's
  // per-FPGA texts.
  orvaneos_mock_fail("qor_mec_signal_toggle", 0, 1);
  qor_jorl_reset_device_lite(mock.device);
  EXPECT_EQ(without_layer_errors(mock.take_errors()),
            (std::vector<ReportedError>{{109, "Error resetting FPGA"}}));
}

// chip is the mask passed in, id the number expected as the first argument of
// qor_wait_stream_interrupt, and message the timeout text when that call fails.
struct WaitCase {
  orvane_card_type_t card;
  qor_fpga_t chip;
  long long id;
  const char *message;
};

TEST(DeviceInterrupts, WaitIdsAndTimeoutTexts)
{
  // On Alder, FPGA_A|FPGA_B gives id 3; on Larch, FPGA_A|FPGA_C keeps only FPGA_A and gives id 1.
  // The timeout text has one slot per chip and an unused slot stays empty, which is where the
  // double spaces come from.
  const WaitCase cases[] = {
      {QOR_CARD_TYPE_ALDER, static_cast<qor_fpga_t>(FPGA_A | FPGA_B), 3,
       "Timeout waiting for FPGA_A FPGA_B to respond"},
      {QOR_CARD_TYPE_LARCH, FPGA_B, 2, "Timeout waiting for  FPGA_B to respond"},
      {QOR_CARD_TYPE_LARCH, static_cast<qor_fpga_t>(FPGA_A | FPGA_C), 1,
       "Timeout waiting for FPGA_A  to respond"},
      {QOR_CARD_TYPE_ROWAN, FPGA_B, 2, "Timeout waiting for FPGA_A  to respond"},
  };
  for (const WaitCase &c : cases) {
    MockDevice::Options options;
    options.card_type = c.card;
    MockDevice mock(options);
    qor_jorl_wait_for_interrupt(mock.device, c.chip);
    EXPECT_EQ(orvaneos_mock_last_call("qor_wait_stream_interrupt")->args[0], c.id);
    EXPECT_TRUE(mock.take_errors().empty());
    // The second call fails at the layer, and error 110 must carry the case's message.
    orvaneos_mock_fail("qor_wait_stream_interrupt", 0, 1);
    qor_jorl_wait_for_interrupt(mock.device, c.chip);
    EXPECT_EQ(without_layer_errors(mock.take_errors()),
              (std::vector<ReportedError>{{110, c.message}}));
  }
  MockDevice mock;
  // The timeout reaches the layer unchanged as the first argument.
  qor_jorl_set_interrupt_timeout(mock.device, 10000);
  EXPECT_EQ(orvaneos_mock_last_call("qor_set_stream_interrupt_timeout")->args[0], 10000);
  Collector collect(mock);
  // Three different functions fail in turn, and each reports its own code: 453, 111 and 456.
  orvaneos_mock_fail("qor_set_stream_interrupt_timeout", 0, 1);
  collect([&] { qor_jorl_set_interrupt_timeout(mock.device, 5); });
  orvaneos_mock_fail("qor_leds", 0, 1);
  collect([&] { qor_jorl_set_leds(mock.device, 3); });
  orvaneos_mock_fail("qor_enable_shutdown_on_exit", 0, 1);
  collect([&] { qor_jorl_set_shutdown_on_exit(mock.device, 1, 500); });
  EXPECT_EQ(collect.errors,
            (std::vector<ReportedError>{{453, "Error setting interrupt timeout"},
                                        {111, "Error setting LEDs"},
                                        {456, "Failed to enable manager shutdown on exit"}}));
}

TEST(DeviceChip, IdsAndRowan)
{
  struct Case {
    orvane_card_type_t card;
    int layer_id;
    qor_fpga_t expected;
  } cases[] = {
      {QOR_CARD_TYPE_ALDER, 0, FPGA_A},
      {QOR_CARD_TYPE_LARCH, 1, FPGA_B},
      {QOR_CARD_TYPE_ROWAN, 1, FPGA_A},
      {QOR_CARD_TYPE_LARCH, 5, FPGA_ALL},
  };
  for (const Case &c : cases) {
    MockDevice::Options options;
    options.card_type = c.card;
    MockDevice mock(options);
    // The layer's chip id is mapped per card. On Alder 0 is FPGA_A; 1 is FPGA_B on Larch but
    // FPGA_A on Rowan. An unmapped 5 gives FPGA_ALL together with error 166.
    orvaneos_mock_set_fpga_id(c.layer_id);
    EXPECT_EQ(qor_jorl_get_chip_id(mock.device), c.expected);
    std::vector<ReportedError> errors = mock.take_errors();
    if (c.expected == FPGA_ALL)
      EXPECT_EQ(errors, (std::vector<ReportedError>{{166, "Error getting chip ID"}}));
    else
      EXPECT_TRUE(errors.empty());
  }
}

TEST(DeviceSimulation, ParametersAndNullBoards)
{
  MockDevice mock;
  qor_jorl_set_sim_parameter(mock.device, "seed", "42");
  // Eight zeroed bytes, enough for "42" and its terminator.
  char value[8] = {};
  qor_jorl_get_sim_parameter(mock.device, "seed", value, sizeof value);
  EXPECT_STREQ(value, "42");
  Collector collect(mock);
  // An unknown name yields two errors, both with code -1: the layer's own and the wrapper's, which
  // names the parameter.
  collect([&] { qor_jorl_get_sim_parameter(mock.device, "unknown", value, sizeof value); });
  orvaneos_mock_fail("qor_set_sim_param", 0, 1);
  collect([&] { qor_jorl_set_sim_parameter(mock.device, "seed", "1"); });
  EXPECT_EQ(collect.errors,
            (std::vector<ReportedError>{{-1, "unknown simulation parameter"},  // the layer's
                                        {-1, "Failed to get simulation parameter 'unknown'"},
                                        {-1, "Failed to set simulation parameter 'seed'"}}));
  // Without a board nothing reaches the device layer.
  orvane_context_t *board = mock.device->board;
  mock.device->board = nullptr;
  // Clearing the log first means the zero count at the end covers only the board-less calls.
  orvaneos_mock_clear_calls();
  qor_jorl_set_sim_parameter(mock.device, "seed", "1");
  qor_jorl_set_shutdown_on_exit(mock.device, 1, 0);
  // Drops the errors of the first two board-less calls, so the check below sees only what reset
  // and flush add.
  mock.take_errors();
  qor_jorl_reset_device(mock.device);
  EXPECT_EQ(qor_jorl_flush_watchnodes(mock.device), -1);
  // Restored before the asserts: a failing ASSERT returns from the test, and the mock is then
  // destroyed with its own board in place.
  mock.device->board = board;
  EXPECT_EQ(orvaneos_mock_call_count(), 0u);
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 92);
}

// Runs each test inside a fresh directory under /tmp made by mkdtemp, so relative names have a
// known base. TearDown returns to the old directory before removing the tree.
class DeviceDirectories : public ::testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/device_control_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    // Changing into the directory is what makes "traces" below resolve to dir + "/traces".
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override
  {
    // Leaves the directory first, so rm -rf does not remove the current working directory.
    ASSERT_EQ(chdir(old_cwd), 0);
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string dir;
  char old_cwd[PATH_MAX];
  MockDevice mock;
};

TEST_F(DeviceDirectories, RelativeNamesResolveAgainstTheWorkingDirectory)
{
  ASSERT_EQ(mkdir("traces", 0755), 0);
  // The relative name is made absolute before it reaches the layer: "traces" arrives as dir +
  // "/traces".
  EXPECT_EQ(qor_jorl_enable_watchnodes(mock.device, "traces"), 0);
  EXPECT_EQ(std::string(orvaneos_mock_last_call("qor_enable_watchnodes")->text),
            dir + "/traces");
  EXPECT_EQ(qor_jorl_enable_fprintf(mock.device, (dir + "/traces").c_str()), 0);
  EXPECT_EQ(std::string(orvaneos_mock_last_call("qor_enable_fprintf")->text), dir + "/traces");
  // For debug output only the file's directory must exist; the file name stays on the resolved
  // path.
  EXPECT_EQ(qor_jorl_redirect_debug_output(mock.device, "traces/new.txt"), 0);
  EXPECT_EQ(std::string(orvaneos_mock_last_call("qor_redirect_debug_output")->text),
            dir + "/traces/new.txt");
  EXPECT_TRUE(mock.take_errors().empty());

  Collector collect(mock);
  // A directory that does not exist is refused before the layer is called: watchnode and printf
  // report 217, debug output -1. The layer failures below reuse those codes with different texts.
  collect([&] { EXPECT_EQ(qor_jorl_enable_watchnodes(mock.device, "missing"), -1); });
  collect([&] { EXPECT_EQ(qor_jorl_enable_fprintf(mock.device, "missing"), -1); });
  collect([&] { EXPECT_EQ(qor_jorl_redirect_debug_output(mock.device, "missing/new.txt"), -1); });
  orvaneos_mock_fail("qor_enable_watchnodes", 0, 1);
  collect([&] { EXPECT_EQ(qor_jorl_enable_watchnodes(mock.device, "traces"), -1); });
  orvaneos_mock_fail("qor_enable_fprintf", 0, 1);
  collect([&] { EXPECT_EQ(qor_jorl_enable_fprintf(mock.device, "traces"), -1); });
  orvaneos_mock_fail("qor_redirect_debug_output", 0, 1);
  collect([&] { EXPECT_EQ(qor_jorl_redirect_debug_output(mock.device, "traces/new.txt"), -1); });
  EXPECT_EQ(
      collect.errors,
      (std::vector<ReportedError>{
          {217, "Failed to access watchnode capture directory 'missing'"},
          {217, "Failed to access simulation printf output directory 'missing'"},
          {-1, "Failed to access simulation debug output directory for file 'missing/new.txt'"},
          {217, "Failed to enable watchnode capture in directory 'traces'"},
          {217, "Failed to enable simulation printf output in directory 'traces'"},
          {-1, "Failed to redirect debug output"},
      }));
}

TEST_F(DeviceDirectories, WatchnodeAndStdoutFailures)
{
  EXPECT_EQ(qor_jorl_flush_watchnodes(mock.device), 0);
  EXPECT_EQ(qor_jorl_disable_watchnodes(mock.device), 0);
  // The name reaches the layer as the call's text and the second number as its second argument.
  EXPECT_EQ(qor_jorl_restrict_watchnodes(mock.device, "k", 10, 20), 0);
  const orvaneos_mock_call *restrict_call = orvaneos_mock_last_call("qor_restrict_watchnodes");
  EXPECT_STREQ(restrict_call->text, "k");
  EXPECT_EQ(restrict_call->args[1], 20);
  EXPECT_EQ(qor_jorl_redirect_debug_output_to_stdout(mock.device), 0);
  // All four layer functions are armed at once; each is then called once below, and each call must
  // fail.
  for (const char *name : {"qor_flush_watchnodes", "qor_disable_watchnodes",
                           "qor_restrict_watchnodes", "qor_redirect_debug_output_to_stdout"})
    orvaneos_mock_fail(name, 0, 1);
  Collector collect(mock);
  collect([&] { EXPECT_EQ(qor_jorl_flush_watchnodes(mock.device), -1); });
  collect([&] { EXPECT_EQ(qor_jorl_disable_watchnodes(mock.device), -1); });
  collect([&] { EXPECT_EQ(qor_jorl_restrict_watchnodes(mock.device, "k", 0, 1), -1); });
  collect([&] { EXPECT_EQ(qor_jorl_redirect_debug_output_to_stdout(mock.device), -1); });
  EXPECT_EQ(collect.errors, (std::vector<ReportedError>{
                        {219, "Failed to flush watchnode data to disk"},
                        {218, "Failed to disable watchnode capture"},
                        {-1, "Failed to restrict watchnodes"},
                        {-1, "Failed to redirect debug output to STDOUT"}}));
}

}  // namespace

namespace {

// googletest runs suites whose names end in DeathTest before the others. EXPECT_DEATH runs each
// call in a child process and matches the given message against what it writes to stderr.
TEST(DeviceControlDeathTest, NullHandlesAreRefusedBeforeTheDeviceLayer)
{
  // Even the calls that skip the error-list test never dereference NULL.
  EXPECT_DEATH(qor_jorl_set_shutdown_on_exit(nullptr, 1, 0), "Device handle is a NULL pointer.");
  EXPECT_DEATH(qor_jorl_set_sim_parameter(nullptr, "a", "b"), "Device handle is a NULL pointer.");
  char buffer[4];
  EXPECT_DEATH(qor_jorl_get_sim_parameter(nullptr, "a", buffer, 4),
               "Device handle is a NULL pointer.");
  EXPECT_DEATH(qor_jorl_reset_device(nullptr), "Device handle is a NULL pointer.");
}

}  // namespace
