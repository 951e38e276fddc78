#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FrameStreams.h"
#include "MockDevice.h"
#include "arp_client.h"
#include "mapped_memories.h"
#include "mapped_registers.h"
#include "network.h"
#include "pcie_streams.h"
#include "tcp.h"
#include "tcp_legacy.h"
#include "arp_internal.h"
#include "error_handling_internal.h"
#include "toe_internal.h"

namespace {

const char *kHostIf = "toe0.host_if";

in_addr ip(const char *text)
{
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}

// A descriptor with one TOE of 64 KiB windows each way, its host-interface
// memory in the mock card's store and a card that reports core type 18,
// major version 10.
class Toe : public ::testing::Test {
protected:
  void SetUp() override
  {
    orvaneos_mock_get_live(&live_before);
    qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", 0);
    qor_init_memories(mock.qorfile);
    qor_add_memory_modern(mock.qorfile, kHostIf, 0x00030000, hwUInt(32));
    qor_add_memory_depth(mock.qorfile, kHostIf, 8192);
    qor_add_memory_modern(mock.qorfile, "toe0.rx_decode", 0x00040000, hwUInt(32));
    qor_add_memory_depth(mock.qorfile, "toe0.rx_decode", 64);
    qor_init_network(mock.qorfile);
    qor_add_network(mock.qorfile, "CH2_SFP1", "V6TenGigEthernetPlugin", "None");
    qor_init_tcp(mock.qorfile);
    qor_add_tcp(mock.qorfile, "toe0", "CH2_SFP1", "host_if", 64, 64);
    qor_init_rxdecoder_sized(mock.qorfile);
    qor_add_rxdecoder_sized(mock.qorfile, "toe0.out5", "toe0.rx_decode", 18);
    qor_init_arp_clients(mock.qorfile);
    set(4112, 18u << 24 | 10u << 16);
  }
  void TearDown() override
  {
    orvaneos_mock_set_simulation(0);
    orvaneos_mock_live live;
    orvaneos_mock_get_live(&live);
    EXPECT_EQ(live.ring_buffers, live_before.ring_buffers);
  }
  uint32_t get(int entry)
  {
    return static_cast<uint32_t>(qor_get_mapped_memory_value(mock.device, kHostIf, entry, FPGA_A));
  }
  void set(int entry, uint32_t value)
  {
    qor_set_mapped_memory_value(mock.device, kHostIf, value, entry, FPGA_A);
  }
  // The words every set-up writes whatever the handle: the timer resolution
  // (2312) and timer configuration (2308), the receive configuration's
  // new-bytes event (4352), and every event acknowledged (1).
  void expect_engine_words_of_every_set_up()
  {
    EXPECT_EQ(get(2312), 0x9C4u);
    EXPECT_EQ(get(2308), 0x80000000u | 0xA00u | 0x20u | 0x1u);
    EXPECT_EQ(get(4352), 0x8u);
    EXPECT_EQ(get(1), 0xFFFFFFFFu) << "all events acknowledged";
  }
  // Names an ARP client for toe0 in the descriptor, opens the streams of
  // its frame path and starts the mock card's ring engine; false when the
  // engine does not start.
  bool open_arp_frame_path()
  {
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "toe0.frame_size", 0x40, 1, hwUInt(8));
    qor_add_arp_client(mock.qorfile, "toe0", "CH2_SFP1", "toe0_sfh", "toe0_sth",
                       "toe0.frame_size");
    qor_set_init_pcie_streams_function(mock.qorfile, toe0_frame_streams);
    qor_init_pcie_streams(mock.device);
    return orvaneos_mock_ring_engine_start() == 0;
  }
  MockDevice mock;
  orvaneos_mock_live live_before;
};

TEST_F(Toe, CreateSplitsTheWindowsAndSetsTheEngineUp)
{
  in_addr local = ip("192.0.2.10");
  qor_tcp_t *tcp = qor_tcp_create(mock.device, "toe0", &local, 3);
  ASSERT_NE(tcp, nullptr);
  EXPECT_TRUE(mock.take_errors().empty());
  EXPECT_STREQ(tcp->toe_host_if, kHostIf);
  EXPECT_EQ(tcp->rx_window_size_bytes[2], 65536u / 3) << "truncated share of 64 KiB";
  EXPECT_EQ(tcp->arp_context, nullptr) << "no ARP client entry for the TOE";
  // Last connection programmed: id 2, start 2 * 21845.
  EXPECT_EQ(get(4612), 2u);
  EXPECT_EQ(get(4616), 2u * 21845);
  EXPECT_EQ(get(4364), 21845u);
  EXPECT_EQ(get(4104), 0xC000020Au) << "192.0.2.10 as a number";
  // Mock factory MAC of port 0: 02:00:00:00:00:01.
  EXPECT_EQ(get(4096), 0x000001u);
  EXPECT_EQ(get(4100), 0x020000u);
  EXPECT_EQ(get(4632), 128u);
  expect_engine_words_of_every_set_up();
  qor_tcp_destroy(tcp);
}

TEST_F(Toe, SetupRefusesAWrongMajorVersionBeforeWriting)
{
  set(4112, 18u << 24 | 9u << 16);
  in_addr local = ip("192.0.2.10");
  qor_tcp_t *tcp = qor_tcp_create(mock.device, "toe0", &local, 1);
  ASSERT_NE(tcp, nullptr) << "set-up failures keep the handle";
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{{446, "Major Version invalid on TOE 'toe0'"}}));
  EXPECT_EQ(get(4104), 0u);
  qor_tcp_destroy(tcp);
}

