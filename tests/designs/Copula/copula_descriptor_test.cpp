// The Copula descriptor against its tables: kernel CopulaKernel, streams p
// and copula_value, W 64, scalar inputs mu, sig (8 bytes, hwFloat(11, 53)),
// dim_len (4 bytes, hwOffsetFix(32, 0, UNSIGNED)) and the 4,950 correlation
// registers of rows 2 to 100, level width 5, CHAIN_LENGTH 39655,
// BITSTREAM_SIZE 5706072, newer template, topology A.
#include "DesignFacts.h"
#include "SpotValues.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>
#include <set>

#include "MockDevice.h"
#include "designs/common/design_inits.h"
#include "dump_debug.h"
#include "dump_regs.h"
#include "kernels.h"
#include "pcie_streams.h"

namespace {

std::string correlation(int i, int j)
{
  return "CopulaKernel.c" + std::to_string(i) + std::to_string(j);
}

std::vector<ScalarInput> copula_scalars()
{
  std::vector<ScalarInput> scalars = {{"mu", 8, float_type(11, 53)},
                                      {"sig", 8, float_type(11, 53)},
                                      {"dim_len", 4, offset_fix_unsigned(32)}};
  for (int i = 2; i <= 100; i++)
    for (int j = 1; j < i; j++)
      scalars.push_back({"c" + std::to_string(i) + std::to_string(j), 8, float_type(11, 53)});
  return scalars;
}

const qor_mapped_register *reg(const qor_qorfile_t *qorfile, const std::string &name)
{
  return static_cast<const qor_mapped_register *>(qor_hashtable_get(qorfile->regs, name.c_str()));
}

} // namespace

const DesignFacts kDesign = {"CopulaKernel", "p", "copula_value", 64, 'A', true, 5,
                             copula_scalars(), 39655};
const int kBitstreamLiteral = 5706072;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_Copula(); }

TEST(CopulaDescriptorTest, CorrelationRegistersFollowTheClosedFormRule)
{
  qor_qorfile_t *qorfile = build_descriptor();
  // Entry (i, j) of the lower triangle has index (i - 1)(i - 2)/2 + j - 1
  // and sits at 21 + 8 times it, 8 bytes of hwFloat(11, 53).
  int count = 0;
  for (int i = 2; i <= 100; i++)
    for (int j = 1; j < i; j++, count++) {
      const qor_mapped_register *r = reg(qorfile, correlation(i, j));
      ASSERT_NE(r, nullptr) << correlation(i, j);
      unsigned k = static_cast<unsigned>((i - 1) * (i - 2) / 2 + j - 1);
      ASSERT_EQ(r->address, 21 + 8 * k) << correlation(i, j);
      ASSERT_EQ(r->size, 8);
      ASSERT_EQ(type_text(r->type), "float(11, 53)");
      ASSERT_STREQ(r->name, correlation(i, j).c_str());
    }
  EXPECT_EQ(count, 4950);
  qor_destroy(qorfile);
}

