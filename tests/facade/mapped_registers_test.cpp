#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MockDevice.h"
#include "kernels.h"
#include "mapped_registers.h"
#include "mapped_registers_internal.h"
#include "register_cache_internal.h"

namespace {

// Little-endian bytes of the low `size` bytes of a value: byte k of the
// value sits at address + k.
std::vector<int> le_bytes(uint64_t value, int size)
{
  std::vector<int> bytes;
  for (int k = 0; k < size; k++)
    bytes.push_back(static_cast<int>((value >> (8 * k)) & 0xFF));
  return bytes;
}

// Word writes the card saw, as (chip, address, value, mask).
std::vector<std::vector<long long>> word_writes(bool mec)
{
  std::vector<std::vector<long long>> writes;
  const char *name = mec ? "qor_mec_mapped_registers_write_legacy" : "qor_register_write_user_lock";
  for (size_t i = 0; i < orvaneos_mock_call_count(); i++) {
    const orvaneos_mock_call *call = orvaneos_mock_call_at(i);
    if (std::strcmp(call->function, name) == 0)
      writes.push_back({call->args[0], call->args[1], call->args[2], call->args[3]});
  }
  return writes;
}

struct WriteCase {
  int size;
  uint64_t value;
  std::vector<std::vector<long long>> words;  // (chip, address, value, mask)
  int error;                                  // 0 or the code reported
};

class RegisterWrites : public ::testing::TestWithParam<bool> {};

TEST_P(RegisterWrites, ChainWordsFollowSizeAndRange)
{
  const bool mec = GetParam();
  // Register at 0x10 throughout; masks from the byte counts of the last word.
  const WriteCase cases[] = {
      {1, 0xFFFFFF80, {{0, 0x10, 0xFFFFFF80, 0x1}}, 0},  // sign-extended -128 fits
      {1, 0x100, {}, 119},
      {3, 0x123456, {{0, 0x10, 0x123456, 0x7}}, 0},
      {4, 0xDEADBEEF, {{0, 0x10, 0xDEADBEEF, 0xF}}, 0},
      {6, 0x0000AABBCCDDEEFFULL, {{0, 0x10, 0xCCDDEEFF, 0xF}, {0, 0x14, 0xAABB, 0x3}}, 0},
      {8, 0x1122334455667788ULL, {{0, 0x10, 0x55667788, 0xF}, {0, 0x14, 0x11223344, 0xF}}, 0},
      // The high word does not fit: not even the low word is written.
      {6, 0x0001000000000001ULL, {}, 119},
      {9, 1, {}, 118},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.size);
    MockDevice::Options options;
    options.mec = mec;
    MockDevice mock(options);
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "k.reg", 0x10, c.size, hwUInt(8 * c.size));
    qor_set_scalar(mock.device, "k.reg", c.value, FPGA_A);
    std::vector<ReportedError> errors = mock.take_errors();
    EXPECT_EQ(word_writes(mec), c.words);
    if (c.error == 0) {
      EXPECT_TRUE(errors.empty()) << errors[0];
      EXPECT_EQ(mock.chain(0, 0x10, c.size), le_bytes(c.value, c.size));
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.back().code, c.error);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RegisterWrites, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("Mec") : std::string("Words");
                         });

TEST(RegisterWriteTexts, RangeAndSizeMessages)
{
  MockDevice mock;
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.small", 0, 1, hwUInt(8));
  qor_add_register(mock.qorfile, "k.huge", 8, 9, hwUInt(64));
  qor_set_scalar(mock.device, "k.small", 0x100, FPGA_A);
  qor_set_scalar(mock.device, "k.huge", 1, FPGA_A);
  qor_set_scalar(mock.device, "k.none", 1, FPGA_A);
  qor_set_scalar_handle(mock.device, nullptr, "k.small", 1, FPGA_A);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {119, "0x00000100 is too big to fit into the 1 byte scalar input k.small."},
                {118, "Scalar input k.huge has an unsupported size: 9 bytes"},
                {117, "There is no scalar input called 'k.none'"},
                {117, "The given register handle is invalid (k.small)"},
            }));
}