TEST_F(Toe, AdvancedCreatorRefusals)
{
  in_addr local = ip("192.0.2.10");
  ether_addr mac{};
  uint32_t windows[65];
  for (uint32_t &w : windows)
    w = 1000;
  struct Case {
    const char *name;
    uint16_t connections;
    uint32_t threshold;
    const char *text;
  } cases[] = {
      {"toe1", 1, 128, "There is no TOE called 'toe1'"},
      {"toe0", 0, 128, "Error generating tcp handle for TOE 'toe0'"},
      {"toe0", 65, 128, "Number of connections requested (65) is greater than the maximum "
                        "allowed (64)"},
      {"toe0", 2, 1000, "Almost full threshold (1000 bytes) is invalid for the rx window size "
                        "(1000 bytes) for connection 0 on TOE 'toe0'"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(qor_tcp_create_advanced(mock.device, c.name, &local, &mac, windows, windows,
                                      c.connections, c.threshold, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(mock.take_errors(), (std::vector<ReportedError>{{446, c.text}})) << c.text;
  }
  qor_tcp_t *tcp = qor_tcp_create_advanced(mock.device, "toe0", &local, &mac, windows, windows,
                                           2, 999, nullptr, nullptr);
  ASSERT_NE(tcp, nullptr) << "one byte below the window is accepted";
  qor_tcp_destroy(tcp);
  // 66 windows of 1000 bytes exceed 64 KiB? 65 * 1000 < 65536, so use more.
  uint32_t big[64];
  for (uint32_t &w : big)
    w = 0x80000000u;
  EXPECT_EQ(qor_tcp_create_advanced(mock.device, "toe0", &local, &mac, big, windows, 64, 128,
                                    nullptr, nullptr),
            nullptr);
  // The sum, 64 * 2^31 = 2^37, is kept in 64 bits.
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {446, "Total rx window memory allocated (137438953472 bytes) exceeds amount "
                      "available (65536 bytes) on TOE 'toe0'"}}));
}

TEST_F(Toe, AWindowOfExactly64KiBIsWrittenAs0xFFFF)
{
  // The size fields hold 0xFFFF for 65536 bytes, any other size as it is.
  in_addr local = ip("192.0.2.10");
  ether_addr mac{};
  const struct {
    uint32_t rx, tx, rx_entry, tx_entry;
  } cases[] = {
      {65536, 65536, 0xFFFF, 0xFFFF},
      {65535, 65536, 65535, 0xFFFF},
      {65536, 1000, 0xFFFF, 1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rx) + " / " + std::to_string(c.tx));
    uint32_t rx[1] = {c.rx}, tx[1] = {c.tx};
    qor_tcp_t *tcp = qor_tcp_create_advanced(mock.device, "toe0", &local, &mac, rx, tx, 1, 128,
                                             nullptr, nullptr);
    ASSERT_NE(tcp, nullptr);
    EXPECT_TRUE(mock.take_errors().empty());
    EXPECT_EQ(get(4364), c.rx_entry);
    EXPECT_EQ(get(4620), c.tx_entry);
    qor_tcp_destroy(tcp);
  }
  // The plain creator gives one connection the whole 64 KiB each way.
  qor_tcp_t *tcp = qor_tcp_create(mock.device, "toe0", &local, 1);
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(get(4364), 0xFFFFu);
  EXPECT_EQ(get(4620), 0xFFFFu);
  qor_tcp_destroy(tcp);
}

class OpenToe : public Toe {
protected:
  void SetUp() override
  {
    Toe::SetUp();
    in_addr local = ip("192.0.2.10");
    tcp = qor_tcp_create(mock.device, "toe0", &local, 64);
    ASSERT_NE(tcp, nullptr);
    ASSERT_TRUE(mock.take_errors().empty());
  }
  void TearDown() override
  {
    qor_tcp_destroy(tcp);
    Toe::TearDown();
  }
  qor_tcp_t *tcp = nullptr;
};

TEST_F(OpenToe, ListenAndConnectWriteTheTcbAndIssueTheCommand)
{
  qor_tcp_listen(tcp, 5, 8080);
  EXPECT_EQ(get(2372) & 0xFFFF, 5u);
  EXPECT_EQ(get(2552) & 0xFFFF, 8080u);
  EXPECT_EQ(get(2468) >> 24 & 0xF, 1u) << "LISTEN";
  EXPECT_EQ(get(2392), (1u << 14) | 5u);
  qor_tcp_listen(tcp, 5, 8080);  // the state word now says LISTEN
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {446, "Connection 5 not in CLOSED state when attempting to listen on TOE "
                      "'toe0'"}}));
  set(2468, 0);
  in_addr remote = ip("192.0.2.77");
  ether_addr mac;
  const uint8_t bytes[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  std::memcpy(mac.ether_addr_octet, bytes, 6);
  qor_tcp_connect_ether(tcp, 7, &remote, &mac, 1000, 2000);
  EXPECT_EQ(get(2552), 2000u << 16 | 1000u);
  EXPECT_EQ(get(2544), 0xC000024Du);
  EXPECT_EQ(get(2536), 0xCCDDEEFFu);
  EXPECT_EQ(get(2540) & 0xFFFF, 0xAABBu);
  EXPECT_EQ(get(2468) >> 24 & 0xF, 2u) << "SYN_SENT";
  EXPECT_EQ(get(2460) >> 30 & 1, 1u);
  qor_tcp_connection_status_t status{};
  qor_tcp_status(tcp, 7, &status);
  EXPECT_EQ(status.state, QOR_TCP_SYN_SENT);
  EXPECT_EQ(status.remote_ip.s_addr, remote.s_addr);
  EXPECT_EQ(status.remote_port, 2000);
  EXPECT_EQ(std::memcmp(status.remote_mac.ether_addr_octet, bytes, 6), 0);
  qor_tcp_connect(tcp, 8, &remote, 1, 2);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {446, "Failed to lookup MAC address - no ARP client. Are you using manual "
                      "passthrough on QorTCP?"}}));
}

