/*
 * Stores and returns the descriptor's image and checksum pointers as they are given, without
 * copying them or taking ownership.
 */
#include "bitstream.h"

void qor_set_bitstream(qor_qorfile_t *qorfile, char *bitstream)
{
  qorfile->bitstream = bitstream;
}

char *qor_get_bitstream(const qor_qorfile_t *qorfile) { return qorfile->bitstream; }

void qor_set_bitstream_checksum(qor_qorfile_t *qorfile, char *checksum)
{
  qorfile->bitstream_checksum = checksum;
}

char *qor_get_qorfile_bitstream_checksum(const qor_qorfile_t *qorfile)
{
  return qorfile->bitstream_checksum;
}
