#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "../facade/MockDevice.h"
#include "arp_internal.h"
#include "mapped_registers.h"
#include "pcie_streams.h"

namespace {

constexpr int kStreamId = 1;

void add_stream(qor_device_handle_t *device, const char *name, int dir, int id)
{
  qor_stream_handle_t *handle = qor_allocate_stream_handle();
  qor_init_stream_handle(device, handle, dir, id);
  qor_open_pcie_stream(device, handle);
  qor_add_pcie_stream(device, handle, name);
}

void frame_streams(qor_device_handle_t *device)
{
  add_stream(device, "sfh", STREAM_FROM_HOST, kStreamId);
  add_stream(device, "sth", STREAM_TO_HOST, kStreamId);
}

uint64_t le64(const uint8_t *bytes)
{
  uint64_t value = 0;
  for (int k = 7; k >= 0; k--)
    value = value << 8 | bytes[k];
  return value;
}

std::vector<uint8_t> random_frame(std::mt19937 &random, size_t size)
{
  std::vector<uint8_t> frame(size);
  for (uint8_t &byte : frame)
    byte = static_cast<uint8_t>(random());
  return frame;
}

// A frame path over the mock card's ring engines.
class FramePath : public ::testing::Test {
protected:
  void SetUp() override
  {
    orvaneos_mock_get_live(&live_before);
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "eth.frame_size", 0x20, 1, hwUInt(8));
    qor_set_init_pcie_streams_function(mock.qorfile, frame_streams);
    qor_init_pcie_streams(mock.device);
    path = qor_jorl_open_up_mac(mock.device, "CH2_SFP1", "sfh", "sth", "eth.frame_size");
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(mock.take_errors().empty());
  }
  void TearDown() override
  {
    orvaneos_mock_ring_engine_stop();
    EXPECT_EQ(qor_jorl_close_up_mac(mock.device, path), 0u);
    qor_destroy_pcie_streams(mock.device);
    orvaneos_mock_live live;
    orvaneos_mock_get_live(&live);
    EXPECT_EQ(live.ring_buffers, live_before.ring_buffers);
  }
  MockDevice mock;
  qor_up_mac_frame_context_t *path = nullptr;
  orvaneos_mock_live live_before;
};

TEST_F(FramePath, OpenWritesSlotsPerBufferToTheFrameRegister)
{
  // On a non-Rowan card the frame register is a scalar of no chip; the
  // open must still leave both rings idle at index 0.
  EXPECT_EQ(path->frame_size, 128);
  EXPECT_EQ(path->sfh->sw_idx, 0u);
  EXPECT_EQ(path->sth->sw_idx, 0u);
}

TEST_F(FramePath, A42ByteFrameFillsOneBufferAsTheSlotLayoutSays)
{
  std::mt19937 random(1);
  std::vector<uint8_t> frame = random_frame(random, 42);
  ASSERT_EQ(qor_jorl_up_mac_send(mock.device, path, frame.data(), frame.size()), 0u);
  const uint8_t *buffer = static_cast<const uint8_t *>(path->sfh->buffers[0]);
  // Worked out from the slot layout: 5 full slots, one of 2 bytes with EOF,
  // two padding slots of data 0 with EOF and bits 2-4 = 7.
  for (int s = 0; s < 8; s++) {
    size_t offset = 8 * static_cast<size_t>(s);
    size_t n = offset < 42 ? std::min<size_t>(8, 42 - offset) : 0;
    uint64_t flags = (static_cast<uint64_t>((n - 1) & 7) << 2) | (s == 0 ? 2u : 0u)
                     | (offset + 8 >= 42 ? 1u : 0u);
    EXPECT_EQ(le64(buffer + 16 * s + 8), flags) << "slot " << s;
    for (size_t k = 0; k < 8; k++)
      EXPECT_EQ(buffer[16 * s + k], k < n ? frame[offset + k] : 0) << "slot " << s;
  }
  EXPECT_EQ(path->sfh->sw_idx, 1u);
  EXPECT_EQ(orvaneos_mock_ring_step(), 1);
  std::vector<uint8_t> taken(64);
  ASSERT_EQ(orvaneos_mock_ring_take_frame(mock.board(), kStreamId, taken.data(), taken.size()),
            42);
  taken.resize(42);
  EXPECT_EQ(taken, frame);
}

