/*
 * Diagnostic listing of a design's scalar inputs.
 */
#ifndef KELVRA_DUMP_REGS_H
#define KELVRA_DUMP_REGS_H

#include <stdio.h>

#include "qor_device_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes every scalar input of the descriptor to `output`, sorted by name,
   one a line: the name padded to 50 characters, a tab, the value on chip A
   and, when the card has an inter-FPGA link, a tab and the value on chip B.
   Aborts on a NULL handle; failures go to the handle's error list (codes
   89, 92, 102, 136, 142) and then to its handler. */
void qor_dump_scalar_values(qor_device_handle_t *device, FILE *output);

#ifdef __cplusplus
}
#endif

#endif
