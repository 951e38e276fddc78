// Device open and close against the mock card: the order of the device-layer
// calls, every failure path with its code and text, and after each failure
// nothing left allocated (the mock's live-object counters). Also the other
// kinds of handle, control-stream modes, pairs of differing cards and probing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bitstream.h"
#include "capabilities.h"
#include "constants.h"
#include "daemon.h"
#include "daemon_internal.h"
#include "device_handle_internal.h"
#include "error_handling.h"
#include "kelvra_version.h"
#include "manager_memory.h"
#include "mapped_registers.h"
#include "orvaneos_mock.h"
#include "pcie_streams.h"
#include "qorfile.h"
#include "qorfile_internal.h"

// Live counters compare and print as a whole (found by argument lookup).
static bool operator==(const orvaneos_mock_live &a, const orvaneos_mock_live &b)
{
  // Compares every counter at once, byte by byte, so any one count that differs fails the
  // comparison.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

static std::ostream &operator<<(std::ostream &out, const orvaneos_mock_live &l)
{
  // Prints each counter by name, so a failed EXPECT_EQ against the baseline shows which count
  // moved.
  return out << "{contexts " << l.contexts << ", boards " << l.open_boards << ", daemon "
             << l.daemon_connections << ", pools " << l.pools << ", quanta " << l.quanta
             << ", ctl " << l.control_streams << ", open ctl " << l.open_control_streams
             << ", streams " << l.open_streams << ", rings " << l.ring_buffers << "}";
}

namespace {

struct Reported {
  int code;
  std::string text;
  bool operator==(const Reported &other) const
  {
    return code == other.code && text == other.text;
  }
};

std::ostream &operator<<(std::ostream &out, const Reported &error)
{
  return out << "{" << error.code << ", \"" << error.text << "\"}";
}

// One list shared by every handle opened with record. SetUp clears it, and take_reported empties
// it.
std::vector<Reported> &reported()
{
  static std::vector<Reported> list;
  return list;
}

// Counts calls to record, even calls that find no errors, so a test can check that one close
// reports exactly once.
int handler_calls;

// Takes every entry off the list (code and the text after the preamble).
void record(qor_device_handle_t *device, const char *, const char *)
{
  handler_calls++;
  // The walk starts at the list head embedded in the handle and stops at the first node without
  // data, so a handle with no errors adds nothing.
  for (qor_list *node = &device->error_list; node != nullptr && node->data != nullptr;
       node = node->next) {
    const orvane_error_t *error = static_cast<const orvane_error_t *>(node->data);
    std::string text = error->message;
    // Keeps the text after the first " - ". For example, "prefix - Error setting timeout" gives
    // "Error setting timeout"; text without a dash is kept whole.
    size_t dash = text.find(" - ");
    reported().push_back({error->code, dash == std::string::npos ? text : text.substr(dash + 3)});
  }
  // The trace is cleared so that the next handler call does not record the same errors again.
  qor_clear_error_trace(device);
}

std::vector<Reported> take_reported()
{
  // Copied and then cleared, so each error is returned by exactly one take.
  std::vector<Reported> taken = reported();
  reported().clear();
  return taken;
}

orvaneos_mock_live live_now()
{
  orvaneos_mock_live live;
  orvaneos_mock_get_live(&live);
  return live;
}

// The design's streams: one of each direction.
void init_streams(qor_device_handle_t *device)
{
  // Installed as the descriptor's init function in SetUp. Each open therefore allocates and opens
  // two streams, which the expected step sequences list as two alloc/open pairs.
  const struct {
    const char *name;
    int dir;
  } streams[] = {{"in", STREAM_FROM_HOST}, {"out", STREAM_TO_HOST}};
  for (const auto &s : streams) {
    qor_stream_handle_t *handle = qor_allocate_stream_handle();
    // Both streams use stream id 0.
    qor_init_stream_handle(device, handle, s.dir, 0);
    qor_open_pcie_stream(device, handle);
    qor_add_pcie_stream(device, handle, s.name);
  }
}

// Ten characters, matching the BITSTREAM_SIZE constant of 10 and the 10 bytes the pool test
// compares; the terminator is not part of the image.
char image[] = "IMAGEBYTES";
char checksum[] = "c0ffee";

// The line a failed load or stream binding adds after its own errors: this
// descriptor names no kernel, and its checksum is shorter than the 16
// digits shown, so it stands whole and without an ellipsis.
std::string design_not_opened(const char *device)
{
  return std::string("Cannot open the design (checksum c0ffee) on device \"") + device + "\"";
}

// Names of the device-layer calls that allocate, open, reset, time out or
// release something: the steps whose order the open and close promise.
const std::set<std::string> &step_calls()
{
  // Calls outside this set, such as register reads, are dropped from logged_steps, so the expected
  // sequences do not depend on them.
  static const std::set<std::string> names = {
      "qor_daemon_connect", "qor_daemon_pool_alloc", "qor_daemon_create_pool_with_flags",
      "qor_daemon_allocate_quanta", "qor_daemon_pool_device", "qor_daemon_release_quantum",
      "qor_daemon_release_pool", "qor_daemon_pool_free", "qor_daemon_disconnect",
      "qor_context_alloc", "qor_context_free", "qor_open", "qor_open_with_flags", "qor_close",
      "qor_mec_alloc_control_stream", "qor_mec_init_control_stream",
      "qor_mec_open_control_stream", "qor_mec_close_control_stream",
      "qor_mec_free_control_stream", "qor_mec_reset", "qor_reset_lock", "qorrt_sw_reset",
      "qor_stream_alloc_handle", "qor_stream_open", "qor_stream_close",
      "qor_stream_close_submit", "qor_stream_close_join", "qor_set_pcie_dma_timeout",
      "qor_set_stream_interrupt_timeout", "qor_mec_mapped_registers_write_legacy",
      "qor_register_write_user_lock"};
  return names;
}

// The step calls logged since the last clear, each with its first integer
// argument when it has one ("qor_mec_init_control_stream 1").
std::vector<std::string> logged_steps()
{
  std::vector<std::string> steps;
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++) {
    const orvaneos_mock_call *call = orvaneos_mock_call_at(i);
    if (step_calls().count(call->function) == 0)
      continue;
    std::string step = call->function;
    // Daemon calls and qor_open_with_flags get no argument in the step text. For example, the DMA
    // time-out call shows as "qor_set_pcie_dma_timeout 30000".
    if (call->num_args > 0 && std::strncmp(call->function, "qor_daemon", 10) != 0
        && std::strcmp(call->function, "qor_open_with_flags") != 0)
      step += " " + std::to_string(call->args[0]);
    steps.push_back(step);
  }
  return steps;
}

struct CardSetup {
  // By default an Alder card without MEC. The dma and pio fields only matter when mec is set.
  orvane_card_type_t type = QOR_CARD_TYPE_ALDER;
  bool mec = false;
  bool dma = true;
  bool pio = true;
};

// Starts from the mock's default card, so every field not set here keeps its default value.
orvaneos_mock_card make_card(const CardSetup &setup)
{
  orvaneos_mock_card card;
  orvaneos_mock_get_default_card(&card);
  card.card_type = setup.type;
  card.mec_supported = setup.mec;
  card.mec_mode_supported[MEC_CONTROL_DMA] = setup.dma;
  card.mec_mode_supported[MEC_CONTROL_PIO] = setup.pio;
  return card;
}

class DeviceOpen : public testing::Test {
protected:
  void SetUp() override
  {
    // The mock is reset before the baseline is taken, so the live counters start from the mock's
    // empty state.
    orvaneos_mock_reset();
    reported().clear();
    handler_calls = 0;
    baseline = live_now();
    qorfile = qor_allocate_qorfile();
    // Version 2011.3, just past the 2011.2 limit that the vetting enforces; failure cases lower
    // the number to 1.
    qor_qorfile_set_kelvra_version_year(qorfile, 2011);
    qor_qorfile_set_kelvra_version_num(qorfile, 3);
    qor_init_constants(qorfile);
    qor_add_constant(qorfile, "CHAIN_LENGTH", 64);
    qor_add_constant(qorfile, "BITSTREAM_SIZE", 10);
    qor_add_constant(qorfile, "MEC_SUPPORTED", 1);
    qor_init_capabilities(qorfile);
    qor_add_capability(qorfile, "ROWANREV", "ROWANREVB");
    qor_add_capability(qorfile, "ROWANRAM", "DDR3_24GB");
    qor_add_capability(qorfile, "ROWANFPGA", "SXT475_2ES");
    qor_init_registers(qorfile);
    // The signal-forwarding register is at address 8 and the inter-FPGA control at 12; the open
    // tests read both bytes back at those addresses.
    qor_add_register(qorfile, "SignalForwardingAdapter.SFA_FORWARD_EN", 8, 1, hwUInt(8));
    qor_add_register(qorfile, "ifpga.ifpga_ctrl", 12, 1, hwUInt(8));
    qor_set_bitstream(qorfile, image);
    qor_set_bitstream_checksum(qorfile, checksum);
    qor_set_maximum_runnable_timing_score(qorfile, -1);
    qor_set_init_pcie_streams_function(qorfile, init_streams);
  }

  void TearDown() override
  {
    // Every test must close its handles before this point; the comparison then catches anything an
    // open or close left behind.
    qor_destroy(qorfile);
    EXPECT_EQ(live_now(), baseline) << "something was left allocated";
  }

  void use_card(const CardSetup &setup)
  {
    orvaneos_mock_card card = make_card(setup);
    // Opens made after this get this card. A mock reset drops it again, so the failure loop calls
    // use_card after each reset.
    orvaneos_mock_set_default_card(&card);
  }

  qor_device_handle_t *open(const char *name = "dev0", int flags = 0)
  {
    // Every open through this helper reports to record, so its errors land in reported().
    return qor_open_device_with_error_handler_and_flags(qorfile, name, record, flags);
  }

  qor_qorfile_t *qorfile = nullptr;
  orvaneos_mock_live baseline{};
};

// ---- The open and close sequences ----

TEST_F(DeviceOpen, RowanWithMecInDmaModeOpensAndClosesInOrder)
{
  // A Rowan card with MEC that supports both DMA and PIO control streams.
  use_card({QOR_CARD_TYPE_ROWAN, true, true, true});
  orvaneos_mock_clear_calls();
  qor_device_handle_t *device = open("dev0", QOR_OPEN_FORCE_DMA);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(take_reported().empty());
  // The steps as the open promises them: daemon, pool, quantum, board,
  // DMA then PIO control stream, resets of the DMA mode, the design's
  // streams with their 30 s DMA time-out, the 10 s interrupt time-out and
  // the signal-forwarding write through the control stream.
  EXPECT_EQ(logged_steps(), (std::vector<std::string>{
                                "qor_daemon_connect",
                                "qor_daemon_pool_alloc",
                                "qor_daemon_create_pool_with_flags",
                                "qor_daemon_allocate_quanta",
                                "qor_daemon_pool_device",
                                "qor_context_alloc",
                                "qor_open",
                                "qor_mec_alloc_control_stream",
                                "qor_mec_init_control_stream 0",
                                "qor_mec_open_control_stream",
                                "qor_mec_alloc_control_stream",
                                "qor_mec_init_control_stream 1",
                                "qor_mec_open_control_stream",
                                "qor_mec_reset",
                                "qor_reset_lock -1",
                                "qorrt_sw_reset",
                                "qor_stream_alloc_handle",
                                "qor_stream_open",
                                "qor_stream_alloc_handle",
                                "qor_stream_open",
                                "qor_set_pcie_dma_timeout 30000",
                                "qor_set_stream_interrupt_timeout 10000",
                                "qor_mec_mapped_registers_write_legacy 0",
                            }));
  // The last pool request carries the topology text, the checksum, the numeric arguments and the
  // image bytes.
  const orvaneos_mock_call *pool = orvaneos_mock_last_call("qor_daemon_create_pool_with_flags");
  ASSERT_NE(pool, nullptr);
  // The "24GB" here and in the other topologies corresponds to the ROWANRAM capability "DDR3_24GB"
  // set in SetUp.
  EXPECT_STREQ(pool->text, "D:0:dev0:24GB,V6SXT475_2ES");  // the chip's topology: "D:0:<device>:", memory, part
  EXPECT_STREQ(pool->text2, "c0ffee");
  // share mode -2, one quantum, one image, time-out 0, pool flags 0, 10 bytes
  EXPECT_EQ(std::vector<long long>(pool->args + 1, pool->args + 7),
            (std::vector<long long>{-2, 1, 1, 0, 0, 10}));
  // Ten bytes, the BITSTREAM_SIZE constant, so only the ten characters of image are sent, without
  // the terminator.
  ASSERT_EQ(pool->data_size, 10u);
  EXPECT_EQ(std::memcmp(pool->data, image, 10), 0);
  // The board opens under the name the pool granted ("mock0"), not the name the test opened with
  // ("dev0").
  EXPECT_STREQ(orvaneos_mock_last_call("qor_open")->text, "mock0");

  EXPECT_STREQ(device->device, "mock0");
  EXPECT_EQ(device->card_type, QOR_CARD_TYPE_ROWAN);
  EXPECT_EQ(device->mec_ctl_mode, MEC_CONTROL_DMA);
  EXPECT_EQ(device->ctl, device->mec_ctl_streams[MEC_CONTROL_DMA]);
  EXPECT_NE(device->mec_ctl_streams[MEC_CONTROL_PIO], nullptr);
  EXPECT_GE(device->daemon_fd, 0);
  EXPECT_NE(device->pool, nullptr);
  EXPECT_EQ(device->quantum, 0);
  EXPECT_EQ(device->has_ifpga_link, 0);
  EXPECT_NE(device->reg_cache, nullptr);
  EXPECT_NE(device->reg_read_cache, nullptr);
  EXPECT_NE(device->runtime_params, nullptr);
  EXPECT_NE(qor_get_pcie_stream(device, "out"), nullptr);
  uint8_t forward = 0;
  // Address 8 is SignalForwardingAdapter.SFA_FORWARD_EN as added in SetUp; the open writes it
  // through the control stream.
  EXPECT_EQ(orvaneos_mock_get_register_bytes(device->board, 0, 8, &forward, 1), 0);
  EXPECT_EQ(forward, 6);

  // The log is cleared so that the check below sees only the steps of the close.
  orvaneos_mock_clear_calls();
  qor_close_device(device);
  EXPECT_TRUE(take_reported().empty());
  // Caches, streams and parameters first, then the control streams (DMA
  // before PIO), the board, the quantum, the pool and the connection.
  EXPECT_EQ(logged_steps(), (std::vector<std::string>{
                                "qor_stream_close",
                                "qor_stream_close",
                                "qor_mec_close_control_stream",
                                "qor_mec_free_control_stream",
                                "qor_mec_close_control_stream",
                                "qor_mec_free_control_stream",
                                "qor_close",
                                "qor_context_free",
                                "qor_daemon_release_quantum",
                                "qor_daemon_release_pool",
                                "qor_daemon_pool_free",
                                "qor_daemon_disconnect",
                            }));
}

TEST_F(DeviceOpen, CardWithoutMecOpensWithoutControlStreamsOrSignalForwarding)
{
  // The default card is an Alder card without MEC.
  orvaneos_mock_clear_calls();
  qor_device_handle_t *device = open();
  ASSERT_NE(device, nullptr);
  std::vector<std::string> steps = logged_steps();
  for (const std::string &step : steps)
    EXPECT_EQ(step.find("qor_mec_"), std::string::npos) << step;
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 0u);
  EXPECT_EQ(device->ctl, nullptr);
  // The mode reads PIO even though there is no control stream at all.
  EXPECT_EQ(device->mec_ctl_mode, MEC_CONTROL_PIO);
  qor_close_device(device);
  EXPECT_TRUE(take_reported().empty());

  // A Rowan card without MEC forwards signals through the inter-FPGA
  // control register instead.
  use_card({QOR_CARD_TYPE_ROWAN, false, true, true});
  // Set to agree with the card. With the constant at 1 and a card without MEC, the open would fail
  // with the MEC-mismatch error.
  qor_add_constant(qorfile, "MEC_SUPPORTED", 0);
  device = open();
  ASSERT_NE(device, nullptr);
  uint8_t control = 0;
  // Address 12 is the ifpga.ifpga_ctrl register from SetUp.
  EXPECT_EQ(orvaneos_mock_get_register_bytes(device->board, 0, 12, &control, 1), 0);
  EXPECT_EQ(control, 64);
  qor_close_device(device);
  EXPECT_TRUE(take_reported().empty());
}