TEST_F(FramePath, IndicesWrapWithThePhaseBit)
{
  uint8_t byte = 0x5A;
  // Each one-byte frame takes one buffer; the card takes each at once.
  std::vector<uint32_t> seen;
  for (int i = 0; i < 16; i++) {
    ASSERT_EQ(qor_jorl_up_mac_send(mock.device, path, &byte, 1), 0u);
    orvaneos_mock_ring_step();
    seen.push_back(path->sfh->sw_idx);
  }
  EXPECT_EQ(seen[6], 7u);
  EXPECT_EQ(seen[7], 0x200u) << "after buffer 7 in phase 0";
  EXPECT_EQ(seen[8], 0x201u);
  EXPECT_EQ(seen[15], 0u) << "after buffer 7 in phase 1";
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(orvaneos_mock_ring_take_frame(mock.board(), kStreamId, nullptr, 0), 1);
}

TEST_F(FramePath, SendWaitsWhileSevenBuffersAreOutstanding)
{
  uint8_t byte = 1;
  for (int i = 0; i < 7; i++)
    ASSERT_EQ(qor_jorl_up_mac_send(mock.device, path, &byte, 1), 0u);
  // The card has taken nothing: the eighth send runs out of polls.
  EXPECT_EQ(qor_jorl_up_mac_send(mock.device, path, &byte, 1), 1u);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{{313, "Timeout on ring buffer for SFH sfh"}}));
}

TEST_F(FramePath, RandomFramesCrossBothRings)
{
  std::mt19937 random(22);
  // To the card: up to 7 buffers of 64 frame bytes, which a send fills
  // without waiting, so the card is stepped after each send.
  std::uniform_int_distribution<size_t> to_card_size(1, 7 * 64);
  std::vector<uint8_t> card(9000);
  for (int i = 0; i < 60; i++) {
    std::vector<uint8_t> out = random_frame(random, to_card_size(random));
    ASSERT_EQ(qor_jorl_up_mac_send(mock.device, path, out.data(), out.size()), 0u);
    orvaneos_mock_ring_step();
    long taken = orvaneos_mock_ring_take_frame(mock.board(), kStreamId, card.data(), card.size());
    ASSERT_EQ(taken, static_cast<long>(out.size())) << "frame " << i;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), card.begin())) << "frame " << i;
  }
  // To the host, with the card thread refilling the ring: a to-host start
  // slot always counts 8 bytes, so these frames start at 8 bytes.
  ASSERT_EQ(orvaneos_mock_ring_engine_start(), 0);
  std::uniform_int_distribution<size_t> to_host_size(8, 9000);
  std::vector<std::vector<uint8_t>> queued;
  for (int i = 0; i < 40; i++) {
    queued.push_back(random_frame(random, to_host_size(random)));
    ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), kStreamId, queued.back().data(),
                                             queued.back().size()),
              0);
  }
  std::vector<uint8_t> received(9000);
  for (size_t i = 0; i < queued.size(); i++) {
    size_t got = 0;
    while (got == 0)
      got = qor_jorl_up_mac_recv(mock.device, path, received.data(), received.size(), 1000000);
    ASSERT_EQ(got, queued[i].size()) << "frame " << i;
    EXPECT_TRUE(std::equal(queued[i].begin(), queued[i].end(), received.begin()))
        << "frame " << i;
  }
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST_F(FramePath, FramesSharingABufferComeBackOneByOneThroughTheRemainder)
{
  // Three frames of 16 bytes take 2 slots each: one buffer of 6 slots.
  std::mt19937 random(3);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 3; i++) {
    frames.push_back(random_frame(random, 16));
    ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), kStreamId, frames.back().data(), 16),
              0);
  }
  EXPECT_EQ(orvaneos_mock_ring_step(), 1);
  for (int i = 0; i < 3; i++) {
    std::vector<uint8_t> got(64);
    ASSERT_EQ(qor_jorl_up_mac_recv(mock.device, path, got.data(), got.size(), 1), 16u);
    got.resize(16);
    EXPECT_EQ(got, frames[i]) << "frame " << i;
  }
  uint8_t none[8];
  EXPECT_EQ(qor_jorl_up_mac_recv(mock.device, path, none, sizeof none, 0), 0u)
      << "a time-out of 0 still polls once and finds nothing";
}

