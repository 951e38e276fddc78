/*
 * Checks the mock edition of the device layer through its public qor_* calls and the
 * orvaneos_mock_* controls. It covers the versioned symbols the loaded library exports, the layout
 * of the daemon's device record, and a fixture that resets the mock and allocates a fresh context
 * before each test. Tests set the simulated card, drive the interface, and then read the results
 * back from the call log, the per-context error list, the register and memory stores, the stream
 * feed and received buffers, and the live counters. Read and write hooks let a test script how the
 * card reacts; orvaneos_mock_reset removes them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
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
  // RTLD_NOLOAD returns a handle only if the library is already mapped into the process, so this
  // checks the test binary got it under the soname liborvaneos.so.0 and never loads a second copy.
  void *library = dlopen("liborvaneos.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the library is loaded under its soname";
  // dlvsym asks for the exact version node, so a function exported unversioned or under another
  // node comes back null here.
  for (const char *name : interface_functions)
    EXPECT_NE(dlvsym(library, name, "LIBORVANEOS_2010.1"), nullptr) << name;
  // The test-control functions carry their own node, so the interface
  // node stays what every edition exports.
  EXPECT_EQ(dlvsym(library, "orvaneos_mock_reset", "LIBORVANEOS_2010.1"), nullptr);
  EXPECT_NE(dlvsym(library, "orvaneos_mock_reset", "ORVANEOS_MOCK_1"), nullptr);
  // Internal helpers of the layer stay hidden.
  EXPECT_EQ(dlsym(library, "mock_call_with"), nullptr);
  // dlsym on the handle finds only exported dynamic symbols, so null means these names are hidden
  // or local in the library.
  EXPECT_EQ(dlsym(library, "orvaneos_push_error"), nullptr);
  // dlclose drops only the reference dlopen added; the library stays mapped through the reference
  // that already existed.
  dlclose(library);
}

// Pinning the size and four offsets makes any field added, removed or repadded in qortop_device
// fail here before it can shift the record away from the daemon's layout.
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
    // Resetting first means the context below sees the default card, and no hook, failure rule or
    // setting left by an earlier test carries over.
    orvaneos_mock_reset();
    context = qor_context_alloc();
    ASSERT_NE(context, nullptr);
  }
  // Only the fixture's context is freed here; tests that allocate more contexts, handles or
  // control streams release them themselves.
  void TearDown() override { qor_context_free(context); }
  orvane_context_t *context;
};

TEST_F(MockCardTest, AnswersFromItsConfiguration)
{
  EXPECT_EQ(qor_is_simulation(), 0);
  EXPECT_EQ(qor_get_card_type(context), QOR_CARD_TYPE_ALDER);
  EXPECT_EQ(qor_is_mec_supported(context), 0);
  EXPECT_EQ(qor_is_mec_mode_supported(context, MEC_CONTROL_PIO), 0);  // no MEC at all
  // The setters change the default card, and the existing context answers from it at once, with no
  // reopen needed.
  orvaneos_mock_set_card_type(QOR_CARD_TYPE_ROWAN);
  orvaneos_mock_set_mec_supported(1);
  // Only DMA mode is switched off; now that MEC is on, PIO stays supported, which the two checks
  // below tell apart.
  orvaneos_mock_set_mec_mode_supported(MEC_CONTROL_DMA, 0);
  // Two input streams (ids 0 and 1) and one output stream (id 0) from here on.
  orvaneos_mock_set_stream_counts(2, 1);
  EXPECT_EQ(qor_get_card_type(context), QOR_CARD_TYPE_ROWAN);
  EXPECT_EQ(qor_is_mec_mode_supported(context, MEC_CONTROL_DMA), 0);
  EXPECT_EQ(qor_is_mec_mode_supported(context, MEC_CONTROL_PIO), 1);
  EXPECT_EQ(qor_context_input_streams(context), 2);
  EXPECT_EQ(qor_context_output_streams(context), 1);

  qor_stream_handle_t *stream = qor_stream_alloc_handle();
  // A failed init does not only return -1; it also leaves an error on the context, as the next
  // check shows.
  EXPECT_EQ(qor_stream_init_handle(stream, context, STREAM_TO_HOST, 1), -1);  // only id 0
  EXPECT_TRUE(qorrt_check_for_error(context));
  // STREAM_FROM_HOST counts as an input stream, so id 1 fits within the two configured.
  EXPECT_EQ(qor_stream_init_handle(stream, context, STREAM_FROM_HOST, 1), 0);
  qor_stream_close(stream);
  free(stream);
}

TEST_F(MockCardTest, LogsCallsWithTheirArguments)
{
  // SetUp's qor_context_alloc was logged too; clearing the log makes qor_open entry 0 and leaves
  // exactly the two calls below.
  orvaneos_mock_clear_calls();
  ASSERT_EQ(qor_open(context, "dev7"), 0);
  ASSERT_EQ(qor_register_write_user_lock(context, 1, 0x40, 0xABCD, 0x3, -1), 0);
  EXPECT_EQ(orvaneos_mock_call_count(), 2u);
  EXPECT_STREQ(orvaneos_mock_call_at(0)->function, "qor_open");
  EXPECT_STREQ(orvaneos_mock_call_at(0)->text, "dev7");
  const orvaneos_mock_call *write = orvaneos_mock_last_call("qor_register_write_user_lock");
  ASSERT_NE(write, nullptr);
  // The logged arguments follow the call's order without the context: chip 1, address 0x40, value
  // 0xABCD, mask 0x3, then -1.
  std::vector<long long> args(write->args, write->args + write->num_args);
  EXPECT_EQ(args, (std::vector<long long>{1, 0x40, 0xABCD, 0x3, -1}));
  EXPECT_EQ(orvaneos_mock_calls_named("qor_open"), 1u);
  // last_call returns null for a function that is not in the log.
  EXPECT_EQ(orvaneos_mock_last_call("qor_close"), nullptr);
}

TEST_F(MockCardTest, InjectedFailuresFollowSkipAndCount)
{
  // The arguments are skip 1 and count 2: one call passes, the next two fail, and later calls pass
  // again.
  orvaneos_mock_fail("qor_leds", 1, 2);
  // Succeeds once, fails twice, then succeeds again.
  int expected[] = {0, -1, -1, 0};
  for (int result : expected)
    EXPECT_EQ(qor_leds(context, 5), result);
  // A count of -1 keeps failing with no end, so both allocations below return null.
  orvaneos_mock_fail("qor_context_alloc", 0, -1);
  EXPECT_EQ(qor_context_alloc(), nullptr);
  EXPECT_EQ(qor_context_alloc(), nullptr);
  // Setting the rule again with count 0 replaces it, so the next allocation succeeds.
  orvaneos_mock_fail("qor_context_alloc", 0, 0);
  orvane_context_t *other = qor_context_alloc();
  EXPECT_NE(other, nullptr);
  qor_context_free(other);

  // Each failure left one pending error on the context, oldest first.
  std::vector<std::pair<int, std::string>> handed;
  // A lambda with no captures turns into a plain function pointer for the C callback; the vector
  // travels through the void pointer.
  auto receive = [](void *list, int code, const char *text) {
    static_cast<std::vector<std::pair<int, std::string>> *>(list)->emplace_back(code, text);
  };
  // Only the two qor_leds failures are counted: the failed qor_context_alloc calls returned null
  // and had no context to record an error on.
  EXPECT_EQ(qorrt_copy_error_list(context, &handed, receive), 2);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].first, ORVANEOS_MOCK_FAILURE_CODE);
  EXPECT_EQ(handed[0].second, "mock: injected failure in qor_leds");
  // Handing the list over also empties it.
  EXPECT_FALSE(qorrt_check_for_error(context));
}

TEST_F(MockCardTest, ErrorListHandsOverOnceAndClears)
{
  // push_error puts an error straight onto the context, with no failing call needed.
  orvaneos_mock_push_error(context, 1, "first");
  orvaneos_mock_push_error(context, 2, "second");
  EXPECT_TRUE(qorrt_check_for_error(context));
  std::vector<int> codes;
  auto receive = [](void *list, int code, const char *) {
    static_cast<std::vector<int> *>(list)->push_back(code);
  };
  // The receiver is called once per pending error in push order, and the return value is how many
  // were handed over.
  EXPECT_EQ(qorrt_copy_error_list(context, &codes, receive), 2);
  EXPECT_EQ(codes, (std::vector<int>{1, 2}));
  // The first copy emptied the list, so nothing is handed over and codes stays {1, 2}.
  EXPECT_EQ(qorrt_copy_error_list(context, &codes, receive), 0);
  orvaneos_mock_push_error(context, 3, "third");
  // Clearing throws the pending errors away without calling any receiver.
  qorrt_clear_all_errors(context);
  EXPECT_FALSE(qorrt_check_for_error(context));
}

// Records when a stream callback ran and on which thread; the fields are atomic because a worker
// thread writes them while the test thread reads them.
struct CallbackRecord {
  std::atomic<int> order{0};
  std::atomic<bool> on_worker{false};
  // Starts as the thread that builds the global; clear() sets it to the thread that runs the test.
  pthread_t caller = pthread_self();
  void clear()
  {
    order = 0;
    on_worker = false;
    caller = pthread_self();
  }
};
// Shared by every record, so after a reset to 0 the first callback to run gets order 1 and the
// second gets 2.
std::atomic<int> callback_counter{0};
CallbackRecord submit_record, complete_record;

// The layer passes the queue call's argument, nothing else.
void record_callback(void *arg)
{
  CallbackRecord *record = static_cast<CallbackRecord *>(arg);
  // The atomic pre-increment gives each callback a distinct position, even when callbacks run on
  // other threads.
  record->order = ++callback_counter;
  // True when the callback runs on a thread other than the one that last called clear().
  record->on_worker = !pthread_equal(pthread_self(), record->caller);
}

TEST_F(MockCardTest, StreamsCompleteOnAWorkerAndSyncWaits)
{
  qor_stream_handle_t *in = qor_stream_alloc_handle();
  qor_stream_handle_t *out = qor_stream_alloc_handle();
  // Init succeeds on input id 1 right after a reset, so the default card has at least two input
  // streams.
  ASSERT_EQ(qor_stream_init_handle(in, context, STREAM_FROM_HOST, 1), 0);
  ASSERT_EQ(qor_stream_init_handle(out, context, STREAM_TO_HOST, 0), 0);
  ASSERT_EQ(qor_stream_open(in), 0);
  ASSERT_EQ(qor_stream_open(out), 0);

  // 15 characters plus the terminator make 16 bytes; sending the terminator lets the received copy
  // be checked with STREQ.
  const char sent[] = "sixteen bytes!!";
  callback_counter = 0;
  submit_record.clear();
  complete_record.clear();
  // While held, queued transfers do not finish, so the test can see the queued but incomplete
  // state.
  orvaneos_mock_hold_transfers(1);
  ASSERT_EQ(qor_stream_queue_with_cb(in, const_cast<char *>(sent), sizeof sent, 1,
                                     record_callback, &submit_record, record_callback,
                                     &complete_record),
            0);
  // Held: queued but not yet in hand.
  EXPECT_EQ(complete_record.order, 0);
  // A null buffer of size 0 only asks how many bytes stream 1 has received; the answer is 0 while
  // the transfer is held.
  EXPECT_EQ(orvaneos_mock_stream_received(context, 1, nullptr, 0), 0u);
  orvaneos_mock_hold_transfers(0);
  // Sync returns only after the queued transfers and their callbacks have finished, so the records
  // can be read without waiting.
  ASSERT_EQ(qor_stream_sync(in), 0);
  // The submit callback runs before the completion callback, so they take orders 1 and 2.
  EXPECT_EQ(submit_record.order, 1);
  EXPECT_EQ(complete_record.order, 2);
  EXPECT_TRUE(submit_record.on_worker);
  EXPECT_TRUE(complete_record.on_worker);
  char received[32] = {};
  // The return value is the byte count, 16, and the data fits in the 32-byte buffer.
  ASSERT_EQ(orvaneos_mock_stream_received(context, 1, received, sizeof received), sizeof sent);
  EXPECT_STREQ(received, sent);
  // The log entry keeps the payload of the queue call as data and data_size.
  const orvaneos_mock_call *queue = orvaneos_mock_last_call("qor_stream_queue_with_cb");
  ASSERT_EQ(queue->data_size, sizeof sent);
  EXPECT_EQ(std::memcmp(queue->data, sent, sizeof sent), 0);

  // An output stream delivers what was fed, then zeros.
  const unsigned char fed[3] = {7, 8, 9};
  // Feeds three bytes to output stream 0 for the next read to deliver.
  ASSERT_EQ(orvaneos_mock_stream_feed(context, 0, fed, sizeof fed), 0);
  // The buffer starts as ones, so zeros after the read prove that the layer wrote them.
  unsigned char buffer[5] = {1, 1, 1, 1, 1};
  ASSERT_EQ(qor_stream_queue_with_cb(out, buffer, sizeof buffer, 1, nullptr, nullptr, nullptr,
                                     nullptr),
            0);
  ASSERT_EQ(qor_stream_sync(out), 0);
  // A 5-byte read gets the 3 fed bytes and then fills the last 2 with zeros.
  EXPECT_EQ(std::vector<int>(buffer, buffer + 5), (std::vector<int>{7, 8, 9, 0, 0}));

  orvaneos_mock_live live;
  orvaneos_mock_get_live(&live);
  int open_before = live.open_streams;
  EXPECT_EQ(qor_stream_close(in), 0);
  // close_submit only starts the close; from here on, queuing on the stream is refused with -1.
  EXPECT_EQ(qor_stream_close_submit(out), 0);
  EXPECT_EQ(qor_stream_queue_with_cb(out, buffer, 1, 1, nullptr, nullptr, nullptr, nullptr), -1);
  // close_join finishes the close that close_submit started.
  EXPECT_EQ(qor_stream_close_join(out), 0);
  orvaneos_mock_get_live(&live);
  // Both the plain close and the submit and join pair count as one closed stream each, so the
  // count drops by 2.
  EXPECT_EQ(live.open_streams, open_before - 2);
  // Throws away any error the refused queue call left on the context.
  qorrt_clear_all_errors(context);
  free(in);
  free(out);
}

TEST_F(MockCardTest, InjectedTransferFaultsFailTheNextSync)
{
  qor_stream_handle_t *in = qor_stream_alloc_handle();
  ASSERT_EQ(qor_stream_init_handle(in, context, STREAM_FROM_HOST, 0), 0);
  ASSERT_EQ(qor_stream_open(in), 0);
  // This 250 ms time-out appears later in the fault's error text.
  ASSERT_EQ(qor_stream_set_per_stream_dma_timeout(in, 250), 0);
  // Arms a time-out fault on input stream 0; here the first queued transfer finishes and the
  // second one takes the fault.
  orvaneos_mock_stream_fault(nullptr, STREAM_FROM_HOST, 0, 1, ORVANEOS_MOCK_TRANSFER_TIMES_OUT);
  char data[8] = {};
  callback_counter = 0;
  complete_record.clear();
  for (int i = 0; i < 2; i++)
    ASSERT_EQ(qor_stream_queue_with_cb(in, data, sizeof data, 1, nullptr, nullptr,
                                       record_callback, &complete_record),
              0);
  // The fault is reported when the stream is synced, not by the queue call.
  EXPECT_EQ(qor_stream_sync(in), -1);
  EXPECT_EQ(callback_counter, 1);  // only the first transfer completed
  // Only the first transfer's 8 bytes reached stream 0.
  EXPECT_EQ(orvaneos_mock_stream_received(context, 0, nullptr, 0), sizeof data);
  std::vector<std::pair<int, std::string>> handed;
  qorrt_copy_error_list(context, &handed, [](void *list, int code, const char *text) {
    static_cast<std::vector<std::pair<int, std::string>> *>(list)->emplace_back(code, text);
  });
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].first, ORVANEOS_MOCK_TIMEOUT_CODE);
  // The message carries the transfer's size (8), the stream id (0) and the time-out set above
  // (250).
  EXPECT_EQ(handed[0].second, "mock: transfer of 8 bytes on stream 0 timed out after 250 ms");
  // The fault was taken once: the stream works again.
  ASSERT_EQ(qor_stream_queue_with_cb(in, data, sizeof data, 1, nullptr, nullptr, nullptr,
                                     nullptr),
            0);
  // The fault is used up, so the same transfer now syncs with 0.
  EXPECT_EQ(qor_stream_sync(in), 0);
  EXPECT_EQ(qor_stream_close(in), 0);
  free(in);
}

// The stream is only initialized, not opened, before its ring buffer is set up.
TEST_F(MockCardTest, RingBufferPublishesIndices)
{
  qor_stream_handle_t *stream = qor_stream_alloc_handle();
  ASSERT_EQ(qor_stream_init_handle(stream, context, STREAM_FROM_HOST, 0), 0);
  volatile uint32_t *rd = nullptr, *wr = nullptr;
  uint64_t sizes[2] = {128, 128};
  char buffer[16];
  void *buffers[2] = {buffer, buffer};
  // On success the layer stores, through rd and wr, pointers to the read and write indices it
  // publishes for the two buffers.
  ASSERT_EQ(qor_stream_setup_ringbuffer(stream, 2, sizes, buffers, &rd, &wr), 0);
  ASSERT_NE(rd, nullptr);
  ASSERT_NE(wr, nullptr);
  // The two indices are separate words, and the read index starts at 0.
  EXPECT_NE(rd, wr);
  EXPECT_EQ(*rd, 0u);
  EXPECT_EQ(qor_stream_close(stream), 0);
  free(stream);
}

TEST_F(MockCardTest, RegisterCallsShareTheChainStore)
{
  qor_control_stream_t *ctl = qor_mec_alloc_control_stream();
  // The control stream is bound to the fixture's context, so mapped-register calls on ctl reach
  // the same chain store as the context's register calls.
  ASSERT_EQ(qor_mec_init_control_stream(context, ctl, MEC_CONTROL_PIO), 0);
  // A word write honours its byte mask: bytes 0 and 2 only.
  ASSERT_EQ(qor_register_write_user_lock(context, 1, 0x10, 0x44332211, 0x5, -1), 0);
  uint8_t bytes[4];
  // Reads the raw store without going through the interface; 0 means the range was valid.
  ASSERT_EQ(orvaneos_mock_get_register_bytes(context, 1, 0x10, bytes, 4), 0);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0x11, 0, 0x33, 0}));
  // A ranged write stores only the items whose valid bit is set.
  const mapped_registers_data_t items[3] = {0x1AA, 0x0BB, 0x1CC};
  ASSERT_EQ(qor_mec_mapped_registers_write(ctl, 1, 0x11, items, 3), 0);
  uint32_t word = 0;
  // The legacy read returns the four bytes at 0x10 as one little-endian word.
  ASSERT_EQ(qor_mec_mapped_registers_read_legacy(ctl, 1, 0x10, &word), 0);
  EXPECT_EQ(word, 0xCC33AA11u);  // little-endian bytes 11 AA 33 CC
  const orvaneos_mock_call *write = orvaneos_mock_last_call("qor_mec_mapped_registers_write");
  // The log keeps all three items as the payload, including the one that was not stored.
  ASSERT_EQ(write->data_size, sizeof items);
  EXPECT_EQ(std::memcmp(write->data, items, sizeof items), 0);
  // Chip 0 is untouched; reads past the chain fail with an error.
  ASSERT_EQ(qor_register_read_user_check_lock(context, 0, 0x10, &word, -1), 0);
  EXPECT_EQ(word, 0u);
  // A 4-byte read that starts 2 bytes before the end of the chain runs past it, so it fails and
  // leaves an error.
  EXPECT_EQ(qor_register_read_user_check_lock(context, 0, ORVANEOS_MOCK_CHAIN_BYTES - 2, &word,
                                              -1),
            -1);
  EXPECT_TRUE(qorrt_check_for_error(context));
  qorrt_clear_all_errors(context);

  // Register space and memory items are stores of their own.
  ASSERT_EQ(qor_register_write_lock(context, 0x800001, 0xAABBCCDD, 0x3, -1), 0);
  EXPECT_EQ(orvaneos_mock_get_space_word(context, 0x800001), 0xCCDDu);
  // Items keep 36 bits: 0xFFFFFFFFF has all 36 set, and 0x1000000000 is bit 36, so the second item
  // is stored as 5.
  const mapped_memories_data_t mem[2] = {0xFFFFFFFFFULL, 0x1000000000ULL | 5};
  // The arguments are chip 0, high byte 1, memory id 2, start address 7, two items, and flags 0;
  // they match get_memory_item's order.
  ASSERT_EQ(qor_mec_mapped_memories_write_with_flags(ctl, 0, 1, 2, 7, mem, 2, 0), 0);
  EXPECT_EQ(orvaneos_mock_get_memory_item(context, 0, 1, 2, 7), 0xFFFFFFFFFULL);
  EXPECT_EQ(orvaneos_mock_get_memory_item(context, 0, 1, 2, 8), 5u);  // 36 bits kept
  mapped_memories_data_t back[2];
  ASSERT_EQ(qor_mec_mapped_memories_read_with_flags(ctl, 0, 1, 2, 7, back, 2, 0), 0);
  EXPECT_EQ(back[0], 0xFFFFFFFFFULL);
  qor_mec_free_control_stream(ctl);
}

// A scripted card: writing 1 to byte 0x20 of chip 0 starts a command the
// card finishes at once by clearing the byte and raising byte 0x21.
void command_card(orvane_context_t *context, const orvaneos_mock_write *write, void *arg)
{
  // Counts every write the hook is told about, including writes it ignores.
  ++*static_cast<int *>(arg);
  uint8_t command = 0;
  // The hook runs after the write is stored, so byte 0x20 already holds the 1 that was written
  // when the command is checked.
  if (write->kind != ORVANEOS_MOCK_REGISTERS || write->chip != 0
      || orvaneos_mock_get_register_bytes(context, 0, 0x20, &command, 1) != 0 || command != 1)
    return;
  // Clears the command byte and raises the done byte in one 2-byte store, starting at 0x20.
  const uint8_t done[2] = {0, 1};
  orvaneos_mock_set_register_bytes(context, 0, 0x20, done, 2);
}

TEST_F(MockCardTest, WriteHooksScriptAReactingCard)
{
  int hook_calls = 0;
  orvaneos_mock_set_write_hook(command_card, &hook_calls);
  // Mask 0x1 writes only byte 0x20, and the hook runs once before the call returns.
  ASSERT_EQ(qor_register_write_user_lock(context, 0, 0x20, 1, 0x1, -1), 0);
  EXPECT_EQ(hook_calls, 1);
  uint32_t word = 0;
  ASSERT_EQ(qor_register_read_user_check_lock(context, 0, 0x20, &word, -1), 0);
  // The hook left bytes 00 01 00 00 at 0x20, which read as the word 0x100.
  EXPECT_EQ(word, 0x100u);
  orvaneos_mock_reset();  // removes the hook
  ASSERT_EQ(qor_register_write_user_lock(context, 0, 0x20, 1, 0x1, -1), 0);
  // With the hook gone, the same write no longer reaches command_card.
  EXPECT_EQ(hook_calls, 1);
}

// A card whose memory items count up on their own: every read of memory
// (high byte 1, id 2) first stores, in each item read, the number of reads
// so far plus the item's index.
void counting_card(orvane_context_t *context, const orvaneos_mock_write *read, void *arg)
{
  int &reads = *static_cast<int *>(arg);
  // Counts every announced read, whatever its kind, before deciding whether to act.
  ++reads;
  if (read->kind != ORVANEOS_MOCK_MEMORY || read->high_byte != 1 || read->memory_id != 2)
    return;
  // Item i is stored at address + i as reads + address + i; on the first 2-item read from 7, reads
  // is 1, so 8 and 9 are stored.
  for (size_t i = 0; i < read->count; i++)
    orvaneos_mock_set_memory_item(context, read->chip, 1, 2, read->address + (uint32_t)i,
                                  (uint64_t)reads + read->address + i);
}

TEST_F(MockCardTest, ReadHooksRefreshTheStoreBeforeEachRead)
{
  qor_control_stream_t *ctl = qor_mec_alloc_control_stream();
  ASSERT_EQ(qor_mec_init_control_stream(context, ctl, MEC_CONTROL_PIO), 0);
  int reads = 0;
  orvaneos_mock_set_read_hook(counting_card, &reads);
  mapped_memories_data_t items[2] = {0, 0};
  // The hook runs before the store is read, so the values it just set come back.
  ASSERT_EQ(qor_mec_mapped_memories_read_with_flags(ctl, 0, 1, 2, 7, items, 2, 0), 0);
  EXPECT_EQ(items[0], 1u + 7);
  EXPECT_EQ(items[1], 1u + 8);
  // The second read has reads = 2 and fetches one item: 2 + 7 = 9.
  ASSERT_EQ(qor_mec_mapped_memories_read_with_flags(ctl, 0, 1, 2, 7, items, 1, 0), 0);
  EXPECT_EQ(items[0], 2u + 7);
  // Register and register-space reads are announced too; writes are not.
  uint32_t word = 0;
  ASSERT_EQ(qor_register_read_user_check_lock(context, 0, 0x20, &word, -1), 0);
  ASSERT_EQ(qor_register_read_check_lock(context, 0x40, &word, -1), 0);
  ASSERT_EQ(qor_register_write_lock(context, 0x40, 1, 0xF, -1), 0);
  // Two memory reads, one register read and one register-space read are announced; the write is
  // not.
  EXPECT_EQ(reads, 4);
  orvaneos_mock_reset();  // removes the hook
  ASSERT_EQ(qor_mec_mapped_memories_read_with_flags(ctl, 0, 1, 2, 7, items, 1, 0), 0);
  // The read now runs without a hook and returns the 9 that the last hook call stored at address
  // 7.
  EXPECT_EQ(items[0], 2u + 7) << "the store keeps what the hook left";
  EXPECT_EQ(reads, 4);
  qor_mec_free_control_stream(ctl);
}

TEST_F(MockCardTest, ContextsAnswerFromTheirOwnCards)
{
  orvaneos_mock_card paired;
  // Starts from a copy of the default card and changes only the type, the FPGA id and chip 0's id.
  orvaneos_mock_get_default_card(&paired);
  paired.card_type = QOR_CARD_TYPE_LARCH;
  paired.fpga_id = 1;
  paired.chip_ids[0] = 1;
  // Binds the device name mock1 to this card; a context opened on that name answers from it.
  ASSERT_EQ(orvaneos_mock_set_device_card("mock1", &paired), 0);
  orvane_context_t *other = qor_context_alloc();
  ASSERT_EQ(qor_open(other, "mock1"), 0);
  ASSERT_EQ(qor_open(context, "mock0"), 0);
  EXPECT_EQ(qor_get_card_type(other), QOR_CARD_TYPE_LARCH);
  EXPECT_EQ(qor_get_fpga_id(other), 1);
  // Chip 0 translates to chip_ids[0] of the paired card, which is 1.
  EXPECT_EQ(qor_translate_chip_id(other, 0), 1);
  // The first context follows the default card, also after a change.
  orvaneos_mock_set_card_type(QOR_CARD_TYPE_ROWAN);
  EXPECT_EQ(qor_get_card_type(context), QOR_CARD_TYPE_ROWAN);
  EXPECT_EQ(qor_get_card_type(other), QOR_CARD_TYPE_LARCH);
  EXPECT_EQ(qor_translate_chip_id(context, 1), 1);
  EXPECT_EQ(qor_is_simulation(), 0);
  // The simulation flag takes no context and is global to the mock.
  orvaneos_mock_set_simulation(1);
  EXPECT_EQ(qor_is_simulation(), 1);
  EXPECT_EQ(qor_close(other), 0);
  qor_context_free(other);
  EXPECT_EQ(qor_close(context), 0);
}

TEST_F(MockCardTest, LiveCountersFollowAllocationsAndReleases)
{
  orvaneos_mock_live before, during, after;
  orvaneos_mock_get_live(&before);
  // A null socket name is accepted; the connection still counts toward the live counters.
  int fd = qor_daemon_connect(nullptr);
  qor_allocation_pool_t *pool = qor_daemon_pool_alloc();
  // The first field is logged as the call's text2, and the 2 bytes of "ab" are logged as its data.
  qor_daemon_bitstream image = {const_cast<char *>("c0ffee"), 2, "ab"};
  ASSERT_EQ(qor_daemon_create_pool_with_flags(fd, pool, -2, 1, "D:0:mock0:", 1, &image, 0, 0), 0);
  int quantum;
  // The return value is the number of quanta granted; quantum receives the granted one.
  ASSERT_EQ(qor_daemon_allocate_quanta(pool, 1, &quantum, 0), 1);
  orvane_context_t *board = qor_context_alloc();
  ASSERT_EQ(qor_open(board, "mock0"), 0);
  qor_control_stream_t *ctl = qor_mec_alloc_control_stream();
  ASSERT_EQ(qor_mec_init_control_stream(board, ctl, MEC_CONTROL_PIO), 0);
  ASSERT_EQ(qor_mec_open_control_stream(ctl), 0);
  // Each object taken above should raise its own counter by exactly one.
  orvaneos_mock_get_live(&during);
  EXPECT_EQ(during.daemon_connections, before.daemon_connections + 1);
  EXPECT_EQ(during.pools, before.pools + 1);
  EXPECT_EQ(during.quanta, before.quanta + 1);
  EXPECT_EQ(during.contexts, before.contexts + 1);
  EXPECT_EQ(during.open_boards, before.open_boards + 1);
  EXPECT_EQ(during.control_streams, before.control_streams + 1);
  EXPECT_EQ(during.open_control_streams, before.open_control_streams + 1);
  const orvaneos_mock_call *create = orvaneos_mock_last_call("qor_daemon_create_pool_with_flags");
  EXPECT_STREQ(create->text2, "c0ffee");  // the image's checksum
  ASSERT_EQ(create->data_size, 2u);

  // Everything is released in the reverse order it was acquired, so the snapshot after matches the
  // one before.
  qor_mec_close_control_stream(ctl);
  qor_mec_free_control_stream(ctl);
  qor_close(board);
  qor_context_free(board);
  qor_daemon_release_pool(pool);  // gives back the quantum too
  qor_daemon_pool_free(pool);
  qor_daemon_disconnect(fd);
  orvaneos_mock_get_live(&after);
  // Comparing the whole struct checks every counter at once, including ones not named above.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(MockCardTest, DaemonGrantsConfiguredQuanta)
{
  int fd = qor_daemon_connect("sock");
  ASSERT_GE(fd, 0);
  qor_allocation_pool_t *pool = qor_daemon_pool_alloc();
  // A null first field is accepted, unlike the checksum string in the live-counter test.
  qor_daemon_bitstream image = {nullptr, 4, "abcd"};
  ASSERT_EQ(qor_daemon_create_pool_with_flags(fd, pool, -2, 1, "D:0:dev0:", 1, &image, -1, 1), 0);
  const orvaneos_mock_call *create = orvaneos_mock_last_call("qor_daemon_create_pool_with_flags");
  EXPECT_STREQ(create->text, "D:0:dev0:");
  // args[4] holds the -1 passed as the time-out in the create call.
  EXPECT_EQ(create->args[4], -1);  // time-out
  int quantum = -1;
  EXPECT_EQ(qor_daemon_allocate_quanta(pool, 1, &quantum, 0), 1);
  // The granted quantum maps to mock0 at index 0; index 1 has no device and gives null.
  EXPECT_STREQ(qor_daemon_pool_device(pool, quantum, 0), "mock0");
  EXPECT_EQ(qor_daemon_pool_device(pool, quantum, 1), nullptr);
  orvaneos_mock_set_quanta_granted(0);
  // With zero quanta granted the call returns 0, and quantum is not used afterwards.
  EXPECT_EQ(qor_daemon_allocate_quanta(pool, 1, &quantum, 0), 0);
  EXPECT_EQ(qor_daemon_release_pool(pool), 0);
  qor_daemon_pool_free(pool);
  EXPECT_EQ(qor_daemon_disconnect(fd), 0);
}

TEST_F(MockCardTest, SimulationParametersRoundTrip)
{
  char value[8];
  // A parameter that has never been set reads back as -1.
  EXPECT_EQ(qor_get_sim_param(context, "cwd", value, sizeof value), -1);
  ASSERT_EQ(qor_set_sim_param(context, "cwd", "/tmp/some/dir"), 0);
  ASSERT_EQ(qor_get_sim_param(context, "cwd", value, sizeof value), 0);
  // The 8-byte buffer takes the first 7 characters and a terminator.
  EXPECT_STREQ(value, "/tmp/so");  // cut to the buffer, terminated
}

}  // namespace
