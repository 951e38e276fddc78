/* Descriptor of the InverseCDF design: kernel InverseCDFKernel turns
   the probabilities of stream p into normal quantiles on stream q. Built
   twice: without scalar inputs, and with the scalar inputs mu and sig
   (the design's generated chain header decides which). */
#include "design_chain.h"
#include "designs/common/QorFileInit.h"

qor_qorfile_t *qor_qorfile_init_InverseCDF(void);

qor_qorfile_t *qor_qorfile_init_InverseCDF(void)
{
  static const qorfile_design design = {DESIGN_KERNEL, QORFILE_TEXT(DESIGN_WIDTH), DESIGN_WIDTH,
                                         QORFILE_TOPOLOGY(DESIGN_TOPOLOGY)};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