// Kernel "K" and its cycle-count register "K.run_cycle_count" of `size`
// bytes at 0x10 (6 bytes in the designs' chains), with the write cache on
// or off.
class CycleCountDevice {
public:
  CycleCountDevice(int size, bool cached)
  {
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "K.run_cycle_count", 0x10, size,
                     hwOffsetFix(8 * size, 0, UNSIGNED));
    qor_init_kernels(mock.qorfile);
    qor_add_kernel(mock.qorfile, "K", "K");
    qor_jorl_init_register_cache(mock.device);
    qor_set_enable_scalar_input_cache(mock.device, cached ? 1 : 0);
    EXPECT_TRUE(mock.take_errors().empty());
  }
  ~CycleCountDevice() { qor_jorl_destroy_register_cache(mock.device); }
  CycleCountDevice(const CycleCountDevice &) = delete;
  CycleCountDevice &operator=(const CycleCountDevice &) = delete;
  MockDevice mock;
};

struct WideCase {
  const char *what;
  int size;
  uint64_t value;
  bool by_kernel;       // through qor_kernel_set_cycles, else qor_set_scalar
  const char *refusal;  // the 119 text, or nullptr when the value fits
};

class WideRegisterWrites : public ::testing::TestWithParam<bool> {};

TEST_P(WideRegisterWrites, ARefusedValueLeavesTheRegisterAsItWas)
{
  const bool cached = GetParam();
  const char *past_48 =
      "0x00010000 is too big to fit into the 6 byte scalar input K.run_cycle_count.";
  const WideCase cases[] = {
      // 2^48 + 7: high word 0x10000, one bit above a 6-byte register's last
      // two bytes.
      {"2^48 + 7 as a cycle count", 6, 0x1000000000007ULL, true, past_48},
      {"2^48 + 7 as a scalar", 6, 0x1000000000007ULL, false, past_48},
      // High word 0xFFFE0000: the bits above the last two bytes are neither
      // all 0 nor all 1, so it is no sign-extended value.
      {"negative, not sign-extended", 6, 0xFFFE000000000007ULL, false,
       "0xfffe0000 is too big to fit into the 6 byte scalar input K.run_cycle_count."},
      {"2^48 - 1", 6, 0xFFFFFFFFFFFFULL, true, nullptr},
      // -5 in 64 bits: high word 0xFFFFFFFF, all ones above the last two bytes.
      {"sign-extended -5", 6, UINT64_MAX - 4, false, nullptr},
      // An 8-byte register's last word takes any 32 bits: nothing is past it.
      {"2^63 - 1", 8, INT64_MAX, true, nullptr},
      {"sign-extended -5", 8, UINT64_MAX - 4, false, nullptr},
      // A negative value of 48 bits lies in -2^47 .. -1: its bits above bit
      // 47 and bit 47 itself are all set. -2^47 - 1 is 0xFFFF7FFFFFFFFFFF
      // in 64 bits, with bit 47 clear.
      {"-2^47", 6, uint64_t(-(int64_t(1) << 47)), false, nullptr},
      {"-2^47 - 1", 6, uint64_t(-(int64_t(1) << 47) - 1), false,
       "0xffff7fff is too big to fit into the 6 byte scalar input K.run_cycle_count."},
      {"all ones above 48 bits, bit 47 clear", 6, 0xFFFF000000000005ULL, false,
       "0xffff0000 is too big to fit into the 6 byte scalar input K.run_cycle_count."},
      // A register of 1 byte: -128 .. -1 are 0xFFFFFF80 .. 0xFFFFFFFF in the
      // low 32 bits; -129 is 0xFFFFFF7F and 0xFFFFFF05 is -251.
      {"-128", 1, uint64_t(int64_t(-128)), false, nullptr},
      {"-129", 1, uint64_t(int64_t(-129)), false,
       "0xffffff7f is too big to fit into the 1 byte scalar input K.run_cycle_count."},
      {"-251", 1, 0xFFFFFF05ULL, false,
       "0xffffff05 is too big to fit into the 1 byte scalar input K.run_cycle_count."},
      // A register of 4 bytes or fewer takes the low 32 bits of the value
      // and looks at nothing above them.
      {"2^32 + 7", 4, 0x100000007ULL, false, nullptr},
  };
  for (const WideCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.what);
    CycleCountDevice cycles(c.size, cached);
    MockDevice &mock = cycles.mock;
    // Both words of a wide register's old value are non-zero, so a
    // half-written new value would show in the read.
    const uint64_t old_value = c.size > 4 ? 0x100000005ULL : 0x25252525ULL >> (8 * (4 - c.size));
    qor_set_scalar(mock.device, "K.run_cycle_count", old_value, FPGA_A);
    qor_commit_scalar_input_cache(mock.device);
    ASSERT_TRUE(mock.take_errors().empty());
    orvaneos_mock_clear_calls();
    int result = 0;
    if (c.by_kernel)
      result = qor_kernel_set_cycles(mock.device, "K", c.value, FPGA_A);
    else
      qor_set_scalar(mock.device, "K.run_cycle_count", c.value, FPGA_A);
    qor_commit_scalar_input_cache(mock.device);
    std::vector<ReportedError> errors = mock.take_errors();
    // The register keeps the low 8 * size bits of the value written.
    const uint64_t width_mask = c.size == 8 ? UINT64_MAX : (1ULL << (8 * c.size)) - 1;
    if (c.refusal != nullptr) {
      EXPECT_EQ(errors, (std::vector<ReportedError>{{119, c.refusal}}));
      EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 0u);
      EXPECT_EQ(qor_read_scalar(mock.device, "K.run_cycle_count", FPGA_A), old_value);
      if (c.by_kernel) {
        EXPECT_EQ(result, -1);  // the result of a call whose write reported an error
      }
    } else {
      EXPECT_TRUE(errors.empty()) << errors[0];
      EXPECT_EQ(qor_read_scalar(mock.device, "K.run_cycle_count", FPGA_A),
                c.value & width_mask);
      EXPECT_EQ(result, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CacheOffAndOn, WideRegisterWrites, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("Cached") : std::string("Direct");
                         });