TEST_F(OpenToe, CloseByModeAndState)
{
  set(2468, 1u << 24);  // LISTEN
  qor_tcp_close(tcp, 3, QOR_TCP_CLOSE_GRACEFUL);
  EXPECT_EQ(get(2468) >> 24 & 0xF, 11u) << "CLEAR_TCB";
  EXPECT_EQ(get(2556), 0u);
  set(2468, 4u << 24);  // ESTABLISHED
  qor_tcp_close(tcp, 3, QOR_TCP_CLOSE_GRACEFUL);
  EXPECT_EQ(get(2556) >> 19 & 1, 1u);
  set(2392, 0);
  set(2468, 2u << 24);  // SYN_SENT
  qor_tcp_close(tcp, 3, QOR_TCP_CLOSE_GRACEFUL);
  qor_tcp_close(tcp, 4, static_cast<qor_tcp_close_mode_t>(3));
  EXPECT_EQ(get(2392), 0u) << "no command issued";
  EXPECT_EQ(get(2372), 4u) << "the connection was selected first";
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {446, "Connection 3 not in LISTEN, ESTABLISHED or CLOSE_WAIT state when "
                      "attempting to close on TOE 'toe0'"},
                {538, "Unknown close mode: 3"}}));
  qor_tcp_abort(tcp, 6);
  EXPECT_EQ(get(2456) >> 23 & 1, 1u);
}

TEST_F(OpenToe, SelectAcknowledgesByInvertingTheToggleBits)
{
  // Changing a toggle bit acknowledges the event, whatever the bit held:
  // the written toggle is the old one with the acknowledged bits inverted
  // (connection 40 is bit 8 of the high word), the other bits as they were.
  const uint32_t starts[] = {0x00000000u, 0xFFFFFFFFu, 0x00000100u, 0xA5A5A5A5u};
  for (uint32_t start : starts) {
    SCOPED_TRACE(start);
    set(0, 0);
    set(2, 1u << 8);
    set(1, ~start);
    set(3, start);
    uint64_t selected = uint64_t{1} << 40;
    timeval zero{0, 0};
    qor_tcp_select(tcp, 64, &selected, &zero);
    EXPECT_EQ(selected, uint64_t{1} << 40);
    EXPECT_EQ(get(3), start ^ (1u << 8));
    EXPECT_EQ(get(1), ~start) << "nothing pending in the low word";
  }
}

TEST_F(OpenToe, EachCloseModeSetsOneRequestAtMost)
{
  // Graceful close of an established connection asks for a FIN
  // (TcbFlSndFinReqSw, entry 2556 bit 19), an abort with reset for a reset
  // (TcbFlSndRst, entry 2456 bit 23); the engine acts on the first that it
  // finds, so the other must stay clear. Aborts without a reset and closes
  // of a listener ask for neither and write CLEAR_TCB (11).
  const struct {
    const char *what;
    uint32_t state;
    qor_tcp_close_mode_t mode;
    uint32_t fin, rst, state_after;
  } cases[] = {
      {"graceful, established", 4, QOR_TCP_CLOSE_GRACEFUL, 1, 0, 4},
      {"graceful, close wait", 5, QOR_TCP_CLOSE_GRACEFUL, 1, 0, 5},
      {"graceful, listening", 1, QOR_TCP_CLOSE_GRACEFUL, 0, 0, 11},
      {"abort with reset", 4, QOR_TCP_CLOSE_ABORT_RESET, 0, 1, 4},
      {"abort without reset", 4, QOR_TCP_CLOSE_ABORT_NO_RESET, 0, 0, 11},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    set(2456, 0);
    set(2556, 0);
    set(2392, 0);
    set(2468, c.state << 24);
    qor_tcp_close(tcp, 3, c.mode);
    EXPECT_TRUE(mock.take_errors().empty());
    EXPECT_EQ(get(2556) >> 19 & 1, c.fin);
    EXPECT_EQ(get(2456) >> 23 & 1, c.rst);
    EXPECT_EQ(get(2468) >> 24 & 0xF, c.state_after);
    EXPECT_EQ(get(2392), (1u << 14) | 3u) << "the command was issued";
  }
}

TEST_F(OpenToe, SelectReportsAndAcknowledgesOnlyTheAskedEvents)
{
  set(0, 1u << 2);
  set(2, 1u << 8);  // connection 40
  set(1, 0);
  set(3, 0);
  uint64_t selected = uint64_t{1} << 40;
  timeval zero{0, 0};
  qor_tcp_select(tcp, 64, &selected, &zero);
  EXPECT_EQ(selected, uint64_t{1} << 40);
  EXPECT_EQ(get(3), 1u << 8);
  EXPECT_EQ(get(1), 0u) << "connection 2 stays pending";
  uint64_t outside = uint64_t{1} << 40;
  qor_tcp_select(tcp, 33, &outside, &zero);
  EXPECT_EQ(outside, 0u) << "connection 40 is beyond the first 33";
}

TEST_F(OpenToe, SimulationSkipsListenConnectCloseAndSelect)
{
  orvaneos_mock_set_simulation(1);
  set(2392, 0);
  qor_tcp_listen(tcp, 1, 80);
  qor_tcp_close(tcp, 1, QOR_TCP_CLOSE_GRACEFUL);
  in_addr remote = ip("192.0.2.1");
  qor_tcp_connect(tcp, 1, &remote, 1, 2);
  uint64_t set_before = 0x55;
  timeval zero{0, 0};
  qor_tcp_select(tcp, 64, &set_before, &zero);
  EXPECT_EQ(set_before, 0x55u);
  EXPECT_EQ(get(2392), 0u);
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST_F(OpenToe, SizedStreamSetupWritesTheDecoderWord)
{
  // FIX 4.2 (0x29018C << 5 = 0x5203180) + 2 * (18 & 0xF), bit 0 set for
  // enable.
  qor_tcp_sized_stream_setup(tcp, 5, "out5", 1, QOR_TCP_FIX_4_2);
  EXPECT_EQ(qor_get_mapped_memory_value(mock.device, "toe0.rx_decode", 5, FPGA_A) & 0xFFFFFFFF,
            0x5203185u);
  qor_tcp_sized_stream_setup(tcp, 5, "nope", 1, QOR_TCP_SOUPBINTCP);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{{446, "Unable to find rxdecoder_sized stream 'toe0.nope'"}}));
  in_addr peer = ip("192.0.2.1");
  ether_addr mac{};
  EXPECT_EQ(qor_tcp_arp_get_entry(tcp, &peer, &mac), 0);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {446, "Failed to get ARP entry - no ARP client. Are you using manual "
                      "passthrough on QorTCP?"}}));
}

