/* Descriptor of the Copula design: kernel CopulaKernel turns the
   probabilities of stream p into correlated normal values on stream
   copula_value through its scalar inputs mu, sig, dim_len and the
   4,950 correlation registers of a 100 by 100 lower triangle. */
#define QORFILE_INPUT_STREAM "p"
#define QORFILE_OUTPUT_STREAM "copula_value"
#define QORFILE_NEWER_TEMPLATE 1
#include "designs/common/QorFileInit.h"
#include "design_chain.h"

qor_qorfile_t *qor_qorfile_init_Copula(void);

qor_qorfile_t *qor_qorfile_init_Copula(void)
{
  static const qorfile_design design = {"CopulaKernel", "64", 64, QORFILE_TOPOLOGY_A};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
