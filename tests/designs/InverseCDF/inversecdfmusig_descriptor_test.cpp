// The InverseCDF descriptor built with the scalar inputs mu (1, 8) and sig
// (9, 8), both hwFloat(11, 53): CHAIN_LENGTH 55, BITSTREAM_SIZE 2757808;
// otherwise as the build without them.
#include "DesignFacts.h"
#include "SpotValues.h"
#include "designs/common/design_inits.h"

const DesignFacts kDesign = {"InverseCDFKernel", "p", "q", 64, 'B', false, 12,
                             {{"mu", 8, float_type(11, 53)}, {"sig", 8, float_type(11, 53)}}, 55};
const int kBitstreamLiteral = 2757808;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_InverseCDF(); }

TEST(InverseCDFMuSigDescriptorTest, ChainSpotValues)
{
  qor_qorfile_t *qorfile = build_descriptor();
  expect_spot_values(qorfile, {{"InverseCDFKernel.mu", 1, 8, "float(11, 53)"},
                               {"InverseCDFKernel.sig", 9, 8, "float(11, 53)"},
                               {"InverseCDFKernel.InverseCDFKernel_dbg_flush_level", 39, 2, ""},
                               {"SignalForwardingAdapter.SFA_FORWARD_EN", 51, 4, ""}});
  qor_destroy(qorfile);
}