TEST_F(FramePath, ACutFrameIsConsumedUpToItsEnd)
{
  // A 200-byte frame spans 4 to-host buffers; only 10 bytes fit the caller.
  std::mt19937 random(4);
  std::vector<uint8_t> big = random_frame(random, 200), next = random_frame(random, 24);
  ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), kStreamId, big.data(), big.size()), 0);
  ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), kStreamId, next.data(), next.size()),
            0);
  while (orvaneos_mock_ring_step() > 0) {
  }
  std::vector<uint8_t> got(10);
  ASSERT_EQ(qor_jorl_up_mac_recv(mock.device, path, got.data(), got.size(), 100), 10u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin()));
  for (int i = 0; i < 8 && orvaneos_mock_ring_step() > 0; i++) {
  }
  std::vector<uint8_t> second(64);
  size_t n = 0;
  for (int i = 0; i < 8 && n == 0; i++) {
    orvaneos_mock_ring_step();
    n = qor_jorl_up_mac_recv(mock.device, path, second.data(), second.size(), 10);
  }
  ASSERT_EQ(n, next.size()) << "the rest of the long frame is not taken for the next";
  second.resize(n);
  EXPECT_EQ(second, next);
}

TEST_F(FramePath, ACardSlotCountBeyondTheBufferIsClamped)
{
  // A to-host buffer written by hand: one 8-byte frame, then a count that
  // claims more slots than a buffer holds.
  uint8_t *buffer = static_cast<uint8_t *>(path->sth->buffers[0]);
  std::memset(buffer, 0, 128);
  for (int k = 0; k < 8; k++)
    buffer[k] = static_cast<uint8_t>(k + 1);
  buffer[8] = 0x1F;  // SOF, EOF, 8 bytes
  buffer[112] = 0xFF;
  buffer[113] = 0xFF;
  __atomic_store_n(path->sth->hw_idx, 1u, __ATOMIC_RELEASE);
  uint8_t got[16];
  ASSERT_EQ(qor_jorl_up_mac_recv(mock.device, path, got, sizeof got, 1), 8u);
  EXPECT_EQ(got[7], 8);
  EXPECT_LE(path->remainder_buffer_size, 7u) << "what remains fits the remainder buffer";
}

// ---- ARP client ----

const uint8_t kLocalMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};

in_addr ip(const char *text)
{
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}

std::mutex up_lock;
std::vector<std::vector<uint8_t>> up_frames;
// Set by a test: the next frame passed up makes the client thread stop
// this client itself, and `stopped_by_thread` tells when that call is done.
std::atomic<qor_arp_context_t *> stop_on_next_frame{nullptr};
std::atomic<bool> stopped_by_thread{false};

void record_up(const void *frame, size_t length)
{
  if (qor_arp_context_t *own = stop_on_next_frame.exchange(nullptr)) {
    qor_jorl_arp_stop_client(own);
    stopped_by_thread = true;
  }
  std::lock_guard<std::mutex> guard(up_lock);
  const uint8_t *bytes = static_cast<const uint8_t *>(frame);
  up_frames.emplace_back(bytes, bytes + length);
}

