/* Descriptor of the Copula design: kernel CopulaKernel turns the
   probabilities of stream p into correlated normal values on stream
   copula_value through its scalar inputs mu, sig, dim_len and the
   4,950 correlation registers of a 100 by 100 lower triangle. */
#include "design_chain.h"
#include "designs/common/QorFileInit.h"

qor_qorfile_t *qor_qorfile_init_Copula(void);

qor_qorfile_t *qor_qorfile_init_Copula(void)
{
  static const qorfile_design design = {DESIGN_KERNEL, QORFILE_TEXT(DESIGN_WIDTH), DESIGN_WIDTH,
                                         QORFILE_TOPOLOGY(DESIGN_TOPOLOGY)};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