TEST_F(DeviceOpen, NameFlagsAndPoolArguments)
{
  struct Case {
    const char *name;
    int flags;
    bool has_socket;
    const char *socket;
    const char *topology;
    long long timeout;
    long long pool_flags;
  };
  // The name is split at its first colon: "a:b:c" gives device "a" and socket "b:c". A null name
  // leaves the device field of the topology empty.
  const Case cases[] = {
      {"dev3:mysock", 0, true, "mysock", "D:0:dev3:24GB,V6SXT475_2ES", 0, 0},
      {"dev3", 0, false, "", "D:0:dev3:24GB,V6SXT475_2ES", 0, 0},
      {nullptr, 0, false, "", "D:0::24GB,V6SXT475_2ES", 0, 0},
      {"a:b:c", QOR_OPEN_WAIT_FOR_POOL, true, "b:c", "D:0:a:24GB,V6SXT475_2ES", -1, 0},
      {"d", QOR_OPEN_CONTINUE_ON_ERROR, false, "", "D:0:d:24GB,V6SXT475_2ES", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    orvaneos_mock_clear_calls();
    qor_device_handle_t *device = open(c.name, c.flags);
    ASSERT_NE(device, nullptr);
    const orvaneos_mock_call *connect = orvaneos_mock_last_call("qor_daemon_connect");
    // args[0] is 1 exactly when the name carried a socket part.
    EXPECT_EQ(connect->args[0], c.has_socket ? 1 : 0);
    EXPECT_STREQ(connect->text, c.socket);
    const orvaneos_mock_call *pool =
        orvaneos_mock_last_call("qor_daemon_create_pool_with_flags");
    EXPECT_STREQ(pool->text, c.topology);
    // The pool's args[4] and args[5] change only with the flags: -1 under QOR_OPEN_WAIT_FOR_POOL,
    // and pool flags 1 under QOR_OPEN_CONTINUE_ON_ERROR.
    EXPECT_EQ(pool->args[4], c.timeout);
    EXPECT_EQ(pool->args[5], c.pool_flags);
    qor_close_device(device);
  }
  // One check after the loop, because reported() collects the errors of every case.
  EXPECT_TRUE(take_reported().empty());
}

// ---- Failures of the open ----

struct OpenFailure {
  const char *what;
  CardSetup card;
  int flags;
  std::function<void(qor_qorfile_t *)> prepare;
  std::vector<Reported> expected;
  // False for the vetting cases, which must be refused before any daemon call.
  bool reaches_daemon;
};

// The start of the text the mock reports for a failure injected with orvaneos_mock_fail.
const char kInjected[] = "mock: injected failure in ";

Reported injected(const char *function)
{
  return {ORVANEOS_MOCK_FAILURE_CODE, std::string(kInjected) + function};
}

// The first `skip` calls pass and the next one fails once. For example, skip 1 on
// qor_mec_open_control_stream lets the DMA stream open and fails the PIO stream.
std::function<void(qor_qorfile_t *)> fail(const char *function, int skip = 0)
{
  return [function, skip](qor_qorfile_t *) { orvaneos_mock_fail(function, skip, 1); };
}

TEST_F(DeviceOpen, EveryFailureReportsItsErrorAndReleasesEverything)
{
  const CardSetup alder;
  const CardSetup rowan_mec{QOR_CARD_TYPE_ROWAN, true, true, true};
  // The register a case takes out of the descriptor; put back before the
  // undo replaces it, so that the descriptor frees it.
  void *set_aside = nullptr;
  // Codes and texts as the runtime's error table gives them; device-layer
  // errors left on the board come first.
  const OpenFailure cases[] = {
      {"no daemon", alder, 0, fail("qor_daemon_connect"),
       {{101, "qor_jorl_open_device_ext(): qor_daemon_connect() failed"}}, true},
      {"no pool record", alder, 0, fail("qor_daemon_pool_alloc"),
       {{493, "qor_jorl_open_device_ext(): qor_daemon_pool_alloc() failed"}}, true},
      {"pool refused", alder, 0, fail("qor_daemon_create_pool_with_flags"),
       {{494, "qor_jorl_open_device_ext(): qor_daemon_create_pool_with_flags() failed: "
              "mock daemon error -1"}},
       true},
      {"quanta refused", alder, 0, fail("qor_daemon_allocate_quanta"),
       {{496, "qor_jorl_open_device_ext(): qor_daemon_allocate_quanta() failed: mock daemon "
              "error -2"}},
       true},
      {"no quanta", alder, 0, [](qor_qorfile_t *) { orvaneos_mock_set_quanta_granted(0); },
       {{496, "qor_jorl_open_device_ext(): qor_daemon_allocate_quanta() returned no quanta"}},
       true},
      {"no context", alder, 0, fail("qor_context_alloc"),
       {{92, "Failed malloc when allocating context for device\n"}}, true},
      {"board does not open", alder, 0, fail("qor_open"),
       {injected("qor_open"),
        {99, "Failed to open board on device mock0\n"},
        {99, design_not_opened("mock0")}},
       true},
      {"DMA stream does not initialise", rowan_mec, QOR_OPEN_FORCE_DMA,
       fail("qor_mec_init_control_stream"),
       {injected("qor_mec_init_control_stream"),
        {298, "Failed to init MEC control stream (type0)."},
        {514, "Could not open MEC control stream"}},
       true},
      {"PIO stream does not open", rowan_mec, 0, fail("qor_mec_open_control_stream"),
       {injected("qor_mec_open_control_stream"),
        {298, "Failed to open MEC control stream (type1)."},
        {514, "Could not open MEC control stream"}},
       true},
      {"PIO stream does not open after the DMA stream", rowan_mec, QOR_OPEN_FORCE_DMA,
       fail("qor_mec_open_control_stream", 1),
       {injected("qor_mec_open_control_stream"),
        {298, "Failed to open MEC control stream (type1)."},
        {514, "Could not open MEC control stream"}},
       true},
      {"control stream does not reset", rowan_mec, 0, fail("qor_mec_reset"),
       {injected("qor_mec_reset"),
        {298, "Failed to reset MEC control stream (type1)."},
        {514, "Could not open MEC control stream"}},
       true},
      {"interface without PIO forced to PIO", {QOR_CARD_TYPE_ALDER, true, true, false}, 0,
       nullptr, {{514, "Could not open MEC control stream"}}, true},
      {"software reset fails", rowan_mec, QOR_OPEN_FORCE_DMA, fail("qorrt_sw_reset"),
       {injected("qorrt_sw_reset"),
        {109, "OrvaneOS software reset failed"},
        {0, "Error initialising runtime parameters"}},
       true},
      {"stream time-out refused", alder, 0, fail("qor_set_pcie_dma_timeout"),
       {injected("qor_set_pcie_dma_timeout"),
        {426, "Error setting timeout"},
        {0, "Error initialising PCIe streams"},
        {99, design_not_opened("mock0")}},
       true},
      {"interrupt time-out refused", alder, 0, fail("qor_set_stream_interrupt_timeout"),
       {injected("qor_set_stream_interrupt_timeout"),
        {453, "Error setting interrupt timeout"},
        {0, "Error setting default interrupt timeout"}},
       true},
      {"no chain length", alder, 0,
       [](qor_qorfile_t *q) {
         // Frees the stored value and removes the entry, so the open finds no CHAIN_LENGTH; the
         // expected texts show that the value is then read as -1.
         free(qor_hashtable_get(q->constants, "CHAIN_LENGTH"));
         qor_hashtable_remove(q->constants, "CHAIN_LENGTH");
       },
       {{91, "There is no QorFile constant called CHAIN_LENGTH"},
        {260, "QOR file constant \"CHAIN_LENGTH\" value -1 is invalid - must be greater "
              "than 0"},
        {0, "Error initialising register cache"}},
       true},
      {"no signal-forwarding register", rowan_mec, 0,
       [&set_aside](qor_qorfile_t *q) {
         // The pointer is kept so that the undo can put the same register back into the table.
         set_aside = qor_hashtable_get(q->regs, "SignalForwardingAdapter.SFA_FORWARD_EN");
         qor_hashtable_remove(q->regs, "SignalForwardingAdapter.SFA_FORWARD_EN");
       },
       {{117, "There is no scalar input called 'SignalForwardingAdapter.SFA_FORWARD_EN'"},
        {0, "Error enabling signal forwarding"}},
       true},
      {"MEC claim differs", rowan_mec, 0,
       [](qor_qorfile_t *q) { qor_add_constant(q, "MEC_SUPPORTED", 0); },
       {{99, "Invalid bitstream configured: MEC Support mismatch: Interface [yes], Bitstream "
             "[no]"}},
       true},
      {"hardware design on a simulated layer", alder, 0,
       [](qor_qorfile_t *) { orvaneos_mock_set_simulation(1); },
       {{492, "Attempt to load a hardware bitstream on a simulated system. Did you forget to "
              "set LD_LIBRARY_PATH or LD_PRELOAD to point to hardware liborvaneos.so ?"}},
       false},
      {"simulation design on hardware", alder, 0,
       [](qor_qorfile_t *q) { qor_add_constant(q, "IS_SIMULATION", 1); },
       {{492, "Attempt to load a simulation bitstream on real hardware. Did you forget to set "
              "LD_LIBRARY_PATH or LD_PRELOAD to point to simulated liborvaneos.so ?"}},
       false},
      {"built before 2011.2", alder, 0,
       [](qor_qorfile_t *q) { qor_qorfile_set_kelvra_version_num(q, 1); },
       {{492, "Bitstreams built with kelvra version earlier than 2011.2 are not supported."}},
       false},
      {"both modes forced", alder, QOR_OPEN_FORCE_PIO | QOR_OPEN_FORCE_DMA, nullptr,
       {{501, "Cannot for PIO and DMA mode at the same time."}}, false},
      {"timing score over the limit", alder, 0,
       [](qor_qorfile_t *q) {
         // A timing score of 1 is over the maximum of 0, which gives error 279.
         qor_add_constant(q, "TIMING_SCORE", 1);
         qor_set_maximum_runnable_timing_score(q, 0);
       },
       {{279, "Tried to use a qorfile with a timing score of 1 while opening device. Current "
              "maximum runnable timing score for this qorfile is 0."}},
       false},
  };
  for (const OpenFailure &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a reset mock, with no injected failures left and no card. use_card
    // must therefore come next.
    orvaneos_mock_reset();
    use_card(c.card);
    if (c.prepare)
      c.prepare(qorfile);
    // Every case must fail the open.
    EXPECT_EQ(open("dev0", c.flags), nullptr);
    EXPECT_EQ(take_reported(), c.expected);
    EXPECT_EQ(orvaneos_mock_calls_named("qor_daemon_connect") > 0, c.reaches_daemon);
    // Checked after every case and not just at TearDown, so SCOPED_TRACE names the case that
    // leaked.
    EXPECT_EQ(live_now(), baseline) << "left allocated";
    // Undo what the case changed in the descriptor.
    if (set_aside != nullptr)
      qor_jorl_table_put(qorfile->regs, "SignalForwardingAdapter.SFA_FORWARD_EN", set_aside);
    set_aside = nullptr;
    // Every value that any case changes is restored unconditionally, so the next case starts from
    // the SetUp descriptor.
    qor_add_constant(qorfile, "CHAIN_LENGTH", 64);
    qor_add_constant(qorfile, "MEC_SUPPORTED", 1);
    qor_add_constant(qorfile, "IS_SIMULATION", 0);
    qor_add_constant(qorfile, "TIMING_SCORE", 0);
    qor_set_maximum_runnable_timing_score(qorfile, -1);
    qor_qorfile_set_kelvra_version_num(qorfile, 3);
    qor_add_register(qorfile, "SignalForwardingAdapter.SFA_FORWARD_EN", 8, 1, hwUInt(8));
  }
}

TEST_F(DeviceOpen, VettingWithoutAHandlePrintsItsText)
{
  const struct {
    int year, num;
    bool passes;
  } versions[] = {{2011, 1, false}, {2011, 2, true}, {2012, 0, true}, {2010, 9, false}};
  for (const auto &v : versions) {
    SCOPED_TRACE(testing::Message() << v.year << "." << v.num);
    qor_qorfile_set_kelvra_version_year(qorfile, v.year);
    qor_qorfile_set_kelvra_version_num(qorfile, v.num);
    testing::internal::CaptureStderr();
    // Without a handle, the verdict is the return value (0 or -1), and the text goes to stderr
    // with a newline.
    EXPECT_EQ(qor_jorl_vet_qorfile(qorfile, nullptr), v.passes ? 0 : -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              v.passes ? ""
                       : "Bitstreams built with kelvra version earlier than 2011.2 are not "
                         "supported.\n");
  }
}

TEST_F(DeviceOpen, NullDescriptorIsRefused)
{
  // The null descriptor is refused before the device layer is touched, so the mock logs no calls
  // at all.
  EXPECT_EQ(qor_open_device_with_error_handler(nullptr, "dev0", record), nullptr);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{
                {89, "Device opening function was passed a NULL pointer for a qorfile."}}));
  EXPECT_EQ(orvaneos_mock_call_count(), 0u);
}

