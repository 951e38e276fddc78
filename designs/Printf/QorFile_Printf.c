/* Descriptor of the Printf design: kernel PrintfKernel reads stream x,
   writes stream y and prints a line per element through the kernel's
   debug output. */
#define QORFILE_INPUT_STREAM "x"
#define QORFILE_OUTPUT_STREAM "y"
#define QORFILE_NEWER_TEMPLATE 0
#include "designs/common/QorFileInit.h"
#include "design_chain.h"

qor_qorfile_t *qor_qorfile_init_Printf(void);

qor_qorfile_t *qor_qorfile_init_Printf(void)
{
  static const qorfile_design design = {"PrintfKernel", "32", 32, QORFILE_TOPOLOGY_B};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
