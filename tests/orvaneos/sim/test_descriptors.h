/* Descriptors of the test designs whose images are their simulation
   models (built into the test programs as bytes). */
#ifndef TESTS_TEST_DESCRIPTORS_H
#define TESTS_TEST_DESCRIPTORS_H

#include "qorfile.h"

extern const char loopback_image[];
extern const char loopback_image_end[];

extern const char blahkernel_image[];
extern const char blahkernel_image_end[];

/* Filled descriptors; release them with qor_destroy(). The loopback design:
   stream "input" from the host, "output" to the host, and the registers of
   the model's chain. The BlahKernel design: streams "a", "b", "r" from the
   host, "output" to it, kernel "BlahKernel" with its cycle count, and the
   signal-forwarding register. */
qor_qorfile_t *loopback_descriptor(void);
qor_qorfile_t *blahkernel_descriptor(void);

/* Gives the descriptor the capabilities the installed designs' descriptors
   carry, a Rowan revision A card with 24 GB of DDR3 and an SXT475 part,
   which the runtime recognises and writes into the topology text: the
   simulated card is then a Rowan card, and the open enables its signal
   forwarding (SignalForwardingAdapter.SFA_FORWARD_EN set to 6). Without
   them the card is of the default type, and the runtime says on standard
   error that it recognised none. */
void add_rowan_capabilities(qor_qorfile_t *qorfile);

#endif