std::vector<std::string> printed_lines(void (*print)(qor_tcp_t *), qor_tcp_t *tcp)
{
  testing::internal::CaptureStdout();
  print(tcp);
  std::fflush(stdout);
  std::istringstream text(testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  return lines;
}

// A register line: the name right-aligned in 40 columns, ": ", 8 hex digits.
std::string reg_line(const std::string &name, const char *hex)
{
  return std::string(40 - name.size(), ' ') + name + ": " + hex;
}

TEST_F(OpenToe, PrintRegsShowsEveryFieldUnderItsHeading)
{
  set(1280, 0x00C3A5F8u);
  set(2452, 0xAB000000u);
  set(4772, 0xBEEF1234u);
  std::vector<std::string> lines = printed_lines(qor_jorl_tcp_print_regs, tcp);
  EXPECT_TRUE(mock.take_errors().empty());
  // 7 headings; 8 + 13 + 37 + 34 + 11 + 6 + 13 + 15 fields.
  ASSERT_EQ(lines.size(), 144u);
  struct Case {
    size_t line;
    std::string text;
  } cases[] = {
      {0, "TCPE Registers"},
      {1, reg_line("TcpeCoreType", "00000000")},
      {9, "TCPI Registers"},
      // 0x00C3A5F8: bits 8-15 a5, 4-7 f, bit 3 set, bit 22 set, bits 16-17 3.
      {10, reg_line("TcpiTimKeepAlive", "000000a5")},
      {11, reg_line("TcpiDupAckThresh", "0000000f")},
      {12, reg_line("TcpiFastRecovEna", "00000001")},
      {13, reg_line("TcpiFastReXmitEna", "00000001")},
      {14, reg_line("TcpiTimDelAck", "00000003")},
      {23, "SA Registers"},
      // Set-up's timer word 0x80000A21.
      {24, reg_line("SaTimSlowUpdInterval", "0000000a")},
      {25, reg_line("SaTimFastUpdInterval", "00000002")},
      {26, reg_line("SaTimEna", "00000001")},
      {34, reg_line("SaTimUpdInterval", "00000001")},
      {35, reg_line("SaTimRes", "000009c4")},
      {42, reg_line("SaTcbSelConnId", "00000000")},
      {61, reg_line("SaTcbAccData0", "00000000")},
      {66, reg_line("SaTcbAccData5", "ab000000")},  // entry 2432 + 4 * 5
      {94, reg_line("SaTcbAccData33", "00000000")},
      {95, "Mapped TCB Registers"},
      {96, reg_line("TcbTimeReXmit", "000000ab")},
      {107, "ETLM Registers"},
      {110, reg_line("EtlmLocIpAddr", "c000020a")},  // 192.0.2.10
      {111, reg_line("EtlmCoreType", "00000012")},
      {112, reg_line("EtlmCoreMajorVers", "0000000a")},
      {114, "ETLM_RX Registers"},
      {115, reg_line("EtlmEvNewBytes", "00000001")},
      {128, "ETLM_TX Registers"},
      // 0xBEEF1234: bits 16-31 beef, 4-15 123, 0-3 4.
      {136, reg_line("EtlmTxStatBuildPktIpId", "0000beef")},
      {137, reg_line("EtlmTxStatBuildPktBytC", "00000123")},
      {138, reg_line("EtlmTxStatBuildPktPckTx", "00000004")},
      {143, reg_line("EtlmTxFifoCtrlSndSeqOff", "00000000")},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lines[c.line], c.text) << "line " << c.line;
}

TEST_F(OpenToe, PrintStatusListsAllConnections)
{
  set(2552, 443u << 16 | 8080u);
  set(2544, 0xC6336407u);  // 198.51.100.7
  set(4620, 65535);
  struct Case {
    uint32_t state;
    const char *column;  // the state name padded to 19 columns
  } cases[] = {
      {4, "ESTABLISHED        "},
      {3, "SYN_RECEIVED       "},
      {6, "FIN_WAIT           "},
      {12, "                   "},  // code 12 has no name
      {13, "CLOSED_DATA_PENDING"},
      {15, "                   "},
  };
  for (const Case &c : cases) {
    set(2468, c.state << 24);
    std::vector<std::string> lines = printed_lines(qor_jorl_tcp_print_status, tcp);
    ASSERT_EQ(lines.size(), 2u + 64u + 1u) << c.state;
    EXPECT_EQ(lines[0], "QorTCP Connections");
    EXPECT_EQ(lines[1], "Conn ID     Local Address             Foreign Address           State"
                        "               TX window size");
    EXPECT_EQ(lines[2], std::string("      0     192.0.2.10:8080           198.51.100.7:443   "
                                    "       ")
                            + c.column + " 65535");
    EXPECT_EQ(lines[65].substr(0, 12), "     63     ");
    EXPECT_EQ(lines[66], std::string(75, '-'));
  }
  EXPECT_EQ(get(4612), 63u) << "each connection's window selected in turn";
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST_F(OpenToe, PrintersPrintNothingWithErrorsPending)
{
  qor_jorl_report_error(mock.device, __FILE__, __LINE__, 1, "pending");
  EXPECT_TRUE(printed_lines(qor_jorl_tcp_print_status, tcp).empty());
  EXPECT_TRUE(printed_lines(qor_tcp_print_regs, tcp).empty());
  mock.take_errors();
}

TEST_F(OpenToe, PrintRegsStopsAtTheFirstFailedRead)
{
  // The 8 TCPE and 13 TCPI reads succeed; the first SA read fails.
  orvaneos_mock_fail("qor_register_read_check_lock", 21, 1);
  std::vector<std::string> lines = printed_lines(qor_jorl_tcp_print_regs, tcp);
  ASSERT_EQ(lines.size(), 1u + 8u + 1u + 13u + 1u);
  EXPECT_EQ(lines.back(), "SA Registers") << "no value shown for the failed read";
  EXPECT_FALSE(mock.take_errors().empty());
}

TEST_F(Toe, AHostInterfaceHoldingItsHighestEntryServesEveryOperation)
{
  // The highest entries the host side reads are 4780 (the status's output
  // sequence, EtlmTxFifoCtrlWriteSeqNr) and 4784 (EtlmTxFifoCtrlSndSeqOff,
  // the last field of the register print), so a depth of 4785 is enough.
  qor_add_memory_depth(mock.qorfile, kHostIf, 4785);
  set(4780, 0x12345678);
  set(4784, 0xCAFE);
  in_addr local = ip("192.0.2.10");
  qor_tcp_t *tcp = qor_tcp_create(mock.device, "toe0", &local, 2);
  ASSERT_NE(tcp, nullptr);
  qor_tcp_connection_status_t status{};
  qor_tcp_status(tcp, 1, &status);
  EXPECT_EQ(status.output_sequence, 0x12345678u);
  std::vector<std::string> lines = printed_lines(qor_jorl_tcp_print_regs, tcp);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), reg_line("EtlmTxFifoCtrlSndSeqOff", "0000cafe"));
  EXPECT_EQ(printed_lines(qor_jorl_tcp_print_status, tcp).size(), 2u + 64u + 1u);
  EXPECT_TRUE(mock.take_errors().empty());
  // One entry less, and the status's read of entry 4780 is refused.
  qor_add_memory_depth(mock.qorfile, kHostIf, 4780);
  qor_tcp_status(tcp, 1, &status);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{{261, "Cannot read mapped memory 'toe0.host_if' at index "
                                              "4780 but depth only 4780"}}));
  qor_tcp_destroy(tcp);
}

