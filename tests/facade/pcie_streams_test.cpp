/*
 * Tests the PCIe streams facade. It covers building a device's table of named streams through a
 * design callback, moving data both ways with callbacks, and error reports that name their stream.
 * It also covers ring-buffer setup, replacing a stream by name, the force-disabled kernel
 * register, the two-phase close and destruction, and the direction and id checks made at binding.
 * The StreamDevice fixture builds one from-host and one to-host stream; on teardown it destroys
 * them and compares the mock's live stream and context counts to those taken before setup, so a
 * test that leaks a stream fails there. Device-layer behaviour is steered through the
 * orvaneos_mock hooks: forced failures, faults, fed data and the call log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

#include "MockDevice.h"
#include "mapped_registers.h"
#include "pcie_streams.h"
#include "pcie_streams_internal.h"

namespace {

// What a design's callback does: allocate, bind, open and name each stream,
// checking the error list between the steps.
void add_stream(qor_device_handle_t *device, const char *name, int dir, int id)
{
  // Each step runs only while the error list is empty; a handle that was not added to the table is
  // freed here instead of being handed over.
  qor_stream_handle_t *handle = qor_allocate_stream_handle();
  qor_init_stream_handle(device, handle, dir, id);
  if (!qor_check_for_errors(device))
    qor_open_pcie_stream(device, handle);
  if (!qor_check_for_errors(device))
    qor_add_pcie_stream(device, handle, name);
  else
    free(handle);
}

void two_streams(qor_device_handle_t *device)
{
  // Both streams use id 0, one per direction.
  add_stream(device, "x", STREAM_FROM_HOST, 0);
  add_stream(device, "y", STREAM_TO_HOST, 0);
}

class StreamDevice : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Snapshot of the mock's live counts, compared again in TearDown.
    orvaneos_mock_get_live(&live_before);
    mock = new MockDevice();
    // Initialisation calls this callback to fill the table, so every test starts with streams "x"
    // and "y".
    qor_set_init_pcie_streams_function(mock->qorfile, two_streams);
    qor_init_pcie_streams(mock->device);
    ASSERT_TRUE(mock->take_errors().empty());
  }
  void TearDown() override
  {
    qor_destroy_pcie_streams(mock->device);
    // Destroy must leave the device's table pointer null.
    EXPECT_EQ(mock->device->pcie_streams, nullptr);
    delete mock;
    orvaneos_mock_live live;
    orvaneos_mock_get_live(&live);
    EXPECT_EQ(live.open_streams, live_before.open_streams) << "every stream closed";
    EXPECT_EQ(live.contexts, live_before.contexts);
  }
  MockDevice *mock = nullptr;
  orvaneos_mock_live live_before;
};

TEST_F(StreamDevice, InitialisationSetsTheDefaultTimeouts)
{
  // Set up before the calls of this test were logged: check the streams'
  // state through a fresh round.
  qor_device_handle_t *device = mock->device;
  // Clears the call log so that only the second initialisation below is counted.
  orvaneos_mock_clear_calls();
  qor_init_pcie_streams(device);  // again: the table is rebuilt, the old one closed
  EXPECT_TRUE(mock->take_errors().empty());
  // args[0] is the timeout passed in, 30000 both for the board and for each of the two streams.
  const orvaneos_mock_call *board = orvaneos_mock_last_call("qor_set_pcie_dma_timeout");
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->args[0], 30000);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_set_per_stream_dma_timeout"), 2u);
  EXPECT_EQ(orvaneos_mock_last_call("qor_stream_set_per_stream_dma_timeout")->args[0], 30000);
  // The two streams of the first table are closed when the table is rebuilt.
  EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_close"), 2u);
  EXPECT_NE(qor_get_pcie_stream(device, "x"), nullptr);
  EXPECT_EQ(qor_get_pcie_stream(device, "z"), nullptr);
  // A failed lookup returns nullptr and reports 127 naming the stream.
  EXPECT_EQ(mock->take_errors(), (std::vector<ReportedError>{{127, "No such stream 'z'."}}));
}

struct Completion {
  // The counters are atomic because the completion callback runs on a different thread from the
  // test.
  std::atomic<int> calls{0};
  std::atomic<bool> on_other_thread{false};
  // Set when the test constructs the object, so caller is the test thread.
  pthread_t caller = pthread_self();
};

void completed(void *arg)
{
  Completion *completion = static_cast<Completion *>(arg);
  // Records whether this callback ran off the constructing thread; the last call wins.
  completion->on_other_thread = !pthread_equal(pthread_self(), completion->caller);
  completion->calls++;
}

TEST_F(StreamDevice, QueueAndSyncMoveDataWithCallbacksOnTheLayersThread)
{
  qor_device_handle_t *device = mock->device;
  qor_stream_handle_t *x = qor_get_pcie_stream(device, "x");
  qor_stream_handle_t *y = qor_get_pcie_stream(device, "y");
  const uint64_t words[3] = {1, 2, 0xFFFFFFFFFFFFFFFFULL};
  Completion submit, complete;
  // const_cast because the queue call takes a non-const buffer; this from-host stream only sends
  // it.
  qor_queue_pcie_stream_with_cb(device, x, const_cast<uint64_t *>(words), sizeof words, 1,
                                completed, &submit, completed, &complete);
  // Sync waits for the transfer, so both callbacks have run before the checks below.
  qor_sync_pcie_stream(device, x);
  EXPECT_EQ(submit.calls, 1);
  EXPECT_EQ(complete.calls, 1);
  EXPECT_TRUE(complete.on_other_thread);
  uint64_t received[3] = {};
  // Board-side stream 0 captured exactly the 24 bytes sent.
  EXPECT_EQ(orvaneos_mock_stream_received(mock->board(), 0, received, sizeof received),
            sizeof words);
  EXPECT_EQ(std::memcmp(received, words, sizeof words), 0);

  const uint32_t fed[2] = {0xCAFE, 0xF00D};
  // The two words fed to the board's to-host stream 0 become the data read into out.
  orvaneos_mock_stream_feed(mock->board(), 0, fed, sizeof fed);
  uint32_t out[2] = {};
  qor_queue_pcie_stream(device, y, out, sizeof out, 1);
  qor_sync_pcie_stream(device, y);
  EXPECT_EQ(out[0], 0xCAFEu);
  EXPECT_EQ(out[1], 0xF00Du);
  EXPECT_TRUE(mock->take_errors().empty());
}

TEST_F(StreamDevice, FailuresNameTheirStream)
{
  qor_device_handle_t *device = mock->device;
  qor_stream_handle_t *x = qor_get_pcie_stream(device, "x");
  char buffer[8] = {};
  // Faults from-host stream 0, so the next transfer is reported at sync (131), not at queue.
  orvaneos_mock_stream_fault(nullptr, STREAM_FROM_HOST, 0, 0, ORVANEOS_MOCK_TRANSFER_FAILS);
  qor_queue_pcie_stream(device, x, buffer, sizeof buffer, 1);
  qor_sync_pcie_stream(device, x);
  // A size of -1 is refused at queue time with 130.
  qor_queue_pcie_stream(device, x, buffer, -1, 1);
  orvaneos_mock_fail("qor_stream_stop", 0, 1);
  qor_stop_pcie_stream(device, x);
  orvaneos_mock_fail("qor_stream_set_persistent_dma_buffering", 0, 1);
  qor_set_pcie_stream_persistent_dma_buffering(device, x, 1);
  orvaneos_mock_fail("qor_stream_release_ringbuffer", 0, 1);
  qor_release_pcie_stream_ringbuffer(device, x);
  // A handle that is not in the table has no name.
  qor_stream_handle_t *loose = qor_allocate_stream_handle();
  qor_sync_pcie_stream(device, loose);  // never opened: the sync has nothing to wait for
  orvaneos_mock_fail("qor_stream_sync", 0, 1);
  // Now the sync itself fails, and the handle, which is not in the table, is named "<unknown>".
  qor_sync_pcie_stream(device, loose);
  free(loose);
  std::vector<ReportedError> runtime;  // without the device layer's own entries
  // The mock adds its own entries with ORVANEOS_MOCK_FAILURE_CODE for forced failures; these are
  // dropped so that only the facade's reports are compared.
  for (const ReportedError &error : mock->take_errors())
    if (error.code != ORVANEOS_MOCK_FAILURE_CODE)
      runtime.push_back(error);
  EXPECT_EQ(runtime, (std::vector<ReportedError>{
                         {131, "Error syncing stream \"x\""},
                         {130, "Error queuing IO request on stream \"x\""},
                         {442, "Error stopping stream \"x\""},
                         {439, "Error enabling persistent buffering \"x\""},
                         {300, "Error releasing Ring Buffer for stream \"x\""},
                         {131, "Error syncing stream \"<unknown>\""},
                     }));
}

// Counts handler calls; the test resets it just before the call under test.
int handler_runs;

void count_and_keep(qor_device_handle_t *, const char *, const char *) { handler_runs++; }

TEST_F(StreamDevice, PersistentBufferingWithErrorsPendingOnlyRunsTheHandler)
{
  qor_device_handle_t *device = mock->device;
  qor_stream_handle_t *x = qor_get_pcie_stream(device, "x");
  qor_set_error_handler(device, count_and_keep);  // leaves the list as it is
  // Leaves one error pending on the device, because the handler keeps the list.
  qor_report_error(device, __FILE__, __LINE__, 1, "pending");
  handler_runs = 0;
  orvaneos_mock_clear_calls();
  // With an error pending, the setter runs the handler once and never calls the layer.
  qor_set_pcie_stream_persistent_dma_buffering(device, x, 1);
  EXPECT_EQ(handler_runs, 1);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_set_persistent_dma_buffering"), 0u);
  // Clears the pending error before teardown.
  qor_clear_error_trace(device);
}

TEST_F(StreamDevice, RingBufferIndicesComeFromTheLayer)
{
  qor_stream_handle_t *y = qor_get_pcie_stream(mock->device, "y");
  // rd points at itself only to be non-null, so the test can see the failing call reset it.
  volatile uint32_t *rd = reinterpret_cast<volatile uint32_t *>(&rd);  // anything but NULL
  volatile uint32_t *wr = rd;
  // Arms a failure of the layer's ring-buffer setup: the first call below fails, and the second,
  // after the errors are taken, succeeds.
  orvaneos_mock_fail("qor_stream_setup_ringbuffer", 0, 1);
  uint64_t sizes[1] = {4096};
  char ring[64];
  void *buffers[1] = {ring};
  qor_setup_pcie_stream_ringbuffer(mock->device, y, 1, sizes, buffers, &rd, &wr);
  EXPECT_EQ(rd, nullptr);  // cleared before the failing call
  EXPECT_EQ(wr, nullptr);
  mock->take_errors();
  qor_setup_pcie_stream_ringbuffer(mock->device, y, 1, sizes, buffers, &rd, &wr);
  EXPECT_NE(rd, nullptr);
  EXPECT_NE(wr, nullptr);
  EXPECT_TRUE(mock->take_errors().empty());
}

TEST_F(StreamDevice, SameNameReplacesAndReleasesTheFirstStream)
{
  orvaneos_mock_live before, after;
  orvaneos_mock_get_live(&before);
  // Adding a second "x" with id 1 opens a new stream and closes the one it replaces, so the open
  // count is unchanged.
  add_stream(mock->device, "x", STREAM_FROM_HOST, 1);
  orvaneos_mock_get_live(&after);
  EXPECT_EQ(after.open_streams, before.open_streams);  // one opened, one closed
  EXPECT_TRUE(mock->take_errors().empty());
}

TEST_F(StreamDevice, ForcingAStreamOffWritesItsKernelRegister)
{
  qor_init_registers(mock->qorfile);
  // The register name is the kernel, then "io_", the stream name and "_force_disabled"; it sits at
  // address 3 as a single byte holding a 1-bit value.
  qor_add_register(mock->qorfile, "k.io_x_force_disabled", 3, 1, hwUInt(1));
  orvaneos_mock_clear_calls();
  qor_io_force_disabled(mock->device, "k", "x", true);
  // Address 3 holds 1 after forcing the stream off and 0 after releasing it, each through one
  // user-lock write.
  EXPECT_EQ(mock->chain(0, 3, 1), (std::vector<int>{1}));
  qor_io_force_disabled(mock->device, "k", "x", false);
  EXPECT_EQ(mock->chain(0, 3, 1), (std::vector<int>{0}));
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 2u);
  // An unknown stream name writes nothing and reports 127.
  qor_io_force_disabled(mock->device, "k", "w", true);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 2u);
  EXPECT_EQ(mock->take_errors(), (std::vector<ReportedError>{{127, "No such stream 'w'."}}));
}

TEST_F(StreamDevice, CloseHalvesAndDestroyRelease)
{
  qor_device_handle_t *device = mock->device;
  qor_stream_handle_t *x = qor_get_pcie_stream(device, "x");
  qor_stream_handle_t *y = qor_get_pcie_stream(device, "y");
  orvaneos_mock_clear_calls();
  // Device close's two passes: every submit half, then every join half.
  qor_jorl_close_pcie_stream_submit(device, x);
  qor_jorl_close_pcie_stream_submit(device, y);
  qor_jorl_close_pcie_stream_join(device, x);
  qor_jorl_close_pcie_stream_join(device, y);
  orvaneos_mock_live live;
  orvaneos_mock_get_live(&live);
  // After both joins, every stream the fixture opened is closed again.
  EXPECT_EQ(live.open_streams, live_before.open_streams);
  orvaneos_mock_fail("qor_stream_close_join", 0, 1);
  // A join whose layer call fails reports 126.
  qor_jorl_close_pcie_stream_join(device, x);
  std::vector<ReportedError> errors = mock->take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), (ReportedError{126, "Error closing stream"}));
  // Destroying still closes and frees every handle; a device-layer error
  // left pending by a close is reported as 138.
  orvaneos_mock_fail("qor_stream_close", 0, 1);
  // Destroy goes on past the failing close and reports 138 at the end.
  qor_destroy_pcie_streams(device);
  errors = mock->take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), (ReportedError{138, "Failed to destroy PCIe streams"}));
}

// mec and card configure the mock, simulation sets the mock layer's simulation flag, and dir and
// id go to the handle being bound.
struct BindCase {
  bool mec;
  bool simulation;
  orvane_card_type_t card;
  int dir;
  int id;
  const char *message;  // nullptr: binds
};

// The board offers 4 streams each way, and MEC drops that to 3 except in simulation, where the
// second case binds id 3; each refusal names the side that limits it.
TEST(StreamBinding, IdsAreCheckedAgainstTheBoardsStreams)
{
  // The board offers 4 streams each way; MEC hardware keeps one for itself.
  const BindCase cases[] = {
      {true, false, QOR_CARD_TYPE_ALDER, 1, 3,
       "Tried to initialise stream from host ID 3 but bitstream only supports 3 streams from "
       "host (maximum ID 2)"},
      {true, true, QOR_CARD_TYPE_ALDER, 1, 3, nullptr},
      {true, false, QOR_CARD_TYPE_ROWAN, 2, 3,
       "Tried to initialise stream to host ID 3 but Interface FPGA only supports 3 streams to "
       "host (maximum ID 2)"},
      {false, true, QOR_CARD_TYPE_ALDER, 2, 4,
       "Tried to initialise stream to host ID 4 but Simulated System only supports 4 streams "
       "to host (maximum ID 3)"},
      {false, false, QOR_CARD_TYPE_ALDER, 2, 3, nullptr},
      {false, false, QOR_CARD_TYPE_ALDER, 3, 0, "Invalid stream direction 3"},
      // A negative id is out of range too, and never reaches the layer.
      {false, false, QOR_CARD_TYPE_ALDER, 1, -1,
       "Tried to initialise stream from host ID -1 but bitstream only supports 4 streams from "
       "host (maximum ID 3)"},
  };
  // Each case uses a fresh mock; the simulation flag is set again every time because its setter
  // takes no device.
  for (const BindCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mec << c.simulation << " " << c.dir << " " << c.id);
    MockDevice::Options options;
    options.mec = c.mec;
    options.card_type = c.card;
    MockDevice mock(options);
    orvaneos_mock_set_simulation(c.simulation);
    qor_stream_handle_t *handle = qor_allocate_stream_handle();
    qor_init_stream_handle(mock.device, handle, c.dir, c.id);
    std::vector<ReportedError> errors = mock.take_errors();
    // A refused binding reports 128 and never calls the layer's init, while an accepted one calls
    // it exactly once.
    if (c.message == nullptr) {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_init_handle"), 1u);
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.back(), (ReportedError{128, c.message}));
      EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_init_handle"), 0u);
    }
    // The handle is freed directly because it was never opened or added to a table.
    free(handle);
  }
}

}  // namespace