TEST(CopulaDescriptorTest, ChainSpotValuesAndMasks)
{
  qor_qorfile_t *qorfile = build_descriptor();
  // The addresses the chain's tables give.
  expect_spot_values(qorfile,
                     {{"CopulaKernel.io_p_force_disabled", 0, 1, "fix(1, 0, UNSIGNED)"},
                      {"CopulaKernel.mu", 1, 8, "float(11, 53)"},
                      {"CopulaKernel.sig", 9, 8, "float(11, 53)"},
                      {"CopulaKernel.dim_len", 17, 4, "fix(32, 0, UNSIGNED)"},
                      {"CopulaKernel.c21", 21, 8, "float(11, 53)"},
                      {"CopulaKernel.c3418", 4381, 8, ""},
                      {"CopulaKernel.c5037", 9717, 8, ""},
                      {"CopulaKernel.c10099", 39613, 8, ""},
                      {"CopulaKernel.io_copula_value_force_disabled", 39621, 1, ""},
                      {"CopulaKernel.run_cycle_count", 39622, 6, "fix(48, 0, UNSIGNED)"},
                      {"CopulaKernel.current_run_cycle_count", 39628, 6, ""},
                      {"CopulaKernel.CopulaKernel_dbg_ctld_almost_empty", 39634, 1, "bits(1)"},
                      {"CopulaKernel.CopulaKernel_dbg_ctld_read_pipe_dbg", 39638, 1, "bits(3)"},
                      {"CopulaKernel.CopulaKernel_dbg_fill_level", 39641, 1, "bits(5)"},
                      {"CopulaKernel.CopulaKernel_dbg_stall_vector", 39649, 1, ""},
                      {"ifpga.ifpga_ctrl", 39650, 1, "bits(8)"},
                      {"SignalForwardingAdapter.SFA_FORWARD_EN", 39651, 4, "bits(32)"}});
  // The masks of each size as the chain's table gives them.
  const struct {
    const char *name;
    uint32_t read_mask, write_mask;
  } masks[] = {{"CopulaKernel.io_p_force_disabled", 0xFF, 0x1},
               {"CopulaKernel.dim_len", 0xFFFFFFFF, 0xF},
               {"CopulaKernel.run_cycle_count", 0xFFFF, 0x3},
               {"CopulaKernel.mu", 0xFFFFFFFF, 0xF},
               {"CopulaKernel.c10099", 0xFFFFFFFF, 0xF}};
  for (const auto &m : masks) {
    const qor_mapped_register *r = reg(qorfile, m.name);
    ASSERT_NE(r, nullptr) << m.name;
    EXPECT_EQ(r->read_mask, m.read_mask) << m.name;
    EXPECT_EQ(r->write_mask, m.write_mask) << m.name;
  }
  qor_destroy(qorfile);
}

TEST(CopulaDescriptorTest, NamesOutsideTheTriangleAreAbsent)
{
  qor_qorfile_t *qorfile = build_descriptor();
  // Row 101, the diagonal and the upper triangle have no registers; names
  // formed for them can still coincide with registered ones ("c101" is row
  // 10, column 1; "c111" is row 11, column 1).
  expect_absent(qorfile, {"CopulaKernel.c1011", "CopulaKernel.c22", "CopulaKernel.c12",
                          "CopulaKernel.c100100", "CopulaKernel.c"});
  EXPECT_NE(reg(qorfile, "CopulaKernel.c101"), nullptr);
  EXPECT_NE(reg(qorfile, "CopulaKernel.c111"), nullptr);
  // 4,975 distinct names, none sharing a byte with another.
  std::set<std::string> names;
  std::vector<std::pair<unsigned, int>> spans;
  for (const qor_list *node = &qorfile->regs->valid_keys_head; node != nullptr && node->data;
       node = node->next) {
    names.insert(static_cast<const char *>(node->data));
    const qor_mapped_register *r = reg(qorfile, static_cast<const char *>(node->data));
    spans.push_back({r->address, r->size});
  }
  EXPECT_EQ(names.size(), 4975u);
  std::sort(spans.begin(), spans.end());
  for (size_t i = 0; i + 1 < spans.size(); i++)
    ASSERT_EQ(spans[i].first + spans[i].second, spans[i + 1].first) << "at " << spans[i].first;
  EXPECT_EQ(spans.back().first + spans.back().second, 39655u);
  qor_destroy(qorfile);
}

TEST(CopulaDescriptorTest, HostWritesReachTheChainByNameAndOutsideNamesAreRefused)
{
  qor_qorfile_t *qorfile = build_descriptor();
  MockDeviceOptions options;
  options.chain_length = 39655;
  MockDevice mock(options);
  mock.device->qorfile = qorfile;
  // hwFloat(11, 53) stores the double's bit pattern at the register's address.
  const struct {
    const char *name;
    unsigned address;
    double value;
  } writes[] = {{"CopulaKernel.c21", 21, 0.5}, {"CopulaKernel.c10099", 39613, -0.25},
                {"CopulaKernel.mu", 1, 1.5}};
  for (const auto &w : writes) {
    qor_set_scalar_f(mock.device, w.name, w.value, FPGA_A);
    uint64_t bits;
    memcpy(&bits, &w.value, sizeof bits);
    std::vector<int> bytes;
    for (int i = 0; i < 8; i++)
      bytes.push_back(static_cast<int>((bits >> (8 * i)) & 0xFF));
    EXPECT_EQ(mock.chain(0, w.address, 8), bytes) << w.name;
  }
  EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{});
  // Row 101 and the diagonal have no registers.
  for (const char *name : {"CopulaKernel.c1011", "CopulaKernel.c22"}) {
    qor_set_scalar_f(mock.device, name, 1.0, FPGA_A);
    EXPECT_EQ(mock.take_errors(),
              (std::vector<ReportedError>{
                  {117, std::string("There is no scalar input called '") + name + "'"}}));
  }
  mock.device->qorfile = mock.qorfile;
  qor_destroy(qorfile);
}

