// The host runtime's TCP handles driving simulated TCP offload engines: two
// mock cards whose "toe_host_if" memories stand in front of two engines
// wired back to back, so that the runtime's calls are the only thing that
// drives the engines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FrameStreams.h"
#include "MockDevice.h"
#include "SimulatedToes.h"
#include "ToeCardBridge.h"
#include "arp_client.h"
#include "mapped_memories.h"
#include "mapped_registers.h"
#include "network.h"
#include "tcp.h"
#include "toe_internal.h"

namespace {

// The memory the runtime names "toe0.toe_host_if": modern addressing with
// high byte 0 and memory id 3; 16384 entries of 36 bits, one MEC item each.
const uint32_t kHostIfAddress = 0x00030000;
const char *const kHostIf = "toe0.toe_host_if";
// Card A's "rx_decode" memory when its engine decodes (memory id 4).
const uint32_t kRxDecodeAddress = 0x00040000;
const char *const kRxDecode = "toe0.rx_decode";

// Entries the tests look at in the engines (the host interface's layout).
enum : unsigned {
  E_STATUS_LO = 0, E_TCPE_CFG = 1028, E_SA_TIM_CFG = 2308, E_COMMAND = 2392,
  E_TCB_RST = 2456, E_TCB_STATE = 2468, E_TCB_PORTS = 2552, E_TCB_FIN = 2556,
  E_RX_WIN_START = 4360, E_RX_WIN_SIZE = 4364, E_TX_WIN_START = 4616, E_TX_WIN_SIZE = 4620,
  E_TX_FIFO_CFG = 4624, E_TX_FIFO_PERIOD = 4628
};

const uint16_t kConnections = 4;
const int A = 0, B = 1;  // engine of each card

in_addr ip(const char *text)
{
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}

// The mock card's factory MAC of port CH2_SFP1 (port 0) and CH2_SFP2 (1):
// 02:00:00:00:00 and the port number plus 1.
ether_addr factory_mac(uint8_t port)
{
  ether_addr mac = {{0x02, 0, 0, 0, 0, static_cast<uint8_t>(port + 1)}};
  return mac;
}

MockDeviceOptions mec_card()
{
  MockDeviceOptions options;
  options.mec = true;
  return options;
}

// A descriptor with one TOE "toe0" on the given port: 64 KiB of windows
// each way, its host-interface memory at kHostIfAddress.
void describe_toe(MockDevice &mock, const char *port)
{
  qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", 0);
  qor_init_memories(mock.qorfile);
  qor_add_memory_modern(mock.qorfile, kHostIf, kHostIfAddress, hwUInt(36));
  qor_add_memory_depth(mock.qorfile, kHostIf, 16384);
  qor_init_network(mock.qorfile);
  qor_add_network(mock.qorfile, port, "V6TenGigEthernetPlugin", "None");
  qor_init_tcp(mock.qorfile);
  qor_add_tcp(mock.qorfile, "toe0", port, "toe_host_if", 64, 64);
}

uint64_t bit(unsigned connection) { return uint64_t{1} << connection; }

// Two cards, each with a TCP handle of 4 connections on its engine: card A
// at 192.0.2.10 on port CH2_SFP1, card B at 192.0.2.11 on CH2_SFP2.
class BridgedToes : public ::testing::Test {
protected:
  // Card A's engine in rx mode rx_mode_a; in rx mode 1 card A's
  // descriptor also has its "rx_decode" memory and two sized streams.
  explicit BridgedToes(int rx_mode_a = 0)
      : decoding_on_a(rx_mode_a == 1), toes(rx_mode_a), a(mec_card()), b(mec_card()), bridge(toes)
  {
  }

  void SetUp() override
  {
    // A card, not a simulation: the runtime skips no TOE call.
    ASSERT_EQ(qor_is_simulation(), 0);
    describe_toe(a, "CH2_SFP1");
    describe_toe(b, "CH2_SFP2");
    if (arp_on_b)
      give_b_an_arp_client();
    if (decoding_on_a)
      give_a_decoders();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(bridge.attach(a.board(), 0, kHostIfAddress, A, "toe_host_if"));
    ASSERT_TRUE(bridge.attach(b.board(), 0, kHostIfAddress, B, "toe_host_if"));
    toes.start_stepping();
    tcp_a = qor_tcp_create(a.device, "toe0", &ip_a, kConnections);
    tcp_b = qor_tcp_create(b.device, "toe0", &ip_b, kConnections);
    ASSERT_NE(tcp_a, nullptr);
    ASSERT_NE(tcp_b, nullptr);
    ASSERT_TRUE(a.take_errors().empty());
    ASSERT_TRUE(b.take_errors().empty());
  }

