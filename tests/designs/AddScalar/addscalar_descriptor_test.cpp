// The AddScalar descriptor against the design table: kernel AddScalarKernel,
// streams a and c, W 32, scalar input b (address 1, 4 bytes, hwFloat(8, 24)),
// level width 5, CHAIN_LENGTH 39, BITSTREAM_SIZE 2159008, newer template,
// topology A.
#include "DesignFacts.h"
#include "SpotValues.h"
#include "designs/common/design_inits.h"

const DesignFacts kDesign = {"AddScalarKernel", "a", "c", 32, 'A', true, 5,
                             {{"b", 4, float_type(8, 24)}}, 39};
const int kBitstreamLiteral = 2159008;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_AddScalar(); }

TEST(AddScalarDescriptorTest, ChainSpotValues)
{
  qor_qorfile_t *qorfile = build_descriptor();
  // The values the design tables state outright.
  expect_spot_values(qorfile, {{"AddScalarKernel.b", 1, 4, "float(8, 24)"},
                               {"AddScalarKernel.run_cycle_count", 6, 6, ""},
                               {"SignalForwardingAdapter.SFA_FORWARD_EN", 35, 4, "bits(32)"}});
  qor_destroy(qorfile);
}
