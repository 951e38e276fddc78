// The PassThrough descriptor: kernel PassThroughKernel, streams x and y,
// W 32, no scalar inputs, level width 5, the older template and topology B
// (the manager graph of the other 32-bit designs with 64-bit host streams).
// Its table gives no length: BITSTREAM_SIZE is the stripped model's own.
#include "DesignFacts.h"
#include "SpotValues.h"
#include "designs/common/design_inits.h"

// 1 + 1 + 6 + 6 + 16 debug bytes + 1 + 4 = 35.
const DesignFacts kDesign = {"PassThroughKernel", "x", "y", 32, 'B', false, 5, {}, 35};
const int kBitstreamLiteral = 0;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_PassThrough(); }

TEST(PassThroughDescriptorTest, ChainSpotValues)
{
  qor_qorfile_t *qorfile = build_descriptor();
  expect_spot_values(qorfile, {{"PassThroughKernel.io_x_force_disabled", 0, 1, ""},
                               {"PassThroughKernel.io_y_force_disabled", 1, 1, ""},
                               {"PassThroughKernel.run_cycle_count", 2, 6, ""}});
  qor_destroy(qorfile);
}
