/*
 * Diagnostic dumps of a running design: every scalar input with its value
 * and bit fields, every mapped memory entry by entry (both on standard
 * output), and the sorted list of scalar inputs behind
 * qor_dump_scalar_values(). Values print in decimal or real form by their
 * hardware type, or in hexadecimal when `hex_number_base` is nonzero.
 * Register and memory reads record their failures in the handle's error
 * list and the dumps go on; no call here runs the handler.
 */
#ifndef DUMP_REGS_INTERNAL_H
#define DUMP_REGS_INTERNAL_H

#include <stdio.h>

#include "dump_regs.h"
#include "mapped_registers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "Register dump:" and a block per scalar input, in the order the
   descriptor added them, with chip B's values when include_fpga_b is set.
   Aborts on a NULL handle. */
void qor_jorl_dump_regs(qor_device_handle_t *device, int include_fpga_b, int verbose,
                        int hex_number_base);
/* Prints "Memory dump:" and every real memory with host read-back, eight
   entries a line (prefixed by the entry's address when verbose, else its
   index). Read failures report 261 and end that memory. Aborts on a NULL
   handle. */
void qor_jorl_dump_mems(qor_device_handle_t *device, int include_fpga_b, int verbose,
                        int hex_number_base);
/* The register's value on `which_chip` as text; the caller frees it.
   NULL when memory runs out. A failed read leaves its errors in the list
   and formats as 0 (a bare "0x" in hexadecimal). */
char *qor_jorl_create_formatted_reg_value(qor_device_handle_t *device,
                                          const qor_mapped_register *reg,
                                          qor_fpga_t which_chip, int hex_number_base);
/* Every scalar input sorted by name, with its chip A value and, when the
   card has an inter-FPGA link, its chip B value: codes 89, 92, 102, 136,
   142. */
void qor_jorl_dump_register_values(qor_device_handle_t *device, FILE *output);

#ifdef __cplusplus
}
#endif

#endif
