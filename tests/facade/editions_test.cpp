// What the runtime does differently when built against the older generation
// of the device layer (ORVANEOS_OLDER_EDITION): this file is built twice,
// into editions_test (current runtime, current mock card) and
// editions_older_test (older runtime, older mock card). The tables hold the
// words and transfers both builds must produce, worked out by hand from the
// entry packing and the engine's register layout; the edition's own calls
// and outcomes are chosen by the definition.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "FrameStreams.h"
#include "MockDevice.h"
#include "arp_client.h"
#include "daemon_internal.h"
#include "device_control_internal.h"
#include "mapped_memories.h"
#include "mapped_registers.h"
#include "network.h"
#include "pcie_streams.h"
#include "pcie_streams_internal.h"
#include "tcp.h"
#include "tcp_legacy.h"

namespace {

#ifdef ORVANEOS_OLDER_EDITION
const bool kOlder = true;
const char *const kMemoryWrite = "qor_mec_mapped_memories_write";
const char *const kMemoryRead = "qor_mec_mapped_memories_read";
#else
const bool kOlder = false;
const char *const kMemoryWrite = "qor_mec_mapped_memories_write_with_flags";
const char *const kMemoryRead = "qor_mec_mapped_memories_read_with_flags";
#endif

std::vector<std::string> with_software_reset(std::vector<std::string> calls)
{
  if (!kOlder)
    calls.push_back("qorrt_sw_reset");
  return calls;
}

// The logged calls of the named functions, in order, each with its integer
// arguments.
std::vector<std::string> calls_of(const std::vector<std::string> &names)
{
  std::vector<std::string> calls;
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++) {
    const orvaneos_mock_call *call = orvaneos_mock_call_at(i);
    for (const std::string &name : names)
      if (name == call->function) {
        std::string text = name;
        for (int a = 0; a < call->num_args; a++)
          text += " " + std::to_string(call->args[a]);
        calls.push_back(text);
      }
  }
  return calls;
}

// ---- Stream binding ----

struct BindCase {
  const char *what;
  bool mec;
  int dir;
  int id;
  std::vector<ReportedError> current;  // what the current runtime reports
  std::vector<ReportedError> older;    // what the older one reports
};

// The mock card offers 4 streams each way and binds only ids below 4 in
// directions 1 and 2; the current runtime also counts one stream each way
// of MEC hardware as the control stream's.
TEST(EditionStreams, OnlyTheCurrentRuntimeChecksTheStreamCounts)
{
  const BindCase cases[] = {
      {"last id of a MEC card", true, STREAM_FROM_HOST, 3,
       {{128, "Tried to initialise stream from host ID 3 but bitstream only supports 3 streams "
              "from host (maximum ID 2)"}},
       {}},
      {"id the board lacks", false, STREAM_TO_HOST, 4,
       {{128, "Tried to initialise stream to host ID 4 but bitstream only supports 4 streams to "
              "host (maximum ID 3)"}},
       {{128, "Error initialising stream"}}},
      {"no such direction", false, 3, 0, {{128, "Invalid stream direction 3"}},
       {{128, "Error initialising stream"}}},
  };
  for (const BindCase &c : cases) {
    SCOPED_TRACE(c.what);
    MockDevice::Options options;
    options.mec = c.mec;
    MockDevice mock(options);
    qor_stream_handle_t *handle = qor_allocate_stream_handle();
    qor_jorl_init_stream_handle(mock.device, handle, c.dir, c.id);
    // The runtime's errors, without the layer's own refusal.
    std::vector<ReportedError> errors;
    for (const ReportedError &error : mock.take_errors())
      if (error.code == 128)
        errors.push_back(error);
    EXPECT_EQ(errors, kOlder ? c.older : c.current);
    // Without counts the layer's binding is the only check.
    EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_init_handle"),
              kOlder || c.current.empty() ? 1u : 0u);
    free(handle);
  }
}

int handler_runs = 0;
void count_handler_runs(qor_device_handle_t *device, const char *, const char *)
{
  ++handler_runs;
  qor_clear_error_trace(device);
}

