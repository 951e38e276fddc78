/*
 * Tests the network facade against a mock device whose QorFile declares one 32-bit MAC management
 * memory and four connections, each set up to reach a different branch: a normal port, a port with
 * no memory, a name the statistics code refuses, and an unsupported plugin. Each test calls the
 * facade and then checks three things: the mapped memory words, the returned value, and the errors
 * the mock collected, which take_errors returns in the order they were reported.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MockDevice.h"
#include "mapped_memories.h"
#include "network.h"

namespace {

class Network : public ::testing::Test {
protected:
  void SetUp() override
  {
    qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", 0);
    qor_init_memories(mock.qorfile);
    qor_add_memory_modern(mock.qorfile, "eth.mac_mgmt", 0x00020000, hwUInt(32));
    // 1024 words covers every index the tests touch, up to word 576, which the MAC setters write.
    qor_add_memory_depth(mock.qorfile, "eth.mac_mgmt", 1024);
    qor_init_network(mock.qorfile);
    qor_add_network(mock.qorfile, "CH2_SFP1", "V6TenGigEthernetPlugin", "eth.mac_mgmt");
    // "None" as the memory name makes every lookup of this connection's network memory fail with
    // error 305.
    qor_add_network(mock.qorfile, "CH2_SFP2", "V6TenGigEthernetPlugin", "None");
    qor_add_network(mock.qorfile, "OTHER", "V6TenGigEthernetPlugin", "eth.mac_mgmt");
    qor_add_network(mock.qorfile, "CH2_SFP1_OLD", "OldPlugin", "eth.mac_mgmt");
  }
  uint64_t word(int index)
  {
    // The mock hands back a 64-bit value; the mask keeps only the 32 bits the memory declares.
    return qor_get_mapped_memory_value(mock.device, "eth.mac_mgmt", index, FPGA_A) & 0xFFFFFFFFu;
  }
  MockDevice mock;
};

TEST_F(Network, StatisticsReadTheirWords)
{
  // Receive counters sit in words 0-19, transmit counters in words 32-45.
  for (int w = 0; w < 64; w++)
    qor_set_mapped_memory_value(mock.device, "eth.mac_mgmt", 1000 + w, w, FPGA_A);
  // Each word w holds 1000 + w, so a returned statistic tells which word it came from; for
  // example, Frames_Transmitted gives 1032, which is word 32.
  const struct {
    qor_network_stat_t stat;
    int word;
  } cases[] = {{Frames_Received_OK, 0},
               {Number_of_Bytes_Transmitted, 19},
               {Frames_Transmitted, 32},
               {Oversize_Frames_Transmitted_OK, 45}};
  for (const auto &c : cases)
    EXPECT_EQ(qor_get_network_statistic(mock.device, "CH2_SFP1", c.stat),
              static_cast<uint64_t>(1000 + c.word));
  // 34 names no statistic, so the call returns UINT64_MAX and reports 306.
  EXPECT_EQ(qor_get_network_statistic(mock.device, "CH2_SFP1", static_cast<qor_network_stat_t>(34)),
            UINT64_MAX);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {306, "Unknown network statistic requested on connection CH2_SFP1\n"}}));
}

TEST_F(Network, TheTwoSettersStoreTheAddressInTheirOwnByteOrders)
{
  // The upper half of word 576 is preloaded so the test can see that the setter leaves it alone.
  qor_set_mapped_memory_value(mock.device, "eth.mac_mgmt", 0xABCD0000u, 576, FPGA_A);
  // aa:bb:cc:dd:ee:ff as a 48-bit number, first byte highest.
  EXPECT_EQ(qor_set_network_mac_address(mock.device, "CH2_SFP1", 0xAABBCCDDEEFFull), 0);
  // The 48-bit setter puts the low 32 bits (0xCCDDEEFF) in word 512 and the top 16 bits (0xAABB)
  // in the low half of word 576.
  EXPECT_EQ(word(512), 0xCCDDEEFFu);
  EXPECT_EQ(word(576), 0xABCDAABBu) << "bits 16-31 kept";
  ether_addr mac;
  const uint8_t bytes[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  std::memcpy(mac.ether_addr_octet, bytes, 6);
  // The octet setter stores octet 0 in the lowest byte: octets AA BB CC DD land in word 512 as
  // 0xDDCCBBAA, and EE FF become 0xFFEE in the low half of word 576.
  qor_set_network_mac_address_ether(mock.device, "OTHER", &mac);
  EXPECT_EQ(word(512), 0xDDCCBBAAu);
  EXPECT_EQ(word(576), 0xABCDFFEEu);
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST_F(Network, RefusalsFollowTheCheckOrder)
{
  EXPECT_EQ(qor_set_network_mac_address(mock.device, "CH2_SFP2", 1), -1);
  // OTHER does have a memory, but the statistics path refuses the connection name itself, with
  // 306.
  EXPECT_EQ(qor_get_network_statistic(mock.device, "OTHER", Frames_Received_OK), UINT64_MAX);
  EXPECT_EQ(qor_set_network_mac_address(mock.device, "CH2_SFP1_OLD", 1), -1);
  EXPECT_EQ(qor_get_default_network_mac_address(mock.device, "NOPE"), 0u);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {305, "Failed to retrieve network memory information from QorFile for "
                      "connection CH2_SFP2\n"},
                {306, "Unknown connection type: OTHER\n"},
                {305, "Unknown network plugin OldPlugin on connection CH2_SFP1_OLD\n"},
                {304, "Failed to retrieve network information from QorFile for connection "
                      "NOPE\n"}}));
}

TEST_F(Network, DefaultMacUnpacksFirstByteFromTheTopBits)
{
  // The mock card's factory address of port 1 is 02:00:00:00:00:02.
  EXPECT_EQ(qor_get_default_network_mac_address(mock.device, "CH2_SFP2"), 0x020000000002ull);
  ether_addr mac{};
  qor_get_default_network_mac_address_ether(mock.device, "CH2_SFP2", &mac);
  const uint8_t expected[6] = {0x02, 0, 0, 0, 0, 0x02};
  EXPECT_EQ(std::memcmp(mac.ether_addr_octet, expected, 6), 0);
  // Forces the device-layer MAC read to fail; the getter then returns 0, and its last error is
  // 304.
  orvaneos_mock_fail("rowan_ch2_get_mac_address", 0, 1);
  EXPECT_EQ(qor_get_default_network_mac_address(mock.device, "CH2_SFP1"), 0u);
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), (ReportedError{304, "Failed to read MAC address from CH2"}));
}

TEST_F(Network, ASetterWhoseWriteFailsReturnsMinusOne)
{
  // Both lock variants are made to fail, so the test holds whichever write path the setter takes.
  orvaneos_mock_fail("qor_register_write_lock", 0, -1);
  orvaneos_mock_fail("qor_register_write_user_lock", 0, -1);
  EXPECT_EQ(qor_set_network_mac_address(mock.device, "CH2_SFP1", 1), -1);
}

}  // namespace
