// The InverseCDF descriptor without scalar inputs against the design table:
// kernel InverseCDFKernel, streams p and q, W 64, level width 12 (two-byte
// level registers), CHAIN_LENGTH 39, BITSTREAM_SIZE 2873040, older template,
// topology B.
#include "DesignFacts.h"
#include "SpotValues.h"
#include "designs/common/design_inits.h"

const DesignFacts kDesign = {"InverseCDFKernel", "p", "q", 64, 'B', false, 12, {}, 39};
const int kBitstreamLiteral = 2873040;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_InverseCDF(); }

TEST(InverseCDFDescriptorTest, LevelRegistersTakeTwoBytes)
{
  qor_qorfile_t *qorfile = build_descriptor();
  // The design table: the flush level at 23, the chain ending at 39.
  expect_spot_values(qorfile,
                     {{"InverseCDFKernel.InverseCDFKernel_dbg_fill_level", 21, 2, "bits(12)"},
                      {"InverseCDFKernel.InverseCDFKernel_dbg_flush_level", 23, 2, "bits(12)"},
                      {"SignalForwardingAdapter.SFA_FORWARD_EN", 35, 4, ""}});
  expect_absent(qorfile, {"InverseCDFKernel.mu", "InverseCDFKernel.sig"});
  qor_destroy(qorfile);
}
