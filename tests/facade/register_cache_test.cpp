/*
 * Tests the device's scalar input write cache and its grouped register reads on a mock device that
 * records each call. CachedDevice declares the registers, makes the write and read caches and
 * switches caching on. Tests then set scalars, commit, and compare the recorded word writes (chip,
 * address, value, mask) or the MEC ranged writes and reads, with their payloads. Injected failures
 * check the error codes and texts, and check that a chip whose write failed stays pending for the
 * next commit. GroupRead adds an 8-byte register and checks that one read per chip fills every
 * result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MockDevice.h"
#include "mapped_registers.h"
#include "register_cache_internal.h"

namespace {

using Words = std::vector<std::vector<long long>>;  // (chip, address, value, mask)

// Keeps only the word writes among the calls recorded since the last clear, taking the first four
// arguments of each.
Words word_writes()
{
  Words writes;
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++) {
    const orvaneos_mock_call *call = orvaneos_mock_call_at(i);
    if (std::strcmp(call->function, "qor_register_write_user_lock") == 0)
      writes.push_back({call->args[0], call->args[1], call->args[2], call->args[3]});
  }
  return writes;
}

// A device with the write cache on and registers a (1 byte at 10), b (2
// bytes at 12), c (1 byte at 20), edge (2 bytes at 62) on a 64-byte chain.
class CachedDevice {
public:
  explicit CachedDevice(MockDevice::Options options = MockDevice::Options()) : mock(options)
  {
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "k.a", 10, 1, hwUInt(8));
    qor_add_register(mock.qorfile, "k.b", 12, 2, hwUInt(16));
    qor_add_register(mock.qorfile, "k.c", 20, 1, hwUInt(8));
    qor_add_register(mock.qorfile, "k.edge", 62, 2, hwUInt(16));
    // Bytes 62 to 65, so its last two bytes lie past the 64-byte chain.
    qor_add_register(mock.qorfile, "k.past", 62, 4, hwUInt(32));
    qor_jorl_init_register_cache(mock.device);
    qor_jorl_init_register_read_cache(mock.device);
    qor_set_enable_scalar_input_cache(mock.device, 1);
    // Setup must record no error, so any error a test sees comes from its own steps.
    EXPECT_TRUE(mock.take_errors().empty());
  }
  ~CachedDevice()
  {
    // The caches are destroyed in the reverse order of their creation.
    qor_jorl_destroy_register_read_cache(mock.device);
    qor_jorl_destroy_register_cache(mock.device);
  }
  // The word writes of one commit.
  Words commit()
  {
    // Earlier calls are cleared, so only this commit's writes are returned.
    orvaneos_mock_clear_calls();
    qor_commit_scalar_input_cache(mock.device);
    return word_writes();
  }
  MockDevice mock;
};

struct Step {
  const char *reg;
  uint64_t value;
};

struct CommitCase {
  const char *what;
  std::vector<Step> before;  // written and committed first
  std::vector<Step> steps;   // then written
  Words commit;              // what the second commit writes
};

TEST(RegisterCache, WordCommitsOfTheWorkedExamples)
{
  // Expected words: a commit word starts at a changed valid byte and takes
  // the valid bytes of the next three addresses along, each at its place.
  const CommitCase cases[] = {
      {"one byte", {}, {{"k.a", 0x12}}, {{0, 10, 0x12, 0x1}}},
      {"neighbours coalesce", {}, {{"k.a", 0x12}, {"k.b", 0x3456}, {"k.c", 0x78}},
       {{0, 10, 0x34560012, 0xD}, {0, 20, 0x78, 0x1}}},
      {"same value again marks nothing", {{"k.a", 0x12}}, {{"k.a", 0x12}}, {}},
      {"back to the committed value", {{"k.a", 0x12}}, {{"k.a", 0x99}, {"k.a", 0x12}}, {}},
      {"only the changed byte starts a word", {{"k.b", 0x3456}}, {{"k.b", 0x9956}},
       {{0, 13, 0x99, 0x1}}},
      {"the last word of the chain is cut", {}, {{"k.edge", 0xBBAA}}, {{0, 62, 0xBBAA, 0x3}}},
  };
  for (const CommitCase &c : cases) {
    SCOPED_TRACE(c.what);
    CachedDevice cached;
    for (const Step &step : c.before)
      qor_set_scalar(cached.mock.device, step.reg, step.value, FPGA_A);
    // The first commit makes the earlier steps the committed values, so the second commit is
    // measured against them.
    cached.commit();
    orvaneos_mock_clear_calls();
    for (const Step &step : c.steps)
      qor_set_scalar(cached.mock.device, step.reg, step.value, FPGA_A);
    EXPECT_TRUE(word_writes().empty()) << "cached writes wait for the commit";
    EXPECT_EQ(cached.commit(), c.commit);
    EXPECT_TRUE(cached.mock.take_errors().empty());
    EXPECT_TRUE(cached.commit().empty()) << "a second commit has nothing left";
  }
}

TEST(RegisterCache, ChipsCommitInOrderAndReadsSeeTheDevice)
{
  MockDevice::Options options;
  options.ifpga_link = true;
  CachedDevice cached(options);
  // Chip 0 byte 10 holds 0x55 before anything is written.
  cached.mock.preload(0, 10, {0x55});
  // FPGA_ALL sets the byte on both chips, which the ifpga link gives this device.
  qor_set_scalar(cached.mock.device, "k.a", 0x12, FPGA_ALL);
  // Uncommitted: the device still holds its own value.
  EXPECT_EQ(qor_read_scalar(cached.mock.device, "k.a", FPGA_A), 0x55u);
  // One word per chip, chip 0 first.
  EXPECT_EQ(cached.commit(), (Words{{0, 10, 0x12, 0x1}, {1, 10, 0x12, 0x1}}));
  EXPECT_EQ(qor_read_scalar(cached.mock.device, "k.a", FPGA_B), 0x12u);

  // Switching the cache off commits what is pending; later writes go at once.
  qor_set_scalar(cached.mock.device, "k.c", 0x7, FPGA_A);
  orvaneos_mock_clear_calls();
  // Switching the cache off writes the pending k.c byte at once.
  qor_set_enable_scalar_input_cache(cached.mock.device, 0);
  EXPECT_EQ(word_writes(), (Words{{0, 20, 0x7, 0x1}}));
  orvaneos_mock_clear_calls();
  qor_set_scalar(cached.mock.device, "k.c", 0x8, FPGA_A);
  EXPECT_EQ(word_writes(), (Words{{0, 20, 0x8, 0x1}}));
  EXPECT_TRUE(cached.mock.take_errors().empty());
}

TEST(RegisterCache, MecCommitIsOneRangedWritePerChip)
{
  MockDevice::Options options;
  options.mec = true;
  options.ifpga_link = true;
  CachedDevice cached(options);
  // Chip 1 gets k.c at 20 and, through FPGA_ALL, k.a at 10. Chip 0 gets k.a and k.b at 10 to 13.
  qor_set_scalar(cached.mock.device, "k.c", 0x78, FPGA_B);
  qor_set_scalar(cached.mock.device, "k.a", 0x12, FPGA_ALL);
  qor_set_scalar(cached.mock.device, "k.b", 0x3456, FPGA_A);
  orvaneos_mock_clear_calls();
  qor_commit_scalar_input_cache(cached.mock.device);
  ASSERT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_registers_write"), 2u);
  std::vector<const orvaneos_mock_call *> ranged;
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++)
    if (std::strcmp(orvaneos_mock_call_at(i)->function, "qor_mec_mapped_registers_write") == 0)
      ranged.push_back(orvaneos_mock_call_at(i));
  // Taken in call order, so ranged[0] is the chip 0 write, as its first argument 0 confirms.
  const orvaneos_mock_call *first = ranged[0];
  const orvaneos_mock_call *second = ranged[1];
  // Chip 0: bytes 10 to 13; byte 11 was never written (no valid flag).
  EXPECT_EQ(std::vector<long long>(first->args, first->args + 3),
            (std::vector<long long>{0, 10, 4}));
  const uint32_t *items = static_cast<const uint32_t *>(first->data);
  ASSERT_EQ(first->data_size, 4 * sizeof(uint32_t));
  std::vector<uint32_t> low;  // data and valid flag of each item
  for (int i = 0; i < 4; i++)
    low.push_back(items[i] & 0x1FF);
  EXPECT_EQ(low, (std::vector<uint32_t>{0x112, 0x000, 0x156, 0x134}));
  // Chip 1: bytes 10 to 20.
  EXPECT_EQ(std::vector<long long>(second->args, second->args + 3),
            (std::vector<long long>{1, 10, 11}));
  // Byte 11 was sent without its valid flag, and the chain still reads 0 there.
  EXPECT_EQ(cached.mock.chain(0, 10, 4), (std::vector<int>{0x12, 0, 0x56, 0x34}));
  EXPECT_EQ(cached.mock.chain(1, 20, 1), (std::vector<int>{0x78}));
  EXPECT_TRUE(cached.mock.take_errors().empty());

  // A failed ranged write keeps the chip dirty for the next commit.
  qor_set_scalar(cached.mock.device, "k.a", 0x13, FPGA_A);
  orvaneos_mock_fail("qor_mec_mapped_registers_write", 0, 1);
  qor_commit_scalar_input_cache(cached.mock.device);
  std::vector<ReportedError> errors = cached.mock.take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), (ReportedError{140, "MEC: Error writing cached register values"}));
  orvaneos_mock_clear_calls();
  qor_commit_scalar_input_cache(cached.mock.device);
  // Only chip 0 was changed after the last commit, so the retry is a single ranged write.
  EXPECT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_registers_write"), 1u);
  EXPECT_EQ(cached.mock.chain(0, 10, 1), (std::vector<int>{0x13}));
}

TEST(RegisterCache, MecCommitSkipsBytesRewrittenWithTheirValue)
{
  // A ranged write sends the whole marked range, unlike word commits,
  // which compare with the committed chain: only here does a byte that was
  // wrongly marked as changed show as a transfer.
  MockDevice::Options options;
  options.mec = true;
  CachedDevice cached(options);
  qor_set_scalar(cached.mock.device, "k.a", 0x12, FPGA_A);
  qor_commit_scalar_input_cache(cached.mock.device);
  qor_set_scalar(cached.mock.device, "k.a", 0x12, FPGA_A);
  orvaneos_mock_clear_calls();
  qor_commit_scalar_input_cache(cached.mock.device);
  // No ranged write at all, so rewriting 0x12 over a committed 0x12 marked no byte.
  EXPECT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_registers_write"), 0u);
  EXPECT_TRUE(cached.mock.take_errors().empty());
}

TEST(RegisterCache, BytesBeyondTheChainAreRefused)
{
  CachedDevice cached;
  // Bytes 62 to 65 are needed. Byte 0x40, which is 64, is the first one past the 64-byte chain.
  qor_set_scalar(cached.mock.device, "k.past", 0x11223344, FPGA_A);
  EXPECT_EQ(cached.mock.take_errors(),
            (std::vector<ReportedError>{{116, "Cannot cache scalar input k.past: byte 0x40 on "
                                              "chip 0 lies beyond the register chain of 64 "
                                              "bytes"}}));
  // Refused as a whole: even bytes 62 and 63, which lie inside the chain, were not cached.
  EXPECT_TRUE(cached.commit().empty());  // no part of the word was kept
}

TEST(RegisterCache, ChainLengthMustBePositive)
{
  for (int length : {0, -3}) {
    MockDevice::Options options;
    options.chain_length = length;
    MockDevice mock(options);
    qor_jorl_init_register_cache(mock.device);
    // A chain length of 0 or less makes no cache and records error 260 with the value.
    EXPECT_EQ(mock.device->reg_cache, nullptr);
    std::vector<ReportedError> errors = mock.take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 260);
    EXPECT_EQ(errors[0].text, "QOR file constant \"CHAIN_LENGTH\" value " + std::to_string(length)
                                  + " is invalid - must be greater than 0");
  }
  // Without a cache, switching it on is refused and a commit does nothing.
  MockDevice mock;
  // With no cache, a commit does nothing and reports nothing.
  qor_commit_scalar_input_cache(mock.device);
  EXPECT_TRUE(mock.take_errors().empty());
  qor_set_enable_scalar_input_cache(mock.device, 1);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{{115, "The register cache of this device is not "
                                              "initialised."}}));
}

class GroupRead : public ::testing::Test {
protected:
  GroupRead() : cached(options())
  {
    // Added after CachedDevice has made its caches; the group read below still finds it.
    qor_add_register(cached.mock.qorfile, "k.wide", 30, 8, hwBits(64));
  }
  static MockDevice::Options options()
  {
    MockDevice::Options o;
    o.mec = true;
    o.ifpga_link = true;
    return o;
  }
  CachedDevice cached;
};

TEST_F(GroupRead, OneTransferPerChipFillsEveryResult)
{
  qor_device_handle_t *device = cached.mock.device;
  cached.mock.preload(0, 10, {0x11, 0x22, 0x33, 0x44});
  cached.mock.preload(0, 30, {1, 2, 3, 4, 5, 6, 7, 8});
  cached.mock.preload(1, 20, {0x99});
  uint64_t a = 7, b = 7, wide = 7, c = 7;
  qor_jorl_begin_mapped_register_group_read(device);
  // Results are added in any order, across chips; b is added for FPGA_ALL.
  qor_jorl_mapped_register_group_read_add(device, "k.wide", &wide, FPGA_A);
  qor_jorl_mapped_register_group_read_add(device, "k.a", &a, FPGA_A);
  qor_jorl_mapped_register_group_read_add(device, "k.c", &c, FPGA_B);
  qor_jorl_mapped_register_group_read_add(device, "k.b", &b, FPGA_ALL);
  orvaneos_mock_clear_calls();
  qor_jorl_finish_mapped_register_group_read(device);
  EXPECT_TRUE(cached.mock.take_errors().empty());
  ASSERT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_registers_read"), 2u);
  const orvaneos_mock_call *chip0 = nullptr;
  for (size_t i = 0; chip0 == nullptr; i++)
    if (std::strcmp(orvaneos_mock_call_at(i)->function, "qor_mec_mapped_registers_read") == 0)
      chip0 = orvaneos_mock_call_at(i);
  // Chip 0 reads one range from byte 10 (k.a) to byte 37 (the end of k.wide at 30 + 8): 37 - 10 +
  // 1 = 28 bytes.
  EXPECT_EQ(std::vector<long long>(chip0->args, chip0->args + 3),
            (std::vector<long long>{0, 10, 28}));  // bytes 10 to 37
  EXPECT_EQ(a, 0x11u);
  // Bytes 12 and 13 of chip 0 (0x33, 0x44), read little-endian.
  EXPECT_EQ(b, 0x4433u);
  // Preloaded bytes 1 to 8, lowest first, read little-endian.
  EXPECT_EQ(wide, 0x0807060504030201ULL);
  EXPECT_EQ(c, 0x99u);
}

TEST_F(GroupRead, FailuresLeaveResultsAndAreReported)
{
  qor_device_handle_t *device = cached.mock.device;
  uint64_t a = 7;
  qor_jorl_begin_mapped_register_group_read(device);
  qor_jorl_mapped_register_group_read_add(device, "k.a", &a, FPGA_A);
  // An unknown name records 117 and adds nothing to the group.
  qor_jorl_mapped_register_group_read_add(device, "k.none", &a, FPGA_A);
  EXPECT_EQ(cached.mock.take_errors(),
            (std::vector<ReportedError>{{117, "There is no scalar input called k.none"}}));
  // A chip other than FPGA_A or FPGA_B records 121 and is not added.
  qor_jorl_mapped_register_group_read_add(device, "k.a", &a, FPGA_D);
  EXPECT_EQ(cached.mock.take_errors(),
            (std::vector<ReportedError>{
                {121, "Reading a scalar input on a chip other than FPGA_A or FPGA_B is "
                      "currently unsupported."}}));
  orvaneos_mock_fail("qor_mec_mapped_registers_read", 0, 1);
  qor_jorl_finish_mapped_register_group_read(device);
  // The read failed, so a keeps the 7 it held before.
  EXPECT_EQ(a, 7u);
  std::vector<ReportedError> errors = cached.mock.take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(),
            (ReportedError{120, "MEC: Failed to read a group of scalar inputs on chip 0"}));

  qor_control_stream_t *ctl = device->ctl;
  // With no control stream, finishing reports 120 with its own text and leaves the result
  // untouched; the stream is put back afterwards.
  device->ctl = nullptr;
  qor_jorl_finish_mapped_register_group_read(device);
  device->ctl = ctl;
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(cached.mock.take_errors(),
            (std::vector<ReportedError>{
                {120, "MEC: No control stream for a grouped register read on chip 0"}}));
}

}  // namespace
