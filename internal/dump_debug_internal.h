/*
 * The qor_jorl_ calls behind dump_debug.h. They report into the handle's
 * error list and never run its handler.
 */
#ifndef DUMP_DEBUG_INTERNAL_H
#define DUMP_DEBUG_INTERNAL_H

#include "dump_debug.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_dump_debug(qor_qorfile_t *qorfile);
void qor_jorl_add_dump_debug(qor_qorfile_t *qorfile, const char *kernel, const char *name,
                             uint8_t idx, uint8_t is_input);
void qor_jorl_destroy_dump_debug(qor_qorfile_t *qorfile);
/* print_all: 0 for the short report, 1 for the detailed one. */
void qor_jorl_dump_debug_values(qor_device_handle_t *device, qor_fpga_t fpga,
                                const char *kname, FILE *output, uint8_t print_all);
const char *qor_jorl_get_derived_status_string(DerivedStatus status);
void qor_jorl_print_kernel_title(const char *string, FILE *output);
/* Control-pipelining depth of a kernel's manager-graph node: 1 and *depth
   set when the node has property "control_pipelining_depth" holding a
   decimal value of at least 1 (a smaller or unreadable value counts as
   missing); else 0. *node_found tells whether the node exists. */
int qor_jorl_kernel_pipelining_depth(const qor_qorfile_t *qorfile, const char *kernel,
                                     int *depth, int *node_found);
/* The kernel's record in the debug table, or NULL. */
qor_debug_bits_t *qor_jorl_find_debug_bits(const qor_qorfile_t *qorfile, const char *kernel);

#ifdef __cplusplus
}
#endif

#endif