struct ChipCase {
  orvane_card_type_t card;
  bool link;
  qor_fpga_t chips;
  std::vector<long long> written_chips;
};

TEST(RegisterChips, WritesFanOutAndReadsPickOneChip)
{
  const ChipCase cases[] = {
      {QOR_CARD_TYPE_ALDER, false, FPGA_ANY, {}},
      {QOR_CARD_TYPE_ROWAN, false, FPGA_ANY, {0}},
      {QOR_CARD_TYPE_ROWAN, true, FPGA_B, {0}},
      {QOR_CARD_TYPE_ALDER, false, FPGA_B, {}},  // no link: silently nothing
      {QOR_CARD_TYPE_ALDER, true, FPGA_B, {1}},
      {QOR_CARD_TYPE_ALDER, true, FPGA_ALL, {0, 1}},
      {QOR_CARD_TYPE_LARCH, false, FPGA_C, {}},
  };
  for (const ChipCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.card << " " << c.link << " " << c.chips);
    MockDevice::Options options;
    options.card_type = c.card;
    options.ifpga_link = c.link;
    MockDevice mock(options);
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "k.reg", 4, 2, hwUInt(16));
    qor_set_scalar(mock.device, "k.reg", 0xBEEF, c.chips);
    EXPECT_TRUE(mock.take_errors().empty());
    std::vector<long long> chips;
    for (const auto &write : word_writes(false))
      chips.push_back(write[0]);
    EXPECT_EQ(chips, c.written_chips);
  }

  MockDevice::Options rowan;
  rowan.card_type = QOR_CARD_TYPE_ROWAN;
  MockDevice mock(rowan);
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.reg", 4, 2, hwUInt(16));
  mock.preload(0, 4, {0x34, 0x12});
  mock.preload(1, 4, {0x78, 0x56});
  EXPECT_EQ(qor_read_scalar(mock.device, "k.reg", FPGA_B), 0x1234u);  // Rowan: chip A
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST(RegisterReads, ValuesMasksAndChips)
{
  MockDevice::Options options;
  options.ifpga_link = true;
  MockDevice mock(options);
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.short", 0, 2, hwUInt(16));
  qor_add_register(mock.qorfile, "k.long", 8, 7, hwInt(56));
  qor_add_register(mock.qorfile, "k.single", 20, 4, hwFloat(8, 24));
  // The byte after k.short belongs to something else: the mask drops it.
  mock.preload(0, 0, {0xCD, 0xAB, 0xEE, 0xEE});
  mock.preload(1, 0, {0x01, 0x02});
  mock.preload(0, 8, {1, 2, 3, 4, 5, 6, 7, 0xFF});
  mock.preload(0, 20, {0x00, 0x00, 0x80, 0x3F});  // IEEE single 1.0
  EXPECT_EQ(qor_read_scalar(mock.device, "k.short", FPGA_A), 0xABCDu);
  EXPECT_EQ(qor_read_scalar(mock.device, "k.short", FPGA_ALL), 0xABCDu);
  EXPECT_EQ(qor_read_scalar(mock.device, "k.short", FPGA_B), 0x0201u);
  EXPECT_EQ(qor_read_scalar(mock.device, "k.long", FPGA_A), 0x07060504030201ULL);
  EXPECT_EQ(qor_read_scalar_f(mock.device, "k.single", FPGA_A), 1.0);
  EXPECT_TRUE(mock.take_errors().empty());

  EXPECT_EQ(qor_read_scalar(mock.device, "k.short", FPGA_C), 0xFFFFFFFFu);
  EXPECT_EQ(qor_read_scalar(mock.device, "k.none", FPGA_A), 0xFFFFFFFFu);
  orvaneos_mock_fail("qor_register_read_user_check_lock", 1, 1);
  EXPECT_EQ(qor_read_scalar(mock.device, "k.long", FPGA_A), 0xFFFFFFFFu);
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(errors[0], (ReportedError{121, "Reading a scalar input on a chip other than FPGA_A "
                                           "or FPGA_B is currently unsupported."}));
  EXPECT_EQ(errors[1], (ReportedError{117, "There is no scalar input called k.none"}));
  EXPECT_EQ(errors[2].code, ORVANEOS_MOCK_FAILURE_CODE);  // imported from the device layer
  EXPECT_EQ(errors[3], (ReportedError{120, "Failed to read from scalar input k.long on chip 0"}));
  EXPECT_EQ(errors[4], (ReportedError{0, "Error reading scalar input value"}));
}