// An ARP reply from `sender` at `sender_ip` to `target_ip`, byte by byte
// from the ARP packet layout.
std::vector<uint8_t> reply(const uint8_t sender[6], in_addr sender_ip, in_addr target_ip)
{
  std::vector<uint8_t> frame(42, 0);
  std::memcpy(&frame[0], kLocalMac, 6);
  std::memcpy(&frame[6], sender, 6);
  const uint8_t head[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
  std::memcpy(&frame[12], head, sizeof head);
  std::memcpy(&frame[22], sender, 6);
  std::memcpy(&frame[28], &sender_ip.s_addr, 4);
  std::memcpy(&frame[32], kLocalMac, 6);
  std::memcpy(&frame[38], &target_ip.s_addr, 4);
  return frame;
}

class ArpClient : public FramePath {
protected:
  void SetUp() override
  {
    FramePath::SetUp();
    {
      std::lock_guard<std::mutex> guard(up_lock);
      up_frames.clear();
    }
    ASSERT_EQ(orvaneos_mock_ring_engine_start(), 0);
    ether_addr mac;
    std::memcpy(mac.ether_addr_octet, kLocalMac, 6);
    in_addr local = ip("10.0.0.1");
    client = qor_jorl_arp_start_client(mock.device, path, &mac, &local, record_up, nullptr);
    ASSERT_NE(client, nullptr);
  }
  void TearDown() override
  {
    qor_jorl_arp_stop_client(client);
    FramePath::TearDown();
  }
  // Queues a frame and waits until the client has handled it: a static
  // marker entry is set, then a frame passed up after it is seen.
  void deliver(const std::vector<uint8_t> &frame)
  {
    ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), kStreamId, frame.data(), frame.size()),
              0);
    std::vector<uint8_t> marker(60, 0xEE);
    ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), kStreamId, marker.data(),
                                             marker.size()),
              0);
    for (;;) {
      std::lock_guard<std::mutex> guard(up_lock);
      if (!up_frames.empty() && up_frames.back() == marker) {
        up_frames.pop_back();
        return;
      }
    }
  }
  qor_arp_context_t *client = nullptr;
};

TEST_F(ArpClient, LookupSendsARequestAndLearnsTheReply)
{
  in_addr peer = ip("10.0.0.7");
  ASSERT_EQ(orvaneos_mock_arp_responder(mock.board(), kStreamId, kStreamId,
                                        reinterpret_cast<const uint8_t *>(&peer.s_addr),
                                        kPeerMac),
            0);
  ether_addr mac{};
  ASSERT_TRUE(qor_jorl_arp_lookup_entry(client, &peer, &mac));
  EXPECT_EQ(std::memcmp(mac.ether_addr_octet, kPeerMac, 6), 0);
  // The request the card took, byte by byte from the request layout.
  std::vector<uint8_t> request(64);
  ASSERT_EQ(orvaneos_mock_ring_take_frame(mock.board(), kStreamId, request.data(), 64), 42);
  const uint8_t expected_head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1,
                                   0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6,    4, 0, 1};
  EXPECT_EQ(std::memcmp(request.data(), expected_head, sizeof expected_head), 0);
  EXPECT_EQ(std::memcmp(&request[22], kLocalMac, 6), 0);
  EXPECT_EQ(request[28], 10);
  EXPECT_EQ(request[31], 1);
  EXPECT_EQ(std::memcmp(&request[38], &peer.s_addr, 4), 0);
  ether_addr again{};
  EXPECT_TRUE(qor_jorl_arp_get_entry(client, &peer, &again)) << "learned into the table";
}

