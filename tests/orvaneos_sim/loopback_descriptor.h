/* A descriptor of the loopback design whose image is its simulation model:
   stream "input" from the host, "output" to the host, and the registers
   of the model's chain. */
#ifndef TESTS_LOOPBACK_DESCRIPTOR_H
#define TESTS_LOOPBACK_DESCRIPTOR_H

#include "qorfile.h"

extern const char loopback_image[];
extern const char loopback_image_end[];

/* Returns a filled descriptor; release it with qor_destroy(). */
qor_qorfile_t *loopback_descriptor(void);

#endif
