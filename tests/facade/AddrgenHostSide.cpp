// The host half of the address-generator cross-check (see AddrgenHostSide.h).
#include "AddrgenHostSide.h"

#include <gtest/gtest.h>

#include "MockDevice.h"
#include "manager_memory.h"
#include "mapped_registers.h"

namespace {

// The twelve register endings of an address-generator group, in the order committed_registers
// returns them.
const char *const suffixes[] = {"Addr_En",       "Start_Addr",         "Slow_Top",
                                "Slow_Stride_Modified", "Slow_Top_Wrap",
                                "Slow_Offset_plus_Start_Addr", "Fast_Stride",
                                "Fast_Stride_MUL", "CMD_Mul_FastStride", "Fast_Top_CMDs",
                                "Fast_LastCMD_Size", "Command_Size"};

// The host side: controller mc with a LINEAR group lin and a STRIDE_2D group
// str. The group prefix is the simulated block's name and a full stop, so
// the register names are those the block registers ("AG._Slow_Top").
class HostSide {
public:
  HostSide()
  {
    // add() hands qor_add_register names.back().c_str(). If the vector reallocated, the strings
    // would move and those pointers could go stale. The 26 names fit within 64.
    names.reserve(64);
    qor_init_registers(mock.qorfile);
    // Both groups get all twelve endings, joined with "_", for example "AG._Slow_Top" and
    // "LG._Slow_Top".
    for (const char *group : {"AG.", "LG."})
      for (const char *suffix : suffixes)
        add(std::string(group) + "_" + suffix);
    add("MC_Int_Enable_AND");
    add("MC_Int_Disable_OR");
    qor_manager_init_memctls(mock.qorfile);
    qor_manager_add_memctl(mock.qorfile, "mc", "MC", 4);
    qor_manager_add_memctl_group(mock.qorfile, "mc", "lin", "LG.", LINEAR);
    qor_manager_add_memctl_group(mock.qorfile, "mc", "str", "AG.", STRIDE_2D);
    // One READ data stream per group: l on the linear group and s on the stride group.
    qor_manager_add_memctl_data_stream(mock.qorfile, "mc", "lin", "l", 0, 0, READ);
    qor_manager_add_memctl_data_stream(mock.qorfile, "mc", "str", "s", 0, 1, READ);
  }
  void add(const std::string &name)
  {
    names.push_back(name);
    // Addresses are 4 times the count after the push, so registers sit at 4, 8, 12 and on. Each is
    // 4 bytes wide, so none overlap.
    qor_add_register(mock.qorfile, names.back().c_str(), 4 * static_cast<uint32_t>(names.size()),
                     4, hwInt(32));
  }
  uint32_t reg(const std::string &name)
  {
    return static_cast<uint32_t>(qor_read_scalar(mock.device, name.c_str(), FPGA_A));
  }
  std::vector<std::string> names;
  MockDevice mock;
};

}  // namespace

std::vector<std::pair<std::string, uint32_t>> committed_registers(const Pattern &p)
{
  HostSide host;
  // three_d selects the linear group, its stream and its LG._ registers; otherwise the stride-2D
  // group and its AG._ registers are used.
  const char *group = p.three_d ? "lin" : "str";
  const char *stream = p.three_d ? "l" : "s";
  const std::string prefix = p.three_d ? "LG._" : "AG._";
  std::vector<std::pair<std::string, uint32_t>> registers;
  qor_memory_setting_t *setting =
      new_qor_memory_setting_with_size(host.mock.qorfile, "mc", p.cmd_size);
  // EXPECT is used rather than ASSERT because the function returns a value; on a null setting it
  // returns the empty list.
  EXPECT_NE(setting, nullptr);
  if (setting == nullptr)
    return registers;
  EXPECT_EQ(p.three_d ? qor_memory_stream_set_access_pattern_linear_3d(setting, group, p.nx, p.ny,
                                                                       p.nz)
                      : qor_memory_stream_set_access_pattern_stride2d(setting, group, p.nx, p.ny,
                                                                      p.nz, p.z_stride,
                                                                      p.stride_mode, p.offset),
            0);
  EXPECT_EQ(qor_memory_stream_set_start_address(setting, stream, p.start), 0);
  EXPECT_EQ(qor_memory_stream_set_enable(setting, stream, 1), 0);
  // The commit writes the pattern's registers into the mock on FPGA_A, and none of the steps may
  // report an error.
  EXPECT_EQ(qor_memory_commit_setting(host.mock.device, setting, FPGA_A), 0);
  EXPECT_TRUE(host.mock.take_errors().empty());
  // The setting is no longer needed after the commit; the values are read back from the mock's
  // registers.
  delete_qor_memory_setting(setting);
  for (const char *suffix : suffixes)
    registers.emplace_back(std::string("_") + suffix, host.reg(prefix + suffix));
  return registers;
}
