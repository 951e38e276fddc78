/* The design image of a descriptor and its checksum text (kept pointers). */
#ifndef KELVRA_BITSTREAM_H
#define KELVRA_BITSTREAM_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the image pointer. Its length is the descriptor's integer constant
   "BITSTREAM_SIZE" (qor_add_constant), which the design's descriptor object
   adds beside the image; an open hands both to the device-allocation
   daemon. */
void qor_set_bitstream(qor_qorfile_t *qorfile, char *bitstream);
char *qor_get_bitstream(const qor_qorfile_t *qorfile);
/* Keeps the checksum text pointer (64 lower-case hexadecimal digits). */
void qor_set_bitstream_checksum(qor_qorfile_t *qorfile, char *checksum);
char *qor_get_qorfile_bitstream_checksum(const qor_qorfile_t *qorfile);

#ifdef __cplusplus
}
#endif

#endif
