/*
 * Tests the run facade of the host runtime against a mock card whose device-layer calls are
 * recorded in order. RunDevice builds one small design for each test: a kernel with registers, a
 * kernel without, streams x and y, and optionally runtime parameter N with its offset variables
 * and upload callback. Tests then drive qor_run with action lists built by qor_input, qor_output,
 * qor_runfor and qor_end. run_calls filters the call record down to the writes, resets, queues,
 * waits and flushes whose order a run must keep. The globals uploads and uploaded_chip let tests
 * see whether the upload callback ran, and with which chip.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MockDevice.h"
#include "kernels.h"
#include "mapped_registers.h"
#include "pcie_streams.h"
#include "register_cache_internal.h"
#include "run.h"
#include "runtime_parameters.h"

namespace {

// Allocates a handle, initialises it for direction dir, opens it and only then adds it under name.
// The function keeps no pointer to the handle, so runs reach the stream only through its name.
void bind(qor_device_handle_t *device, const char *name, int dir)
{
  qor_stream_handle_t *handle = qor_allocate_stream_handle();
  qor_init_stream_handle(device, handle, dir, 0);
  qor_open_pcie_stream(device, handle);
  qor_add_pcie_stream(device, handle, name);
}

// RunDevice installs this as the descriptor's stream initialiser, so x is the stream from the host
// and y the stream to the host.
void design_streams(qor_device_handle_t *device)
{
  bind(device, "x", STREAM_FROM_HOST);
  bind(device, "y", STREAM_TO_HOST);
}

// Counts calls to upload_n. RunDevice zeroes it after set-up, so a test counts only its own
// uploads.
int uploads = 0;
// The chip last handed to the upload callback; the Rowan test expects FPGA_A here even after
// asking for FPGA_B.
qor_fpga_t uploaded_chip = FPGA_ANY;

// Uploads parameter N into the scalar input k.N, as a design's callback does.
void upload_n(qor_device_handle_t *device, qor_fpga_t chip)
{
  uploads++;
  uploaded_chip = chip;
  // If N is unset the lookup reports an error; the Rowan test discards that error. The value is
  // widened to 64 bits for the 16-bit register k.N at offset 8.
  qor_set_scalar(device, "k.N", static_cast<uint64_t>(qor_get_runtime_param(device, "N")), chip);
}

int twice_n(qor_device_handle_t *device)
{
  // Getter of the offset variable "distance": N = 21 gives 42. When N is unset the lookup still
  // reports "Parameter 'N' not set." and the caller adds its own "Cannot get" error.
  return 2 * qor_get_runtime_param_unchecked(device, "N");
}

// A design with kernel "K" (prefix "k"), kernel "Free" without registers,
// streams x (in) and y (out), runtime parameter N and the register cache.
class RunDevice {
public:
  // Register map: k.run_cycle_count takes bytes 0-7, k.N bytes 8-9 and k.scale byte 12. Kernel K's
  // prefix "k" makes k.run_cycle_count its cycle register; Free has a null prefix and so has none.
  // Descriptor entries are added before the device-side initialisers run.
  explicit RunDevice(MockDevice::Options options = MockDevice::Options(), bool with_vars = false)
      : mock(options)
  {
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "k.run_cycle_count", 0, 8, hwUInt(64));
    qor_add_register(mock.qorfile, "k.N", 8, 2, hwUInt(16));
    qor_add_register(mock.qorfile, "k.scale", 12, 1, hwUInt(8));
    qor_init_kernels(mock.qorfile);
    qor_add_kernel(mock.qorfile, "K", "k");
    qor_add_kernel(mock.qorfile, "Free", nullptr);
    qor_init_stream_vars(mock.qorfile);
    qor_init_stream_offset_vars(mock.qorfile);
    if (with_vars) {
      qor_add_stream_var(mock.qorfile, "N");
      qor_add_stream_offset_var(mock.qorfile, "distance", twice_n);
      qor_add_stream_offset_var(mock.qorfile, "unset", nullptr);
      qor_set_runtime_params_upload_function(mock.qorfile, upload_n);
    }
    qor_set_init_pcie_streams_function(mock.qorfile, design_streams);
    qor_init_runtime_params(mock.device);
    qor_init_pcie_streams(mock.device);
    qor_jorl_init_register_cache(mock.device);
    // Set-up must report nothing, so any error a test takes is its own.
    EXPECT_TRUE(mock.take_errors().empty());
    uploads = 0;
    // Empties the call record, so run_calls and the call counts see only the test's own calls.
    orvaneos_mock_clear_calls();
  }
  ~RunDevice()
  {
    // Tears down in the reverse order of the initialisation in the constructor.
    qor_jorl_destroy_register_cache(mock.device);
    qor_destroy_pcie_streams(mock.device);
    qor_destroy_runtime_params(mock.device);
  }
  MockDevice mock;
};

// The calls of a run that show its order, with the arguments that matter.
std::vector<std::string> run_calls()
{
  static const char *const watched[] = {
      "qor_register_write_user_lock", "qor_reset_lock", "qorrt_sw_reset",
      "qor_stream_queue_with_cb",     "qor_stream_sync", "qor_flush_watchnodes"};
  std::vector<std::string> calls;
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++) {
    const orvaneos_mock_call *call = orvaneos_mock_call_at(i);
    for (const char *name : watched)
      if (std::strcmp(call->function, name) == 0) {
        std::string text = name;
        // Number of leading arguments appended to the name: four for register writes, three for
        // queue calls, none for the rest. The expected strings in the tests compare exactly these
        // numbers.
        int shown = std::strcmp(name, "qor_register_write_user_lock") == 0 ? 4
                    : std::strcmp(name, "qor_stream_queue_with_cb") == 0  ? 3
                                                                          : 0;
        for (int a = 0; a < shown; a++)
          text += " " + std::to_string(call->args[a]);
        calls.push_back(text);
      }
  }
  return calls;
}

TEST(Run, OrderOfCyclesCommitResetQueueAndWaits)
{
  RunDevice run;
  qor_device_handle_t *device = run.mock.device;
  // With the cache on, the k.scale write below is held back and reaches the card only at the run's
  // commit.
  qor_set_enable_scalar_input_cache(device, 1);
  qor_set_scalar(device, "k.scale", 3, FPGA_A);
  const uint64_t in[2] = {11, 22};
  uint64_t out[1] = {0};
  const uint64_t fed = 0x1234;
  // Eight bytes waiting on stream 0 for the output action on y to read.
  orvaneos_mock_stream_feed(run.mock.board(), 0, &fed, sizeof fed);
  // Actions: 16 bytes into x, 1000 cycles for K, 8 bytes out of y, then only the first 8 bytes of
  // in into x again. This yields queue sizes 16, 8 and 8.
  int result = qor_run(device, qor_input("x", in, sizeof in), qor_runfor("K", 1000),
                       qor_output("y", out, sizeof out), qor_input("x", in, 8), qor_end());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(run.mock.take_errors().empty());
  // The cycle count and the earlier scalar are cached, so they reach the
  // card at the commit: the count's two words, then the scalar at 12. Then the reset, the three queues and their waits in order.
  EXPECT_EQ(run_calls(), (std::vector<std::string>{
                             "qor_register_write_user_lock 0 0 1000 15",
                             "qor_register_write_user_lock 0 4 0 15",
                             "qor_register_write_user_lock 0 12 3 1",
                             "qor_reset_lock",
                             "qorrt_sw_reset",
                             "qor_stream_queue_with_cb 0 16 1",
                             "qor_stream_queue_with_cb 0 8 1",
                             "qor_stream_queue_with_cb 0 8 1",
                             "qor_stream_sync",
                             "qor_stream_sync",
                             "qor_stream_sync",
                             "qor_flush_watchnodes",
                         }));
  EXPECT_EQ(out[0], fed);
  uint64_t received[3] = {};
  // 24 bytes in total is the 16 bytes of the first input plus the 8 of the second.
  EXPECT_EQ(orvaneos_mock_stream_received(run.mock.board(), 0, received, sizeof received), 24u);
  EXPECT_EQ(received[2], 11u);  // the second input action sent the first 8 bytes again
  // The cycle count reads back through the same scalar name the commit wrote.
  EXPECT_EQ(qor_read_scalar(device, "k.run_cycle_count", FPGA_A), 1000u);
}

TEST(Run, EndOnlyCommitsResetsAndFlushes)
{
  RunDevice run;
  // With no actions and nothing cached, the record holds only the reset pair and the flush: no
  // write, queue or wait.
  EXPECT_EQ(qor_run(run.mock.device, qor_end()), 0);
  EXPECT_EQ(run_calls(), (std::vector<std::string>{"qor_reset_lock", "qorrt_sw_reset",
                                                   "qor_flush_watchnodes"}));
}

TEST(Run, CycleCountsReachEveryLinkedChipAndSkipKernelsWithoutPrefix)
{
  MockDevice::Options options;
  // The linked option gives the mock a second chip, which the test expects to get the same count.
  options.ifpga_link = true;
  RunDevice run(options);
  // Free has no prefix, so it is skipped silently: the run returns 0 with no error.
  EXPECT_EQ(qor_run(run.mock.device, qor_runfor("Free", 5), qor_runfor("K", INT_MAX), qor_end()),
            0);
  EXPECT_TRUE(run.mock.take_errors().empty());
  // INT_MAX is 0x7FFFFFFF: its low word, little-endian, then a zero high
  // word, on chip 0 then chip 1.
  const std::vector<int> int_max = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  EXPECT_EQ(run.mock.chain(0, 0, 8), int_max);
  EXPECT_EQ(run.mock.chain(1, 0, 8), int_max);
}

// A negative count would reach the unsigned counter sign-extended, nearly
// its largest value, and the run would wait out its streams' time-outs: it
// is refused, by either path that writes a count, and the run then queues
// nothing.
TEST(Run, NegativeCycleCountsAreRefusedBeforeAnythingIsQueued)
{
  RunDevice run;
  qor_device_handle_t *device = run.mock.device;
  uint64_t buffer = 0;
  struct Case {
    int count;
    const char *text;
  };
  const Case cases[] = {{-1, "Cycle count -1 for kernel K is negative."},
                        {INT_MIN, "Cycle count -2147483648 for kernel K is negative."}};
  for (const Case &c : cases) {
    // The input on x comes before the bad count in the list, yet run_calls below stays empty, so
    // counts are checked before any queueing.
    EXPECT_EQ(qor_run(device, qor_input("x", &buffer, 8), qor_runfor("K", c.count),
                      qor_output("y", &buffer, 8), qor_end()),
              -1);
    EXPECT_EQ(run.mock.take_errors(), (std::vector<ReportedError>{{119, c.text}}));
  }
  // 2^64 - 5 is -5 as a signed 64-bit count.
  EXPECT_EQ(qor_kernel_set_cycles(device, "K", UINT64_MAX - 4, FPGA_A), 119);
  EXPECT_EQ(run.mock.take_errors(),
            (std::vector<ReportedError>{{119, "Cycle count -5 for kernel K is negative."}}));
  EXPECT_EQ(run.mock.chain(0, 0, 8), std::vector<int>(8, 0)) << "nothing written";
  EXPECT_EQ(run_calls(), std::vector<std::string>{}) << "no write, reset, queue or wait";
}

TEST(Run, UnknownNamesStopTheirWalk)
{
  RunDevice run;
  qor_device_handle_t *device = run.mock.device;
  uint64_t buffer = 0;
  // The walk stops at Nope, so K's count of 7 never reaches byte 0.
  EXPECT_EQ(qor_run(device, qor_runfor("Nope", 5), qor_runfor("K", 7), qor_end()), -1);
  EXPECT_EQ(run.mock.take_errors(),
            (std::vector<ReportedError>{{171, "No kernel called Nope."}}));
  EXPECT_EQ(run.mock.chain(0, 0, 1), (std::vector<int>{0})) << "the walk stopped at Nope";
  orvaneos_mock_clear_calls();
  // y is queued, then the unknown w ends the walk, so x is never queued.
  EXPECT_EQ(qor_run(device, qor_output("y", &buffer, 8), qor_input("w", &buffer, 8),
                    qor_input("x", &buffer, 8), qor_end()),
            -1);
  EXPECT_EQ(run.mock.take_errors(), (std::vector<ReportedError>{{127, "No such stream 'w'."}}));
  // What was queued before the unknown stream is still waited for.
  EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_queue_with_cb"), 1u);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_sync"), 1u);
}

TEST(Run, FailedWaitsAreEachReported)
{
  RunDevice run;
  uint64_t a = 1, b = 2;
  // x's transfer times out and y's fails; qor_run still returns 0 and only reports each failed
  // wait under code 131.
  orvaneos_mock_stream_fault(nullptr, STREAM_FROM_HOST, 0, 0, ORVANEOS_MOCK_TRANSFER_TIMES_OUT);
  orvaneos_mock_stream_fault(nullptr, STREAM_TO_HOST, 0, 0, ORVANEOS_MOCK_TRANSFER_FAILS);
  EXPECT_EQ(qor_run(run.mock.device, qor_input("x", &a, 8), qor_output("y", &b, 8), qor_end()),
            0);
  std::vector<ReportedError> runtime;
  for (const ReportedError &error : run.mock.take_errors())
    if (error.code != ORVANEOS_MOCK_FAILURE_CODE && error.code != ORVANEOS_MOCK_TIMEOUT_CODE)
      runtime.push_back(error);
  EXPECT_EQ(runtime, (std::vector<ReportedError>{{131, "Error syncing stream \"x\""},
                                                 {131, "Error syncing stream \"y\""}}));
  EXPECT_EQ(b, 2u);  // the failed transfer delivered nothing
}

TEST(RuntimeParameters, ResetWaitsForSetAndUploadedParameters)
{
  RunDevice run(MockDevice::Options(), true);
  qor_device_handle_t *device = run.mock.device;
  // N is unset, so this run reports 108 and does not reset, yet it returns 0.
  EXPECT_EQ(qor_run(device, qor_end()), 0);
  qor_set_runtime_param(device, "M", 1);
  qor_set_runtime_param(device, "N", 0);
  EXPECT_EQ(qor_get_runtime_param(device, "N"), 0);  // set to 0 is set
  EXPECT_EQ(qor_get_stream_distance(device, "distance"), 0);
  // N is now set but not uploaded, so the second run is refused too; the unknown M adds error 132.
  qor_run(device, qor_end());
  EXPECT_EQ(run.mock.take_errors(),
            (std::vector<ReportedError>{
                {108, "Attempted to reset device but runtime parameters have not been set."},
                {132, "Parameter 'M' does not exist."},
                {108, "Attempted to reset device but runtime parameters have not been "
                      "uploaded."}}));
  // Neither of the two runs reached the reset.
  EXPECT_EQ(orvaneos_mock_calls_named("qor_reset_lock"), 0u);

  qor_set_runtime_param(device, "N", 21);
  EXPECT_EQ(qor_get_offset_auto_loop_size(device, "distance"), 42);
  qor_upload_runtime_params(device, FPGA_A);
  EXPECT_EQ(uploads, 1);
  // Upload wrote 21 into k.N as two little-endian bytes.
  EXPECT_EQ(run.mock.chain(0, 8, 2), (std::vector<int>{21, 0}));
  EXPECT_EQ(qor_run(device, qor_end()), 0);
  EXPECT_EQ(qor_run(device, qor_end()), 0);
  EXPECT_TRUE(run.mock.take_errors().empty());
  // After one upload every later run resets, and the callback is not called again.
  EXPECT_EQ(uploads, 1) << "runs never upload again";
  EXPECT_EQ(orvaneos_mock_calls_named("qor_reset_lock"), 2u);
}

TEST(RuntimeParameters, LookupsAndTheirTexts)
{
  MockDevice::Options rowan;
  rowan.card_type = QOR_CARD_TYPE_ROWAN;
  RunDevice run(rowan, true);
  qor_device_handle_t *device = run.mock.device;
  qor_upload_runtime_params(device, FPGA_B);
  EXPECT_EQ(uploaded_chip, FPGA_A);  // Rowan cards upload to chip A
  // Discards the "N not set" error raised inside the callback.
  run.mock.take_errors();            // N was not set for the callback
  // Each failed lookup returns 0. The "distance" lookup yields two errors, from the getter and
  // from the caller, which makes five in all.
  EXPECT_EQ(qor_get_runtime_param(device, "N"), 0);
  EXPECT_EQ(qor_get_stream_distance(device, "missing"), 0);
  EXPECT_EQ(qor_get_stream_distance(device, "unset"), 0);
  EXPECT_EQ(qor_get_stream_distance(device, "distance"), 0);
  std::vector<ReportedError> errors = run.mock.take_errors();
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(errors[0], (ReportedError{132, "Parameter 'N' not set."}));
  EXPECT_EQ(errors[1], (ReportedError{132, "Stream offset variable 'missing' does not exist."}));
  EXPECT_EQ(errors[2],
            (ReportedError{132, "Stream offset variable 'unset' getter function not set."}));
  EXPECT_EQ(errors[3], (ReportedError{132, "Parameter 'N' not set."}));  // from the getter
  EXPECT_EQ(errors[4], (ReportedError{132, "Cannot get stream offset variable 'distance'. "
                                           "Please ensure all parameters 'distance' depends "
                                           "on have been set."}));

  // Without an upload callback nothing is called or marked.
  RunDevice bare;
  qor_upload_runtime_params(bare.mock.device, FPGA_A);
  // With no callback the uploaded flag stays 0, so runs on this device would still refuse to
  // reset.
  EXPECT_EQ(bare.mock.device->runtime_params_uploaded, 0);
  EXPECT_EQ(bare.mock.take_errors(),
            (std::vector<ReportedError>{
                {132, "The descriptor has no function to upload runtime parameters."}}));
}

TEST(Kernels, CycleCountResultsAndNames)
{
  RunDevice run;
  qor_device_handle_t *device = run.mock.device;
  // 0x100000002 splits into low word 2 and high word 1, written as little-endian bytes.
  EXPECT_EQ(qor_kernel_set_cycles(device, "K", 0x100000002ULL, FPGA_A), 0);
  EXPECT_EQ(run.mock.chain(0, 0, 8), (std::vector<int>{2, 0, 0, 0, 1, 0, 0, 0}));
  // A kernel without a prefix accepts a count and writes nothing.
  EXPECT_EQ(qor_kernel_set_cycles(device, "Free", 1, FPGA_A), 0);
  EXPECT_EQ(qor_kernel_set_cycles(device, "Nope", 1, FPGA_A), 171);
  // A prefix of 119 characters still fits the name buffer; one more does not.
  std::string fits(119, 'p'), too_long(120, 'p');
  const std::string fits_name = fits + ".run_cycle_count";
  qor_add_register(run.mock.qorfile, fits_name.c_str(), 16, 1, hwUInt(8));
  qor_add_kernel(run.mock.qorfile, "Fits", fits.c_str());
  qor_add_kernel(run.mock.qorfile, "Long", too_long.c_str());
  EXPECT_EQ(qor_kernel_set_cycles(device, "Fits", 9, FPGA_A), 0);
  EXPECT_EQ(run.mock.chain(0, 16, 1), (std::vector<int>{9}));
  // Returns 0 even though the lookup fails; the failure shows up only as error 117 below.
  EXPECT_EQ(qor_kernel_set_cycles(device, "Long", 9, FPGA_A), 0);
  // Re-adding K with a null prefix keeps "k", so the count of 3 still lands at offset 0.
  qor_add_kernel(run.mock.qorfile, "K", nullptr);  // keeps the prefix
  EXPECT_EQ(qor_kernel_set_cycles(device, "K", 3, FPGA_A), 0);
  EXPECT_EQ(run.mock.chain(0, 0, 1), (std::vector<int>{3}));
  EXPECT_EQ(run.mock.take_errors(),
            (std::vector<ReportedError>{
                {171, "No kernel called Nope."},
                {117, "There is no scalar input called '" + too_long + ".run_cycle_count'"}}));

  MockDevice bare;
  // No qor_init_kernels was called on this device, so the setter refuses with 170.
  EXPECT_EQ(qor_kernel_set_cycles(bare.device, "K", 1, FPGA_A), 170);
  EXPECT_EQ(bare.take_errors(),
            (std::vector<ReportedError>{{170, "You cannot set a cycle count before "
                                              "initialisation. You need to call "
                                              "qor_init_kernels() first."}}));
}

TEST(RunActions, RecordsCarryTheirFields)
{
  // Every action, whatever its type, is a 32-byte record whose type field selects the union
  // member.
  static_assert(sizeof(qor_polyqor) == 32, "an action is 32 bytes");
  char buffer[4] = {};
  qor_polyqor in = qor_input("x", buffer, 4), cycle = qor_runfor("K", 9), end = qor_end();
  EXPECT_EQ(in.type, INPUT);
  EXPECT_STREQ(in.u.stream.name, "x");
  EXPECT_EQ(in.u.stream.data, buffer);
  EXPECT_EQ(in.u.stream.size, 4);
  EXPECT_EQ(qor_output("y", buffer, 2).type, OUTPUT);
  EXPECT_EQ(cycle.type, CYCLE);
  EXPECT_EQ(cycle.u.cycle.count, 9);
  EXPECT_EQ(end.type, END);
}

}  // namespace