TEST_F(ArpClient, RepliesNeverOverwriteStaticEntriesNorLearnForOtherHosts)
{
  in_addr fixed = ip("10.0.0.8"), elsewhere = ip("10.0.0.9");
  ether_addr set{};
  std::memset(set.ether_addr_octet, 0x11, 6);
  qor_jorl_arp_set_entry(client, &fixed, &set);
  deliver(reply(kPeerMac, fixed, ip("10.0.0.1")));
  deliver(reply(kPeerMac, elsewhere, ip("10.0.0.2")));
  ether_addr got{};
  ASSERT_TRUE(qor_jorl_arp_get_entry(client, &fixed, &got));
  EXPECT_EQ(std::memcmp(got.ether_addr_octet, set.ether_addr_octet, 6), 0);
  EXPECT_FALSE(qor_jorl_arp_get_entry(client, &elsewhere, &got));
  qor_jorl_arp_delete_entry(client, &fixed);
  EXPECT_FALSE(qor_jorl_arp_get_entry(client, &fixed, &got));
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST_F(ArpClient, OtherFramesGoToTheApplication)
{
  struct Case {
    const char *what;
    std::vector<uint8_t> frame;
  };
  std::vector<uint8_t> request = reply(kPeerMac, ip("10.0.0.5"), ip("10.0.0.1"));
  request[21] = 1;
  std::vector<uint8_t> runt = reply(kPeerMac, ip("10.0.0.6"), ip("10.0.0.1"));
  runt.resize(41);
  std::vector<uint8_t> ipv4(60, 0);
  ipv4[12] = 0x08;
  const Case cases[] = {{"an ARP request", request},
                        {"a frame shorter than an ARP packet", runt},
                        {"an IPv4 frame", ipv4}};
  for (const Case &c : cases) {
    deliver(c.frame);
    std::lock_guard<std::mutex> guard(up_lock);
    ASSERT_FALSE(up_frames.empty()) << c.what;
    EXPECT_EQ(up_frames.back(), c.frame) << c.what;
  }
  ether_addr got{};
  in_addr runt_ip = ip("10.0.0.6");
  EXPECT_FALSE(qor_jorl_arp_get_entry(client, &runt_ip, &got));
}

TEST_F(ArpClient, AStopWhoseJoinFailsFreesNothing)
{
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "joins a thread with itself, which aborts ThreadSanitizer's run-time";
#endif
  // Stopped from its own thread, the join fails (a thread cannot join
  // itself, EDEADLK) and the thread goes on with its context: the failure
  // is reported and the context with its table stays whole until a later
  // stop joins the thread (the fixture's, from this thread).
  in_addr fixed = ip("10.0.0.8");
  ether_addr set{};
  std::memset(set.ether_addr_octet, 0x11, 6);
  qor_jorl_arp_set_entry(client, &fixed, &set);
  stopped_by_thread = false;
  stop_on_next_frame = client;
  std::vector<uint8_t> frame(60, 0x22);
  ASSERT_EQ(orvaneos_mock_ring_queue_frame(mock.board(), kStreamId, frame.data(), frame.size()),
            0);
  while (!stopped_by_thread)
    std::this_thread::yield();
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 541);
  EXPECT_EQ(errors[0].text, std::string("Failed to join thread: ") + std::strerror(EDEADLK));
  ether_addr got{};
  ASSERT_TRUE(qor_jorl_arp_get_entry(client, &fixed, &got)) << "the table is still there";
  EXPECT_EQ(std::memcmp(got.ether_addr_octet, set.ether_addr_octet, 6), 0);
}

TEST_F(ArpClient, LookupOfASilentAddressSendsFiveRequests)
{
  in_addr silent = ip("10.0.0.200");
  ether_addr mac{};
  EXPECT_FALSE(qor_jorl_arp_lookup_entry(client, &silent, &mac));
  // The card thread may not have come round to the last request yet on a
  // busy machine: one step takes every buffer the host has handed over.
  orvaneos_mock_ring_step();
  int requests = 0;
  while (orvaneos_mock_ring_take_frame(mock.board(), kStreamId, nullptr, 0) == 42)
    requests++;
  EXPECT_EQ(requests, 5);
}

}  // namespace