TEST_F(Toe, HandleWithArpClientResolvesAndIsTornDownWithErrorsPending)
{
  ASSERT_TRUE(open_arp_frame_path());
  in_addr peer = ip("192.0.2.1");
  const uint8_t peer_mac[6] = {0x02, 0, 0, 0, 0, 0x42};
  ASSERT_EQ(orvaneos_mock_arp_responder(mock.board(), 2, 2,
                                        reinterpret_cast<const uint8_t *>(&peer.s_addr),
                                        peer_mac),
            0);
  in_addr local = ip("192.0.2.10");
  qor_tcp_t *tcp = qor_tcp_create(mock.device, "toe0", &local, 4);
  ASSERT_NE(tcp, nullptr);
  ASSERT_NE(tcp->arp_context, nullptr);
  ASSERT_TRUE(mock.take_errors().empty());
  ether_addr mac{};
  ASSERT_EQ(qor_tcp_arp_lookup_entry(tcp, &peer, &mac), 1);
  EXPECT_EQ(std::memcmp(mac.ether_addr_octet, peer_mac, 6), 0);
  const ether_addr *held = qor_arp_get_entry(tcp, &peer);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::memcmp(held->ether_addr_octet, peer_mac, 6), 0);
  qor_tcp_connect(tcp, 1, &peer, 10, 20);
  EXPECT_EQ(get(2536), 0x00000042u);
  EXPECT_EQ(get(2540) & 0xFFFF, 0x0200u);
  // An error left pending: destruction must still stop the thread and free
  // the path (the live ring count is checked on tear-down).
  qor_jorl_report_error(mock.device, __FILE__, __LINE__, 1, "pending");
  qor_tcp_destroy(tcp);
  mock.take_errors();
  orvaneos_mock_ring_engine_stop();
  qor_destroy_pcie_streams(mock.device);
}

// Counts the replies the ARP client has learned (its log line of each).
std::atomic<int> replies_learned{0};

void count_replies(const char *text)
{
  if (std::strncmp(text, "ARP REPLY", 9) == 0)
    replies_learned++;
}

// The 42-byte ARP reply of `sender` (MAC and address) to `target`, laid out
// as the wire format has it: Ethernet header, then the ARP payload.
std::vector<uint8_t> arp_reply(const uint8_t sender_mac[6], in_addr sender, in_addr target)
{
  std::vector<uint8_t> frame(42, 0);
  std::memset(frame.data(), 0xFF, 6);
  std::memcpy(&frame[6], sender_mac, 6);
  const uint8_t header[10] = {0x08, 0x06, 0, 1, 0x08, 0x00, 6, 4, 0, 2};
  std::memcpy(&frame[12], header, sizeof header);
  std::memcpy(&frame[22], sender_mac, 6);
  std::memcpy(&frame[28], &sender.s_addr, 4);
  std::memcpy(&frame[38], &target.s_addr, 4);
  return frame;
}

TEST_F(Toe, AHeldArpMacChangesOnlyThroughTheCallersOwnCalls)
{
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "toe0.frame_size", 0x40, 1, hwUInt(8));
  qor_add_arp_client(mock.qorfile, "toe0", "CH2_SFP1", "toe0_sfh", "toe0_sth",
                     "toe0.frame_size");
  qor_set_init_pcie_streams_function(mock.qorfile, toe0_frame_streams);
  qor_init_pcie_streams(mock.device);
  ASSERT_EQ(orvaneos_mock_ring_engine_start(), 0);
  in_addr local = ip("192.0.2.10");
  ether_addr local_mac{};
  const uint32_t windows[1] = {4096};
  replies_learned = 0;
  qor_tcp_t *tcp = qor_tcp_create_advanced(mock.device, "toe0", &local, &local_mac, windows,
                                           windows, 1, 128, nullptr, count_replies);
  ASSERT_NE(tcp, nullptr);
  ASSERT_NE(tcp->arp_context, nullptr);
  in_addr peer = ip("192.0.2.1");
  const uint8_t first[6] = {0x02, 0, 0, 0, 0, 0x99};
  const uint8_t second[6] = {0x02, 0, 0, 0, 0, 0x42};
  // The client learns the peer's first MAC; the application takes a pointer.
  std::vector<uint8_t> reply = arp_reply(first, peer, local);
  ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), 2, reply.data(), reply.size()), 0);
  while (replies_learned < 1)
    std::this_thread::yield();
  const ether_addr *held = qor_arp_get_entry(tcp, &peer);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::memcmp(held->ether_addr_octet, first, 6), 0);
  // A later reply changes the table, but not the bytes the application holds.
  reply = arp_reply(second, peer, local);
  ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), 2, reply.data(), reply.size()), 0);
  while (replies_learned < 2)
    std::this_thread::yield();
  EXPECT_EQ(std::memcmp(held->ether_addr_octet, first, 6), 0) << "changed with no call made";
  ether_addr now{};
  ASSERT_EQ(qor_tcp_arp_get_entry(tcp, &peer, &now), 1);
  EXPECT_EQ(std::memcmp(now.ether_addr_octet, second, 6), 0) << "the table learned it";
  // The application's next get or lookup refreshes what it holds, in place.
  EXPECT_EQ(qor_arp_get_entry(tcp, &peer), held);
  EXPECT_EQ(std::memcmp(held->ether_addr_octet, second, 6), 0);
  EXPECT_EQ(qor_arp_lookup_entry(tcp, &peer), held);
  EXPECT_TRUE(mock.take_errors().empty());
  qor_tcp_destroy(tcp);
  orvaneos_mock_ring_engine_stop();
  qor_destroy_pcie_streams(mock.device);
}