// ---- The chain through the readers and writers its users call ----

namespace {

// The Copula descriptor on a mock card with the whole chain, its host
// streams registered as a device open registers them.
class CopulaOnMock {
public:
  CopulaOnMock() : mock(options())
  {
    mock.device->qorfile = copula;
    qor_init_pcie_streams(mock.device);
    EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{}) << "streams";
  }
  ~CopulaOnMock()
  {
    qor_destroy_pcie_streams(mock.device);
    mock.device->qorfile = mock.qorfile;
    qor_destroy(copula);
  }
  CopulaOnMock(const CopulaOnMock &) = delete;
  CopulaOnMock &operator=(const CopulaOnMock &) = delete;

  static MockDevice::Options options()
  {
    MockDevice::Options o;
    o.chain_length = 39655;
    return o;
  }
  qor_device_handle_t *device() const { return mock.device; }

  qor_qorfile_t *copula = build_descriptor();
  MockDevice mock;
};

// Little-endian bytes of the low `size` bytes of `value`.
std::vector<uint8_t> le_bytes(uint64_t value, size_t size)
{
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < size; i++)
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return bytes;
}

// The report in out, which is closed.
std::string read_back(FILE *out)
{
  const std::string text = text_written_to(out);
  std::fclose(out);
  return text;
}

// The 16 debug registers of the kernel, one byte each from 39634 on, in
// the chain's order (their element names in ASCII order).
const char *const kDebugFields[] = {"ctld_almost_empty", "ctld_done",          "ctld_empty",
                                    "ctld_read",         "ctld_read_pipe_dbg", "ctld_request",
                                    "done_out",          "fill_level",         "flush_level",
                                    "flush_start",       "flush_start_level",  "flushing",
                                    "full_level",        "out_stall",          "out_valid",
                                    "stall_vector"};

} // namespace

// The stream flags are the chain's first byte (input p) and the byte after
// the correlation block, 21 + 8 * 4950 = 39621 (output copula_value).
TEST(CopulaChainUse, ForceDisabledWritesTheStreamsOwnFlag)
{
  CopulaOnMock copula;
  const struct {
    const char *stream;
    uint32_t address;
  } flags[] = {{"p", 0}, {"copula_value", 39621}};
  for (const auto &f : flags) {
    SCOPED_TRACE(f.stream);
    qor_io_force_disabled(copula.device(), "CopulaKernel", f.stream, true);
    EXPECT_EQ(copula.mock.chain(0, 0, 1), std::vector<int>{f.address == 0});
    EXPECT_EQ(copula.mock.chain(0, 39621, 1), std::vector<int>{f.address == 39621});
    EXPECT_EQ(copula.mock.chain(0, 1, 8), std::vector<int>(8, 0)) << "mu untouched";
    EXPECT_EQ(copula.mock.chain(0, 39622, 6), std::vector<int>(6, 0)) << "cycle count untouched";
    qor_io_force_disabled(copula.device(), "CopulaKernel", f.stream, false);
    EXPECT_EQ(copula.mock.chain(0, f.address, 1), std::vector<int>{0});
  }
  EXPECT_EQ(copula.mock.take_errors(), std::vector<ReportedError>{});
  // A stream the design does not have is refused before any write.
  orvaneos_mock_clear_calls();
  qor_io_force_disabled(copula.device(), "CopulaKernel", "q", true);
  EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_user_lock"), 0u);
  std::vector<ReportedError> errors = copula.mock.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 127);
}