TEST(EditionStreams, ThePublicCallRunsTheHandlerOnlyInTheOlderRuntime)
{
  MockDevice mock;
  qor_set_error_handler(mock.device, count_handler_runs);
  handler_runs = 0;
  qor_stream_handle_t *handle = qor_allocate_stream_handle();
  qor_init_stream_handle(mock.device, handle, STREAM_FROM_HOST, 9);
  EXPECT_EQ(handler_runs, kOlder ? 1 : 0);
  EXPECT_EQ(qor_check_for_errors(mock.device) != 0, !kOlder) << "the handler clears the list";
  qor_clear_error_trace(mock.device);
  qor_init_stream_handle(mock.device, handle, STREAM_FROM_HOST, 0);
  EXPECT_EQ(handler_runs, kOlder ? 1 : 0) << "no errors, no handler";
  free(handle);
}

// ---- MEC memory transfers ----

struct MemoryCase {
  const char *what;
  int32_t address;  // address word of the memory
  bool legacy;      // legacy address layout
  int width;        // entry bits
  bool assert_stop;
  int idx;
  uint64_t value;
  // The transfer: chip id, high byte, memory id, first item, items.
  int high_byte;
  int memory_id;
  uint32_t first_item;
  std::vector<uint64_t> items;
};

// Items hold 36 bits; an entry of more than 36 bits takes items 2i and 2i+1
// (bits 0-35, then 36-63). Modern layout: high byte = bits 24-31, id = bits
// 16-23; legacy: id = bits 16-23 with bit 22 cleared, bits 14-15 ORed into
// the item index.
const MemoryCase kMemoryCases[] = {
    {"narrow entry, modern layout", 0x02450000, false, 36, false, 3, 0xFEDCBA987ULL, 0x02, 0x45,
     3, {0xFEDCBA987ULL}},
    {"wide entry: 0x1234567890 at 3", 0x02450000, false, 40, false, 3, 0x1234567890ULL, 0x02,
     0x45, 6, {0x234567890ULL, 0x1}},
    {"legacy layout, memory asking for STOP", 0x00C5C000, true, 32, true, 2, 0x89ABCDEF, 0x00,
     0x85, 0xC002, {0x89ABCDEF}},
};

// A MEC card whose handle uses the DMA control stream on the device's own
// board and holds a PIO stream on a second board: the context a transfer is
// logged on tells which stream it went through.
class MecMemory {
public:
  MecMemory() : mock(mec_options())
  {
    qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", 0);
    qor_init_memories(mock.qorfile);
    other_board = qor_context_alloc();
    EXPECT_EQ(qor_open(other_board, "dev1"), 0);
    qor_device_handle_t *device = mock.device;
    qor_control_stream_t *pio = device->mec_ctl_streams[MEC_CONTROL_PIO];
    qor_mec_close_control_stream(pio);
    EXPECT_EQ(qor_mec_init_control_stream(other_board, pio, MEC_CONTROL_PIO), 0);
    EXPECT_EQ(qor_mec_open_control_stream(pio), 0);
    qor_control_stream_t *dma = qor_mec_alloc_control_stream();
    EXPECT_EQ(qor_mec_init_control_stream(device->board, dma, MEC_CONTROL_DMA), 0);
    EXPECT_EQ(qor_mec_open_control_stream(dma), 0);
    device->mec_ctl_streams[MEC_CONTROL_DMA] = dma;
    device->ctl = dma;
    device->mec_ctl_mode = MEC_CONTROL_DMA;
    orvaneos_mock_clear_calls();
  }
  ~MecMemory()
  {
    qor_control_stream_t *pio = mock.device->mec_ctl_streams[MEC_CONTROL_PIO];
    qor_mec_close_control_stream(pio);
    qor_mec_free_control_stream(pio);
    mock.device->mec_ctl_streams[MEC_CONTROL_PIO] = nullptr;
    qor_close(other_board);
    qor_context_free(other_board);
  }
  MecMemory(const MecMemory &) = delete;
  MecMemory &operator=(const MecMemory &) = delete;

