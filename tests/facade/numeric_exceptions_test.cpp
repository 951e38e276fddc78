/*
 * Tests the numeric-exceptions facade against a mock device with one kernel, "Blah". Its 15-bit,
 * 2-byte exceptions register holds three nodes of two kinds and is preloaded differently on two
 * chips. The tests cover bit-field extraction across bytes; the count, hex text and raw byte
 * getters for either chip or both combined; the printed table and include forms, compared to
 * golden files; and the errors and aborts for bad masks, parameters and node definitions. Printers
 * write to temporary files that Capture reads back whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MockDevice.h"
#include "mapped_registers.h"
#include "numeric_exceptions.h"
#include "numeric_exceptions_internal.h"

namespace {

// The golden texts beside this file were written by hand from the table
// and include formats for the register bytes below.
std::string golden(const char *name)
{
  // NUMERIC_EX_FIXTURES is a directory path given to the build; a missing file fails the test here
  // and yields an empty string.
  std::ifstream in(std::string(NUMERIC_EX_FIXTURES) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything a printer wrote to a temporary stream.
class Capture {
public:
  // Owns the tmpfile stream; copying is deleted because the destructor closes it.
  Capture() : m_file(std::tmpfile()) {}
  ~Capture() { std::fclose(m_file); }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;
  FILE *file() const { return m_file; }
  std::string text() const
  {
    // Flushing before rewinding makes buffered printer output reach the file; reading from the
    // start returns everything written so far, so one Capture can collect several printers'
    // output.
    std::fflush(m_file);
    std::rewind(m_file);
    std::string text;
    for (int c; (c = std::fgetc(m_file)) != EOF;)
      text.push_back(static_cast<char>(c));
    return text;
  }

private:
  FILE *m_file;
};

// Register address used both for the QorFile declaration and for preloading the chips' bytes.
const uint32_t kRegister = 0x40;

// Kernel "Blah": node 7 floating point in bits 0-3, node 12 overflow-only
// in bits 4-5, node 30 floating point in bits 6-14 (9 bits over two bytes),
// so the register is 15 bits, 2 bytes.
// Chip A holds 9D C2: node 7 = 0xD (UND INV DIV), node 12 = 1, node 30 =
// (0x42 << 2) | 2 = 266 (OVR DIV and bit 8); bit 15 lies outside the
// register. Chip B holds 20 00: node 12 = 2.
struct NumericExDevice : MockDevice {
  // links sets NUM_IFPGA_LINKS and whether the mock has an interface-FPGA link; with declare_links
  // false the constant is left out, so the missing-parameter error can be tested.
  explicit NumericExDevice(int links = 1, bool declare_links = true)
      : MockDevice(options(links))
  {
    if (declare_links)
      qor_add_constant(qorfile, "NUM_IFPGA_LINKS", links);
    qor_init_registers(qorfile);
    qor_add_register(qorfile, "Blah.all_numeric_exceptions", kRegister, 2, hwBits(15));
    qor_init_numeric_ex(qorfile);
    qor_add_numeric_ex(qorfile, "Blah", 7, "FLOATINGPOINT_EXCEPTIONS", 0, 4);
    qor_add_numeric_ex(qorfile, "Blah", 12, "OVERFLOW_ONLY", 4, 2);
    qor_add_numeric_ex(qorfile, "Blah", 30, "FLOATINGPOINT_EXCEPTIONS", 6, 9);
    // Chips 0 and 1 receive the bytes described above, with the first byte holding bits 0-7.
    preload(0, kRegister, {0x9D, 0xC2});
    preload(1, kRegister, {0x20, 0x00});
  }
  static Options options(int links)
  {
    Options o;
    // With links 0 the mock has no interface-FPGA link, so asking for chip B must fail.
    o.ifpga_link = links > 0;
    return o;
  }
};

TEST(NumericExceptions, FieldsSpanBytes)
{
  // A 9-bit field at offset 6: bits 6-7 of byte 0 low, bits 0-6 of byte 1 high.
  const uint8_t data[] = {0x80, 0x7F};
  // Bits 6-7 of 0x80 give 2, and bits 0-6 of 0x7F are shifted above them: (0x7F << 2) | 2 = 0x1FE.
  EXPECT_EQ(qor_jorl_numeric_ex_field(data, 6, 9), (0x7Fu << 2) | 2u);
  EXPECT_EQ(qor_jorl_numeric_ex_field(data, 7, 1), 1u);
  // Offset 8 starts at bit 0 of byte 1, so the four bits of 0x7F give 0xF.
  EXPECT_EQ(qor_jorl_numeric_ex_field(data, 8, 4), 0xFu);
  const uint8_t high_only[] = {0x00, 0x80};
  EXPECT_EQ(qor_jorl_numeric_ex_field(high_only, 6, 9), 0u);  // bit 15 is past the field
}

TEST(NumericExceptions, CountTextAndBytesOrBothChips)
{
  struct Case {
    int fpga_mask;
    const char *mask;
    int count;         // popcount of the low 15 bits, worked out by hand
    const char *text;  // second byte cut to its low 7 bits
  };
  // fpga_mask 1 reads chip A, 2 reads chip B, and 3 ORs both; a mask hex string clears the bits it
  // sets before anything is counted or shown.
  const Case cases[] = {
      {1, nullptr, 7, "9d42"},  // 0x9D: 5 bits, 0x42: 2 bits
      {2, nullptr, 1, "2000"},
      {3, nullptr, 8, "bd42"},  // 0x9D | 0x20 = 0xBD: 6 bits
      {3, "0d00", 5, "b042"},   // hides node 7
      {1, "FFff", 0, "0000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fpga_mask);
    NumericExDevice mock;
    // Count, text and raw must agree for every case; for example, "0d00" clears 0x0D from 0xBD,
    // leaving 0xB0 (3 bits), plus 2 bits from 0x42, which gives 5.
    EXPECT_EQ(qor_count_numeric_ex(mock.device, "Blah", c.mask, c.fpga_mask), c.count);
    char *text = qor_get_numeric_ex(mock.device, "Blah", c.mask, c.fpga_mask);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    std::free(text);
    size_t bits = 0;
    uint8_t *raw = static_cast<uint8_t *>(
        qor_get_numeric_ex_raw(mock.device, "Blah", c.mask, c.fpga_mask, &bits));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(bits, 15u);
    // raw[0] is the first register byte, which is the high pair of hex digits in the text.
    EXPECT_EQ(std::strtoul(c.text, nullptr, 16) >> 8, raw[0]);
    std::free(raw);
    EXPECT_TRUE(mock.take_errors().empty());
  }
}

TEST(NumericExceptions, TablesAndIncludeFormMatchGoldenTexts)
{
  NumericExDevice mock;
  Capture table, dump, masked;
  // fpga mask 3 prints both chips' flags.
  qor_show_numeric_ex(mock.device, "Blah", nullptr, table.file(), 3);
  qor_dump_numeric_ex(mock.device, "Blah", nullptr, dump.file(), 3);
  // 0x10 keeps only the overflow flag of floating-point nodes.
  qor_show_numeric_ex_masked(mock.device, "Blah", 0x10, masked.file(), 1);
  EXPECT_TRUE(mock.take_errors().empty());
  EXPECT_EQ(table.text(), golden("table_both_chips.txt"));
  EXPECT_EQ(dump.text(), golden("dump_both_chips.txt"));
  EXPECT_EQ(masked.text(), golden("table_overflow_mask.txt"));

  const uint8_t saved[] = {0x9D, 0xC2};
  Capture saved_table, saved_dump, unknown;
  // The raw printers take the QorFile and saved bytes instead of a device, so no chip is read.
  qor_show_numeric_ex_raw(mock.qorfile, "Blah", saved, saved_table.file());
  qor_dump_numeric_ex_raw(mock.qorfile, "Blah", saved, saved_dump.file());
  // A kernel with no numeric exceptions prints nothing at all.
  qor_dump_numeric_ex_raw(mock.qorfile, "Other", saved, unknown.file());
  EXPECT_EQ(saved_table.text(), golden("table_saved_bytes.txt"));
  EXPECT_EQ(saved_dump.text(), golden("dump_saved_bytes.txt"));
  EXPECT_EQ(unknown.text(), "");
}

TEST(NumericExceptions, NoFlagsPrintNothingNotEvenAClosingEndif)
{
  NumericExDevice mock;
  // 0x80 in byte 1 is bit 15, which lies past the 15-bit register, so no node is flagged.
  mock.preload(0, kRegister, {0x00, 0x80});  // only the bit beyond the register
  Capture dump, table;
  qor_dump_numeric_ex(mock.device, "Blah", nullptr, dump.file(), 1);
  qor_show_numeric_ex(mock.device, "Blah", nullptr, table.file(), 1);
  const uint8_t zero[] = {0, 0};
  // Appends to the same capture, so both dumps together must stay empty.
  qor_dump_numeric_ex_raw(mock.qorfile, "Blah", zero, dump.file());
  EXPECT_EQ(dump.text(), "");
  EXPECT_EQ(table.text(), "");
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST(NumericExceptions, BadParametersAndMasksAreReported)
{
  struct Case {
    int links;
    bool declare_links;
    const char *kernel;
    const char *mask;
    int fpga_mask;
    ReportedError last;
  };
  const Case cases[] = {
      {1, true, "Blah", nullptr, 0, {0, "Bad FPGA mask value (0). Should be 1, 2 or 3."}},
      {1, true, "Blah", nullptr, 4, {0, "Bad FPGA mask value (4). Should be 1, 2 or 3."}},
      {0, true, "Blah", nullptr, 2, {0, "Bad FPGA mask value (2): no IFPGA links."}},
      {1, false, "Blah", nullptr, 1,
       {0, "Missing required build parameter (NUM_IFPGA_LINKS)."}},
      {1, true, "Other", nullptr, 1,
       {125, "No numerical exceptions defined for design \"Other\"."}},
      {1, true, "Blah", "9d4", 1,
       {124, "Numerical exceptions mask must contain a full number of bytes."}},
      {1, true, "Blah", "9d", 1,
       {124, "Numerical exceptions mask not same size as register (wanted 2 bytes, got 1)."}},
      {1, true, "Blah", "9dg2", 1,
       {124, "Invalid hexadecimal character in numerical exceptions mask: 9d >>> g2."}},
      {1, true, "Blah", "-1ff", 1,
       {124, "Invalid hexadecimal character in numerical exceptions mask:  >>> -1ff."}},
  };
  // Each case builds its own mock. The count must return -1, and the case's expected error must be
  // among those reported; std::find allows for follow-on errors around it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last.text);
    NumericExDevice mock(c.links, c.declare_links);
    Capture out;
    EXPECT_EQ(qor_count_numeric_ex(mock.device, c.kernel, c.mask, c.fpga_mask), -1);
    std::vector<ReportedError> errors = mock.take_errors();
    ASSERT_FALSE(errors.empty());
    // A mask error is followed by the count's own errors.
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.last), errors.end()) << errors.back();
    // For the same inputs, get returns nullptr and dump prints nothing, and each still reports
    // errors.
    EXPECT_EQ(qor_get_numeric_ex(mock.device, c.kernel, c.mask, c.fpga_mask), nullptr);
    qor_dump_numeric_ex(mock.device, c.kernel, c.mask, out.file(), c.fpga_mask);
    errors = mock.take_errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(out.text(), "");
  }
}

TEST(NumericExceptions, FailedReadGivesNothing)
{
  NumericExDevice mock;
  // Declares a node for "Unmapped" but no register for it, so reading its register fails.
  qor_add_numeric_ex(mock.qorfile, "Unmapped", 1, "OVERFLOW_ONLY", 0, 1);
  // 99 is a sentinel: a failed read must leave bits untouched.
  size_t bits = 99;
  EXPECT_EQ(qor_get_numeric_ex_raw(mock.device, "Unmapped", nullptr, 1, &bits), nullptr);
  EXPECT_EQ(bits, 99u);
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[errors.size() - 2],
            (ReportedError{0, "Failed to read numeric exceptions register."}));
  EXPECT_EQ(errors.back(),
            (ReportedError{0, "Failed to get numeric exceptions data from device."}));
}

TEST(NumericExceptions, EnabledNeedsTheRegister)
{
  NumericExDevice mock;
  // "Blah" has its all_numeric_exceptions register declared, so it reports 1; "Other" has nothing
  // and reports 0.
  EXPECT_EQ(qor_numeric_ex_enabled(mock.qorfile, "Blah"), 1);
  EXPECT_EQ(qor_numeric_ex_enabled(mock.qorfile, "Other"), 0);
  // A name that cannot fit a register name counts as missing.
  EXPECT_EQ(qor_numeric_ex_enabled(mock.qorfile, std::string(300, 'B').c_str()), 0);
}

TEST(NumericExceptionsDeathTest, BuilderRefusesBadNodes)
{
  struct Case {
    const char *type;
    unsigned size;
    const char *message;
  };
  // EXPECT_DEATH matches messages as regular expressions, so the parentheses in the first message
  // are escaped.
  const Case cases[] = {
      {"OVERFLOW_ONLY", 10,
       "Numerical exception for kernel \"K\" node 3 takes up too many bits \\(10\\). "
       "Maximum is 9."},
      {"OVERFLOW_ONLY", 0,
       "Numerical exception for kernel \"K\" node 3 is 0 bits. Must be at least 1 bit large."},
      {"OVERFLOW", 1, "Unknown numerical exception type: \"OVERFLOW\""},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh QorFile; the death happens in a child process, so the parent can
    // still destroy it afterwards.
    qor_qorfile_t *qorfile = qor_allocate_qorfile();
    qor_init_numeric_ex(qorfile);
    EXPECT_DEATH(qor_add_numeric_ex(qorfile, "K", 3, c.type, 0, c.size), c.message);
    qor_destroy(qorfile);
  }
}

}  // namespace