// The cycle counter "CopulaKernel.run_cycle_count" is 48 bits at 39622 to
// 39627, least significant byte first; current_run_cycle_count follows at
// 39628 and the output flag precedes it at 39621.
TEST(CopulaChainUse, SetCyclesWritesTheSixByteCounter)
{
  CopulaOnMock copula;
  const uint64_t counts[] = {100, 0x123456789ABCull, (1ull << 48) - 1, 0};
  for (uint64_t count : counts) {
    SCOPED_TRACE(count);
    EXPECT_EQ(qor_kernel_set_cycles(copula.device(), "CopulaKernel", count, FPGA_A), 0);
    std::vector<uint8_t> bytes = le_bytes(count, 6);
    EXPECT_EQ(copula.mock.chain(0, 39622, 6), std::vector<int>(bytes.begin(), bytes.end()));
    EXPECT_EQ(copula.mock.chain(0, 39621, 1), std::vector<int>{0});
    EXPECT_EQ(copula.mock.chain(0, 39628, 6), std::vector<int>(6, 0));
  }
  EXPECT_EQ(copula.mock.take_errors(), std::vector<ReportedError>{});
  // 2^48 does not fit: its last word, 0x10000, is wider than the
  // register's two last bytes.
  qor_kernel_set_cycles(copula.device(), "CopulaKernel", 1ull << 48, FPGA_A);
  EXPECT_EQ(copula.mock.take_errors(),
            (std::vector<ReportedError>{
                {119, "0x00010000 is too big to fit into the 6 byte scalar input "
                      "CopulaKernel.run_cycle_count."}}));
  EXPECT_EQ(qor_kernel_set_cycles(copula.device(), "Copula", 5, FPGA_A), 171);
  EXPECT_EQ(copula.mock.take_errors(),
            (std::vector<ReportedError>{{171, "No kernel called Copula."}}));
}

// The short debug report of the kernel, from debug registers preloaded at
// their chain addresses with values that differ from their neighbours'.
// The text is written out by hand from the report's formats: the kernel is
// host controlled (in the kernel table), has one state machine (done_out
// exists), depth 2, and stream name width 13 ("copula_value" + 1; the
// rows put a blank before the name).
TEST(CopulaChainUse, DebugReportReadsEachRegisterAtItsChainAddress)
{
  CopulaOnMock copula;
  const std::map<std::string, uint8_t> values = {
      {"ctld_almost_empty", 1}, {"ctld_done", 0},          {"ctld_empty", 0},
      {"ctld_read", 1},         {"ctld_read_pipe_dbg", 3}, {"ctld_request", 1},
      {"done_out", 0},          {"fill_level", 7},         {"flush_level", 4},
      {"flush_start", 0},       {"flush_start_level", 9},  {"flushing", 1},
      {"full_level", 21},       {"out_stall", 0},          {"out_valid", 1},
      {"stall_vector", 0}};
  uint32_t address = 39634;
  for (const char *field : kDebugFields)
    copula.mock.preload(0, address++, {values.at(field)});
  copula.mock.preload(0, 39622, le_bytes(1000, 6));  // run_cycle_count
  copula.mock.preload(0, 39628, le_bytes(250, 6));   // current_run_cycle_count
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  qor_dump_debug_values(copula.device(), FPGA_A, "CopulaKernel", out);
  const std::string text = read_back(out);
  EXPECT_EQ(copula.mock.take_errors(), std::vector<ReportedError>{});
  // p: read pipe 0b011, two reads outstanding, not done, not empty: reading
  // with data. copula_value: valid, not stalled: writing. The kernel: an
  // input reading with data, done_out 0, nothing stalled: running.
  const std::string rule(21, '=');
  EXPECT_EQ(text, "\n" + rule + "\nKernel : CopulaKernel\n" + rule + "\n"
                  "\n"
                  "Kernel summary\n"
                  "--------------\n"
                  "Name              : CopulaKernel\n"
                  "Fill level        : 7 / 21\n"
                  "Flush level       : 4 / 21\n"
                  "Flushing          : True\n"
                  "Ran for           : 250 / 1000 cycles\n"
                  "Derived status    : Running\n"
                  "\n"
                  "\n"
                  "Stream summary\n"
                  "--------------\n"
                  "Name           Id    Type     #Outstanding Reads         Derived Status\n"
                  "----           --    ----     ------------------         --------------\n"
                  " p              0    input            2                 "
                  "reading / data available\n"
                  " copula_value   0    output                             writing\n"
                  "\n");
}