TEST_F(DeviceOpen, ReleaseFailuresOfTheCloseAreReported)
{
  const struct {
    const char *function;
    Reported error;
  } cases[] = {
      {"qor_daemon_release_quantum", {490, "Error releasing the quantum"}},
      {"qor_daemon_release_pool", {491, "Error releasing the pool"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.function);
    qor_device_handle_t *device = open();
    ASSERT_NE(device, nullptr);
    // Only the one release call fails; every later step of the close still runs.
    orvaneos_mock_fail(c.function, 0, 1);
    // Reset here so that only the close's handler calls count; all the errors of the close must
    // come in one call.
    handler_calls = 0;
    qor_close_device(device);
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(take_reported(), (std::vector<Reported>{c.error}));
    // Every later step ran: the pool and the connection are gone too.
    EXPECT_EQ(orvaneos_mock_last_call("qor_daemon_disconnect") != nullptr, true);
  }
}

TEST_F(DeviceOpen, FailedDisconnectIsReported)
{
  qor_device_handle_t *device = open();
  ASSERT_NE(device, nullptr);
  // The descriptor is saved before the close so that the test can give the connection back after
  // it.
  int daemon_fd = device->daemon_fd;
  orvaneos_mock_fail("qor_daemon_disconnect", 0, 1);
  qor_close_device(device);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{{107, "Error disconnecting from daemon"}}));
  // The mock keeps a connection whose disconnect failed; give it back.
  EXPECT_EQ(qor_daemon_disconnect(daemon_fd), 0);
}

