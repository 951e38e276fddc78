/* Descriptor of the InverseCDF design: kernel InverseCDFKernel turns
   the probabilities of stream p into normal quantiles on stream q. Built
   twice: without scalar inputs, and with the scalar inputs mu and sig
   (the design's generated chain header decides which). */
#define QORFILE_INPUT_STREAM "p"
#define QORFILE_OUTPUT_STREAM "q"
#define QORFILE_NEWER_TEMPLATE 0
#include "designs/common/QorFileInit.h"
#include "design_chain.h"

qor_qorfile_t *qor_qorfile_init_InverseCDF(void);

qor_qorfile_t *qor_qorfile_init_InverseCDF(void)
{
  static const qorfile_design design = {"InverseCDFKernel", "64", 64, QORFILE_TOPOLOGY_B};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