// The sorted scalar list: every one of the 4,975 names of the chain, in
// strcmp order, each with its value formatted by its type: doubles as
// "% 10.4e", unsigned whole numbers right-aligned in 11 columns, raw bits
// as "0x" and their bytes from the most significant. The names and types
// come from the chain's layout rule; the values are preloaded at the
// rule's addresses.
TEST(CopulaChainUse, ScalarListShowsEveryRegisterByNameInOrder)
{
  CopulaOnMock copula;
  enum Kind { Double, Unsigned, Bits };
  struct Reg {
    Kind kind;
    uint32_t address;
    int size;
  };
  std::map<std::string, Reg> chain = {
      {"CopulaKernel.io_p_force_disabled", {Unsigned, 0, 1}},
      {"CopulaKernel.mu", {Double, 1, 8}},
      {"CopulaKernel.sig", {Double, 9, 8}},
      {"CopulaKernel.dim_len", {Unsigned, 17, 4}},
      {"CopulaKernel.io_copula_value_force_disabled", {Unsigned, 39621, 1}},
      {"CopulaKernel.run_cycle_count", {Unsigned, 39622, 6}},
      {"CopulaKernel.current_run_cycle_count", {Unsigned, 39628, 6}},
      {"ifpga.ifpga_ctrl", {Bits, 39650, 1}},
      {"SignalForwardingAdapter.SFA_FORWARD_EN", {Bits, 39651, 4}}};
  for (int k = 0; k < 16; k++)
    chain[std::string("CopulaKernel.CopulaKernel_dbg_") + kDebugFields[k]] = {
        Bits, static_cast<uint32_t>(39634 + k), 1};
  for (int i = 2; i <= 100; i++)
    for (int j = 1; j < i; j++)
      chain[correlation(i, j)] = {Double,
                                  static_cast<uint32_t>(21 + 8 * ((i - 1) * (i - 2) / 2 + j - 1)),
                                  8};
  ASSERT_EQ(chain.size(), 4975u);
  // Preloaded values, each distinct from its neighbours'.
  struct Preload {
    const char *name;
    uint64_t raw;
    const char *shown;
  };
  uint64_t mu_bits, c3418_bits, c10099_bits;
  const double mu = 1.5, c3418 = -0.25, c10099 = 0.875;
  std::memcpy(&mu_bits, &mu, 8);
  std::memcpy(&c3418_bits, &c3418, 8);
  std::memcpy(&c10099_bits, &c10099, 8);
  const Preload preloads[] = {
      {"CopulaKernel.io_p_force_disabled", 1, "          1"},
      {"CopulaKernel.mu", mu_bits, " 1.5000e+00"},
      {"CopulaKernel.dim_len", 100, "        100"},
      {"CopulaKernel.c3418", c3418_bits, "-2.5000e-01"},
      {"CopulaKernel.c10099", c10099_bits, " 8.7500e-01"},
      {"CopulaKernel.run_cycle_count", 0x123456789ABCull, "20015998343868"},
      {"CopulaKernel.CopulaKernel_dbg_ctld_read_pipe_dbg", 5, "0x05"},
      {"SignalForwardingAdapter.SFA_FORWARD_EN", 0xDEADBEEF, "0xDEADBEEF"},
  };
  std::map<std::string, std::string> shown;
  for (const Preload &p : preloads) {
    const Reg &r = chain.at(p.name);
    copula.mock.preload(0, r.address, le_bytes(p.raw, r.size));
    shown[p.name] = p.shown;
  }
  // Every other register holds 0, shown by its kind.
  for (const auto &[name, r] : chain)
    if (!shown.count(name))
      shown[name] = r.kind == Double     ? " 0.0000e+00"
                    : r.kind == Unsigned ? "          0"
                                         : "0x" + std::string(2 * r.size, '0');
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  qor_dump_scalar_values(copula.device(), out);
  const std::string text = read_back(out);
  EXPECT_EQ(copula.mock.take_errors(), std::vector<ReportedError>{});
  // std::map orders its keys as strcmp does (the names are ASCII).
  size_t at = 0, line = 0;
  for (const auto &[name, value] : shown) {
    SCOPED_TRACE(name);
    char name_column[64];
    std::snprintf(name_column, sizeof name_column, "%-50s\t", name.c_str());
    const std::string expected = name_column + value + "\n";
    ASSERT_EQ(text.compare(at, expected.size(), expected), 0)
        << "line " << line << ": " << text.substr(at, text.find('\n', at) + 1 - at);
    at += expected.size();
    line++;
  }
  EXPECT_EQ(at, text.size()) << "nothing after the last register";
}
