/* Descriptor of the PassThrough design: kernel PassThroughKernel returns the
   32-bit words of stream x unchanged on stream y. It follows the older
   template (no check after each stream's initialisation) and the manager
   topology of the other designs with 32-bit kernel streams and 64-bit host
   streams. */
#include "design_chain.h"
#include "designs/common/QorFileInit.h"

qor_qorfile_t *qor_qorfile_init_PassThrough(void);

qor_qorfile_t *qor_qorfile_init_PassThrough(void)
{
  static const qorfile_design design = {DESIGN_KERNEL, QORFILE_TEXT(DESIGN_WIDTH), DESIGN_WIDTH,
                                         QORFILE_TOPOLOGY(DESIGN_TOPOLOGY)};
  return qorfile_build(&design, design_chain, DESIGN_CHAIN_COUNT, DESIGN_CHAIN_LENGTH);
}
