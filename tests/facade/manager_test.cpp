/*
 * Checks the switch manager against a mock device: a fanout, a mux and a demux are each tied to a
 * register, and the tests read that register back after each call. The fanout tests check which
 * bit mask is written, and the mux and demux tests check which port value lands in the register.
 * They also check which bad names fail silently and which report an error code and message.
 * Registers must exist before a switch names them, and each switch table must be initialised
 * before entries are added or looked up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MockDevice.h"
#include "manager.h"
#include "mapped_registers.h"

namespace {

// A fanout f with outputs a (bit 0), b (bit 3), c (bit 5), n (bit -1); a
// mux m and a demux d steered by one-byte registers.
class SwitchDevice {
public:
  // Each init call comes before the adds into that table. Without init, a later lookup reports
  // error 154, as the bare device below shows.
  explicit SwitchDevice(MockDevice::Options options = MockDevice::Options()) : mock(options)
  {
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "sw.fanout", 0, 4, hwUInt(32));
    qor_add_register(mock.qorfile, "sw.mux", 4, 1, hwUInt(8));
    qor_add_register(mock.qorfile, "sw.demux", 5, 1, hwUInt(8));
    qor_manager_init_muxes(mock.qorfile);
    qor_manager_init_demuxes(mock.qorfile);
    qor_manager_init_fanouts(mock.qorfile);
    qor_manager_add_fanout(mock.qorfile, "f", "sw.fanout");
    qor_manager_add_fanout_op(mock.qorfile, "f", "a", 0);
    qor_manager_add_fanout_op(mock.qorfile, "f", "b", 3);
    qor_manager_add_fanout_op(mock.qorfile, "f", "c", 5);
    qor_manager_add_fanout_op(mock.qorfile, "f", "n", -1);
    qor_manager_add_mux(mock.qorfile, "m", "sw.mux");
    qor_manager_add_mux_ip(mock.qorfile, "m", "in0", 2);
    qor_manager_add_mux_ip(mock.qorfile, "m", "in1", 7);
    qor_manager_add_mux_ip(mock.qorfile, "m", "in1", 9);  // the first one added wins
    qor_manager_add_demux(mock.qorfile, "d", "sw.demux");
    qor_manager_add_demux_op(mock.qorfile, "d", "out1", 1);
  }
  // Reads the 4-byte fanout register on chip A as an unsigned mask, so it can be compared with
  // ORed bit values.
  uint32_t fanout() { return static_cast<uint32_t>(qor_read_scalar(mock.device, "sw.fanout", FPGA_A)); }
  MockDevice mock;
};

TEST(Switches, FanoutMasksFromOutputNames)
{
  SwitchDevice dev;
  qor_device_handle_t *device = dev.mock.device;
  struct Case {
    std::vector<const char *> names;
    uint32_t mask;  // OR of 1 << bit of each named output
  } cases[] = {
      {{"b", "c"}, (1u << 3) | (1u << 5)},  // 40
      {{}, 0},
      {{"a", "a", "b"}, 1u | (1u << 3)},
      {{"n"}, 1u << 31},  // -1 modulo 32 is 31
  };
  for (const Case &c : cases) {
    // The v form takes an array ended by a null pointer, so each case's names are copied and the
    // terminator is appended.
    std::vector<const char *> names = c.names;
    names.push_back(nullptr);
    // Each call replaces the whole mask rather than adding to it: after {"b", "c"} gives 40, the
    // empty case reads back 0.
    ASSERT_EQ(qor_manager_set_fanoutv(device, "f", FPGA_A, names.data()), 0);
    EXPECT_EQ(dev.fanout(), c.mask);
  }
  // The l form takes the names as variadic arguments ended by nullptr; "c" and "a" give (1 << 5) |
  // 1 = 33.
  ASSERT_EQ(qor_manager_set_fanoutl(device, "f", FPGA_A, "c", "a", nullptr), 0);
  EXPECT_EQ(dev.fanout(), 33u);
  // An unknown output writes nothing and reports nothing.
  EXPECT_EQ(qor_manager_set_fanoutl(device, "f", FPGA_A, "a", "zz", nullptr), -1);
  // "a" is valid, yet the mask is still 33 because the call fails as a whole.
  EXPECT_EQ(dev.fanout(), 33u);
  EXPECT_TRUE(dev.mock.take_errors().empty());
}

TEST(Switches, MuxAndDemuxSelectPorts)
{
  MockDevice::Options rowan;
  rowan.card_type = QOR_CARD_TYPE_ROWAN;
  SwitchDevice dev(rowan);
  qor_device_handle_t *device = dev.mock.device;
  // "in1" was added with 7 and then 9, and the register receives 7.
  EXPECT_EQ(qor_manager_set_mux(device, "m", "in1", FPGA_B), 0);
  EXPECT_EQ(dev.mock.chain(0, 4, 1), (std::vector<int>{7}));  // chip A on a Rowan card
  EXPECT_EQ(qor_manager_set_demux(device, "d", "out1", FPGA_A), 0);
  EXPECT_EQ(dev.mock.chain(0, 5, 1), (std::vector<int>{1}));
  // An unknown port only returns -1, whereas an unknown switch name below also reports error 155.
  EXPECT_EQ(qor_manager_set_mux(device, "m", "in9", FPGA_A), -1);
  EXPECT_TRUE(dev.mock.take_errors().empty());
  EXPECT_EQ(qor_manager_set_mux(device, "x", "in0", FPGA_A), -1);
  // "m" exists only as a mux, and each switch kind has its own table, so it is not found as a
  // fanout.
  EXPECT_EQ(qor_manager_set_fanoutl(device, "m", FPGA_A, nullptr), -1);
  EXPECT_EQ(dev.mock.take_errors(),
            (std::vector<ReportedError>{{155, "There is no QorFile mux called x"},
                                        {155, "There is no QorFile fanout called m"}}));
  // This device has no switch tables initialised, so the demux lookup itself reports the order
  // error.
  MockDevice bare;
  EXPECT_EQ(qor_manager_set_demux(bare.device, "d", "out1", FPGA_A), -1);
  EXPECT_EQ(bare.take_errors(),
            (std::vector<ReportedError>{{154, "You cannot find a demux before initialisation. "
                                              "You need to call qor_manager_init_demuxes() "
                                              "first."}}));
}

}  // namespace
