/* Descriptor of the Printf design: kernel PrintfKernel reads stream x,
   writes stream y and prints a line per element through the kernel's
   debug output. */
#include "design_chain.h"
#include "designs/common/QorFileInit.h"

qor_qorfile_t *qor_qorfile_init_Printf(void);

qor_qorfile_t *qor_qorfile_init_Printf(void)
{
  static const qorfile_design design = {DESIGN_KERNEL, QORFILE_TEXT(DESIGN_WIDTH), DESIGN_WIDTH,
                                         QORFILE_TOPOLOGY(DESIGN_TOPOLOGY)};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