TEST_F(DeviceOpen, ContinueOnErrorFailsQuietlyOnlyWhileNegotiating)
{
  // The connection fails while the open is still negotiating, so under continue-on-error nothing
  // is printed and null is returned.
  orvaneos_mock_fail("qor_daemon_connect", 0, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(qor_open_device_continue_on_error(qorfile, "dev0"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The threadsafe style runs each death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Once a board is granted the default handler prints the trace and aborts.
  EXPECT_DEATH(
      {
        orvaneos_mock_fail("qor_open", 0, 1);
        qor_open_device_continue_on_error(qorfile, "dev0");
      },
      "Failed to open board on device mock0");
  // This open has no handler of its own; the default handler prints the flag error and aborts.
  EXPECT_DEATH(qor_open_device_with_flags(qorfile, "dev0", 0x3),
               "Cannot for PIO and DMA mode at the same time.");
}

TEST_F(DeviceOpen, ChecksumCheckOfTheOpenWithoutDaemon)
{
  const struct {
    const char *what;
    bool mec;
    const char *device_checksum;
    const char *fails;
    std::vector<Reported> expected;
  } cases[] = {
      {"equal, locked read", false, "c0ffee", nullptr, {}},
      {"equal, control stream", true, "c0ffee", nullptr, {}},
      {"differs", false, "bad",
       nullptr,
       {{97, "Bitstream checksum mismatch on device devC: device [bad], qorfile [c0ffee]"}}},
      {"read fails", true, "c0ffee", "qor_get_bitstream_checksum_mec",
       {injected("qor_get_bitstream_checksum_mec"), {97, "Failed to read bitstream checksum"}}},
      {"register read fails", false, "c0ffee", "qor_register_read_check_lock",
       {injected("qor_register_read_check_lock"), {97, "Failed to read bitstream checksum"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    orvaneos_mock_reset();
    use_card({QOR_CARD_TYPE_ALDER, c.mec, true, true});
    orvaneos_mock_set_bitstream_checksum(c.device_checksum);
    if (c.fails != nullptr)
      orvaneos_mock_fail(c.fails, 0, 1);
    // The handler is not called inside this open; the test runs it afterwards to collect the
    // errors.
    qor_device_handle_t *device = qor_jorl_open_device_without_daemon_ext(
        qorfile, "devC", record, MEC_CONTROL_PIO, 1, 0);
    if (qor_check_for_errors(device))
      qor_call_error_handler(device);
    EXPECT_EQ(take_reported(), c.expected);
    // A refused image leaves no board behind.
    EXPECT_EQ(device->board == nullptr, !c.expected.empty());
    qor_close_device(device);
  }
}

// ---- Other handles and control-stream modes ----

TEST_F(DeviceOpen, OfflineHandles)
{
  // An offline handle has no board and an empty name, yet still answers descriptor constants.
  qor_device_handle_t *device = qor_create_offline_device_handler(qorfile, record);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->board, nullptr);
  EXPECT_STREQ(qor_get_device_name(device), "");
  EXPECT_EQ(qor_get_constant(device, "CHAIN_LENGTH"), 64);
  qor_delete_offline_device_handler(device);

  // A timing score of 5 over a maximum of 4 is refused with error 279, in one handler call.
  qor_add_constant(qorfile, "TIMING_SCORE", 5);
  qor_set_maximum_runnable_timing_score(qorfile, 4);
  EXPECT_EQ(qor_create_offline_device_handler(qorfile, record), nullptr);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(take_reported().at(0).code, 279);
  EXPECT_EQ(qor_create_offline_device_handler(nullptr, record), nullptr);
  EXPECT_EQ(take_reported().at(0).code, 89);
  // Neither offline creation nor the refusals touch the device layer.
  EXPECT_EQ(orvaneos_mock_call_count(), 0u);
}

TEST_F(DeviceOpen, VornHandleUsesTheOwnersBoardAndStream)
{
  use_card({QOR_CARD_TYPE_LARCH, true, true, true});
  // The test opens the board and the stream itself; the handle borrows them, and the test closes
  // them at the end.
  orvane_context_t *board = qor_context_alloc();
  ASSERT_EQ(qor_open(board, "owned"), 0);
  qor_control_stream_t *stream = qor_mec_alloc_control_stream();
  ASSERT_EQ(qor_mec_init_control_stream(board, stream, MEC_CONTROL_PIO), 0);
  ASSERT_EQ(qor_mec_open_control_stream(stream), 0);

  // Either a null board or a null stream gives no handle.
  EXPECT_EQ(qor_build_device_from_vorn(qorfile, "owned", nullptr, stream), nullptr);
  EXPECT_EQ(qor_build_device_from_vorn(qorfile, "owned", board, nullptr), nullptr);
  orvaneos_mock_clear_calls();
  qor_device_handle_t *device = qor_build_device_from_vorn(qorfile, "owned", board, stream);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(qor_get_orvane_context(device), board);
  EXPECT_EQ(qor_get_qor_control_stream(device), stream);
  EXPECT_EQ(qor_mec_get_control_stream_mode(device), MEC_CONTROL_PIO);
  EXPECT_EQ(device->card_type, QOR_CARD_TYPE_LARCH);
  // Both modes are the one stream: switching changes nothing.
  EXPECT_EQ(qor_mec_select_control_stream_mode(device, MEC_CONTROL_DMA), 0);
  EXPECT_EQ(qor_get_qor_control_stream(device), stream);
  qor_release_device_from_vorn(device);
  // Any step logged between build and release fails the test, because the handle must neither open
  // nor release anything of its owner.
  for (const std::string &step : logged_steps())
    ADD_FAILURE() << "the vorn handle opened, reset or released " << step;
  EXPECT_TRUE(take_reported().empty());

  qor_mec_close_control_stream(stream);
  qor_mec_free_control_stream(stream);
  qor_close(board);
  qor_context_free(board);
}

TEST_F(DeviceOpen, ControlStreamModes)
{
  // MEC with a PIO control stream only.
  use_card({QOR_CARD_TYPE_ALDER, true, false, true});  // PIO only
  qor_device_handle_t *device = open();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(qor_is_mec_mode_available(device, MEC_CONTROL_PIO), 1);
  EXPECT_EQ(qor_is_mec_mode_available(device, MEC_CONTROL_DMA), 0);
  qor_control_stream_t *pio = device->ctl;
  ASSERT_NE(pio, nullptr);

  // Unknown modes 2 and -1, and DMA when no DMA stream exists, are all refused with code 272.
  const struct {
    int mode;
    Reported error;
  } refused[] = {
      {2, {272, "Unknown MEC control stream mode: 2\n"}},
      {-1, {272, "Unknown MEC control stream mode: -1\n"}},
      {MEC_CONTROL_DMA, {272, "Could not select control stream 0 - Handle is NULL\n"}},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(qor_mec_select_control_stream_mode(device, (mec_control_stream_mode_t)c.mode),
              -1);
    // The select call runs the handler only for errors that were pending
    // before it; this one waits for the next call.
    EXPECT_TRUE(take_reported().empty());
    // This call runs the handler for the error the failed select left pending.
    EXPECT_EQ(qor_mec_get_control_stream_mode(device), MEC_CONTROL_PIO);
    EXPECT_EQ(take_reported(), (std::vector<Reported>{c.error}));
    // A refused select keeps the PIO stream in use.
    EXPECT_EQ(device->ctl, pio);
  }
  EXPECT_EQ(qor_mec_select_control_stream_mode(device, MEC_CONTROL_PIO), 0);

  // Mode 5 is unknown. Unlike the select, this call reports its error at once.
  EXPECT_EQ(qor_is_mec_mode_available(device, (mec_control_stream_mode_t)5), -1);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{
                {272, "qor_jorl_is_mec_mode_available(): Unknown MEC control stream mode: "
                      "5\n"}}));
  // When the support query itself fails, the result is -1 and not 0.
  orvaneos_mock_fail("qor_is_mec_mode_supported", 0, 1);
  EXPECT_EQ(qor_is_mec_mode_available(device, MEC_CONTROL_PIO), -1);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{
                injected("qor_is_mec_mode_supported"),
                {298, "qor_jorl_is_mec_mode_available(): Failed to check for MEC mode "
                      "support"}}));
  qor_close_device(device);

  // A forced DMA open on an interface without DMA streams falls back to PIO.
  device = open("dev0", QOR_OPEN_FORCE_DMA);
  ASSERT_NE(device, nullptr);
  // The fallback to PIO also skips the software reset, which the DMA open in the first test runs.
  EXPECT_EQ(qor_mec_get_control_stream_mode(device), MEC_CONTROL_PIO);
  EXPECT_EQ(orvaneos_mock_calls_named("qorrt_sw_reset"), 0u);
  qor_close_device(device);
  EXPECT_TRUE(take_reported().empty());
}

TEST_F(DeviceOpen, DeviceNameNeedsADescriptor)
{
  // A handle built without a descriptor has no name; asking for the name reports 89 and returns
  // null.
  qor_device_handle_t *device = qor_jorl_new_device_handle(nullptr, "devN", record);
  EXPECT_EQ(qor_get_device_name(device), nullptr);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{{89, "Your device handle's qor_qorfile_t* pointer is NULL."}}));
  qor_jorl_free_device_handle(device);
}

