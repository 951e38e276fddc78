// The Copula descriptor against its tables: kernel CopulaKernel, streams p
// and copula_value, W 64, scalar inputs mu, sig (8 bytes, hwFloat(11, 53)),
// dim_len (4 bytes, hwOffsetFix(32, 0, UNSIGNED)) and the 4,950 correlation
// registers of rows 2 to 100, level width 5, CHAIN_LENGTH 39655,
// BITSTREAM_SIZE 5706072, newer template, topology A.
#include "DesignFacts.h"
#include "SpotValues.h"

#include <cstring>
#include <set>

#include "MockDevice.h"
#include "designs/common/design_inits.h"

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