  static MockDevice::Options mec_options()
  {
    MockDevice::Options options;
    options.mec = true;
    return options;
  }

  MockDevice mock;
  orvane_context_t *other_board;
};

void expect_transfer(const orvaneos_mock_call *call, const MemoryCase &c)
{
  ASSERT_NE(call, nullptr);
  std::vector<long long> args = {0, c.high_byte, c.memory_id, c.first_item,
                                 static_cast<long long>(c.items.size())};
  if (!kOlder)
    args.push_back(c.assert_stop ? 1 : 0);  // the flags argument
  EXPECT_EQ(std::vector<long long>(call->args, call->args + call->num_args), args);
}

TEST(EditionMecMemory, WriteAndReadCarryTheSameItemsInBothRuntimes)
{
  for (const MemoryCase &c : kMemoryCases) {
    SCOPED_TRACE(c.what);
    MecMemory dev;
    qor_qorfile_t *qorfile = dev.mock.qorfile;
    if (c.legacy)
      qor_add_memory(qorfile, "k.m", c.address, hwUInt(c.width));
    else
      qor_add_memory_modern(qorfile, "k.m", c.address, hwUInt(c.width));
    qor_add_memory_depth(qorfile, "k.m", 8);
    if (c.assert_stop)
      qor_set_memory_assert_stop(qorfile, "k.m");

    qor_set_mapped_memory_value(dev.mock.device, "k.m", c.value, c.idx, FPGA_A);
    ASSERT_TRUE(dev.mock.take_errors().empty());
    ASSERT_EQ(orvaneos_mock_calls_named(kMemoryWrite), 1u);
    const orvaneos_mock_call *write = orvaneos_mock_last_call(kMemoryWrite);
    expect_transfer(write, c);
    ASSERT_EQ(write->data_size, c.items.size() * sizeof(uint64_t));
    std::vector<uint64_t> sent(c.items.size());
    std::memcpy(sent.data(), write->data, write->data_size);
    EXPECT_EQ(sent, c.items);
    EXPECT_EQ(write->context, dev.mock.device->board) << "writes use the stream in use";

    // The card's memory is that of the board each stream is on: the read
    // finds the value only where it was written.
    for (size_t k = 0; k < c.items.size(); k++)
      orvaneos_mock_set_memory_item(dev.other_board, 0, c.high_byte, c.memory_id,
                                    c.first_item + k, c.items[k]);
    EXPECT_EQ(qor_get_mapped_memory_value(dev.mock.device, "k.m", c.idx, FPGA_A), c.value);
    ASSERT_TRUE(dev.mock.take_errors().empty());
    const orvaneos_mock_call *read = orvaneos_mock_last_call(kMemoryRead);
    expect_transfer(read, c);
    // The older runtime reads through the stream in use, the current one
    // through the PIO stream.
    EXPECT_EQ(read->context, kOlder ? dev.mock.device->board : dev.other_board);
  }
}

// ---- Open in DMA mode and device reset ----

int open_handler_runs = 0;
void count_open_errors(qor_device_handle_t *, const char *, const char *) { ++open_handler_runs; }

TEST(EditionDmaMode, OpenResetsTheCardWithTheSoftwareResetOnlyWhereTheLayerHasOne)
{
  orvaneos_mock_reset();
  orvaneos_mock_set_mec_supported(1);
  qor_qorfile_t *qorfile = qor_allocate_qorfile();
  qor_init_constants(qorfile);
  qor_add_constant(qorfile, "CHAIN_LENGTH", 64);
  orvaneos_mock_clear_calls();
  open_handler_runs = 0;
  qor_device_handle_t *device = qor_jorl_open_device_without_daemon_ext(
      qorfile, "dev0", count_open_errors, MEC_CONTROL_DMA, 0, 0);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(qor_check_for_errors(device));
  EXPECT_EQ(device->ctl, device->mec_ctl_streams[MEC_CONTROL_DMA]);
  // The control stream's reset, then the card's lock reset on every device.
  EXPECT_EQ(calls_of({"qor_mec_reset", "qor_reset_lock", "qorrt_sw_reset"}),
            with_software_reset({"qor_mec_reset", "qor_reset_lock -1"}));
  qor_close_device(device);
  EXPECT_EQ(open_handler_runs, 0);
  qor_destroy(qorfile);
}