TEST(RegisterReads, CommonChecks)
{
  MockDevice mock;
  qor_set_scalar(mock.device, "k.reg", 1, FPGA_A);  // no register table
  EXPECT_EQ(qor_read_scalar(mock.device, "k.reg", FPGA_A), 0xFFFFFFFFu);
  orvane_context_t *board = mock.device->board;
  mock.device->board = nullptr;
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.reg", 0, 1, hwUInt(8));
  qor_set_scalar(mock.device, "k.reg", 1, FPGA_A);
  mock.device->board = board;
  qor_qorfile_t *qorfile = mock.device->qorfile;
  mock.device->qorfile = nullptr;
  EXPECT_EQ(qor_get_scalar_address(mock.device, "k.reg"), 0xFFFFFFFFu);
  mock.device->qorfile = qorfile;
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {117, "There is no scalar input called 'k.reg'"},
                {102, "Scalar input info must be loaded before a register can be read. You "
                      "must call qor_init_registers()"},
                {92, "Your device handle does not contain a pointer to an open device."},
                {89, "Your device handle's qor_qorfile_t* pointer is NULL."},
            }));
  EXPECT_TRUE(word_writes(false).empty());
}

TEST(RegisterLookups, HandlesTypesAndAddresses)
{
  MockDevice mock;
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.reg", 12, 4, hwFloat(8, 24));
  qor_add_register(mock.qorfile, "k.reg", 16, 2, hwUInt(16));  // replaces the first
  EXPECT_EQ(qor_scalar_exists(mock.qorfile, "k.reg"), 1);
  EXPECT_EQ(qor_scalar_exists(mock.qorfile, "k.other"), 0);
  void *handle = qor_get_scalar_handle(mock.device, "k.reg");
  EXPECT_EQ(handle, qor_get_scalar_handle_from_qorfile(mock.qorfile, "k.reg"));
  EXPECT_STREQ(qor_get_scalar_name_handle(mock.device, handle), "k.reg");
  EXPECT_EQ(qor_get_scalar_address(mock.device, "k.reg"), 16u);
  EXPECT_EQ(qor_get_scalar_type(mock.device, "k.reg").id, HWUINT);
  EXPECT_EQ(qor_get_scalar_type_handle(mock.device, handle).type.hwuint.bits, 16);
  qor_set_scalar_handle(mock.device, handle, "k.reg", 0x0102, FPGA_A);
  EXPECT_EQ(mock.chain(0, 16, 2), (std::vector<int>{2, 1}));
  EXPECT_TRUE(mock.take_errors().empty());
  EXPECT_EQ(qor_get_scalar_handle(mock.device, "k.other"), nullptr);
  EXPECT_EQ(qor_get_scalar_type(mock.device, "k.other").id, HWBITS);
  EXPECT_EQ(qor_get_scalar_name_handle(mock.device, nullptr), nullptr);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {117, "There is no scalar input called 'k.other'"},
                {117, "Failed to get type for scalar input, no scalar input named: k.other"},
                {117, "Failed to get name of scalar from handle."},
            }));
}

