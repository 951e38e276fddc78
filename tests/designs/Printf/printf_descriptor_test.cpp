// The Printf descriptor against the design table: kernel PrintfKernel,
// streams x and y, W 32, no scalar inputs, level width 6, CHAIN_LENGTH 35,
// BITSTREAM_SIZE 2137352, older template, topology B.
#include "DesignFacts.h"
#include "SpotValues.h"
#include "designs/common/design_inits.h"

const DesignFacts kDesign = {"PrintfKernel", "x", "y", 32, 'B', false, 6, {}, 35};
const int kBitstreamLiteral = 2137352;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_Printf(); }

TEST(PrintfDescriptorTest, ChainSpotValues)
{
  qor_qorfile_t *qorfile = build_descriptor();
  // Level registers of 6 bits take one byte each.
  expect_spot_values(qorfile, {{"PrintfKernel.run_cycle_count", 2, 6, ""},
                               {"PrintfKernel.PrintfKernel_dbg_fill_level", 21, 1, "bits(6)"},
                               {"SignalForwardingAdapter.SFA_FORWARD_EN", 31, 4, ""}});
  qor_destroy(qorfile);
}
