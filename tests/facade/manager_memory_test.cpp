/*
 * Tests memory settings for a manager memory controller. MemoryDevice declares one controller with
 * four groups and five data streams, and adds a 4-byte register for each name. A setting is
 * created for a controller. Its pattern setters compute register values into the setting's
 * per-group pattern list, which the arithmetic tests check against the formulas, and a bad
 * argument returns a code and records a message on the setting. Committing writes the enabled
 * groups' registers and the interrupt masks to the mock card, and each commit reports the recorded
 * errors. Further tests cover queries, cloning, the text dump, arbitration control and the status
 * and debug dump.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MockDevice.h"
#include "capabilities.h"
#include "manager_memory.h"
#include "mapped_registers.h"

namespace {

// Register suffixes of a STRIDE_2D group; each becomes prefix + "_" + suffix. The LINEAR group G1
// gets the same set, since its patterns are read through the stride2d settings too.
const char *const stride2d_suffixes[] = {
    "Addr_En",       "Start_Addr",      "Slow_Top",           "Slow_Stride_Modified",
    "Slow_Top_Wrap", "Slow_Offset_plus_Start_Addr", "Fast_Stride", "Fast_Stride_MUL",
    "CMD_Mul_FastStride", "Fast_Top_CMDs", "Fast_LastCMD_Size", "Command_Size"};
const char *const blocking3d_suffixes[] = {
    "Addr_En", "CmdSize", "BlockSize_X", "BlockSize_Y", "BlockSize_Z", "Wrap_X", "Wrap_Y",
    "Wrap_Z", "Start_X_Addr", "Start_Y_Addr", "Start_Z_Addr", "Stride_Y", "Stride_Z",
    "Offset_0", "Offset_1"};
// Controller-wide registers under the controller prefix MC: the interrupt masks, PHY and queue
// state, and five command and five data counters.
const char *const controller_suffixes[] = {
    "Int_Enable_AND", "Int_Disable_OR", "phy_init_done", "MemCtrl_Idle", "MemCmd_QEmpty",
    "MemCmd_QFull", "CMD_Counter0", "CMD_Counter1", "CMD_Counter2", "CMD_Counter3",
    "CMD_Counter4", "Data_Counter0", "Data_Counter1", "Data_Counter2", "Data_Counter3",
    "Data_Counter4"};

// Controller mc (prefix MC, burst length 6) with groups lin (LINEAR, G1),
// str (STRIDE_2D, G2), blk (BLOCKING_3D, G3, two streams) and cmd (STREAM);
// every register 4 bytes wide.
class MemoryDevice {
public:
  // G4 (the STREAM group cmd) gets no registers of its own.
  explicit MemoryDevice(MockDevice::Options options = MockDevice::Options()) : mock(options)
  {
    // 16 + 24 + 15 + 1 = 56 names are added, fewer than 64, so the vector never reallocates and
    // each c_str passed to qor_add_register stays where it was.
    names.reserve(64);
    qor_init_registers(mock.qorfile);
    for (const char *suffix : controller_suffixes)
      add(std::string("MC_") + suffix);
    for (const char *suffix : stride2d_suffixes) {
      add(std::string("G1_") + suffix);
      add(std::string("G2_") + suffix);
    }
    for (const char *suffix : blocking3d_suffixes)
      add(std::string("G3_") + suffix);
    // The arbitration control register written by qor_set_arb_control() in
    // ArbitrationStatusAndCounters.
    add("MemoryControllerPro.MemoryControllerPro_Arb_Control");
    qor_manager_init_memctls(mock.qorfile);
    // Burst length 6 is what qor_group_burst_length() returns and what scales the counters in the
    // debug dump.
    qor_manager_add_memctl(mock.qorfile, "mc", "MC", 6);
    qor_manager_add_memctl_group(mock.qorfile, "mc", "lin", "G1", LINEAR);
    qor_manager_add_memctl_group(mock.qorfile, "mc", "str", "G2", STRIDE_2D);
    qor_manager_add_memctl_group(mock.qorfile, "mc", "blk", "G3", BLOCKING_3D);
    qor_manager_add_memctl_group(mock.qorfile, "mc", "cmd", "G4", STREAM);
    // Arguments after the group are the stream name, its id within the group, its id in the
    // controller (0 to 31, as the death test shows) and its direction. b1, for example, is id 1 in
    // blk and id 3 overall.
    qor_manager_add_memctl_data_stream(mock.qorfile, "mc", "lin", "r0", 0, 0, READ);
    qor_manager_add_memctl_data_stream(mock.qorfile, "mc", "str", "w1", 0, 1, WRITE);
    qor_manager_add_memctl_data_stream(mock.qorfile, "mc", "blk", "b0", 0, 2, READ);
    qor_manager_add_memctl_data_stream(mock.qorfile, "mc", "blk", "b1", 1, 3, WRITE);
    qor_manager_add_memctl_data_stream(mock.qorfile, "mc", "cmd", "c", 0, 4, READ);
  }
  // Register n (counting from 1) sits at address 4n, so the 4-byte registers never overlap.
  void add(const std::string &name)
  {
    names.push_back(name);
    qor_add_register(mock.qorfile, names.back().c_str(), 4 * static_cast<uint32_t>(names.size()), 4,
                     hwInt(32));
  }
  // Reads as signed 32 bits so that negative values such as a slow stride compare equal.
  int32_t reg(const std::string &name)
  {
    return static_cast<int32_t>(qor_read_scalar(mock.device, name.c_str(), FPGA_A));
  }
  void set(const std::string &name, uint64_t value)
  {
    qor_set_scalar(mock.device, name.c_str(), value, FPGA_A);
  }
  // Commands of 128 words by default; a size of 0 makes the constructor return nullptr.
  qor_memory_setting_t *setting(int cmd_size = 128)
  {
    return new_qor_memory_setting_with_size(mock.qorfile, "mc", cmd_size);
  }
  std::vector<std::string> names;
  MockDevice mock;
};

// Patterns follow the order in which groups were added (lin 0, str 1, blk 2), and the list head
// itself holds the first one. The reference points into the setting and is valid only until it is
// deleted.
const qor_stride2d_t &stride2d_of(const qor_memory_setting_t *setting, int group)
{
  const qor_list *node = &setting->patterns;
  for (int i = 0; i < group; i++)
    node = node->next;
  return static_cast<const qor_address_pattern_t *>(node->data)->settings.stride2d;
}

const qor_blocking3d_t &blocking3d_of(const qor_memory_setting_t *setting)
{
  // blk is the third group, so its pattern is two nodes past the head.
  return static_cast<const qor_address_pattern_t *>(setting->patterns.next->next->data)
      ->settings.blocking3d;
}

// mode 0 is linear and 1 is strided; z_stride only matters in strided mode.
struct L2dCase {
  int cmd_size, nx, ny, nz, z_stride, mode;
};

TEST(MemorySettingArithmetic, LinearAndStridedPatternsFollowTheFormulas)
{
  // Reference values from the formulas, with floating-point ceilings.
  const L2dCase cases[] = {
      {128, 1000, 1, 1, 1000, 0},  // the worked linear example
      {64, 4, 4, 100, 1024, 1},    // the worked strided example
      {128, 10, 10, 7, 127, 1},   {128, 10, 10, 7, 128, 1}, {128, 10, 10, 7, 513, 1},
      {128, 10, 10, 7, 65024, 1}, {16, 10, 10, 3, 100, 1},  // nz below the command size
      {100, 30, 7, 9, 500, 0},
  };
  for (const L2dCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nx << "x" << c.ny << "x" << c.nz << " z" << c.z_stride
                                    << " mode " << c.mode);
    MemoryDevice dev;
    qor_memory_setting_t *setting = dev.setting(c.cmd_size);
    ASSERT_NE(setting, nullptr);
    // The plain linear call is used only for a 1-D linear case (ny and nz both 1).
    int result = c.mode == 0 && c.ny == 1 && c.nz == 1
                     ? qor_memory_stream_set_access_pattern_linear(setting, "lin", c.nx)
                     : qor_memory_stream_set_access_pattern_stride2d(setting, c.mode ? "str" : "lin",
                                                                     c.nx, c.ny, c.nz,
                                                                     c.z_stride, c.mode, 0);
    // Calling stride2d on the LINEAR group lin returns 160 (wrong address pattern), and the case
    // then uses the linear_3d form.
    if (c.mode == 0 && !(c.ny == 1 && c.nz == 1)) {
      // A LINEAR group takes no strided call: its linear_3d form instead.
      EXPECT_EQ(result, 160);
      result = qor_memory_stream_set_access_pattern_linear_3d(setting, "lin", c.nx, c.ny, c.nz);
    }
    ASSERT_EQ(result, 0);
    const qor_stride2d_t &s = stride2d_of(setting, c.mode ? 1 : 0);
    // cs is the command size cut to the words in a row. For example 100000 words per command over
    // 10 x 10 words gives cs = 100.
    long long n = 1LL * c.nx * c.ny;
    long long cs = std::min<long long>(c.cmd_size, n);
    // The linear stride between rows is nx for 1-D and nx x ny for 3-D, so a 3-D linear pattern is
    // contiguous.
    long long z = c.mode ? c.z_stride : (c.ny == 1 && c.nz == 1 ? c.nx : n);
    EXPECT_EQ(s.command_size, cs);
    if (c.mode) {
      long long top = (long long)std::ceil((double)c.nz / cs);
      // Strides below 128 are kept as is, with fast_stride_mul 0; larger ones are counted in units
      // of 512, with the flag 1. For example 513 gives ceil(513 / 512) = 2 and 65024 gives 127.
      EXPECT_EQ(s.fast_stride, z < 128 ? z : (long long)std::ceil(z / 512.0));
      EXPECT_EQ(s.fast_stride_mul, z >= 128 ? 1 : 0);
      EXPECT_EQ(s.cmd_mul_faststride, z * cs);
      EXPECT_EQ(s.fast_top_cmds, top);
      EXPECT_EQ(s.fast_lastcmd_size, c.nz - (top - 1) * cs);
      EXPECT_EQ(s.slow_stride_modified, 1 - (top - 1) * z * cs);
      EXPECT_EQ(s.slow_top, n);
    } else {
      // Worked linear case 128, 1000: ceil(1000 / 128) = 8 commands, the last of 1000 - 7 x 128 =
      // 104 words, and a slow stride of 1000 - 896 = 104.
      long long top = (long long)std::ceil((double)n / cs);
      EXPECT_EQ(s.fast_stride, 1);
      EXPECT_EQ(s.fast_stride_mul, 0);
      EXPECT_EQ(s.cmd_mul_faststride, cs);
      EXPECT_EQ(s.fast_top_cmds, top);
      EXPECT_EQ(s.fast_lastcmd_size, n - (top - 1) * cs);
      EXPECT_EQ(s.slow_stride_modified, z - (top - 1) * cs);
      EXPECT_EQ(s.slow_top, c.ny == 1 && c.nz == 1 ? 1 : c.nz);
    }
    EXPECT_EQ(s.slow_top_wrap, 0);
    delete_qor_memory_setting(setting);
  }
  // By hand, from the rules above: 4 x 4 words over 100 rows 1024 apart take
  // commands of n = 16 (below the burst count 64), ceil(100 / 16) = 7 of
  // them, and a slow stride of 1 - 6 * 1024 * 16 = -98303.
  MemoryDevice dev;
  // Command size 64 is cut to n = 16, as in the worked numbers above.
  qor_memory_setting_t *setting = dev.setting(64);
  ASSERT_EQ(qor_memory_stream_set_access_pattern_stride2d(setting, "str", 4, 4, 100, 1024, 1, 0),
            0);
  EXPECT_EQ(stride2d_of(setting, 1).slow_stride_modified, -98303);
  EXPECT_EQ(stride2d_of(setting, 1).fast_top_cmds, 7);
  delete_qor_memory_setting(setting);
}

TEST(MemorySettingArithmetic, OutOfRangeArgumentsAreRecorded)
{
  MemoryDevice dev;
  // A command size of 100000 is above any row here, so every cs equals nx x ny and only the
  // argument bounds decide each result.
  qor_memory_setting_t *setting = dev.setting(100000);
  struct Case {
    int result;
    int code;
  } cases[] = {
      {qor_memory_stream_set_access_pattern_linear(setting, "lin", 4096), 0},
      {qor_memory_stream_set_access_pattern_linear(setting, "lin", 4097), 162},
      {qor_memory_stream_set_access_pattern_linear(setting, "lin", 0), 162},
      {qor_memory_stream_set_access_pattern_stride2d(setting, "str", 10, 10, 1, 65025, 1, 0), -1},
      // 65536 x 65536 would wrap to 0 in 32 bits and pass the bound.
      {qor_memory_stream_set_access_pattern_stride2d(setting, "str", 65536, 65536, 1, 100, 1, 0),
       162},
      // z_stride x command size (65024 x 65535) does not fit in 32 bits.
      {qor_memory_stream_set_access_pattern_stride2d(setting, "str", 255, 257, 1, 65024, 1, 0),
       -1},
      {qor_memory_stream_set_access_pattern_linear_3d(setting, "lin", 0x40000, 0x40000, 1), -1},
      {qor_memory_stream_set_access_pattern_linear(setting, "none", 5), 159},
      {qor_memory_stream_set_access_pattern_blocking3d(setting, "str", 1, 1, 1, 0, 0, 0, 4, 4, 4),
       160},
  };
  std::vector<int> results, expected;
  for (const Case &c : cases) {
    results.push_back(c.result);
    expected.push_back(c.code);
  }
  EXPECT_EQ(results, expected);
  std::vector<std::string> texts;
  for (const qor_list *e = &setting->errors; e != nullptr && e->data != nullptr; e = e->next)
    texts.push_back(static_cast<const qor_memory_error_t *>(e->data)->msg);
  // Each of the eight failing calls adds one message, in call order; the accepted 4096 call adds
  // none.
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[0], "qor_memory_stream_set_access_pattern_linear(): size 4097 must be < 4096. Use "
                      "qor_memory_set_access_pattern_linear_3d() to decompose large sizes into x, "
                      "y and z dimensions.");
  EXPECT_EQ(texts[1], "qor_memory_stream_set_access_pattern_linear(): size 0 must be > 0.");
  EXPECT_EQ(texts[2], "set_access_pattern_l2d(): z_stride out of range for strided mode: "
                      "z_stride = 65025, nx = 10, ny = 10 z_stride must be >= nx*ny and <= 65024");
  EXPECT_EQ(texts[6], "qor_memory_stream_set_access_pattern_linear(): no group none");
  EXPECT_EQ(texts[7], "qor_memory_stream_set_access_pattern_blocking3d(): group str has wrong "
                      "address pattern STRIDE_2D");
  delete_qor_memory_setting(setting);
}

TEST(MemorySettingArithmetic, BlockingAndLinear1dPatterns)
{
  MemoryDevice dev;
  qor_memory_setting_t *setting = dev.setting(16);
  // Arguments are the block sizes bx, by, bz, the starts sx, sy, sz and the volume sizes lx, ly,
  // lz.
  ASSERT_EQ(qor_memory_stream_set_access_pattern_blocking3d(setting, "blk", 32, 8, 4, 10, 6, 3,
                                                            100, 10, 5),
            0);
  const qor_blocking3d_t &b = blocking3d_of(setting);
  EXPECT_EQ(b.cmd_size, 16);            // min(command size, bx)
  // 8 + 6 - 10 = 4; the z wrap is 4 + 3 - 5 = 2.
  EXPECT_EQ(b.wrap_y, 8 + 6 - 10);      // by + sy - ly
  EXPECT_EQ(b.wrap_z, 4 + 3 - 5);
  EXPECT_EQ(b.start_y_addr, 6 * 100);   // sy x lx
  // sz x lx x ly = 3 x 100 x 10 = 3000, and the z stride is lx x ly = 1000.
  EXPECT_EQ(b.start_z_addr, 3 * 100 * 10);
  EXPECT_EQ(b.stride_z, 100 * 10);
  // Beyond 31 bits the start is the 32-bit word the register takes.
  ASSERT_EQ(qor_memory_stream_set_access_pattern_blocking3d(setting, "blk", 1, 1, 1, 0, 0, 4095,
                                                            1023, 1023, 4095),
            0);
  // 4095 x 1023 x 1023 = 4285536255 is above 2^31 but below 2^32, so only the unsigned 32-bit view
  // matches.
  EXPECT_EQ(static_cast<uint32_t>(blocking3d_of(setting).start_z_addr), 4095u * 1023u * 1023u);
  // Changed from the accepted call only by lx = 1024, which returns 161.
  EXPECT_EQ(qor_memory_stream_set_access_pattern_blocking3d(setting, "blk", 1, 1, 1, 0, 0, 0,
                                                            1024, 1, 1),
            161);
  // bx = 5 with lx = 4 returns 162, and a start sx = 5 with lx = 4 returns 163.
  EXPECT_EQ(qor_memory_stream_set_access_pattern_blocking3d(setting, "blk", 5, 1, 1, 0, 0, 0, 4,
                                                            1, 1),
            162);
  EXPECT_EQ(qor_memory_stream_set_access_pattern_blocking3d(setting, "blk", 1, 1, 1, 5, 0, 0, 4,
                                                            1, 1),
            163);
  // linear1d on a BLOCKING_3D group returns 160.
  EXPECT_EQ(qor_memory_stream_set_access_pattern_linear1d(setting, "blk", 1, 0, 4), 160);
  delete_qor_memory_setting(setting);
}

TEST(MemorySettingCommit, RegistersOfEveryGroupAndTheMasks)
{
  // A ROWAN card is used so the test can check, below, that nothing reaches the second chip even
  // though FPGA_B is passed to the commit.
  MockDevice::Options rowan;
  rowan.card_type = QOR_CARD_TYPE_ROWAN;
  MemoryDevice dev(rowan);
  qor_memory_setting_t *setting = dev.setting(64);
  // A start address set before the pattern is still kept and added into
  // slow_offset_plus_start_addr once the pattern is set.
  ASSERT_EQ(qor_memory_stream_set_start_address(setting, "w1", 1000), 0);  // before the pattern
  ASSERT_EQ(qor_memory_stream_set_access_pattern_stride2d(setting, "str", 4, 4, 100, 1024, 1, 3),
            0);
  EXPECT_EQ(stride2d_of(setting, 1).slow_offset_plus_start_addr, 1003);  // strided: offset x 1
  ASSERT_EQ(qor_memory_stream_set_access_pattern_blocking3d(setting, "blk", 8, 2, 2, 1, 1, 1, 16,
                                                            4, 4),
            0);
  qor_memory_stream_set_enable(setting, "w1", 1);
  qor_memory_stream_set_enable(setting, "b1", 1);
  qor_memory_stream_set_start_address(setting, "b1", 77);
  // Since b0 is not written, G3_Offset_0 keeps the 9 set directly on the card.
  qor_memory_stream_set_start_address(setting, "b0", 55);  // b0 stays disabled: not written
  // w1 (controller id 1) and c (id 4) become bits 1 and 4 of MC_Int_Enable_AND.
  EXPECT_EQ(qor_memory_stream_interrupt_on(setting, "w1", "c", nullptr), 0);
  qor_memory_stream_interrupt_any(setting);
  dev.set("G3_Offset_0", 9);
  ASSERT_EQ(qor_memory_commit_setting(dev.mock.device, setting, FPGA_B), 0);
  EXPECT_TRUE(dev.mock.take_errors().empty());
  const qor_stride2d_t &s = stride2d_of(setting, 1);
  EXPECT_EQ(dev.reg("G1_Addr_En"), 0);  // lin was never enabled
  EXPECT_EQ(dev.reg("G2_Addr_En"), 1);
  EXPECT_EQ(dev.reg("G2_Start_Addr"), 1000);
  EXPECT_EQ(dev.reg("G2_Slow_Stride_Modified"), s.slow_stride_modified);
  EXPECT_EQ(dev.reg("G2_Slow_Offset_plus_Start_Addr"), 1003);
  EXPECT_EQ(dev.reg("G2_Slow_Top_Wrap"), 4);
  // z_stride x cs = 1024 x min(64, 16) = 16384.
  EXPECT_EQ(dev.reg("G2_CMD_Mul_FastStride"), 16384);
  // Only b1 is enabled in blk, so the mask has just its within-group bit, 1 << 1.
  EXPECT_EQ(dev.reg("G3_Addr_En"), 2);  // bit of b1 (id_in_group 1)
  // sz x lx x ly = 1 x 16 x 4 = 64; Stride_Y is lx = 16.
  EXPECT_EQ(dev.reg("G3_Start_Z_Addr"), 16 * 4);
  EXPECT_EQ(dev.reg("G3_Stride_Y"), 16);
  EXPECT_EQ(dev.reg("G3_Offset_1"), 77);
  EXPECT_EQ(dev.reg("G3_Offset_0"), 9);
  EXPECT_EQ(dev.reg("MC_Int_Enable_AND"), (1 << 1) | (1 << 4));  // ids in the controller
  EXPECT_EQ(dev.reg("MC_Int_Disable_OR"), 0);
  // Rowan: everything went to chip A.
  EXPECT_EQ(dev.mock.chain(1, 0, 256), std::vector<int>(256, 0));
  // Setting the start afterwards recomputes the sum.
  qor_memory_stream_set_start_address(setting, "w1", 2000);
  // A later start address recomputes the sum with the offset 3: 2000 + 3 = 2003.
  EXPECT_EQ(stride2d_of(setting, 1).slow_offset_plus_start_addr, 2003);

  int max_cmd = -1, reads = -1, writes = -1;
  // Only enabled streams are counted, and max_cmd is the largest per-group command size.
  qor_get_burst_sizes(setting, &max_cmd, &reads, &writes);
  EXPECT_EQ(max_cmd, 16);  // str: min(64, 16); blk: min(64, 8)
  EXPECT_EQ(reads, 0);     // b0 is disabled
  EXPECT_EQ(writes, 2);    // w1 and b1
  qor_memory_setting_t *clone = qor_clone_qor_memory_setting(setting);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(blocking3d_of(clone).offsets[1], 77);
  // The clone has its own offsets array, with the same values.
  EXPECT_NE(blocking3d_of(clone).offsets, blocking3d_of(setting).offsets);
  delete_qor_memory_setting(clone);
  delete_qor_memory_setting(setting);
}

TEST(MemorySettingCommit, RecordedErrorsAreDeliveredOnEveryCommit)
{
  MemoryDevice dev;
  qor_memory_setting_t *setting = dev.setting();
  qor_memory_stream_set_enable(setting, "r0", 1);
  // The unknown name returns 123, while the bit of the known stream r0 is still set.
  EXPECT_EQ(qor_memory_stream_interrupt_on(setting, "r0", "nope", nullptr), 123);
  EXPECT_EQ(setting->int_enable_and, 1);  // the bit of the known name stays
  EXPECT_EQ(qor_memory_stream_set_access_pattern_linear(setting, "lin", 0), 162);
  // Errors stay recorded after a commit: each round the commit returns the first code, 123, writes
  // no register and reports both messages again.
  for (int round = 0; round < 2; round++) {
    orvaneos_mock_clear_calls();
    EXPECT_EQ(qor_memory_commit_setting(dev.mock.device, setting, FPGA_A), 123);
    EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 0u);
    EXPECT_EQ(dev.mock.take_errors(),
              (std::vector<ReportedError>{
                  {123, "qor_memory_stream_interrupt_on(): no data stream called nope"},
                  {162, "qor_memory_stream_set_access_pattern_linear(): size 0 must be > 0."}}));
  }
  delete_qor_memory_setting(setting);

  // Commit-time errors: an enabled group without pattern or start address.
  qor_memory_setting_t *fresh = dev.setting();
  qor_memory_stream_set_enable(fresh, "r0", 1);
  // An enabled group without a pattern fails with 156 before the start address is checked; once a
  // pattern is set, the missing start gives 158.
  EXPECT_EQ(qor_memory_commit_setting(dev.mock.device, fresh, FPGA_A), 156);
  qor_memory_stream_set_access_pattern_linear(fresh, "lin", 16);
  EXPECT_EQ(qor_memory_commit_setting(dev.mock.device, fresh, FPGA_A), 158);
  EXPECT_EQ(dev.mock.take_errors(),
            (std::vector<ReportedError>{
                {156, "Group lin has no address pattern set, you need to call "
                      "qor_memory_stream_set_access_pattern_stride2d()."},
                {158, "Group lin has no start address set, you need to call "
                      "qor_memory_stream_set_start_address()."}}));
  delete_qor_memory_setting(fresh);
}

TEST(MemorySettings, ConstructorsQueriesAndDump)
{
  MemoryDevice dev;
  // Command size 0 and an unknown controller name both give nullptr.
  EXPECT_EQ(dev.setting(0), nullptr);
  EXPECT_EQ(new_qor_memory_setting_with_size(dev.mock.qorfile, "other", 4), nullptr);
  // The default constructor works while one controller exists and returns nullptr once a second
  // one is added.
  qor_memory_setting_t *only = default_qor_memory_setting_with_size(dev.mock.qorfile, 4);
  ASSERT_NE(only, nullptr);
  delete_qor_memory_setting(only);
  qor_manager_add_memctl(dev.mock.qorfile, "rowan_sodimms", "MC", 8);
  EXPECT_EQ(default_qor_memory_setting_with_size(dev.mock.qorfile, 4), nullptr);
  // The new rowan_sodimms controller has no groups, so its setting has an empty pattern list.
  qor_memory_setting_t *by_family = new_qor_memory_setting_with_size(dev.mock.qorfile, "", 4);
  ASSERT_NE(by_family, nullptr);  // "" is the Rowan family's controller here
  EXPECT_EQ(qor_list_size(&by_family->patterns), 0);
  // Without groups the commit writes only the two masks.
  orvaneos_mock_clear_calls();
  // Without groups, only the two interrupt mask registers are written.
  EXPECT_EQ(qor_memory_commit_setting(dev.mock.device, by_family, FPGA_A), 0);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 2u);
  delete_qor_memory_setting(by_family);

  // The group name leads to its controller's burst length, 6; an unknown group, or a descriptor
  // without controller init, gives -1.
  EXPECT_EQ(qor_group_burst_length(dev.mock.qorfile, "blk"), 6);
  EXPECT_EQ(qor_group_burst_length(dev.mock.qorfile, "zz"), -1);
  MockDevice bare;
  EXPECT_EQ(qor_group_burst_length(bare.qorfile, "blk"), -1);  // no controller table
  EXPECT_EQ(qor_memory_stream_get_id(dev.mock.device, "b1"), 3);
  // b1 is stream 3 in the controller and 1 within blk.
  EXPECT_EQ(qor_memory_stream_get_id_within_group(dev.mock.device, "b1"), 1);
  EXPECT_EQ(qor_memory_stream_get_direction(dev.mock.device, "b1"), WRITE);
  EXPECT_EQ(qor_memory_stream_get_id(dev.mock.device, "zz"), -1);
  // Without qor_manager_init_memctls() the direction is FAIL and error 122 is reported; an unknown
  // stream name reports 123.
  EXPECT_EQ(qor_memory_stream_get_direction(bare.device, "b1"), FAIL);
  EXPECT_EQ(dev.mock.take_errors(), (std::vector<ReportedError>{{123, "No stream called zz."}}));
  EXPECT_EQ(bare.take_errors(),
            (std::vector<ReportedError>{{122, "You cannot get a stream direction before "
                                              "initialisation. You need to call "
                                              "qor_manager_init_memctls() first."}}));

  qor_memory_setting_t *setting = dev.setting(16);
  qor_memory_stream_set_access_pattern_linear1d(setting, "blk", 4, 0, 8);  // wrong type: 160
  // Command size 16 is cut to bx = 4, as the dump's cmd_size line shows.
  qor_memory_stream_set_access_pattern_blocking3d(setting, "blk", 4, 1, 1, 0, 0, 0, 8, 2, 2);
  char *text = nullptr;
  size_t size = 0;
  // open_memstream() allocates text; it is only complete after fclose() and must be released with
  // free().
  FILE *out = open_memstream(&text, &size);
  qor_dump_qor_memory_setting(setting, out);
  fclose(out);
  std::string dump(text, size);
  free(text);
  EXPECT_NE(dump.find("    group blk BLOCKING_3D\n        addr_en      0x0\n"
                      "        cmd_size     0x4 (4)\n"),
            std::string::npos);
  size_t first_lx = dump.find("        lx           0x8 (8)\n");
  ASSERT_NE(first_lx, std::string::npos);
  // The lx line is expected to appear at least twice.
  EXPECT_NE(dump.find("        lx           0x8 (8)\n", first_lx + 1), std::string::npos);
  // b1 is neither enabled nor given a start, so its offset is the 0xFFFFFFFF (-1) it was left
  // with, and the dump marks it disabled.
  EXPECT_NE(dump.find("        offset[b1(1)] 0xFFFFFFFF (-1) disabled\n"), std::string::npos);
  EXPECT_NE(dump.find("    group lin LINEAR\n        pattern not set\n"), std::string::npos);
  delete_qor_memory_setting(setting);
}

TEST(MemoryControllerStatus, ArbitrationStatusAndCounters)
{
  MemoryDevice dev;
  qor_device_handle_t *device = dev.mock.device;
  // reps sits in the low four bits and loops above them: 3 | 7 << 4 = 0x73.
  qor_set_arb_control(device, 3, 7, FPGA_A);
  EXPECT_EQ(dev.reg("MemoryControllerPro.MemoryControllerPro_Arb_Control"), 0x73);
  // Each out-of-range pair reports one error naming both values, and the register keeps 0x73.
  for (auto [reps, loops] : {std::pair{4, 0}, std::pair{-1, 0}, std::pair{0, 8}}) {
    qor_set_arb_control(device, reps, loops, FPGA_A);
    std::vector<ReportedError> errors = dev.mock.take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "reps is " + std::to_string(reps) + " but must be between 0 and 3, "
                              "loops is " + std::to_string(loops) + " but must be between 0 and 7");
  }
  EXPECT_EQ(dev.reg("MemoryControllerPro.MemoryControllerPro_Arb_Control"), 0x73);

  // While MC_phy_init_done reads 0 the status is -1 without any reported error; once it reads 1
  // the status is 0.
  EXPECT_EQ(qor_get_memory_status(device, FPGA_A), -1);  // phy_init_done reads 0
  EXPECT_TRUE(dev.mock.take_errors().empty());
  dev.set("MC_phy_init_done", 1);
  EXPECT_EQ(qor_get_memory_status(device, FPGA_A), 0);
  // The flag set here makes the dump print "Empty", and counter 3 belongs to b1, the stream with
  // controller id 3.
  dev.set("MC_MemCmd_QEmpty", 1);
  dev.set("MC_CMD_Counter3", 5);
  dev.set("MC_Data_Counter3", 7);
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  EXPECT_EQ(qor_memory_dump_debug(out, device, "mc", FPGA_A), 0);
  // An unknown controller returns 157 and prints nothing more to the stream.
  EXPECT_EQ(qor_memory_dump_debug(out, device, "zz", FPGA_A), 157);
  fclose(out);
  std::string dump(text, size);
  free(text);
  // Burst length 6: the counters are multiplied by 6 / 4 = 1.
  EXPECT_EQ(dump, "DRAM Phy: UP Empty\n"
                  " Id R/W Name             Cmd size Data size\n"
                  "  0  R  r0                      0         0\n"
                  "  1  W  w1                      0         0\n"
                  "  2  R  b0                      0         0\n"
                  "  3  W  b1                      5         7\n"
                  "  4  R  c                       0         0\n");
  EXPECT_EQ(dev.mock.take_errors(),
            (std::vector<ReportedError>{{157, "no memory controller zz"}}));
  MockDevice bare;
  // A card with no controller table gives 122.
  EXPECT_EQ(qor_get_memory_status(bare.device, FPGA_A), 122);
}

TEST(MemorySettings, BlockingIdsMustBeBelowTheStreamCount)
{
  MemoryDevice dev;
  qor_manager_add_memctl(dev.mock.qorfile, "bad", "MC", 4);
  qor_manager_add_memctl_group(dev.mock.qorfile, "bad", "blk", "G3", BLOCKING_3D);
  // The within-group id 5 is not below the group's single stream, so the constructor rejects the
  // controller with nullptr.
  qor_manager_add_memctl_data_stream(dev.mock.qorfile, "bad", "blk", "x", 5, 0, READ);
  EXPECT_EQ(new_qor_memory_setting_with_size(dev.mock.qorfile, "bad", 4), nullptr);
}

TEST(MemorySettingsDeathTest, StreamIdsOutsideTheMaskAbortTheBuilder)
{
  MemoryDevice dev;
  // Controller-wide stream ids must fit a 32-bit interrupt mask, so 32 and -1 both abort.
  EXPECT_DEATH(qor_manager_add_memctl_data_stream(dev.mock.qorfile, "mc", "blk", "x", 32, 0, READ),
               "stream ids must lie in 0 to 31");
  EXPECT_DEATH(qor_manager_add_memctl_data_stream(dev.mock.qorfile, "mc", "blk", "x", 0, -1, READ),
               "stream ids must lie in 0 to 31");
}

}  // namespace