TEST(RegisterFloats, SettersConvertToTheRegisterType)
{
  MockDevice mock;
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.single", 0, 4, hwFloat(8, 24));
  qor_add_register(mock.qorfile, "k.fix", 4, 1, hwFix(4, 4, TWOSCOMPLEMENT));
  qor_add_register(mock.qorfile, "k.odd", 8, 4, HWType{static_cast<TypeID>(5), {}});
  qor_set_scalar_f(mock.device, "k.single", -2.5, FPGA_A);
  EXPECT_EQ(mock.chain(0, 0, 4), le_bytes(0xC0200000, 4));  // IEEE single -2.5
  // -0.5 in 4.4 fixed point is -8, all high bits set: fits as a negative byte.
  qor_set_scalar_f(mock.device, "k.fix", -0.5, FPGA_A);
  EXPECT_EQ(mock.chain(0, 4, 1), (std::vector<int>{0xF8}));
  EXPECT_TRUE(mock.take_errors().empty());
  qor_set_scalar_f(mock.device, "k.odd", 1.5, FPGA_A);
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 135);
  EXPECT_EQ(errors[1],
            (ReportedError{141, "Error converting value 1.5 for scalar input 'k.odd' to FPGA type"}));
}

// Field value computed bit by bit from the chain bytes.
uint64_t field_bits(const std::vector<uint8_t> &bytes, uint32_t base, uint32_t width)
{
  uint64_t value = 0;
  for (uint32_t i = 0; i < width; i++) {
    uint32_t bit = base + i;
    value |= static_cast<uint64_t>((bytes[bit / 8] >> (bit % 8)) & 1) << i;
  }
  return value;
}