struct ResetCase {
  const char *what;
  bool mec;
  bool simulation;
  orvane_card_type_t card;
  std::vector<std::string> calls;  // before the software reset
};

TEST(EditionDeviceReset, EndsWithTheSoftwareResetOnlyWhereTheLayerHasOne)
{
  const ResetCase cases[] = {
      {"lock reset without MEC", false, false, QOR_CARD_TYPE_ALDER, {"qor_reset_lock -1"}},
      {"lock reset in simulation", true, true, QOR_CARD_TYPE_ROWAN, {"qor_reset_lock -1"}},
      {"compute toggle", true, false, QOR_CARD_TYPE_ALDER, {"qor_mec_signal_toggle 0 0"}},
      {"Rowan toggles the interface around the compute FPGA", true, false, QOR_CARD_TYPE_ROWAN,
       {"rowan_set_iface_ifpga_session_key 1", "qor_mec_signal_toggle 0 0",
        "qor_mec_signal_toggle 1 0", "rowan_set_iface_ifpga_session_key 0",
        "qor_mec_signal_toggle 0 0"}},
  };
  for (const ResetCase &c : cases) {
    SCOPED_TRACE(c.what);
    MockDevice::Options options;
    options.mec = c.mec;
    options.card_type = c.card;
    MockDevice mock(options);
    orvaneos_mock_set_simulation(c.simulation);
    qor_jorl_reset_device(mock.device);
    EXPECT_EQ(calls_of({"qor_reset_lock", "rowan_set_iface_ifpga_session_key",
                        "qor_mec_signal_toggle", "qorrt_sw_reset"}),
              with_software_reset(c.calls));
    EXPECT_TRUE(mock.take_errors().empty());
    orvaneos_mock_set_simulation(0);
  }
}

// ---- Active open with a known MAC ----

in_addr ip(const char *text)
{
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}

const char *const kHostIf = "toe0.host_if";

// A TOE of 64 KiB windows each way whose host-interface memory lives in the
// mock card's store; its handle is made by the creator both runtimes have,
// with a frame path and an ARP client for the TOE.
class EditionToe : public ::testing::Test {
public:
  uint32_t get(int entry)
  {
    return static_cast<uint32_t>(qor_get_mapped_memory_value(mock.device, kHostIf, entry, FPGA_A));
  }

protected:
  void SetUp() override
  {
    qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", 0);
    qor_init_memories(mock.qorfile);
    qor_add_memory_modern(mock.qorfile, kHostIf, 0x00030000, hwUInt(32));
    qor_add_memory_depth(mock.qorfile, kHostIf, 8192);
    qor_init_network(mock.qorfile);
    qor_add_network(mock.qorfile, "CH2_SFP1", "V6TenGigEthernetPlugin", "None");
    qor_init_tcp(mock.qorfile);
    qor_add_tcp(mock.qorfile, "toe0", "CH2_SFP1", "host_if", 64, 64);
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "toe0.frame_size", 0x40, 1, hwUInt(8));
    qor_init_arp_clients(mock.qorfile);
    qor_add_arp_client(mock.qorfile, "toe0", "CH2_SFP1", "toe0_sfh", "toe0_sth",
                       "toe0.frame_size");
    qor_set_init_pcie_streams_function(mock.qorfile, toe0_frame_streams);
    qor_init_pcie_streams(mock.device);
    ASSERT_EQ(orvaneos_mock_ring_engine_start(), 0);
    ether_addr local_mac{};
    tcp = qor_tcp_create_handle(mock.device, "toe0", ip("192.0.2.10"), local_mac, 1024, 8);
    ASSERT_NE(tcp, nullptr);
    ASSERT_NE(tcp->arp_context, nullptr);
    ASSERT_TRUE(mock.take_errors().empty());
  }
  void TearDown() override
  {
    qor_tcp_destroy_handle(tcp);
    orvaneos_mock_ring_engine_stop();
    qor_destroy_pcie_streams(mock.device);
  }
  void clear_words()
  {
    for (int entry : {2372, 2392, 2460, 2468, 2536, 2540, 2544, 2552})
      qor_set_mapped_memory_value(mock.device, kHostIf, 0, entry, FPGA_A);
  }
  MockDevice mock;
  qor_tcp_t *tcp = nullptr;
};