// Set by a test: the next frame the ARP client passes up makes its thread
// destroy this handle itself; `destroyed_by_thread` tells when that is done.
std::atomic<qor_tcp_t *> destroy_on_next_frame{nullptr};
std::atomic<bool> destroyed_by_thread{false};

void destroy_from_client_thread(const void *, size_t)
{
  if (qor_tcp_t *tcp = destroy_on_next_frame.exchange(nullptr)) {
    qor_tcp_destroy(tcp);
    destroyed_by_thread = true;
  }
}

TEST_F(Toe, ATeardownThatCannotJoinTheArpThreadKeepsItsContextAndFramePath)
{
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "joins a thread with itself, which aborts ThreadSanitizer's run-time";
#endif
  // Destroyed from its own ARP thread, the handle cannot join that thread
  // (EDEADLK): the thread goes on reading the frame path with its context,
  // so both stay until a later stop joins it; the handle itself is freed.
  ASSERT_TRUE(open_arp_frame_path());
  in_addr local = ip("192.0.2.10");
  ether_addr local_mac{};
  const uint32_t windows[1] = {4096};
  qor_tcp_t *tcp = qor_tcp_create_advanced(mock.device, "toe0", &local, &local_mac, windows,
                                           windows, 1, 128, destroy_from_client_thread, nullptr);
  ASSERT_NE(tcp, nullptr);
  ASSERT_NE(tcp->arp_context, nullptr);
  ASSERT_TRUE(mock.take_errors().empty());
  qor_arp_context_t *context = tcp->arp_context;
  qor_up_mac_frame_context_t *path = tcp->frame_context;
  in_addr fixed = ip("192.0.2.7");
  ether_addr fixed_mac{};
  std::memset(fixed_mac.ether_addr_octet, 0x11, 6);
  qor_jorl_arp_set_entry(context, &fixed, &fixed_mac);
  orvaneos_mock_live rings_open;
  orvaneos_mock_get_live(&rings_open);

  destroyed_by_thread = false;
  destroy_on_next_frame = tcp;
  std::vector<uint8_t> frame(60, 0x22);
  ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), 2, frame.data(), frame.size()), 0);
  while (!destroyed_by_thread)
    std::this_thread::yield();
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 541);
  EXPECT_EQ(errors[0].text, std::string("Failed to join thread: ") + std::strerror(EDEADLK));
  orvaneos_mock_live after;
  orvaneos_mock_get_live(&after);
  EXPECT_EQ(after.ring_buffers, rings_open.ring_buffers) << "the frame path's rings stay";
  ether_addr got{};
  EXPECT_TRUE(qor_jorl_arp_get_entry(context, &fixed, &got)) << "the context is whole";

  // The thread has stopped running: a stop from here joins it.
  EXPECT_TRUE(qor_jorl_arp_stop_client(context));
  EXPECT_EQ(qor_jorl_close_up_mac(mock.device, path), 0u);
  EXPECT_TRUE(mock.take_errors().empty());
  orvaneos_mock_ring_engine_stop();
  qor_destroy_pcie_streams(mock.device);
}

// ---- The older edition's entry points ----