TEST(RegisterBitfields, FieldsAreAssembledFromUpToThreeWords)
{
  MockDevice mock;
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.wide", 8, 8, hwBits(64));
  std::vector<uint8_t> bytes = {0x8F, 0x21, 0xC3, 0x55, 0x9A, 0x07, 0xE4, 0xB6,
                                0x3D, 0x71, 0xA8, 0x5C};
  mock.preload(0, 8, bytes);
  struct Field {
    const char *name;
    uint32_t base, width;
  } fields[] = {
      {"all", 0, 64}, {"low", 0, 1}, {"straddle", 20, 50}, {"mid", 33, 31}, {"top", 63, 1},
      {"three", 31, 64},
  };
  for (const Field &f : fields) {
    qor_add_register_bitfield(mock.qorfile, "k.wide", f.name, f.base, f.width);
    EXPECT_EQ(qor_read_scalar_bitfield(mock.device, "k.wide", f.name, FPGA_A),
              field_bits(bytes, f.base, f.width))
        << f.name;
  }
  EXPECT_TRUE(mock.take_errors().empty());
  // The straddling field took three word reads.
  orvaneos_mock_clear_calls();
  qor_read_scalar_bitfield(mock.device, "k.wide", "straddle", FPGA_A);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_read_user_check_lock"), 3u);

  // An empty field reads nothing and gives 0.
  qor_add_register_bitfield(mock.qorfile, "k.wide", "empty", 40, 0);
  orvaneos_mock_clear_calls();
  EXPECT_EQ(qor_read_scalar_bitfield(mock.device, "k.wide", "empty", FPGA_A), 0u);
  EXPECT_EQ(orvaneos_mock_call_count(), 0u);
  qor_add_register_bitfield(mock.qorfile, "k.wide", "too_wide", 0, 65);
  EXPECT_EQ(qor_read_scalar_bitfield(mock.device, "k.wide", "too_wide", FPGA_A), 0xFFFFFFFFu);
  EXPECT_EQ(qor_read_scalar_bitfield(mock.device, "k.wide", "none", FPGA_A), 0xFFFFFFFFu);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {215, "Unsupported mapped bit field width: 65 bytes"},
                {203, "There is no bit field 'none' on scalar input 'k.wide'"},
            }));
}

TEST(RegisterBitfields, FieldsPastThe32BitAddressesAreRefusedUnread)
{
  // Word i of a field lies at address + 4 (base / 32 + i) up to word
  // (base + width - 1) / 32, worked out by hand in 64 bits below. A field
  // whose words end past byte 0xFFFFFFFF is refused with nothing read; one
  // that ends on that byte is read.
  struct Case {
    const char *what;
    uint32_t address;
    int size;
    uint32_t base, width;
    bool refused;
    const char *bits;        // "first to last" in the refusal
    uint32_t first_address;  // of the first word read when not refused
  } cases[] = {
      // Last bit 2^32: word 0x7FFFFFF at 0xE0000100 + 0x1FFFFFFC = 0x1000000FC.
      // In 32 bits the sum wraps to 0, the word count to about 2^32 and the
      // address to 0xFC, inside the card's chain.
      {"field across bit 2^32", 0xE0000100u, 4, 0xFFFFFFFFu, 2, true,
       "4294967295 to 4294967296", 0},
      // Bits 32 to 95: words at 0xFFFFFFFC and 0x100000000.
      {"words past the address space", 0xFFFFFFF8u, 8, 32, 64, true, "32 to 95", 0},
      // Bits 0 to 63: words at 0xFFFFFFF8 and 0xFFFFFFFC, last byte 0xFFFFFFFF.
      {"last byte 0xFFFFFFFF", 0xFFFFFFF8u, 8, 0, 64, false, "", 0xFFFFFFF8u},
  };
  for (const Case &c : cases) {
    MockDevice mock;
    qor_init_registers(mock.qorfile);
    qor_add_register(mock.qorfile, "k.r", c.address, c.size, hwBits(8 * c.size));
    qor_add_register_bitfield(mock.qorfile, "k.r", "f", c.base, c.width);
    orvaneos_mock_clear_calls();
    qor_read_scalar_bitfield(mock.device, "k.r", "f", FPGA_A);
    std::vector<long long> reads;
    for (size_t i = 0; i < orvaneos_mock_call_count(); i++) {
      const orvaneos_mock_call *call = orvaneos_mock_call_at(i);
      if (std::strcmp(call->function, "qor_register_read_user_check_lock") == 0)
        reads.push_back(call->args[1]);
    }
    std::vector<ReportedError> errors = mock.take_errors();
    if (c.refused) {
      EXPECT_TRUE(reads.empty()) << c.what;
      EXPECT_EQ(errors, (std::vector<ReportedError>{
                            {215, std::string("Unsupported mapped bit field 'f' on scalar input "
                                              "'k.r': bits ")
                                      + c.bits + " lie beyond the 32-bit register addresses"}}))
          << c.what;
    } else {
      ASSERT_FALSE(reads.empty()) << c.what;
      EXPECT_EQ(reads[0], static_cast<long long>(c.first_address)) << c.what;
      for (const ReportedError &e : errors)
        EXPECT_NE(e.code, 215) << c.what << ": " << e.text;
    }
  }
}

