/* Descriptor of the AddScalar design: kernel AddScalarKernel adds the
   scalar input b to every element of stream a and writes stream c. */
#include "design_chain.h"
#include "designs/common/QorFileInit.h"

qor_qorfile_t *qor_qorfile_init_AddScalar(void);

qor_qorfile_t *qor_qorfile_init_AddScalar(void)
{
  static const qorfile_design design = {DESIGN_KERNEL, QORFILE_TEXT(DESIGN_WIDTH), DESIGN_WIDTH,
                                         QORFILE_TOPOLOGY(DESIGN_TOPOLOGY)};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