TEST_F(DeviceOpen, ReadOnlyOpen)
{
  orvaneos_mock_clear_calls();
  // Before any MEC card is set up, a read-only open that asks for DMA returns null without calling
  // the device layer.
  EXPECT_EQ(qor_jorl_open_device_readonly_without_daemon_ext(qorfile, "dev1:sock", record,
                                                             MEC_CONTROL_DMA, 0),
            nullptr);
  EXPECT_EQ(orvaneos_mock_call_count(), 0u);

  use_card({QOR_CARD_TYPE_ALDER, true, true, true});
  qor_device_handle_t *device = qor_jorl_open_device_readonly_without_daemon_ext(
      qorfile, "dev1:sock", record, MEC_CONTROL_PIO, 0);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(qor_check_for_errors(device));
  // The socket part is cut off: "dev1:sock" gives "dev1".
  EXPECT_STREQ(device->device, "dev1");
  const orvaneos_mock_call *opened = orvaneos_mock_last_call("qor_open_with_flags");
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->text, "dev1");
  EXPECT_EQ(opened->args[0], 0);
  // PIO forced: no DMA stream; nothing else prepared.
  EXPECT_EQ(device->mec_ctl_streams[MEC_CONTROL_DMA], nullptr);
  EXPECT_EQ(device->ctl, device->mec_ctl_streams[MEC_CONTROL_PIO]);
  EXPECT_EQ(device->pcie_streams, nullptr);
  EXPECT_EQ(device->reg_cache, nullptr);
  EXPECT_EQ(device->runtime_params, nullptr);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_set_stream_interrupt_timeout"), 0u);
  qor_close_device(device);

  // When the board does not open, the read-only open still returns a handle; its errors wait for
  // qor_call_error_handler, and the handle can still be closed.
  orvaneos_mock_fail("qor_open_with_flags", 0, 1);
  device = qor_jorl_open_device_readonly_without_daemon_ext(qorfile, "dev1", record,
                                                            MEC_CONTROL_PIO, 0);
  qor_call_error_handler(device);
  EXPECT_EQ(take_reported(), (std::vector<Reported>{injected("qor_open_with_flags"),
                                                    {99, "Failed to open board on device "
                                                         "dev1\n"},
                                                    {99, design_not_opened("dev1")}}));
  qor_close_device(device);
}

