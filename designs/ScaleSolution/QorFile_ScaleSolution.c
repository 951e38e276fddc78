/* Descriptor of the ScaleSolution design: kernel ScaleSolutionKernel halves an
   RGB image of the scalar inputs width by height pixels in both
   directions. */
#include "design_chain.h"
#include "designs/common/QorFileInit.h"

qor_qorfile_t *qor_qorfile_init_ScaleSolution(void);

qor_qorfile_t *qor_qorfile_init_ScaleSolution(void)
{
  static const qorfile_design design = {DESIGN_KERNEL, QORFILE_TEXT(DESIGN_WIDTH), DESIGN_WIDTH,
                                         QORFILE_TOPOLOGY(DESIGN_TOPOLOGY)};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