  void TearDown() override
  {
    qor_tcp_destroy(tcp_b);
    qor_tcp_destroy(tcp_a);
    if (arp_on_b) {
      orvaneos_mock_ring_engine_stop();
      qor_destroy_pcie_streams(b.device);
    }
    toes.stop_stepping();
  }

  // Stream "toe0.fix" feeds the engine's sized stream: id 21, written
  // masked to 4 bits, is 5.
  void give_a_decoders()
  {
    qor_add_memory_modern(a.qorfile, kRxDecode, kRxDecodeAddress, hwUInt(36));
    qor_add_memory_depth(a.qorfile, kRxDecode, 16384);
    qor_init_rxdecoder_sized(a.qorfile);
    qor_add_rxdecoder_sized(a.qorfile, "toe0.fix", kRxDecode, 16 + SimulatedToes::SIZED_STREAM_ID);
    ASSERT_TRUE(bridge.attach(a.board(), 0, kRxDecodeAddress, A, "rx_decode"));
  }

  // Card B's descriptor gets a frame path for its TOE, so its handle runs
  // an ARP client; the mock card's ring engine carries the frames, and its
  // ARP responder answers for A's address with A's MAC as A's port would.
  void give_b_an_arp_client()
  {
    qor_init_registers(b.qorfile);
    qor_add_register(b.qorfile, "toe0.frame_size", 0x40, 1, hwUInt(8));
    qor_init_arp_clients(b.qorfile);
    qor_add_arp_client(b.qorfile, "toe0", "CH2_SFP2", "toe0_sfh", "toe0_sth", "toe0.frame_size");
    qor_set_init_pcie_streams_function(b.qorfile, toe0_frame_streams);
    qor_init_pcie_streams(b.device);
    ASSERT_EQ(orvaneos_mock_ring_engine_start(), 0);
    ASSERT_EQ(orvaneos_mock_arp_responder(b.board(), 2, 2,
                                          reinterpret_cast<const uint8_t *>(&ip_a.s_addr),
                                          mac_a.ether_addr_octet),
              0);
  }

  // The events of `wanted` that qor_tcp_select reports within `seconds`.
  static uint64_t select(qor_tcp_t *tcp, uint64_t wanted, long seconds = 0)
  {
    timeval timeout{seconds, 0};
    qor_tcp_select(tcp, kConnections, &wanted, &timeout);
    return wanted;
  }

  static qor_tcp_connection_status_t status(qor_tcp_t *tcp, uint16_t connection)
  {
    qor_tcp_connection_status_t result{};
    qor_tcp_status(tcp, connection, &result);
    return result;
  }

  // Waits through the runtime's own calls: select for the connection's
  // events, then status, until it reports the state (bounded, about 20 s).
  static bool reaches(qor_tcp_t *tcp, uint16_t connection, qor_tcp_connection_state_t state)
  {
    for (int i = 0; i < 20; i++) {
      if (status(tcp, connection).state == state)
        return true;
      select(tcp, bit(connection), 1);
    }
    return status(tcp, connection).state == state;
  }

  // Listen on A, connect from B; both sides see ESTABLISHED.
  void establish(uint16_t connection, uint16_t port)
  {
    qor_tcp_listen(tcp_a, connection, port);
    qor_tcp_connect_ether(tcp_b, connection, &ip_a, &mac_a, static_cast<uint16_t>(40000 + port),
                          port);
    ASSERT_TRUE(reaches(tcp_a, connection, QOR_TCP_ESTABLISHED));
    ASSERT_TRUE(reaches(tcp_b, connection, QOR_TCP_ESTABLISHED));
    ASSERT_TRUE(a.take_errors().empty());
    ASSERT_TRUE(b.take_errors().empty());
  }

  std::string tcp_state(int engine, int connection)
  {
    return toes.connection(engine, connection).tcp_state;
  }