TEST_F(DeviceOpen, CloseAndReopenWithoutDaemon)
{
  use_card({QOR_CARD_TYPE_ALDER, true, true, true});
  qor_device_handle_t *device = open();
  ASSERT_NE(device, nullptr);
  orvaneos_mock_clear_calls();
  // The context and the DMA stream are kept, so that a reopen can restart without allocating a new
  // context.
  qor_jorl_close_device_without_daemon(device);
  // The PIO stream, then every stream's submit half before any join half,
  // then the board; the DMA stream and the context stay.
  EXPECT_EQ(logged_steps(), (std::vector<std::string>{
                                "qor_mec_close_control_stream",
                                "qor_mec_free_control_stream",
                                "qor_stream_close_submit",
                                "qor_stream_close_submit",
                                "qor_stream_close_join",
                                "qor_stream_close_join",
                                "qor_close",
                            }));
  EXPECT_EQ(device->mec_ctl_streams[MEC_CONTROL_PIO], nullptr);
  EXPECT_NE(device->board, nullptr);

  orvaneos_mock_clear_calls();
  // The reopen restores only the PIO stream (init 1) and reopens both design streams without
  // allocating new stream handles.
  qor_jorl_reopen_device_without_daemon(device, "devR");
  EXPECT_FALSE(qor_check_for_errors(device));
  EXPECT_STREQ(device->device, "devR");
  EXPECT_EQ(logged_steps(), (std::vector<std::string>{
                                "qor_open",
                                "qor_mec_alloc_control_stream",
                                "qor_mec_init_control_stream 1",
                                "qor_mec_open_control_stream",
                                "qor_stream_open",
                                "qor_stream_open",
                            }));
  EXPECT_EQ(device->ctl, device->mec_ctl_streams[MEC_CONTROL_PIO]);
  EXPECT_EQ(device->mec_ctl_mode, MEC_CONTROL_PIO);

  // A reopen whose control stream cannot be restored says so.
  qor_jorl_close_device_without_daemon(device);
  // A close comes first in each of these blocks, so each reopen starts from the closed state.
  orvaneos_mock_fail("qor_mec_open_control_stream", 0, 1);
  qor_jorl_reopen_device_without_daemon(device, "devS");
  qor_call_error_handler(device);
  EXPECT_EQ(take_reported(), (std::vector<Reported>{
                                 injected("qor_mec_open_control_stream"),
                                 {298, "Failed to open MEC control stream (type1)."},
                                 {514, "Could not open MEC control stream"}}));
  qor_jorl_close_device_without_daemon(device);
  orvaneos_mock_fail("qor_open", 0, 1);
  qor_jorl_reopen_device_without_daemon(device, "devT");
  qor_call_error_handler(device);
  EXPECT_EQ(take_reported(), (std::vector<Reported>{injected("qor_open"),
                                                    {99, "Failed to reopen board on device "
                                                         "devT\n"}}));
  qor_close_device(device);
}

// ---- Pairs ----

class PairedOpen : public DeviceOpen {
protected:
  // The Rowan capabilities are swapped for Larch ones, which turns the pool topology into
  // "24GB,V5SXT240_2C". With one inter-FPGA link and two pool devices, the pool grants a pair.
  void SetUp() override
  {
    DeviceOpen::SetUp();
    qor_hashtable_remove(qorfile->capabilities, "ROWANREV");
    qor_add_capability(qorfile, "LARCHREV", "LARCHREVC");
    qor_add_capability(qorfile, "LARCHRAM", "DDR2_24GB");
    qor_add_capability(qorfile, "LARCHFPGA", "SXT240_2C");
    qor_add_constant(qorfile, "NUM_IFPGA_LINKS", 1);
    orvaneos_mock_set_pool_devices("mock0", "mock1");
    // The two chips differ: the main one offers both control-stream modes
    // and more streams, the second only PIO.
    orvaneos_mock_card main_card = make_card({QOR_CARD_TYPE_LARCH, true, true, true});
    main_card.input_streams = 6;
    orvaneos_mock_card second_card = make_card({QOR_CARD_TYPE_ALDER, true, false, true});
    second_card.input_streams = 2;
    orvaneos_mock_set_device_card("mock0", &main_card);
    orvaneos_mock_set_device_card("mock1", &second_card);
  }
};

