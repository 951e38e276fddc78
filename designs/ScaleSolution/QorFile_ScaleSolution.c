/* Descriptor of the ScaleSolution design: kernel ScaleSolutionKernel halves an
   RGB image of the scalar inputs width by height pixels in both
   directions. */
#define QORFILE_INPUT_STREAM "input"
#define QORFILE_OUTPUT_STREAM "output"
#define QORFILE_NEWER_TEMPLATE 1
#include "designs/common/QorFileInit.h"
#include "design_chain.h"

qor_qorfile_t *qor_qorfile_init_ScaleSolution(void);

qor_qorfile_t *qor_qorfile_init_ScaleSolution(void)
{
  static const qorfile_design design = {"ScaleSolutionKernel", "32", 32, QORFILE_TOPOLOGY_A};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
