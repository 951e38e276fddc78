/*
 * Checks the device layer library through the public qor_* interface and the orvaneos_mock_*
 * controls. Two fixture-less tests check which versioned symbols the loaded library exports and
 * the daemon's device record layout. The fixture resets the mock and allocates a context before
 * each test. The other tests configure the card, call the interface, and read back the call log,
 * the pending errors, stream callbacks, ring indices, granted quanta and simulation parameters.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <dlfcn.h>
#include <string>
#include <utility>
#include <vector>

#include "orvaneos.h"
#include "orvaneos_mock.h"

namespace {

// Every operation the runtime expects of the device layer.
const char *const interface_functions[] = {
    "qor_daemon_connect", "qor_daemon_pool_alloc", "qor_daemon_create_pool_with_flags",
    "qor_daemon_allocate_quanta", "qor_daemon_pool_device", "qor_daemon_release_quantum",
    "qor_daemon_release_pool", "qor_daemon_pool_free", "qor_daemon_disconnect",
    "qor_daemon_error", "qor_daemon_device_count", "qor_daemon_enumerate",
    "qor_context_alloc", "qor_context_free", "qor_open", "qor_open_with_flags", "qor_close",
    "qor_get_card_type", "qor_is_simulation", "qor_is_mec_supported",
    "qor_is_mec_mode_supported", "qor_context_input_streams", "qor_context_output_streams",
    "qor_translate_chip_id", "qor_get_fpga_id", "qor_mec_alloc_control_stream",
    "qor_mec_init_control_stream", "qor_mec_open_control_stream",
    "qor_mec_close_control_stream", "qor_mec_free_control_stream", "qor_mec_reset",
    "qor_mec_signal_toggle", "qor_register_read_check_lock", "qor_register_write_lock",
    "qor_register_read_user_check_lock", "qor_register_write_user_lock",
    "qor_mec_mapped_registers_read", "qor_mec_mapped_registers_write",
    "qor_mec_mapped_registers_read_legacy", "qor_mec_mapped_registers_write_legacy",
    "qor_mec_mapped_memories_read_with_flags", "qor_mec_mapped_memories_write_with_flags",
    "qor_mec_mapped_memories_write_legacy", "qor_get_bitstream_checksum_lock",
    "qor_get_bitstream_checksum_mec", "qor_stream_alloc_handle", "qor_stream_init_handle",
    "qor_stream_open", "qor_stream_close", "qor_stream_close_submit", "qor_stream_close_join",
    "qor_stream_queue_with_cb", "qor_stream_sync", "qor_stream_stop",
    "qor_stream_setup_ringbuffer", "qor_stream_release_ringbuffer",
    "qor_stream_set_persistent_dma_buffering", "qor_stream_set_per_stream_dma_timeout",
    "qor_set_pcie_dma_timeout", "qor_wait_stream_interrupt",
    "qor_set_stream_interrupt_timeout", "qor_reset_lock", "qorrt_sw_reset",
    "rowan_reset_compute_fpga", "rowan_set_iface_ifpga_session_key", "qor_leds",
    "qor_enable_shutdown_on_exit", "rowan_ch2_get_mac_address", "qor_enable_fprintf",
    "qor_enable_watchnodes", "qor_disable_watchnodes", "qor_flush_watchnodes",
    "qor_restrict_watchnodes", "qor_redirect_debug_output",
    "qor_redirect_debug_output_to_stdout", "qor_get_sim_param", "qor_set_sim_param",
    "qorrt_copy_error_list", "qorrt_clear_all_errors", "qorrt_check_for_error",
};

TEST(DeviceLayerLibrary, EveryFunctionCarriesTheSymbolVersion)
{
  // RTLD_NOLOAD gives a handle only for a library already mapped in, so this checks the binary got
  // liborvaneos.so.0 under that soname.
  void *library = dlopen("liborvaneos.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the library is loaded under its soname";
  // Each interface function must resolve under the LIBORVANEOS_2010.1 node itself, not just by
  // name.
  for (const char *name : interface_functions)
    EXPECT_NE(dlvsym(library, name, "LIBORVANEOS_2010.1"), nullptr) << name;
  // Internal helpers of the layer stay hidden.
  EXPECT_EQ(dlsym(library, "mock_call"), nullptr);
  EXPECT_EQ(dlsym(library, "orvaneos_push_error"), nullptr);
  // dlclose drops only the reference dlopen added; the library stays loaded.
  dlclose(library);
}

// Fixing the size and offsets catches any change to qortop_device that would move fields away from
// the daemon's 184-byte record.
TEST(DeviceLayerLibrary, DeviceRecordLayout)
{
  // Offsets of the daemon's 184-byte device record.
  EXPECT_EQ(sizeof(qortop_device), 184u);
  EXPECT_EQ(offsetof(qortop_device, part_number), 136u);
  EXPECT_EQ(offsetof(qortop_device, serial_number), 140u);
  EXPECT_EQ(offsetof(qortop_device, since), 152u);
  EXPECT_EQ(offsetof(qortop_device, temp_fpga), 176u);
}

class MockCardTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Reset before allocating, so the context sees the default card and no failure rules or
    // settings from earlier tests.
    orvaneos_mock_reset();
    context = qor_context_alloc();
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { qor_context_free(context); }
  orvane_context_t *context;
};

TEST_F(MockCardTest, AnswersFromItsConfiguration)
{
  EXPECT_EQ(qor_is_simulation(), 0);
  EXPECT_EQ(qor_get_card_type(context), QOR_CARD_TYPE_ALDER);
  EXPECT_EQ(qor_is_mec_supported(context), 0);
  // With MEC unsupported, every mode answers 0.
  EXPECT_EQ(qor_is_mec_mode_supported(context, MEC_CONTROL_PIO), 0);  // no MEC at all
  orvaneos_mock_set_card_type(QOR_CARD_TYPE_ROWAN);
  orvaneos_mock_set_mec_supported(1);
  orvaneos_mock_set_mec_mode_supported(MEC_CONTROL_DMA, 0);
  // Two input streams (ids 0 and 1) and one output stream (id 0).
  orvaneos_mock_set_stream_counts(2, 1);
  EXPECT_EQ(qor_get_card_type(context), QOR_CARD_TYPE_ROWAN);
  EXPECT_EQ(qor_is_mec_mode_supported(context, MEC_CONTROL_DMA), 0);
  EXPECT_EQ(qor_is_mec_mode_supported(context, MEC_CONTROL_PIO), 1);
  EXPECT_EQ(qor_context_input_streams(context), 2);
  EXPECT_EQ(qor_context_output_streams(context), 1);

  qor_stream_handle_t *stream = qor_stream_alloc_handle();
  // The rejected init returns -1 and also leaves an error on the context.
  EXPECT_EQ(qor_stream_init_handle(stream, context, STREAM_TO_HOST, 1), -1);  // only id 0
  EXPECT_TRUE(qorrt_check_for_error(context));
  // STREAM_FROM_HOST is an input stream, so id 1 fits within two.
  EXPECT_EQ(qor_stream_init_handle(stream, context, STREAM_FROM_HOST, 1), 0);
  qor_stream_close(stream);
  free(stream);
}

TEST_F(MockCardTest, LogsCallsWithTheirArguments)
{
  // Removes SetUp's qor_context_alloc entry, so qor_open is entry 0 and two calls remain.
  orvaneos_mock_clear_calls();
  ASSERT_EQ(qor_open(context, "dev7"), 0);
  ASSERT_EQ(qor_register_write_user_lock(context, 1, 0x40, 0xABCD, 0x3, -1), 0);
  EXPECT_EQ(orvaneos_mock_call_count(), 2u);
  EXPECT_STREQ(orvaneos_mock_call_at(0)->function, "qor_open");
  EXPECT_STREQ(orvaneos_mock_call_at(0)->text, "dev7");
  const orvaneos_mock_call *write = orvaneos_mock_last_call("qor_register_write_user_lock");
  ASSERT_NE(write, nullptr);
  // The logged arguments are the call's arguments after the context, in order.
  std::vector<long long> args(write->args, write->args + write->num_args);
  EXPECT_EQ(args, (std::vector<long long>{1, 0x40, 0xABCD, 0x3, -1}));
  EXPECT_EQ(orvaneos_mock_calls_named("qor_open"), 1u);
  EXPECT_EQ(orvaneos_mock_last_call("qor_close"), nullptr);
}

TEST_F(MockCardTest, InjectedFailuresFollowSkipAndCount)
{
  // Skip 1, count 2: one pass, two failures, then passes again.
  orvaneos_mock_fail("qor_leds", 1, 2);
  // Succeeds once, fails twice, then succeeds again.
  int expected[] = {0, -1, -1, 0};
  for (int result : expected)
    EXPECT_EQ(qor_leds(context, 5), result);
  // Count -1 fails every call, and count 0 below ends the rule.
  orvaneos_mock_fail("qor_context_alloc", 0, -1);
  EXPECT_EQ(qor_context_alloc(), nullptr);
  EXPECT_EQ(qor_context_alloc(), nullptr);
  orvaneos_mock_fail("qor_context_alloc", 0, 0);
  orvane_context_t *other = qor_context_alloc();
  EXPECT_NE(other, nullptr);
  qor_context_free(other);

  // Each failure left one pending error on the context, oldest first.
  std::vector<std::pair<int, std::string>> handed;
  auto receive = [](void *list, int code, const char *text) {
    static_cast<std::vector<std::pair<int, std::string>> *>(list)->emplace_back(code, text);
  };
  // Only the qor_leds failures count; the failed allocations had no context to record on.
  EXPECT_EQ(qorrt_copy_error_list(context, &handed, receive), 2);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].first, ORVANEOS_MOCK_FAILURE_CODE);
  EXPECT_EQ(handed[0].second, "mock: injected failure in qor_leds");
  // Handing the errors over empties the list.
  EXPECT_FALSE(qorrt_check_for_error(context));
}

TEST_F(MockCardTest, ErrorListHandsOverOnceAndClears)
{
  orvaneos_mock_push_error(context, 1, "first");
  orvaneos_mock_push_error(context, 2, "second");
  EXPECT_TRUE(qorrt_check_for_error(context));
  std::vector<int> codes;
  auto receive = [](void *list, int code, const char *) {
    static_cast<std::vector<int> *>(list)->push_back(code);
  };
  EXPECT_EQ(qorrt_copy_error_list(context, &codes, receive), 2);
  EXPECT_EQ(codes, (std::vector<int>{1, 2}));
  // The list was emptied by the first copy, so 0 errors are handed over.
  EXPECT_EQ(qorrt_copy_error_list(context, &codes, receive), 0);
  orvaneos_mock_push_error(context, 3, "third");
  qorrt_clear_all_errors(context);
  EXPECT_FALSE(qorrt_check_for_error(context));
}

// Counts callbacks across the test; each callback writes its position through its argument.
int callback_order = 0;
void note_submit(qor_stream_handle_t *, void *arg) { *static_cast<int *>(arg) = ++callback_order; }

TEST_F(MockCardTest, StreamsCompleteAtOnceAndPublishRingIndices)
{
  qor_stream_handle_t *stream = qor_stream_alloc_handle();
  ASSERT_EQ(qor_stream_init_handle(stream, context, STREAM_FROM_HOST, 0), 0);
  ASSERT_EQ(qor_stream_open(stream), 0);
  int submitted = 0, completed = 0;
  char buffer[16];
  callback_order = 0;
  ASSERT_EQ(qor_stream_queue_with_cb(stream, buffer, sizeof buffer, 1, note_submit, &submitted,
                                     note_submit, &completed),
            0);
  // Both callbacks have run before the queue call returns, submit first, so no sync is needed.
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(completed, 2);
  volatile uint32_t *rd = nullptr, *wr = nullptr;
  uint64_t sizes[2] = {128, 128};
  void *buffers[2] = {buffer, buffer};
  // Two ring buffers are set up; rd and wr receive pointers to the read and write indices the
  // layer publishes.
  ASSERT_EQ(qor_stream_setup_ringbuffer(stream, 2, sizes, buffers, &rd, &wr), 0);
  ASSERT_NE(rd, nullptr);
  ASSERT_NE(wr, nullptr);
  EXPECT_NE(rd, wr);
  // The indices are distinct words, and reading starts at 0.
  EXPECT_EQ(*rd, 0u);
  EXPECT_EQ(qor_stream_close(stream), 0);
  free(stream);
}

TEST_F(MockCardTest, DaemonGrantsConfiguredQuanta)
{
  int fd = qor_daemon_connect("sock");
  ASSERT_GE(fd, 0);
  qor_allocation_pool_t *pool = qor_daemon_pool_alloc();
  qor_daemon_bitstream image = {nullptr, 4, "abcd"};
  // The creation is logged, with the time-out at args[4].
  ASSERT_EQ(qor_daemon_create_pool_with_flags(fd, pool, -2, 1, "D:0:dev0:", 1, &image, -1, 1), 0);
  const orvaneos_mock_call *create = orvaneos_mock_last_call("qor_daemon_create_pool_with_flags");
  EXPECT_STREQ(create->text, "D:0:dev0:");
  EXPECT_EQ(create->args[4], -1);  // time-out
  int quantum = -1;
  EXPECT_EQ(qor_daemon_allocate_quanta(pool, 1, &quantum, 0), 1);
  // Index 0 of the granted quantum is mock0; index 1 has no device.
  EXPECT_STREQ(qor_daemon_pool_device(pool, quantum, 0), "mock0");
  EXPECT_EQ(qor_daemon_pool_device(pool, quantum, 1), nullptr);
  // With zero quanta granted, the next allocation returns 0.
  orvaneos_mock_set_quanta_granted(0);
  EXPECT_EQ(qor_daemon_allocate_quanta(pool, 1, &quantum, 0), 0);
  EXPECT_EQ(qor_daemon_release_pool(pool), 0);
  qor_daemon_pool_free(pool);
  EXPECT_EQ(qor_daemon_disconnect(fd), 0);
}

TEST_F(MockCardTest, SimulationParametersRoundTrip)
{
  char value[8];
  // An unset parameter gives -1.
  EXPECT_EQ(qor_get_sim_param(context, "cwd", value, sizeof value), -1);
  ASSERT_EQ(qor_set_sim_param(context, "cwd", "/tmp/some/dir"), 0);
  ASSERT_EQ(qor_get_sim_param(context, "cwd", value, sizeof value), 0);
  // Eight bytes hold seven characters plus the terminator.
  EXPECT_STREQ(value, "/tmp/so");  // cut to the buffer, terminated
}

}  // namespace