TEST_F(PairedOpen, SecondDeviceOfThePair)
{
  orvaneos_mock_clear_calls();
  qor_device_handle_t *main_device = open("dev0", QOR_OPEN_FORCE_DMA);
  ASSERT_NE(main_device, nullptr);
  // Two chips, the second without a device name, followed by the link entry.
  EXPECT_STREQ(orvaneos_mock_last_call("qor_daemon_create_pool_with_flags")->text,
               "D:0:dev0:24GB,V5SXT240_2C-D:0::24GB,V5SXT240_2C-C:0:1:FPGA_ON_LOCAL_CARD");
  EXPECT_EQ(main_device->has_ifpga_link, 1);

  qor_device_handle_t *second = qor_open_paired_device(main_device, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(take_reported().empty());
  EXPECT_STREQ(qor_get_device_name(second), "mock1");
  EXPECT_EQ(second->qorfile, qorfile);
  EXPECT_EQ(second->error_handler, main_device->error_handler);
  EXPECT_EQ(second->has_ifpga_link, 1);
  EXPECT_EQ(second->is_paired_device, 1);
  EXPECT_EQ(main_device->is_paired_device, 0);
  EXPECT_EQ(main_device->device_to_lock, -2);  // -1 without bit 0
  EXPECT_EQ(second->device_to_lock, -2);
  // Each handle answers from its own card.
  EXPECT_EQ(main_device->card_type, QOR_CARD_TYPE_LARCH);
  EXPECT_EQ(second->card_type, QOR_CARD_TYPE_ALDER);
  EXPECT_EQ(qor_mec_get_control_stream_mode(main_device), MEC_CONTROL_DMA);
  EXPECT_EQ(qor_mec_get_control_stream_mode(second), MEC_CONTROL_PIO);  // no DMA there
  EXPECT_EQ(qor_is_mec_mode_available(main_device, MEC_CONTROL_DMA), 1);
  EXPECT_EQ(qor_is_mec_mode_available(second, MEC_CONTROL_DMA), 0);
  EXPECT_EQ(qor_context_input_streams(second->board), 2);
  EXPECT_EQ(qor_context_input_streams(main_device->board), 6);
  qor_close_device(second);
  qor_close_device(main_device);
  EXPECT_TRUE(take_reported().empty());
}

TEST_F(PairedOpen, RefusedPairs)
{
  // QOR_OPEN_NO_PAIRING asks the pool for the main chip only, yet the second device can still be
  // opened by its name.
  qor_device_handle_t *main_device = open("dev0", QOR_OPEN_NO_PAIRING);
  ASSERT_NE(main_device, nullptr);
  EXPECT_EQ(main_device->has_ifpga_link, 0);
  EXPECT_STREQ(orvaneos_mock_last_call("qor_daemon_create_pool_with_flags")->text,
               "D:0:dev0:24GB,V5SXT240_2C");
  EXPECT_EQ(qor_open_paired_device(main_device, "other"), nullptr);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{
                {175, "Given device name `other' does not match the paired device name "
                      "`mock1'"}}));
  // A refused name leaves the main handle's lock mask unchanged.
  EXPECT_EQ(main_device->device_to_lock, -1);
  qor_device_handle_t *second = qor_open_paired_device(main_device, "mock1");
  ASSERT_NE(second, nullptr);
  qor_close_device(second);
  qor_close_device(main_device);

  main_device = open();
  ASSERT_NE(main_device, nullptr);

  // The second board does not open: nothing of it stays and the main
  // handle keeps its lock mask.
  orvaneos_mock_fail("qor_open", 0, 1);
  EXPECT_EQ(qor_open_paired_device(main_device, nullptr), nullptr);
  EXPECT_EQ(take_reported(), (std::vector<Reported>{injected("qor_open"),
                                                    {99, "Failed to open board on device "
                                                         "mock1\n"},
                                                    {99, design_not_opened("mock1")}}));
  EXPECT_EQ(main_device->device_to_lock, -1);
  qor_close_device(main_device);

  // No second pool device, so the pair open fails with 175.
  orvaneos_mock_set_pool_devices("mock0", nullptr);
  main_device = open();
  ASSERT_NE(main_device, nullptr);
  EXPECT_EQ(qor_open_paired_device(main_device, nullptr), nullptr);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{{175, "No paired device in the quantum"}}));
  qor_close_device(main_device);
}

TEST_F(DeviceOpen, NullHandlesDie)
{
  // Every null-handle entry point must abort with the same text.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char *message = "Device handle is a NULL pointer.";
  EXPECT_DEATH(qor_close_device(nullptr), message);
  EXPECT_DEATH(qor_open_paired_device(nullptr, nullptr), message);
  EXPECT_DEATH(qor_delete_offline_device_handler(nullptr), message);
  EXPECT_DEATH(qor_mec_select_control_stream_mode(nullptr, MEC_CONTROL_PIO), message);
  EXPECT_DEATH(qor_mec_get_control_stream_mode(nullptr), message);
  EXPECT_DEATH(qor_is_mec_mode_available(nullptr, MEC_CONTROL_PIO), message);
  EXPECT_DEATH(qor_get_device_name(nullptr), message);
  EXPECT_DEATH(qor_get_orvane_context(nullptr), message);
  EXPECT_DEATH(qor_get_qor_control_stream(nullptr), message);
  EXPECT_DEATH(qor_jorl_reopen_device_without_daemon(nullptr, "d"), message);
  EXPECT_DEATH(qor_jorl_close_device_without_daemon(nullptr), message);
}

// ---- Bring-up check ----

// A card whose memory comes up after a number of one-second waits.
int sleeps;
// sleeps only counts upward from 0, so -1 never matches and the memory then never comes up.
int memory_up_after = -1;  // waits; -1 never
std::vector<qor_device_handle_t *> scripted;

// Address 20 is mc_phy_init_done as added in BringUp::SetUp; the value is set on each scripted
// card.
void set_phy_init_done(uint8_t value)
{
  for (qor_device_handle_t *device : scripted)
    orvaneos_mock_set_register_bytes(device->board, 0, 20, &value, 1);
}

// Stands in for the bring-up sleep, so no real second passes. The memory comes up at the
// memory_up_after-th wait.
void scripted_sleep(unsigned seconds)
{
  EXPECT_EQ(seconds, 1u);
  if (++sleeps == memory_up_after)
    set_phy_init_done(1);
}

class BringUp : public DeviceOpen {
protected:
  void SetUp() override
  {
    DeviceOpen::SetUp();
    qor_add_register(qorfile, "mc_phy_init_done", 20, 1, hwUInt(8));
    qor_add_register(qorfile, "mc_Int_Enable_AND", 24, 4, hwUInt(32));
    qor_add_register(qorfile, "mc_Int_Disable_OR", 28, 4, hwUInt(32));
    qor_manager_init_memctls(qorfile);
    qor_manager_add_memctl(qorfile, "mc", "mc", 8);
    // The previous sleep is kept so that TearDown can restore it.
    previous_sleep = qor_jorl_set_bringup_sleep(scripted_sleep);
    sleeps = 0;
    memory_up_after = -1;
    scripted.clear();
  }

  void TearDown() override
  {
    // The cards are closed before DeviceOpen::TearDown compares the live counters.
    for (qor_device_handle_t *device : scripted)
      qor_close_device(device);
    qor_jorl_set_bringup_sleep(previous_sleep);
    DeviceOpen::TearDown();
  }

  // Opens `count` Rowan cards; `mec` selects the path of the link read.
  void open_cards(int count, bool mec)
  {
    use_card({QOR_CARD_TYPE_ROWAN, mec, true, true});
    qor_add_constant(qorfile, "MEC_SUPPORTED", mec ? 1 : 0);
    for (int i = 0; i < count; i++) {
      // The first card is granted mock0 and every later one mock1.
      orvaneos_mock_set_pool_devices(i == 0 ? "mock0" : "mock1", nullptr);
      qor_device_handle_t *device = open();
      ASSERT_NE(device, nullptr);
      scripted.push_back(device);
    }
    // The log is cleared so that each test sees only the calls of the check.
    orvaneos_mock_clear_calls();
  }