class RegisterBytes : public ::testing::TestWithParam<bool> {};

TEST_P(RegisterBytes, BytesOfAnyWidthAndTheirFailures)
{
  MockDevice::Options options;
  options.mec = GetParam();
  MockDevice mock(options);
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.name", 32, 11, hwBits(88));
  std::vector<uint8_t> text = {'c', 'h', 'e', 'c', 'k', 's', 'u', 'm', '1', '2', '3'};
  mock.preload(0, 32, text);
  uint8_t data[16] = {};
  EXPECT_EQ(qor_jorl_read_mapped_register_bytes(mock.device, "k.name", data, sizeof data,
                                                FPGA_A),
            11u);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 11), text);
  EXPECT_EQ(data[11], 0);  // nothing past the register
  EXPECT_EQ(qor_jorl_read_mapped_register_bytes(mock.device, "k.name", data, 10, FPGA_A),
            0xFFFFFFFFu);
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{{0, "Insufficient memory allocated for read of "
                                            "register called k.name (11 bytes wide)"}}));
  const char *failing = GetParam() ? "qor_mec_mapped_registers_read"
                                   : "qor_register_read_user_check_lock";
  orvaneos_mock_fail(failing, 0, 1);
  std::memset(data, 0, sizeof data);
  EXPECT_EQ(qor_jorl_read_mapped_register_bytes(mock.device, "k.name", data, sizeof data,
                                                FPGA_A),
            0xFFFFFFFFu);
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), (ReportedError{0, "Error reading scalar input value"}));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RegisterBytes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("Mec") : std::string("Words");
                         });

TEST(RegisterBytes, MecReadWithoutControlStreamIsRefused)
{
  MockDevice::Options options;
  options.mec = true;
  MockDevice mock(options);
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.name", 0, 4, hwBits(32));
  qor_control_stream_t *pio = mock.device->mec_ctl_streams[MEC_CONTROL_PIO];
  mock.device->mec_ctl_streams[MEC_CONTROL_PIO] = nullptr;
  mock.device->ctl = nullptr;
  uint8_t data[4];
  EXPECT_EQ(qor_jorl_read_mapped_register_bytes(mock.device, "k.name", data, 4, FPGA_A),
            0xFFFFFFFFu);
  mock.device->mec_ctl_streams[MEC_CONTROL_PIO] = pio;
  EXPECT_EQ(mock.take_errors(),
            (std::vector<ReportedError>{
                {120, "MEC: No control stream to read scalar input k.name on chip 0"}}));
  EXPECT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_registers_read"), 0u);
}

}  // namespace