// The older creators take the addresses by value and leave the set-up to
// the program: the handle carries what was asked for and the engine is not
// touched until qor_tcp_setup, which then programs it as the newer
// creators do (windows one after the other from 0, the given address and
// MAC, threshold, timers, events acknowledged).
TEST_F(Toe, OlderCreatorsLeaveTheSetUpToTheProgram)
{
  in_addr local = ip("192.0.2.10");
  ether_addr mac;
  const uint8_t mac_bytes[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  std::memcpy(mac.ether_addr_octet, mac_bytes, 6);
  const uint32_t rx[2] = {3000, 5000}, tx[2] = {7000, 11000};
  struct Case {
    const char *creator;
    std::function<qor_tcp_t *()> create;
    uint16_t connections;
    std::vector<uint32_t> rx, tx;
    uint32_t threshold;
  } cases[] = {
      {"qor_tcp_create_handle",
       [&] { return qor_tcp_create_handle(mock.device, "toe0", local, mac, 4096, 3); }, 3,
       {4096, 4096, 4096}, {4096, 4096, 4096}, 128},
      {"qor_tcp_create_handle_advanced",
       [&] {
         return qor_tcp_create_handle_advanced(mock.device, "toe0", local, mac, rx, tx, 2, 999,
                                               nullptr, nullptr);
       },
       2, {3000, 5000}, {7000, 11000}, 999},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.creator);
    for (int entry : {4096, 4100, 4104, 4612, 4616, 4620, 4356, 4360, 4364, 4632, 2308, 2312,
                      4352, 1, 3})
      set(entry, 0);
    qor_tcp_t *tcp = c.create();
    ASSERT_NE(tcp, nullptr);
    EXPECT_TRUE(mock.take_errors().empty());
    EXPECT_EQ(tcp->num_connections, c.connections);
    EXPECT_EQ(tcp->almost_full_thresh_bytes, c.threshold);
    EXPECT_EQ(tcp->local_ip.s_addr, local.s_addr);
    EXPECT_EQ(std::memcmp(tcp->local_mac.ether_addr_octet, mac_bytes, 6), 0);
    EXPECT_STREQ(tcp->toe_host_if, kHostIf);
    EXPECT_EQ(tcp->arp_context, nullptr) << "no ARP client entry for the TOE";
    for (uint16_t i = 0; i < c.connections; i++) {
      EXPECT_EQ(tcp->rx_window_size_bytes[i], c.rx[i]) << "connection " << i;
      EXPECT_EQ(tcp->tx_window_size_bytes[i], c.tx[i]) << "connection " << i;
    }
    for (int entry : {4104, 4612, 4616, 4620, 4364, 4632, 2312, 4352, 1})
      EXPECT_EQ(get(entry), 0u) << "entry " << entry << " written before set-up";
    qor_tcp_setup(tcp);
    EXPECT_TRUE(mock.take_errors().empty());
    // The last connection, n - 1, programmed last: its start is the sum of
    // the windows before it.
    const uint16_t last = c.connections - 1;
    uint32_t rx_start = 0, tx_start = 0;
    for (uint16_t i = 0; i < last; i++) {
      rx_start += c.rx[i];
      tx_start += c.tx[i];
    }
    EXPECT_EQ(get(4612), last);
    EXPECT_EQ(get(4616), tx_start);
    EXPECT_EQ(get(4620), c.tx[last]);
    EXPECT_EQ(get(4356), last);
    EXPECT_EQ(get(4360), rx_start);
    EXPECT_EQ(get(4364), c.rx[last]);
    EXPECT_EQ(get(4104), 0xC000020Au) << "192.0.2.10 as a number";
    EXPECT_EQ(get(4096), 0x0D0E0Fu) << "MAC bytes 3 to 5";
    EXPECT_EQ(get(4100), 0x0A0B0Cu) << "MAC bytes 0 to 2";
    EXPECT_EQ(get(4632), c.threshold);
    expect_engine_words_of_every_set_up();
    qor_tcp_destroy_handle(tcp);
  }
}

// Each older entry point runs the handler on what it reported: the list is
// empty again when the call returns, and the handler saw the error.
TEST_F(Toe, OlderCreatorsAndSetUpReportThroughTheHandler)
{
  in_addr local = ip("192.0.2.10");
  ether_addr mac{};
  const uint32_t rx[2] = {2000, 2000}, tx[2] = {2000, 1000};
  struct Case {
    const char *what;
    std::function<qor_tcp_t *()> create;
    const char *text;
  } cases[] = {
      {"unknown TOE",
       [&] { return qor_tcp_create_handle(mock.device, "toe9", local, mac, 4096, 1); },
       "There is no TOE called 'toe9'"},
      {"65 connections",
       [&] { return qor_tcp_create_handle(mock.device, "toe0", local, mac, 16, 65); },
       "Number of connections requested (65) is greater than the maximum allowed (64)"},
      {"windows beyond the TOE's memory",
       [&] { return qor_tcp_create_handle(mock.device, "toe0", local, mac, 40000, 2); },
       "Total rx window memory allocated (80000 bytes) exceeds amount available (65536 bytes) "
       "on TOE 'toe0'"},
      {"threshold not below a transmit window",
       [&] {
         return qor_tcp_create_handle_advanced(mock.device, "toe0", local, mac, rx, tx, 2, 1000,
                                               nullptr, nullptr);
       },
       "Almost full threshold (1000 bytes) is invalid for the tx window size (1000 bytes) for "
       "connection 1 on TOE 'toe0'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.create(), nullptr);
    EXPECT_FALSE(qor_check_for_errors(mock.device)) << "the handler ran";
    EXPECT_EQ(mock.take_errors(), (std::vector<ReportedError>{{446, c.text}}));
  }
  qor_tcp_t *tcp = qor_tcp_create_handle(mock.device, "toe0", local, mac, 4096, 1);
  ASSERT_NE(tcp, nullptr);
  set(4112, 17u << 24 | 10u << 16);
  qor_tcp_setup(tcp);
  EXPECT_FALSE(qor_check_for_errors(mock.device)) << "the handler ran";
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{{446, "Core Type invalid on TOE 'toe0'"}}));
  EXPECT_EQ(get(4104), 0u) << "nothing programmed";
  qor_tcp_destroy_handle(tcp);
}

// The older aborts act whatever the connection's state: select it, ask
// for a reset (TcbFlSndRst, entry 2456 bit 23) or clear the control block
// (TcbState 11) without a reset, and issue the command.
TEST_F(OpenToe, OlderAbortsActInEveryState)
{
  const struct {
    const char *what;
    void (*abort)(qor_tcp_t *, uint16_t);
    uint32_t rst;
    bool clears;
  } calls[] = {{"qor_tcp_abort", qor_tcp_abort, 1, false},
               {"qor_tcp_abort_silent", qor_tcp_abort_silent, 0, true}};
  for (const auto &call : calls)
    for (uint32_t state : {0u, 2u, 4u, 9u}) {
      SCOPED_TRACE(std::string(call.what) + " in state " + std::to_string(state));
      set(2456, 0);
      set(2556, 0);
      set(2392, 0);
      set(2372, 0);
      set(2468, state << 24);
      call.abort(tcp, 6);
      EXPECT_TRUE(mock.take_errors().empty());
      EXPECT_EQ(get(2372) & 0xFFFF, 6u) << "connection selected";
      EXPECT_EQ(get(2456) >> 23 & 1, call.rst);
      EXPECT_EQ(get(2468) >> 24 & 0xF, call.clears ? 11u : state);
      EXPECT_EQ(get(2556), 0u) << "no FIN asked for";
      EXPECT_EQ(get(2392), (1u << 14) | 6u) << "the command was issued";
    }
  // A simulated device layer skips both.
  orvaneos_mock_set_simulation(1);
  set(2468, 4u << 24);
  set(2392, 0);
  set(2456, 0);
  qor_tcp_abort(tcp, 6);
  qor_tcp_abort_silent(tcp, 6);
  EXPECT_EQ(get(2392), 0u);
  EXPECT_EQ(get(2456), 0u);
  EXPECT_EQ(get(2468) >> 24 & 0xF, 4u);
  EXPECT_TRUE(mock.take_errors().empty());
}