  int check()
  {
    // After the check, the handler is run on every handle that holds errors, so they reach
    // reported().
    int result = qor_jorl_check_topology(scripted.data(), static_cast<int>(scripted.size()));
    for (qor_device_handle_t *device : scripted)
      if (qor_check_for_errors(device))
        qor_call_error_handler(device);
    return result;
  }

  qor_jorl_sleep_fn previous_sleep = nullptr;
};

TEST_F(BringUp, CardsThatAreUpPassAfterTheirReset)
{
  open_cards(2, true);
  set_phy_init_done(1);
  EXPECT_EQ(check(), 0);
  EXPECT_TRUE(take_reported().empty());
  // One compute-FPGA reset per card.
  EXPECT_EQ(orvaneos_mock_calls_named("rowan_reset_compute_fpga"), 2u);
  EXPECT_EQ(sleeps, 1);  // one wait after the resets
  // Falls back to the first call when no link read happened, so the STREQ below fails and shows
  // which call was found.
  const orvaneos_mock_call *link = orvaneos_mock_call_at(0);
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++)
    if (std::strcmp(orvaneos_mock_call_at(i)->function, "qor_mec_mapped_registers_read_legacy")
        == 0) {
      link = orvaneos_mock_call_at(i);
      break;
    }
  // Register 1 of chip 1 through the control stream.
  EXPECT_STREQ(link->function, "qor_mec_mapped_registers_read_legacy");
  EXPECT_EQ(link->args[0], 1);
  EXPECT_EQ(link->args[1], 1);
}

TEST_F(BringUp, ACardThatComesUpWithinItsTriesPasses)
{
  open_cards(1, true);
  // The first two link reads fail, so the link comes up on the third try.
  orvaneos_mock_fail("qor_mec_mapped_registers_read_legacy", 0, 2);
  memory_up_after = 3;  // the reset's wait, then two waits between tries
  EXPECT_EQ(check(), 0);
  EXPECT_TRUE(take_reported().empty());  // errors of failed tries are cleared
  EXPECT_EQ(sleeps, 3);
}

TEST_F(BringUp, CardsThatStayDownFail)
{
  open_cards(1, false);
  // A count of -1 fails every call, so all five tries of the link read fail.
  orvaneos_mock_fail("qor_register_read_check_lock", 0, -1);
  EXPECT_EQ(check(), -1);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{{315, "Failed to bring up IFPGA link on dev mock0"}}));
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_read_check_lock"), 5u);
  const orvaneos_mock_call *link = orvaneos_mock_last_call("qor_register_read_check_lock");
  EXPECT_EQ(link->args[0], 0x800001);
  EXPECT_EQ(link->args[1], -1);  // the handle's lock mask
  EXPECT_EQ(sleeps, 5);          // after the reset and between the five tries
  // The link reads succeed from here on, so the next check gets as far as the memory controller,
  // whose phy_init_done stays 0.
  orvaneos_mock_fail("qor_register_read_check_lock", 0, 0);

  sleeps = 0;
  EXPECT_EQ(check(), -1);
  EXPECT_EQ(take_reported(),
            (std::vector<Reported>{
                {315, "Failed to bring up FPGA A memory controller on dev mock0"}}));

  orvaneos_mock_fail("rowan_reset_compute_fpga", 0, 1);
  sleeps = 0;
  EXPECT_EQ(check(), -1);
  EXPECT_EQ(take_reported(), (std::vector<Reported>{injected("rowan_reset_compute_fpga"),
                                                    {315, "Failed to reset device mock0"}}));
  // A failed reset ends the check before any wait.
  EXPECT_EQ(sleeps, 0);
}

TEST_F(BringUp, HandlesThatCannotBeChecked)
{
  // An empty list of handles passes.
  EXPECT_EQ(qor_jorl_check_topology(nullptr, 0), 0);
  open_cards(1, true);
  qor_device_handle_t *offline = qor_jorl_new_device_handle(qorfile, "off", record);
  qor_device_handle_t *no_descriptor = qor_jorl_new_device_handle(nullptr, "nod", record);
  const struct {
    qor_device_handle_t *device;
    std::vector<Reported> expected;
  } cases[] = {
      {offline,
       {{92, "Your device handle does not contain a pointer to an open device."}}},
      {no_descriptor, {{89, "Your device handle's qor_qorfile_t* pointer is NULL."}}},
  };
  for (const auto &c : cases) {
    qor_device_handle_t *handles[] = {scripted[0], c.device};
    // The good first card does not save the check: one bad handle makes it -1, and the error sits
    // on the bad handle.
    EXPECT_EQ(qor_jorl_check_topology(handles, 2), -1);
    qor_call_error_handler(c.device);
    EXPECT_EQ(take_reported(), c.expected);
  }
  // A handle that already holds errors ends the check at once: the cards
  // after it are not reset.
  qor_report_error(offline, "test", 1, 5, "pending");
  orvaneos_mock_clear_calls();
  qor_device_handle_t *handles[] = {offline, scripted[0]};
  EXPECT_EQ(qor_jorl_check_topology(handles, 2), -1);
  EXPECT_EQ(orvaneos_mock_calls_named("rowan_reset_compute_fpga"), 0u);
  qor_jorl_free_device_handle(offline);
  qor_jorl_free_device_handle(no_descriptor);

  // Cards other than Rowan need no bring-up.
  qor_close_device(scripted[0]);
  scripted.clear();
  // A default CardSetup: an Alder card without MEC.
  use_card({});
  qor_device_handle_t *alder = open();
  ASSERT_NE(alder, nullptr);
  EXPECT_EQ(qor_jorl_check_topology(&alder, 1), 0);
  EXPECT_EQ(sleeps, 0);
  qor_close_device(alder);
  // Whatever was reported is discarded so that nothing carries over.
  take_reported();
}

// ---- Probing ----

TEST_F(DeviceOpen, ProbeReadsTheIndexedRecord)
{
  // Thirteen records, indexes 0 to 12, with serial 1000+i and part 2000+i.
  std::vector<qortop_device> devices(13);
  for (size_t i = 0; i < devices.size(); i++) {
    devices[i].serial_number = 1000 + static_cast<int>(i);
    devices[i].part_number = 2000 + static_cast<int>(i);
  }
  orvaneos_mock_set_devices(devices.data(), static_cast<int>(devices.size()));
  const struct {
    const char *name;
    int result;
    int index;
  } cases[] = {
      {"dev12", 0, 12}, {"7", 0, 7},      {"dev0:sock", 0, 0}, {"dev13", -1, 0},
      {"dev", -1, 0},   {nullptr, -1, 0}, {"dev1x", -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    // The -7 sentinels show that a failed probe leaves both outputs untouched.
    int serial = -7;
    int part = -7;
    EXPECT_EQ(qor_probe_device(c.name, &serial, &part), c.result);
    EXPECT_EQ(serial, c.result == 0 ? 1000 + c.index : -7);
    EXPECT_EQ(part, c.result == 0 ? 2000 + c.index : -7);
  }
  // The last probe named no socket, so it connected with an empty socket text.
  EXPECT_STREQ(orvaneos_mock_last_call("qor_daemon_connect")->text, "");
  qor_probe_device("dev0:sock", nullptr, nullptr);
  EXPECT_STREQ(orvaneos_mock_last_call("qor_daemon_connect")->text, "sock");

  // Each of these fails the probe: a failed connect, a failed enumeration, and an empty device
  // list.
  orvaneos_mock_fail("qor_daemon_connect", 0, 1);
  EXPECT_EQ(qor_probe_device("dev1", nullptr, nullptr), -1);
  orvaneos_mock_fail("qor_daemon_enumerate", 0, 1);
  EXPECT_EQ(qor_probe_device("dev1", nullptr, nullptr), -1);
  orvaneos_mock_set_devices(nullptr, 0);
  EXPECT_EQ(qor_probe_device("dev0", nullptr, nullptr), -1);
}

}  // namespace
