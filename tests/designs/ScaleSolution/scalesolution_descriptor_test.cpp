// The ScaleSolution descriptor against the design table: kernel
// ScaleSolutionKernel, streams input and output, W 32, scalar inputs width
// (1, 4) and height (5, 4), both hwOffsetFix(32, 0, UNSIGNED), level width
// 4, CHAIN_LENGTH 43, BITSTREAM_SIZE 2134168, newer template, topology A.
#include "DesignFacts.h"
#include "SpotValues.h"
#include "designs/common/design_inits.h"

const DesignFacts kDesign = {"ScaleSolutionKernel", "input", "output", 32, 'A', true, 4,
                             {{"width", 4, offset_fix_unsigned(32)},
                              {"height", 4, offset_fix_unsigned(32)}},
                             43};
const int kBitstreamLiteral = 2134168;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_ScaleSolution(); }

TEST(ScaleSolutionDescriptorTest, ChainSpotValues)
{
  qor_qorfile_t *qorfile = build_descriptor();
  expect_spot_values(qorfile,
                     {{"ScaleSolutionKernel.width", 1, 4, "fix(32, 0, UNSIGNED)"},
                      {"ScaleSolutionKernel.height", 5, 4, "fix(32, 0, UNSIGNED)"},
                      {"ScaleSolutionKernel.run_cycle_count", 10, 6, ""}});
  qor_destroy(qorfile);
}
