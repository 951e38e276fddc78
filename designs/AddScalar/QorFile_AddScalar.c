/* Descriptor of the AddScalar design: kernel AddScalarKernel adds the
   scalar input b to every element of stream a and writes stream c. */
#define QORFILE_INPUT_STREAM "a"
#define QORFILE_OUTPUT_STREAM "c"
#define QORFILE_NEWER_TEMPLATE 1
#include "designs/common/QorFileInit.h"
#include "design_chain.h"

qor_qorfile_t *qor_qorfile_init_AddScalar(void);

qor_qorfile_t *qor_qorfile_init_AddScalar(void)
{
  static const qorfile_design design = {"AddScalarKernel", "32", 32, QORFILE_TOPOLOGY_A};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