// Connect by address without an ARP client: outside simulation the lookup
// is refused and nothing is written; in simulation the open is skipped.
TEST_F(OpenToe, OlderConnectByAddressWithoutArpClient)
{
  in_addr remote = ip("192.0.2.77");
  set(2468, 0);
  set(2392, 0);
  qor_tcp_connect_ip(tcp, 3, remote, 1000, 2000);
  EXPECT_FALSE(qor_check_for_errors(mock.device)) << "the handler ran";
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {446, "Failed to lookup MAC address - no ARP client. Are you using manual "
                      "passthrough on QorTCP?"}}));
  orvaneos_mock_set_simulation(1);
  qor_tcp_connect_ip(tcp, 3, remote, 1000, 2000);
  EXPECT_TRUE(mock.take_errors().empty());
  for (int entry : {2392, 2468, 2544, 2552, 2536})
    EXPECT_EQ(get(entry), 0u) << "entry " << entry;
}

void ignore_frame(const void *, size_t) {}

// The older creators start the ARP client when the descriptor names one
// for the TOE, and destruction closes its frame path again; connect by
// address resolves the peer through the client and opens the connection
// with the MAC it learnt.
TEST_F(Toe, OlderConnectByAddressResolvesThroughTheArpClient)
{
  ASSERT_TRUE(open_arp_frame_path());
  in_addr peer = ip("192.0.2.1");
  const uint8_t peer_mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(orvaneos_mock_arp_responder(mock.board(), 2, 2,
                                        reinterpret_cast<const uint8_t *>(&peer.s_addr),
                                        peer_mac),
            0);
  in_addr local = ip("192.0.2.10");
  ether_addr local_mac{};
  const uint32_t windows[2] = {4096, 4096};
  orvaneos_mock_live before, after;
  orvaneos_mock_get_live(&before);
  qor_tcp_t *advanced = qor_tcp_create_handle_advanced(
      mock.device, "toe0", local, local_mac, windows, windows, 2, 128, ignore_frame, nullptr);
  ASSERT_NE(advanced, nullptr);
  ASSERT_NE(advanced->arp_context, nullptr) << "ARP enabled";
  EXPECT_EQ(advanced->arp_context->handle_up_packet, &ignore_frame);
  qor_tcp_destroy_handle(advanced);
  orvaneos_mock_get_live(&after);
  EXPECT_EQ(after.ring_buffers, before.ring_buffers) << "destruction closes the frame path";
  qor_tcp_t *tcp = qor_tcp_create_handle(mock.device, "toe0", local, local_mac, 4096, 4);
  ASSERT_NE(tcp, nullptr);
  ASSERT_NE(tcp->arp_context, nullptr) << "ARP enabled";
  ASSERT_TRUE(mock.take_errors().empty());
  qor_tcp_setup(tcp);
  set(2468, 0);
  qor_tcp_connect_ip(tcp, 2, peer, 10, 20);
  EXPECT_TRUE(mock.take_errors().empty());
  EXPECT_EQ(get(2372) & 0xFFFF, 2u);
  EXPECT_EQ(get(2552), 20u << 16 | 10u);
  EXPECT_EQ(get(2544), 0xC0000201u) << "192.0.2.1 as a number";
  EXPECT_EQ(get(2536), 0x22334455u) << "MAC bytes 2 to 5";
  EXPECT_EQ(get(2540) & 0xFFFF, 0x0211u) << "MAC bytes 0 and 1";
  EXPECT_EQ(get(2468) >> 24 & 0xF, 2u) << "SYN_SENT";
  EXPECT_EQ(get(2392), (1u << 14) | 2u);
  qor_tcp_destroy_handle(tcp);
  orvaneos_mock_get_live(&after);
  EXPECT_EQ(after.ring_buffers, before.ring_buffers) << "destruction closes the frame path";
  orvaneos_mock_ring_engine_stop();
  qor_destroy_pcie_streams(mock.device);
}

TEST(ToeDeathTest, OperationsOnANullHandleAbortWithTheNullHandleMessage)
{
  // The active opens by address, the ARP entry points and the timer
  // configuration read the handle before any device call; each must stop
  // as every other operation on a handle does (the runtime's NULL-handle
  // message), not crash.
  in_addr peer = ip("192.0.2.1");
  ether_addr mac{};
  struct Case {
    const char *what;
    std::function<void()> call;
  } cases[] = {
      {"qor_tcp_connect", [&] { qor_tcp_connect(nullptr, 1, &peer, 10, 20); }},
      {"qor_tcp_connect_ip", [&] { qor_tcp_connect_ip(nullptr, 1, peer, 10, 20); }},
      {"qor_tcp_arp_get_entry", [&] { qor_tcp_arp_get_entry(nullptr, &peer, &mac); }},
      {"qor_tcp_arp_set_entry", [&] { qor_tcp_arp_set_entry(nullptr, &peer, &mac); }},
      {"qor_tcp_arp_delete_entry", [&] { qor_tcp_arp_delete_entry(nullptr, &peer); }},
      {"qor_tcp_arp_lookup_entry", [&] { qor_tcp_arp_lookup_entry(nullptr, &peer, &mac); }},
      {"qor_arp_get_entry", [&] { qor_arp_get_entry(nullptr, &peer); }},
      {"qor_arp_lookup_entry", [&] { qor_arp_lookup_entry(nullptr, &peer); }},
      {"qor_arp_set_entry", [&] { qor_arp_set_entry(nullptr, &peer, &mac); }},
      {"qor_arp_delete_entry", [&] { qor_arp_delete_entry(nullptr, &peer); }},
      {"qor_tcp_timer_config", [&] { qor_tcp_timer_config(nullptr, true, 1, 1, 1); }},
  };
  for (const Case &c : cases)
    EXPECT_DEATH(c.call(), "^Device handle is a NULL pointer\\.\n$") << c.what;
}

}  // namespace
