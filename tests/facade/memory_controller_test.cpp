/*
 * Tests the legacy memory controller setters against a descriptor built by LegacyDevice, which
 * holds 2D strided and 3D blocking generators named "g", the two interrupt mask registers and a
 * stream "s". Each test calls a setter and reads the registers back through qor_read_scalar,
 * comparing them with hand formulas such as expected_2d, or checks that out-of-range inputs are
 * refused with nothing written. WriteLog hooks the mock card's register writes and maps each
 * written word back to a register name, so the order of writes can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "MockDevice.h"
#include "mapped_registers.h"
#include "memory_controller.h"

namespace {

// The twelve 2D register suffixes. LegacyDevice adds them first, so they take addresses 0 to 44.
const char *const suffixes_2d[] = {"Slow_Top",        "Slow_Stride_Modified", "Slow_Top_Wrap",
                                   "Slow_Offset_plus_Start_Addr", "Fast_Stride",
                                   "Fast_Stride_MUL", "CMD_Mul_FastStride", "Fast_Top_CMDs",
                                   "Fast_LastCMD_Size", "Command_Size", "Addr_En", "Start_Addr"};
// The fifteen 3D register suffixes, at addresses 48 to 104. This is the 60-byte span that the
// Rowan test checks on chip 1.
const char *const suffixes_3d[] = {"Addr_En",      "CmdSize",      "BlockSize_X", "BlockSize_Y",
                                   "BlockSize_Z",  "Wrap_X",       "Wrap_Y",      "Wrap_Z",
                                   "Start_X_Addr", "Start_Y_Addr", "Start_Z_Addr", "Stride_Y",
                                   "Stride_Z",     "Offset_0",     "Offset_1"};

// A descriptor with generator "g" of each kind, every register 4 bytes wide.
class LegacyDevice {
public:
  // Registers must exist before the memory controller entries name them. The generator "g" of each
  // kind matches the register prefixes added here, and stream "s" is given id 5 and the
  // write-to-memory direction.
  explicit LegacyDevice(MockDevice::Options options = MockDevice::Options()) : mock(options)
  {
    // push_back past capacity would move the strings and leave the records' c_str pointers
    // dangling. The 29 names here stay below 64.
    names.reserve(64);  // register records keep pointers to these names
    qor_init_registers(mock.qorfile);
    // add advances this by 4 per register, so the register at index i of names sits at address 4 *
    // i. WriteLog relies on that layout.
    uint32_t address = 0;
    for (const char *suffix : suffixes_2d)
      add(std::string("LegacyAddrGen.AddrGen_addrgen_g_") + suffix, address);
    for (const char *suffix : suffixes_3d)
      add(std::string("Block3dAddrGen.Blk3dAddrGen_g_") + suffix, address);
    add("MemoryControllerPro.MemoryControllerPro_Int_Enable_AND", address);
    add("MemoryControllerPro.MemoryControllerPro_Int_Disable_OR", address);
    qor_init_memory_controller(mock.qorfile);
    qor_add_memory_controller_addrgen_2dstrided(mock.qorfile, "g");
    qor_add_memory_controller_addrgen_3dblocking(mock.qorfile, "g", 2);
    qor_add_memory_controller_stream(mock.qorfile, "s", 5, WRITE_TO_MEMORY);
  }
  void add(const std::string &name, uint32_t &address)
  {
    names.push_back(name);
    qor_add_register(mock.qorfile, names.back().c_str(), address, 4, hwInt(32));
    address += 4;
  }
  // Reads chip A and reinterprets the 32 bits as signed, so negative values like a
  // Slow_Stride_Modified of -98303 compare correctly.
  int32_t reg(const std::string &name)
  {
    return static_cast<int32_t>(qor_read_scalar(mock.device, name.c_str(), FPGA_A));
  }
  int32_t reg2d(const char *suffix) { return reg(std::string("LegacyAddrGen.AddrGen_addrgen_g_") + suffix); }
  int32_t reg3d(const char *suffix) { return reg(std::string("Block3dAddrGen.Blk3dAddrGen_g_") + suffix); }
  std::vector<std::string> names;
  MockDevice mock;
};

// The 2D strided values written from the formulas, with floating-point
// ceilings instead of integer ones.
std::map<std::string, long long> expected_2d(int nx, int ny, int nz, int start, int addr_en,
                                             int z_stride, int stride_mode, int offset)
{
  // n is the number of elements in one x-y slice, and the command size is n capped at 128.
  long long n = 1LL * nx * ny, cs = std::min(n, 128LL);
  std::map<std::string, long long> r;
  long long top;
  // Strided case 4x4x100 with z_stride 1024: cs = 16, Fast_Stride = ceil(1024 / 512) = 2 with MUL
  // 1, top = ceil(100 / 16) = 7, the last command is 100 - 96 = 4, and the slow stride is 1 - 6 *
  // 1024 * 16 = -98303.
  if (stride_mode) {
    r["Fast_Stride"] = z_stride < 128 ? z_stride : (long long)std::ceil(z_stride / 512.0);
    r["Fast_Stride_MUL"] = z_stride >= 128;
    r["CMD_Mul_FastStride"] = 1LL * z_stride * cs;
    top = (long long)std::ceil((double)nz / cs);
    r["Fast_LastCMD_Size"] = nz - (top - 1) * cs;
    r["Slow_Stride_Modified"] = 1 - (top - 1) * z_stride * cs;
    r["Slow_Top"] = n;
    r["Slow_Offset_plus_Start_Addr"] = offset > 0 ? start + offset : start;
  } else {
    r["Fast_Stride"] = 1;
    r["Fast_Stride_MUL"] = 0;
    r["CMD_Mul_FastStride"] = cs;
    top = (long long)std::ceil((double)n / cs);
    r["Fast_LastCMD_Size"] = n - (top - 1) * cs;
    r["Slow_Stride_Modified"] = z_stride - (top - 1) * cs;
    r["Slow_Top"] = nz;
    r["Slow_Offset_plus_Start_Addr"] = offset > 0 ? start + 1LL * z_stride * offset : start;
  }
  r["Fast_Top_CMDs"] = top;
  // A non-positive offset gives a wrap of 0 and leaves the start address unchanged. The -2 case
  // relies on this.
  r["Slow_Top_Wrap"] = offset > 0 ? offset + 1 : 0;
  r["Command_Size"] = cs;
  r["Addr_En"] = addr_en;
  r["Start_Addr"] = start;
  return r;
}

// Fields appear in the order the 2D setter takes them.
struct Case2d {
  int nx, ny, nz, start, addr_en, z_stride, stride_mode, offset;
};

TEST(LegacyAddressGenerators, StridedRegistersFollowTheFormulas)
{
  // In the third case n = 200, so cs = 128 and top = 2. The start becomes 64 + 200 * 3 = 664 and
  // the wrap becomes 4. The last case sits at the 4096 dimension limit.
  const Case2d cases[] = {
      {4, 4, 100, 0, 1, 1024, 1, 0},    // fast stride 2, slow stride -98303
      {1000, 1, 1, 0, 1, 1000, 0, 0},   // linear 1000: 8 commands, the last of 104
      {20, 10, 7, 64, 3, 200, 0, 3},    // nx*ny 200: command size 128, offset 3
      {10, 10, 50, 8, 1, 127, 1, -2},   // fast stride 127 without multiplier; offset ignored
      {10, 10, 300, 8, 1, 65535, 1, 2}, // the largest z_stride
      {4096, 1, 4096, 0, 1, 4096, 0, 0},
  };
  // A fresh device for each case keeps a previous case's register values from satisfying a later
  // case's expectations.
  for (const Case2d &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nx << "x" << c.ny << "x" << c.nz << " z " << c.z_stride);
    LegacyDevice dev;
    char name[] = "g";
    EXPECT_EQ(qor_memctrlpro_set_registers_2dstrided(dev.mock.device, name, c.nx, c.ny, c.nz,
                                                     c.start, c.addr_en, c.z_stride,
                                                     c.stride_mode, c.offset, FPGA_A),
              0);
    EXPECT_TRUE(dev.mock.take_errors().empty());
    // Checks all twelve 2D registers, including those the formulas leave at constants.
    for (const auto &[suffix, value] :
         expected_2d(c.nx, c.ny, c.nz, c.start, c.addr_en, c.z_stride, c.stride_mode, c.offset))
      EXPECT_EQ(dev.reg2d(suffix.c_str()), value) << suffix;
  }
}

// Each out-of-range input must be refused before any register is touched.
TEST(LegacyAddressGenerators, StridedRangesAreRefused)
{
  LegacyDevice dev;
  char name[] = "g", other[] = "h";
  qor_device_handle_t *device = dev.mock.device;
  struct Case {
    int nx, ny, nz, z_stride, mode;
    const char *message;
  } cases[] = {
      {4097, 1, 1, 4097, 0, "Legacy address generator does not support data sets with dimension "
                            "> 4096"},
      {0, 1, 1, 1, 0, "Legacy address generator does not support data sets with dimension < 1"},
      {1, 1, -3, 1, 0, "Legacy address generator does not support data sets with dimension < 1"},
      {10, 10, 1, 65536, 1, "Legacy address generator does not support z_stride > 65535 or < "
                            "nx*ny."},
      {10, 10, 1, 99, 1, "Legacy address generator does not support z_stride > 65535 or < "
                         "nx*ny."},
      {10, 10, 1, 99, 0, "Legacy address generator does not support z_stride < nx*ny."},
  };
  // Clearing the call log here means the count below covers only the refused calls.
  orvaneos_mock_clear_calls();
  for (const Case &c : cases) {
    // Each refusal returns -1 and reports exactly one error, with code 0 and the matching text.
    EXPECT_EQ(qor_memctrlpro_set_registers_2dstrided(device, name, c.nx, c.ny, c.nz, 0, 1,
                                                     c.z_stride, c.mode, 0, FPGA_A),
              -1);
    EXPECT_EQ(dev.mock.take_errors(), (std::vector<ReportedError>{{0, c.message}}));
  }
  // Not a single word was written for any refused case, so the range checks run before any write.
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 0u);
  // Looking up the unknown generator "h" fails with its own message.
  EXPECT_EQ(qor_memctrlpro_set_addr_en_2dstrided(device, other, 1, FPGA_A), -1);
  EXPECT_EQ(dev.mock.take_errors(),
            (std::vector<ReportedError>{{0, "There is no 2d address generator called h"}}));
}

TEST(LegacyAddressGenerators, BlockingRegistersOffsetsAndMasks)
{
  // A Rowan card with FPGA_B as target. The check at the end shows that chip 1 stayed all zero.
  MockDevice::Options rowan;
  rowan.card_type = QOR_CARD_TYPE_ROWAN;
  LegacyDevice dev(rowan);
  char name[] = "g";
  qor_device_handle_t *device = dev.mock.device;
  // The expected values below are derived from these arguments: wraps from block size plus start
  // minus the dimension, starts and strides from products of the 64 and 10 extents.
  ASSERT_EQ(qor_memctrlpro_set_registers_3dblocking(device, name, 3, 16, 8, 300, 5, 6, 7, 64, 10,
                                                    200, FPGA_B),
            0);
  EXPECT_EQ(dev.reg3d("CmdSize"), 16);
  EXPECT_EQ(dev.reg3d("Wrap_X"), 64);
  EXPECT_EQ(dev.reg3d("Wrap_Y"), 8 + 6 - 10);   // by + sy - ly
  EXPECT_EQ(dev.reg3d("Wrap_Z"), 300 + 7 - 200);
  EXPECT_EQ(dev.reg3d("Start_X_Addr"), 5);
  EXPECT_EQ(dev.reg3d("Start_Y_Addr"), 6 * 64);
  EXPECT_EQ(dev.reg3d("Start_Z_Addr"), 7 * 64 * 10);
  EXPECT_EQ(dev.reg3d("Stride_Y"), 64);
  EXPECT_EQ(dev.reg3d("Stride_Z"), 64 * 10);
  // A second argument of 300 yields a CmdSize of 128. Wrap_Y reads 0 here, where by + sy - ly
  // would be 1 + 0 - 10.
  ASSERT_EQ(qor_memctrlpro_set_registers_3dblocking(device, name, 3, 300, 1, 1, 0, 0, 0, 400, 10,
                                                    10, FPGA_A),
            0);
  EXPECT_EQ(dev.reg3d("CmdSize"), 128);
  EXPECT_EQ(dev.reg3d("Wrap_Y"), 0);
  // Stream 1 writes Offset_1. Stream 2 has no offset register and is refused with -1 and an error.
  EXPECT_EQ(qor_memctrlpro_set_offset_3dblocking(device, name, 1, 4242, FPGA_A), 0);
  EXPECT_EQ(dev.reg3d("Offset_1"), 4242);
  EXPECT_EQ(qor_memctrlpro_set_offset_3dblocking(device, name, 2, 1, FPGA_A), -1);
  // The first mask goes to the OR disable register and the second to the AND enable register.
  EXPECT_EQ(qor_memctrlpro_set_interrupt_mask(device, 0x0F, 0x30, FPGA_A), 0);
  EXPECT_EQ(dev.reg("MemoryControllerPro.MemoryControllerPro_Int_Enable_AND"), 0x30);
  EXPECT_EQ(dev.reg("MemoryControllerPro.MemoryControllerPro_Int_Disable_OR"), 0x0F);
  // Stream "s" reports the id and direction it was added with. The unknown "t" gives -1 and error
  // 123.
  EXPECT_EQ(qor_get_memory_controller_stream_id(device, "s"), 5);
  EXPECT_EQ(qor_get_memory_controller_stream_direction(device, "s"), WRITE_TO_MEMORY);
  EXPECT_EQ(qor_get_memory_controller_stream_id(device, "t"), -1);
  EXPECT_EQ(dev.mock.take_errors(),
            (std::vector<ReportedError>{
                {0, "Invalid stream id '2' when setting offset of 3D blocking address "
                    "generator\n"},
                {123, "There is no memory controller stream called t"}}));
  // On a Rowan card nothing went to chip B.
  EXPECT_EQ(dev.mock.chain(1, 48, 60), std::vector<int>(60, 0));
}

// The register writes a call makes, by register name, in the order the
// card received them (the mock card's write hook; every register of
// LegacyDevice is 4 bytes at 4 times its place in `names`).
class WriteLog {
public:
  // Only one write hook is active at a time. The hook keeps this pointer, so copies are deleted
  // and the destructor removes the hook.
  explicit WriteLog(const LegacyDevice &dev) : m_dev(dev)
  {
    orvaneos_mock_set_write_hook(&WriteLog::record, this);
  }
  ~WriteLog() { orvaneos_mock_set_write_hook(nullptr, nullptr); }
  WriteLog(const WriteLog &) = delete;
  WriteLog &operator=(const WriteLog &) = delete;
  // The writes since the last take, with the names' common prefix removed.
  std::vector<std::string> take(const std::string &prefix)
  {
    std::vector<std::string> taken;
    for (const std::string &name : m_names)
      taken.push_back(name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size())
                                                                   : name);
    m_names.clear();
    return taken;
  }

private:
  // Ignores any write that is not a register write. A write of several words is logged as one
  // entry per 4-byte word.
  static void record(orvane_context_t *, const orvaneos_mock_write *write, void *arg)
  {
    auto *log = static_cast<WriteLog *>(arg);
    if (write->kind != ORVANEOS_MOCK_REGISTERS)
      return;
    // Addresses past the known registers are logged as "address N", so stray writes show up in the
    // comparison instead of being dropped.
    for (uint32_t a = write->address; a < write->address + write->count; a += 4)
      log->m_names.push_back(a / 4 < log->m_dev.names.size() ? log->m_dev.names[a / 4]
                                                             : "address " + std::to_string(a));
  }
  // The log holds a reference to the device, so the LegacyDevice must outlive the WriteLog.
  const LegacyDevice &m_dev;
  std::vector<std::string> m_names;
};

// Each generator's registers are written one by one in the order the
// generator takes them up: for the 2D generator the slow counter's top
// and the enable first and the start address last; for the 3D generator
// the enable, the command size, then block sizes, wraps, starts and
// strides by axis. The interrupt masks: the AND enable before the OR
// disable.
TEST(LegacyAddressGenerators, RegistersAreWrittenInTheGeneratorsOrder)
{
  LegacyDevice dev;
  char name[] = "g";
  qor_device_handle_t *device = dev.mock.device;
  WriteLog log(dev);
  const std::string p2d = "LegacyAddrGen.AddrGen_addrgen_g_", p3d = "Block3dAddrGen.Blk3dAddrGen_g_";
  // Both the linear and the strided mode must produce the same write order.
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "strided" : "linear");
    ASSERT_EQ(qor_memctrlpro_set_registers_2dstrided(device, name, 10, 10, 50, 8, 1, 1024, mode,
                                                     2, FPGA_A),
              0);
    EXPECT_EQ(log.take(p2d),
              (std::vector<std::string>{"Slow_Top", "Addr_En", "Slow_Stride_Modified",
                                        "Slow_Top_Wrap", "Slow_Offset_plus_Start_Addr",
                                        "Fast_Stride", "Fast_Stride_MUL", "CMD_Mul_FastStride",
                                        "Fast_Top_CMDs", "Fast_LastCMD_Size", "Command_Size",
                                        "Start_Addr"}));
  }
  // A full 3D set writes neither Offset register. Those registers are written only by
  // qor_memctrlpro_set_offset_3dblocking.
  ASSERT_EQ(qor_memctrlpro_set_registers_3dblocking(device, name, 1, 16, 8, 300, 5, 6, 7, 64, 10,
                                                    200, FPGA_A),
            0);
  EXPECT_EQ(log.take(p3d),
            (std::vector<std::string>{"Addr_En", "CmdSize", "BlockSize_X", "BlockSize_Y",
                                      "BlockSize_Z", "Wrap_X", "Wrap_Y", "Wrap_Z",
                                      "Start_X_Addr", "Start_Y_Addr", "Start_Z_Addr",
                                      "Stride_Y", "Stride_Z"}));
  // The single-register setters each write exactly their one register.
  EXPECT_EQ(qor_memctrlpro_set_offset_3dblocking(device, name, 1, 4242, FPGA_A), 0);
  EXPECT_EQ(log.take(p3d), std::vector<std::string>{"Offset_1"});
  EXPECT_EQ(qor_memctrlpro_set_addr_en_3dblocking(device, name, 0, FPGA_A), 0);
  EXPECT_EQ(log.take(p3d), std::vector<std::string>{"Addr_En"});
  EXPECT_EQ(qor_memctrlpro_set_addr_en_2dstrided(device, name, 0, FPGA_A), 0);
  EXPECT_EQ(log.take(p2d), std::vector<std::string>{"Addr_En"});
  EXPECT_EQ(qor_memctrlpro_set_interrupt_mask(device, 0x0F, 0x30, FPGA_A), 0);
  // The AND enable register is written before the OR disable register.
  EXPECT_EQ(log.take("MemoryControllerPro.MemoryControllerPro_"),
            (std::vector<std::string>{"Int_Enable_AND", "Int_Disable_OR"}));
  EXPECT_TRUE(dev.mock.take_errors().empty());
}

}  // namespace