struct ConnectCase {
  const char *what;
  uint16_t connection;
  const char *remote_ip;
  uint8_t mac[6];
  uint16_t local_port, remote_port;
  // Entries of "toe_host_if" after the open.
  uint32_t ports;      // 2552: remote port in bits 16-31, local port in 0-15
  uint32_t remote;     // 2544: the address as a number
  uint32_t mac_low;    // 2536: MAC bytes 2, 3, 4, 5
  uint32_t mac_high;   // 2540 bits 0-15: MAC bytes 0, 1
  uint32_t command;    // 2392: the connection in bits 0-11, bit 14 issues it
};

const ConnectCase kConnectCases[] = {
    {"connection 7", 7, "192.0.2.77", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, 1000, 2000,
     2000u << 16 | 1000u, 0xC000024D, 0xCCDDEEFF, 0xAABB, 1u << 14 | 7u},
    {"connection 63, highest ports", 63, "10.1.2.3", {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01},
     65535, 1, 1u << 16 | 65535u, 0x0A010203, 0x5E100001, 0x0200, 1u << 14 | 63u},
};

// The edition's active open with a known MAC: by value in the older
// runtime, by pointer in the current one.
void connect_known_mac(qor_tcp_t *tcp, const ConnectCase &c)
{
  in_addr remote = ip(c.remote_ip);
  ether_addr mac;
  std::memcpy(mac.ether_addr_octet, c.mac, 6);
#ifdef ORVANEOS_OLDER_EDITION
  qor_tcp_connect(tcp, c.connection, remote, mac, c.local_port, c.remote_port);
#else
  qor_tcp_connect_ether(tcp, c.connection, &remote, &mac, c.local_port, c.remote_port);
#endif
}

void expect_open(EditionToe &toe, const ConnectCase &c)
{
  EXPECT_EQ(toe.get(2372) & 0xFFFF, c.connection) << "selected";
  EXPECT_EQ(toe.get(2552), c.ports);
  EXPECT_EQ(toe.get(2544), c.remote);
  EXPECT_EQ(toe.get(2536), c.mac_low);
  EXPECT_EQ(toe.get(2540) & 0xFFFF, c.mac_high);
  EXPECT_EQ(toe.get(2468) >> 24 & 0xF, 2u) << "SYN_SENT";
  EXPECT_EQ(toe.get(2460) >> 30 & 1, 1u) << "TcbFlAckNow";
  EXPECT_EQ(toe.get(2392), c.command);
}

TEST_F(EditionToe, TheKnownMacOpenWritesTheSameWordsInBothRuntimes)
{
  for (const ConnectCase &c : kConnectCases) {
    SCOPED_TRACE(c.what);
    clear_words();
    connect_known_mac(tcp, c);
    EXPECT_TRUE(mock.take_errors().empty());
    expect_open(*this, c);
  }
}

TEST_F(EditionToe, TheOpenByAddressOpensWithTheMacOfTheArpTable)
{
  for (const ConnectCase &c : kConnectCases) {
    SCOPED_TRACE(c.what);
    clear_words();
    in_addr remote = ip(c.remote_ip);
    ether_addr mac;
    std::memcpy(mac.ether_addr_octet, c.mac, 6);
    qor_arp_set_entry(tcp, &remote, &mac);
    qor_tcp_connect_ip(tcp, c.connection, remote, c.local_port, c.remote_port);
    EXPECT_TRUE(mock.take_errors().empty());
    expect_open(*this, c);
  }
}

}  // namespace
