/*
 * Checks the text dumps of registers, scalar values and mapped memories that the dump functions
 * produce for a mock card. DumpDevice and MemoryDumpDevice build a register or memory table and
 * preload chip A's bytes. Each test then runs a dump, captures what it writes to standard output
 * or a temporary file, and compares that with a golden text or searches it for key lines. Errors
 * reported through the mock are collected afterwards with take_errors and checked for code and
 * message. Several tests leave an error pending on purpose, which makes later reads fail and cuts
 * the output short.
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
#include "dump_regs.h"
#include "dump_regs_internal.h"
#include "error_handling_internal.h"
#include "mapped_memories.h"
#include "mapped_registers.h"
#include "mapped_registers_internal.h"
#include "network.h"
#include "toe_internal.h"

namespace {

// The golden texts beside this file were written from the dump formats for
// the registers and memories below.
std::string golden(const char *name)
{
  // DUMP_REGS_FIXTURES is a directory path; if the file cannot be opened the test fails here and
  // the returned text is empty.
  std::ifstream in(std::string(DUMP_REGS_FIXTURES) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Chip A of the mock card holds: k.bits = 0xBEEF (fields lo, BITS, hi),
// k.count = 7, k.signed = 0xFF (an 8-bit -1), k.wide = bytes 01 to 0C,
// k.real = 0x3FC00000 (1.5 as a 32-bit float). Chip B holds zeros.
struct DumpDevice : MockDevice {
  // The link option and the NUM_IFPGA_LINKS constant go together, and the scalar dump reports
  // error 136 when the constant is missing (see ErrorsAreReported).
  DumpDevice() : MockDevice(options())
  {
    qor_add_constant(qorfile, "NUM_IFPGA_LINKS", 1);
    qor_init_registers(qorfile);
    qor_add_register(qorfile, "k.bits", 0x10, 2, hwBits(16));
    qor_add_register_bitfield(qorfile, "k.bits", "lo", 0, 8);
    // BITS spans all 16 bits, so its field value equals the whole register.
    qor_add_register_bitfield(qorfile, "k.bits", "BITS", 0, 16);
    qor_add_register_bitfield(qorfile, "k.bits", "hi", 8, 8);
    qor_add_register(qorfile, "k.count", 0x14, 1, hwUInt(8));
    qor_add_register(qorfile, "k.signed", 0x18, 1, hwInt(8));
    qor_add_register(qorfile, "k.wide", 0x20, 12, hwBits(96));
    qor_add_register(qorfile, "k.real", 0x30, 4, hwFloat(8, 24));
    // Bytes are stored least significant first: EF, BE reads back as 0xBEEF.
    preload(0, 0x10, {0xEF, 0xBE});
    preload(0, 0x14, {7});
    preload(0, 0x18, {0xFF});
    preload(0, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Stored little-endian: 00 00 C0 3F reads as 0x3FC00000.
    preload(0, 0x30, {0x00, 0x00, 0xC0, 0x3F});
  }
  static Options options()
  {
    Options o;
    o.ifpga_link = true;
    return o;
  }
};

// Takes the dump function as a pointer so register and memory dumps share one capture path. The
// flush pushes buffered output into the capture before it is read back.
std::string captured_stdout(void (*dump)(qor_device_handle_t *, int, int, int),
                            qor_device_handle_t *device, int include_fpga_b, int verbose,
                            int hex)
{
  testing::internal::CaptureStdout();
  dump(device, include_fpga_b, verbose, hex);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(RegisterDump, MatchesGoldenTexts)
{
  DumpDevice mock;
  EXPECT_EQ(captured_stdout(qor_jorl_dump_regs, mock.device, 0, 0, 0),
            golden("regs_decimal.txt"));
  // include_fpga_b = 1 and hex = 1, so chip B's zero bytes also appear in hexadecimal.
  EXPECT_EQ(captured_stdout(qor_jorl_dump_regs, mock.device, 1, 0, 1),
            golden("regs_hex_both_chips.txt"));
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST(RegisterDump, FormattedValues)
{
  DumpDevice mock;
  struct Case {
    const char *name;
    int hex;
    const char *text;  // from the formats: "%11lu", "%11ld", "0x" + bytes
  };
  // Bits registers print as hex bytes even with hex off. k.signed's byte 0xFF goes through the
  // unsigned path and prints 255, not -1. k.wide prints its highest byte first, so stored bytes
  // 01..0C become 0x0C...01.
  const Case cases[] = {
      {"k.bits", 0, "0xBEEF"},  {"k.count", 0, "          7"},
      {"k.count", 1, "0x07"},   {"k.signed", 0, "        255"},  // zero-extended
      {"k.wide", 0, "0x0C0B0A090807060504030201"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const qor_mapped_register *reg = qor_jorl_find_register(mock.qorfile, c.name);
    ASSERT_NE(reg, nullptr);
    char *text = qor_jorl_create_formatted_reg_value(mock.device, reg, FPGA_A, c.hex);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    // The formatted text is allocated for the caller, who must free it.
    std::free(text);
  }
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST(RegisterDump, FailedReadShowsNoBytes)
{
  DumpDevice mock;
  // A pending error makes the byte read fail: the value shows no bytes at
  // all, never digits taken from the read's failure value.
  QOR_REPORT_ERROR(mock.device, 1, "pending");
  const qor_mapped_register *reg = qor_jorl_find_register(mock.qorfile, "k.bits");
  // Both reads fail while the error is pending: hex gives just "0x", and decimal gives 0 padded to
  // 11 columns.
  char *hex = qor_jorl_create_formatted_reg_value(mock.device, reg, FPGA_A, 1);
  char *dec = qor_jorl_create_formatted_reg_value(
      mock.device, qor_jorl_find_register(mock.qorfile, "k.count"), FPGA_A, 0);
  EXPECT_STREQ(hex, "0x");
  EXPECT_STREQ(dec, "          0");
  std::free(hex);
  std::free(dec);
  // Drains the pending error and the read failures so they end with the test.
  mock.take_errors();
}

TEST(ScalarValues, SortedListMatchesGoldenText)
{
  DumpDevice mock;
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Writes the scalar values of both chips, sorted by name, to the temporary file.
  qor_dump_scalar_values(mock.device, out);
  EXPECT_EQ(text_written_to(out), golden("sorted_both_chips.txt"));
  std::fclose(out);
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST(ScalarValues, ErrorsAreReported)
{
  {
    // With no register table the dump stops at once with the single error 102.
    MockDevice mock;  // no register table
    FILE *out = std::tmpfile();
    qor_dump_scalar_values(mock.device, out);
    std::fclose(out);
    std::vector<ReportedError> errors = mock.take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 102);
  }
  {
    MockDevice mock;  // registers but no NUM_IFPGA_LINKS
    qor_init_registers(mock.qorfile);
    FILE *out = std::tmpfile();
    qor_dump_scalar_values(mock.device, out);
    std::fclose(out);
    std::vector<ReportedError> errors = mock.take_errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), (ReportedError{136, "Missing required parameter"}));
  }
  {
    DumpDevice mock;
    // A register past the end of the chain fails to read: the list ends there.
    qor_add_register(mock.qorfile, "k.aaa", ORVANEOS_MOCK_CHAIN_BYTES, 4, hwUInt(32));
    FILE *out = std::tmpfile();
    qor_dump_scalar_values(mock.device, out);
    std::string text = text_written_to(out);
    std::fclose(out);
    std::vector<ReportedError> errors = mock.take_errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), (ReportedError{142, "Error reading scalar input k.aaa"}));
    EXPECT_EQ(text.find("k.bits"), std::string::npos);
  }
}

struct MemoryDumpDevice : MockDevice {
  MemoryDumpDevice()
  {
    qor_add_constant(qorfile, "NUM_IFPGA_LINKS", 0);
    qor_init_memories(qorfile);
    // Nine 32-bit entries. The following memories cover no host readback, the STREAM_CLKPRIM name,
    // a duplicate of k.mem and a memory with no depth.
    qor_add_memory_modern(qorfile, "k.mem", 0x100, hwUInt(32));
    qor_add_memory_depth(qorfile, "k.mem", 9);
    qor_add_memory_modern(qorfile, "k.off", 0x200, hwBits(8));
    qor_add_memory_depth(qorfile, "k.off", 4);
    qor_set_memory_no_host_readback(qorfile, "k.off");
    qor_add_memory_modern(qorfile, "STREAM_CLKPRIM", 0x300, hwUInt(8));
    qor_add_memory_depth(qorfile, "STREAM_CLKPRIM", 2);
    qor_add_duplicated_memory(qorfile, "k.dup", "k.mem");
    qor_add_memory_modern(qorfile, "k.nodepth", 0x400, hwUInt(8));
    // Entry i holds 3 * i, e.g. entry 8 holds 24.
    for (int i = 0; i < 9; i++)
      qor_set_mapped_memory_value(device, "k.mem", 3u * i, i, FPGA_A);
  }
};

TEST(MemoryDump, MatchesGoldenTexts)
{
  MemoryDumpDevice mock;
  // Building the table must raise no errors, or the later checks would mix with them.
  ASSERT_TRUE(mock.take_errors().empty());
  EXPECT_EQ(captured_stdout(qor_jorl_dump_mems, mock.device, 0, 1, 0),
            golden("mems_verbose.txt"));
  EXPECT_EQ(captured_stdout(qor_jorl_dump_mems, mock.device, 0, 0, 1), golden("mems_hex.txt"));
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST(MemoryDump, PendingErrorStopsEachMemoryAtItsFirstEntry)
{
  MemoryDumpDevice mock;
  mock.take_errors();
  QOR_REPORT_ERROR(mock.device, 1, "pending");
  std::string text = captured_stdout(qor_jorl_dump_mems, mock.device, 0, 0, 0);
  // The pending error makes k.mem's first read fail: its "+00000: " line stays empty and the dump
  // moves on to report 261.
  EXPECT_NE(text.find("HWUInt(32)\n+00000: \n"), std::string::npos) << text;
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), (ReportedError{261, "Failed to read Mapped Memory k.mem"}));
}

TEST(MemoryDump, NetworkAndTcpOffloadMemoriesShowTheirViews)
{
  MockDevice mock;
  qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", 0);
  qor_init_memories(mock.qorfile);
  // k.mif is CH2_SFP1's management memory: statistic 0 (word 0) holds 5,
  // statistic 20 (word 32) holds 9.
  qor_add_memory_modern(mock.qorfile, "k.mif", 0x100, hwUInt(32));
  qor_add_memory_depth(mock.qorfile, "k.mif", 64);
  qor_add_memory_modern(mock.qorfile, "k.other", 0x200, hwUInt(32));
  qor_add_memory_depth(mock.qorfile, "k.other", 4);
  qor_add_memory_modern(mock.qorfile, "eng.toe_mem", 0x300, hwUInt(32));
  qor_add_memory_depth(mock.qorfile, "eng.toe_mem", 4);
  qor_init_network(mock.qorfile);
  qor_add_network(mock.qorfile, "CH2_SFP1", "V6TenGigEthernetPlugin", "k.mif");
  // The MappedMIF. prefix before k.other exercises how a management memory name is matched.
  qor_add_network(mock.qorfile, "CH2_SFP2", "OtherPlugin", "MappedMIF.k.other");
  // A management memory name too long for the comparison matches nothing.
  std::string long_name = "MappedMIF." + std::string(120, 'x');
  qor_add_network(mock.qorfile, "CH2_SFP3", "OtherPlugin", long_name.c_str());
  qor_jorl_init_toe(mock.qorfile);
  // The TOE's port is not a network entry, so no handle can be made for
  // its view.
  qor_jorl_add_toe(mock.qorfile, "eng", "CH2_SFP9", "toe_mem", 64, 64);
  // Word 0 gets 5 and word 32 gets 9, the statistics named in the comment above.
  qor_set_mapped_memory_value(mock.device, "k.mif", 5, 0, FPGA_A);
  qor_set_mapped_memory_value(mock.device, "k.mif", 9, 32, FPGA_A);
  ASSERT_TRUE(mock.take_errors().empty());
  testing::internal::CaptureStderr();
  EXPECT_EQ(captured_stdout(qor_jorl_dump_mems, mock.device, 0, 0, 0),
            golden("mems_network.txt"));
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests that stderr starts with this text.
  EXPECT_EQ(err.rfind("Failed to create a tcp handle\nInternal error trace: ", 0), 0u) << err;
  std::vector<ReportedError> errors = mock.take_errors();
  ASSERT_FALSE(errors.empty());
  // The last error names the TOE whose port has no network entry.
  EXPECT_EQ(errors.back(),
            (ReportedError{446, "Failed to get default Ethernet address for TOE 'eng' (port "
                                "'CH2_SFP9')"}));
  EXPECT_NE(err.find("Failed to get default Ethernet address for TOE 'eng'"), std::string::npos);
}

TEST(MemoryDump, TcpOffloadMemoryShowsRegistersAndConnections)
{
  MockDevice mock;
  qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", 0);
  qor_init_memories(mock.qorfile);
  qor_add_memory_modern(mock.qorfile, "eng.toe_mem", 0x300, hwUInt(32));
  qor_add_memory_depth(mock.qorfile, "eng.toe_mem", 8192);
  qor_init_network(mock.qorfile);
  qor_add_network(mock.qorfile, "CH2_SFP1", "V6TenGigEthernetPlugin", "None");
  qor_jorl_init_toe(mock.qorfile);
  qor_jorl_add_toe(mock.qorfile, "eng", "CH2_SFP1", "toe_mem", 64, 64);
  // Engine identity word (core type 18) and local address 192.0.2.10.
  qor_set_mapped_memory_value(mock.device, "eng.toe_mem", 18u << 24, 4112, FPGA_A);
  qor_set_mapped_memory_value(mock.device, "eng.toe_mem", 0xC000020Au, 4104, FPGA_A);
  ASSERT_TRUE(mock.take_errors().empty());
  std::string text = captured_stdout(qor_jorl_dump_mems, mock.device, 0, 0, 0);
  EXPECT_TRUE(mock.take_errors().empty());
  // The dump must begin with the memory heading and then the TCPE register block.
  EXPECT_EQ(text.rfind("Memory dump:\n------------\n"
                       "memory 'eng.toe_mem' used for toe: eng\nTCPE Registers\n",
                       0),
            0u);
  // 40-column right-aligned field name, ": ", 8 hex digits.
  EXPECT_NE(text.find("\n" + std::string(28, ' ') + "EtlmCoreType: 00000012\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nQorTCP Connections\n"), std::string::npos);
  EXPECT_NE(text.find("\n      0     192.0.2.10:0              0.0.0.0:0                 "
                      "CLOSED              0\n"),
            std::string::npos);
  // The text must end with a rule of 75 dashes.
  const std::string rule = std::string(75, '-') + "\n";
  ASSERT_GE(text.size(), rule.size());
  EXPECT_EQ(text.substr(text.size() - rule.size()), rule);
  // 3 lines before the registers, 7 headings and 137 fields, 2 + 64 + 1
  // lines of the table.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 144 + 67);
}

TEST(MemoryDump, NoMemoriesWarns)
{
  MockDevice mock;
  testing::internal::CaptureStderr();
  // With no memories only the two heading lines reach stdout, and the warning goes to stderr.
  std::string out = captured_stdout(qor_jorl_dump_mems, mock.device, 0, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: no mapped memories found in design\n");
  EXPECT_EQ(out, "Memory dump:\n------------\n");
}

}  // namespace