  bool decoding_on_a;
  bool arp_on_b = false;
  in_addr ip_a = ip("192.0.2.10");
  in_addr ip_b = ip("192.0.2.11");
  ether_addr mac_a = factory_mac(0);
  SimulatedToes toes;
  MockDevice a, b;  // made after the engines, each resetting the mock card
  ToeCardBridge bridge;
  qor_tcp_t *tcp_a = nullptr;
  qor_tcp_t *tcp_b = nullptr;
};

TEST_F(BridgedToes, SetUpAndConfigurationReachTheEngine)
{
  // The local addresses started each engine's stack.
  ASSERT_TRUE(toes.is_stack_started(A));
  ASSERT_TRUE(toes.is_stack_started(B));
  EXPECT_EQ(toes.interface_ip(A), 0xC000020Au) << "192.0.2.10";
  EXPECT_EQ(toes.interface_ip(B), 0xC000020Bu) << "192.0.2.11";
  const std::array<uint8_t, 6> port0 = {{0x02, 0, 0, 0, 0, 0x01}};
  const std::array<uint8_t, 6> port1 = {{0x02, 0, 0, 0, 0, 0x02}};
  EXPECT_EQ(toes.interface_mac(A), port0);
  EXPECT_EQ(toes.interface_mac(B), port1);
  // Each connection's windows landed in its own bank: 65536 / 4 bytes
  // each, at running start addresses.
  for (int i = 0; i < kConnections; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(toes.connection_entry(A, i, E_TX_WIN_START), 16384u * i);
    EXPECT_EQ(toes.connection_entry(A, i, E_TX_WIN_SIZE), 16384u);
    EXPECT_EQ(toes.connection_entry(A, i, E_RX_WIN_START), 16384u * i);
    EXPECT_EQ(toes.connection_entry(A, i, E_RX_WIN_SIZE), 16384u);
  }
  // Set-up acknowledged every event.
  EXPECT_EQ(toes.entry(A, E_STATUS_LO), 0u);

  qor_tcp_tcpe_config(tcp_a, true, false);
  qor_tcp_tx_config(tcp_a, true, true, 1234);
  qor_tcp_timer_config(tcp_a, false, 0x1F, 7, 2);
  EXPECT_EQ(toes.entry(A, E_TCPE_CFG) & 3, 2u) << "silly-window avoidance off (bit 1)";
  EXPECT_EQ(toes.entry(A, E_TX_FIFO_CFG) & 3, 3u);
  EXPECT_EQ(toes.entry(A, E_TX_FIFO_PERIOD), 1234u);
  // Timer word: bit 31 clear, 0x1F & 0xF in 8-11, 7 & 3 in 4-5, 2 in 0-1,
  // set-up's other bits (none) kept.
  EXPECT_EQ(toes.entry(A, E_SA_TIM_CFG), 0xF00u | 0x30u | 0x2u);
  EXPECT_TRUE(a.take_errors().empty());

  // A command changes only its fields: bits 32-35 of the control block's
  // words keep what they hold.
  toes.set_connection_entry(A, 3, E_TCB_PORTS, uint64_t{0xA} << 32);
  qor_tcp_listen(tcp_a, 3, 7100);
  EXPECT_EQ(toes.connection_entry(A, 3, E_TCB_PORTS), (uint64_t{0xA} << 32) | 7100u);
  EXPECT_EQ(tcp_state(A, 3), "LISTEN");
  EXPECT_TRUE(toes.failures(A).empty());
}

TEST_F(BridgedToes, ConnectionTableShowsEachConnectionsOwnWindow)
{
  qor_tcp_listen(tcp_a, 1, 7000);
  testing::internal::CaptureStdout();
  qor_jorl_tcp_print_status(tcp_a);
  std::fflush(stdout);
  std::istringstream text(testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  EXPECT_TRUE(a.take_errors().empty());
  // Two heading lines, a row per connection 0-63, the closing rule.
  ASSERT_EQ(lines.size(), 2u + 64u + 1u);
  // Rows worked out from the table's format ("%7d     %-21s     %-21s
  // %-19s %ld"): the engine shows each connection's own transmit window,
  // 65536 / 4 for the four in use and 0 in the banks of the others.
  EXPECT_EQ(lines[2 + 0], "      0     192.0.2.10:0              0.0.0.0:0                 "
                          "CLOSED              16384");
  EXPECT_EQ(lines[2 + 1], "      1     192.0.2.10:7000           0.0.0.0:0                 "
                          "LISTEN              16384");
  EXPECT_EQ(lines[2 + 4], "      4     192.0.2.10:0              0.0.0.0:0                 "
                          "CLOSED              0");
  EXPECT_EQ(lines.back(), std::string(75, '-'));
}

TEST_F(BridgedToes, ListenConnectAndCloseGracefully)
{
  qor_tcp_listen(tcp_a, 1, 7000);
  EXPECT_TRUE(a.take_errors().empty());
  // Engine A carried the command out: connection 1 listens, the request bit
  // is clear again and the command named connection 1.
  EXPECT_EQ(tcp_state(A, 1), "LISTEN");
  EXPECT_EQ(toes.entry(A, E_COMMAND), 1u);
  // The host's own LISTEN raised connection 1's event; select reports it
  // once and acknowledges it in the engine.
  EXPECT_EQ(select(tcp_a, ~uint64_t{0}), bit(1));
  EXPECT_EQ(toes.entry(A, E_STATUS_LO), 0u);
  EXPECT_EQ(select(tcp_a, ~uint64_t{0}), 0u);

  qor_tcp_connect_ether(tcp_b, 1, &ip_a, &mac_a, 40000, 7000);
  EXPECT_TRUE(b.take_errors().empty());
  EXPECT_TRUE(toes.connection(B, 1).known);
  EXPECT_EQ(toes.entry(B, E_COMMAND), 1u);
  // Accepting is an event of its own on A: select waits for it.
  EXPECT_EQ(select(tcp_a, bit(1), 20), bit(1));
  qor_tcp_connection_status_t sa = status(tcp_a, 1);
  EXPECT_EQ(sa.state, QOR_TCP_ESTABLISHED);
  EXPECT_EQ(sa.remote_ip.s_addr, ip_b.s_addr) << "the peer's address, learned on accepting";
  EXPECT_EQ(sa.remote_port, 40000);
  ASSERT_TRUE(reaches(tcp_b, 1, QOR_TCP_ESTABLISHED));
  qor_tcp_connection_status_t sb = status(tcp_b, 1);
  EXPECT_EQ(sb.remote_ip.s_addr, ip_a.s_addr);
  EXPECT_EQ(sb.remote_port, 7000);
  EXPECT_EQ(std::memcmp(sb.remote_mac.ether_addr_octet, mac_a.ether_addr_octet, 6), 0);
  EXPECT_EQ(tcp_state(A, 1), "ESTABLISHED");
  EXPECT_EQ(tcp_state(B, 1), "ESTABLISHED");

  qor_tcp_close(tcp_b, 1, QOR_TCP_CLOSE_GRACEFUL);
  EXPECT_TRUE(b.take_errors().empty());
  EXPECT_EQ(status(tcp_b, 1).state, QOR_TCP_CLOSED);
  EXPECT_EQ(tcp_state(B, 1), "") << "the control block went to lwIP's close";
  EXPECT_EQ(toes.connection_entry(B, 1, E_TCB_FIN) >> 19 & 1, 0u) << "request bit cleared";
  EXPECT_EQ(select(tcp_b, bit(1)), bit(1)) << "the close is an event";
  // A's engine got the peer's FIN: its control block waits for the host.
  // The engine reports only CLOSED and ESTABLISHED, so A still reads
  // ESTABLISHED and closes in turn.
  ASSERT_TRUE(toes.wait_until([&] { return tcp_state(A, 1) == "CLOSE_WAIT"; }));
  EXPECT_EQ(status(tcp_a, 1).state, QOR_TCP_ESTABLISHED);
  qor_tcp_close(tcp_a, 1, QOR_TCP_CLOSE_GRACEFUL);
  EXPECT_EQ(status(tcp_a, 1).state, QOR_TCP_CLOSED);
  EXPECT_EQ(tcp_state(A, 1), "");
  EXPECT_TRUE(a.take_errors().empty());
  // A second close finds the connection closed.
  qor_tcp_close(tcp_a, 1, QOR_TCP_CLOSE_GRACEFUL);
  EXPECT_EQ(a.take_errors(),
            (std::vector<ReportedError>{
                {446, "Connection 1 not in LISTEN, ESTABLISHED or CLOSE_WAIT state when "
                      "attempting to close on TOE 'toe0'"}}));
  // Both runs go on without a failure.
  EXPECT_TRUE(toes.failures(A).empty());
  EXPECT_TRUE(toes.failures(B).empty());
  EXPECT_TRUE(toes.is_running(A));
  EXPECT_TRUE(toes.is_running(B));
}

TEST_F(BridgedToes, ListenerClosesWithoutAPeer)
{
  qor_tcp_listen(tcp_a, 2, 7050);
  ASSERT_EQ(tcp_state(A, 2), "LISTEN");
  // A listening connection cannot listen again.
  qor_tcp_listen(tcp_a, 2, 7051);
  EXPECT_EQ(a.take_errors(),
            (std::vector<ReportedError>{
                {446, "Connection 2 not in CLOSED state when attempting to listen on TOE "
                      "'toe0'"}}));
  qor_tcp_close(tcp_a, 2, QOR_TCP_CLOSE_GRACEFUL);
  EXPECT_TRUE(a.take_errors().empty());
  EXPECT_EQ(tcp_state(A, 2), "") << "CLEAR_TCB on a listener stops listening";
  EXPECT_EQ(status(tcp_a, 2).state, QOR_TCP_CLOSED);
  // The port is free again for another connection.
  qor_tcp_listen(tcp_a, 3, 7050);
  EXPECT_EQ(tcp_state(A, 3), "LISTEN");
  EXPECT_TRUE(toes.failures(A).empty());
}

TEST_F(BridgedToes, AbortWithResetEndsThePeersRun)
{
  establish(2, 7001);
  qor_tcp_close(tcp_a, 2, QOR_TCP_CLOSE_ABORT_RESET);
  EXPECT_TRUE(a.take_errors().empty());
  EXPECT_EQ(status(tcp_a, 2).state, QOR_TCP_CLOSED);
  EXPECT_EQ(tcp_state(A, 2), "");
  EXPECT_EQ(toes.connection_entry(A, 2, E_TCB_RST) >> 23 & 1, 0u) << "request bit cleared";
  // The reset reaches B, whose engine ends its run with lwIP's error
  // (ERR_RST is -14 in lwIP's err.h).
  ASSERT_TRUE(toes.wait_until([&] { return !toes.is_running(B); }));
  EXPECT_EQ(toes.failures(B), (std::vector<std::string>{"LWIP error -14 on connection 2"}));
  EXPECT_TRUE(toes.is_running(A));
  // B's state word still says ESTABLISHED; an abort without reset clears
  // the connection on the halted engine.
  EXPECT_EQ(status(tcp_b, 2).state, QOR_TCP_ESTABLISHED);
  qor_tcp_close(tcp_b, 2, QOR_TCP_CLOSE_ABORT_NO_RESET);
  EXPECT_TRUE(b.take_errors().empty());
  EXPECT_EQ(status(tcp_b, 2).state, QOR_TCP_CLOSED);
  EXPECT_EQ(toes.entry(B, E_COMMAND), 2u);
}

TEST_F(BridgedToes, RefusedConnectionStaysInSynSent)
{
  // Nobody listens on A's port 7002: A's stack answers with a reset.
  qor_tcp_connect_ether(tcp_b, 3, &ip_a, &mac_a, 41000, 7002);
  ASSERT_TRUE(b.take_errors().empty());
  ASSERT_TRUE(toes.wait_until([&] { return !toes.is_running(B); }));
  EXPECT_EQ(toes.failures(B), (std::vector<std::string>{"LWIP error -14 on connection 3"}));
  EXPECT_EQ(tcp_state(B, 3), "");
  // The runtime still reads SYN_SENT, refuses a graceful close and a new
  // connect without issuing a command, and clears it with an abort.
  EXPECT_EQ(status(tcp_b, 3).state, QOR_TCP_SYN_SENT);
  qor_tcp_close(tcp_b, 3, QOR_TCP_CLOSE_GRACEFUL);
  qor_tcp_connect_ether(tcp_b, 3, &ip_a, &mac_a, 41000, 7002);
  EXPECT_EQ(b.take_errors(),
            (std::vector<ReportedError>{
                {446, "Connection 3 not in LISTEN, ESTABLISHED or CLOSE_WAIT state when "
                      "attempting to close on TOE 'toe0'"},
                {446, "Connection 3 not in CLOSED state when attempting to connect on TOE "
                      "'toe0'"}}));
  EXPECT_EQ(toes.connection(B, 3).tcb_state, static_cast<unsigned>(QOR_TCP_SYN_SENT));
  qor_tcp_close(tcp_b, 3, QOR_TCP_CLOSE_ABORT_NO_RESET);
  EXPECT_EQ(status(tcp_b, 3).state, QOR_TCP_CLOSED);
  // A connection no command has named reads as CLOSED with no peer.
  qor_tcp_connection_status_t unused = status(tcp_b, 0);
  EXPECT_EQ(unused.state, QOR_TCP_CLOSED);
  EXPECT_EQ(unused.remote_ip.s_addr, 0u);
  EXPECT_FALSE(toes.connection(B, 0).known);
  EXPECT_TRUE(toes.failures(A).empty());
}

class BridgedToesDecoding : public BridgedToes {
protected:
  BridgedToesDecoding() : BridgedToes(1) {}
};

// A FIX 4.2 message: BeginString FIX.4.2 and SOH, BodyLength 5 and SOH,
// five body bytes, CheckSum 123 and SOH: 10 + 4 + 5 + 7 = 26 bytes.
std::vector<uint8_t> fix_message(char tag)
{
  const std::string text = std::string("8=FIX.4.2\x01" "9=5\x01") + tag + "=00\x01" + "10=123\x01";
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(BridgedToesDecoding, SizedStreamSetupChoosesTheEnginesDecoder)
{
  // Connection 1 decodes FIX 4.2 into the sized stream; connection 2's
  // decoder is disabled, so what it receives is dropped.
  qor_tcp_sized_stream_setup(tcp_a, 1, "fix", 1, QOR_TCP_FIX_4_2);
  qor_tcp_sized_stream_setup(tcp_a, 2, "fix", 0, QOR_TCP_FIX_4_2);
  EXPECT_TRUE(a.take_errors().empty());
  establish(1, 7300);
  establish(2, 7301);
  const std::vector<uint8_t> first = fix_message('1'), second = fix_message('2');
  ASSERT_EQ(first.size(), 26u);
  std::vector<uint8_t> both(first);
  both.insert(both.end(), second.begin(), second.end());
  toes.send(B, 2, both);
  toes.send(B, 1, both);
  ASSERT_TRUE(toes.wait_until([&] { return toes.sized_messages(A).size() >= 2; }));
  // The two messages sent as one piece leave whole and in order.
  EXPECT_EQ(toes.sized_messages(A), (std::vector<std::vector<uint8_t>>{first, second}));
  EXPECT_TRUE(toes.framed_bytes(A, 1).empty());
  EXPECT_TRUE(toes.framed_bytes(A, 2).empty());
  EXPECT_TRUE(toes.failures(A).empty());
  EXPECT_TRUE(toes.failures(B).empty());
}

class BridgedToesWithArp : public BridgedToes {
protected:
  BridgedToesWithArp() { arp_on_b = true; }
};

TEST_F(BridgedToesWithArp, ConnectByAddressResolvesThePeerAndEstablishes)
{
  ASSERT_NE(tcp_b->arp_context, nullptr);
  qor_tcp_listen(tcp_a, 0, 7200);
  qor_tcp_connect(tcp_b, 0, &ip_a, 42000, 7200);
  EXPECT_TRUE(b.take_errors().empty());
  ASSERT_TRUE(reaches(tcp_a, 0, QOR_TCP_ESTABLISHED));
  ASSERT_TRUE(reaches(tcp_b, 0, QOR_TCP_ESTABLISHED));
  // The engine connected with the MAC the ARP client learned.
  qor_tcp_connection_status_t sb = status(tcp_b, 0);
  EXPECT_EQ(std::memcmp(sb.remote_mac.ether_addr_octet, mac_a.ether_addr_octet, 6), 0);
  EXPECT_EQ(status(tcp_a, 0).remote_port, 42000);
  ether_addr learned{};
  EXPECT_EQ(qor_tcp_arp_get_entry(tcp_b, &ip_a, &learned), 1);
  EXPECT_EQ(std::memcmp(learned.ether_addr_octet, mac_a.ether_addr_octet, 6), 0);
  EXPECT_EQ(tcp_state(A, 0), "ESTABLISHED");
  EXPECT_EQ(tcp_state(B, 0), "ESTABLISHED");
  EXPECT_TRUE(toes.failures(A).empty());
  EXPECT_TRUE(toes.failures(B).empty());
}

}  // namespace
