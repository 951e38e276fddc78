/*
 * Numeric exceptions recorded by a kernel's arithmetic nodes (underflow,
 * overflow, invalid operation, division by zero), read from one or both
 * chips and shown as raw bytes, hex text, a count, a table or a list of
 * EXCEPTION_VALUE lines that a C file can include.
 *
 * `fpga_mask` is 1 (FPGA A), 2 (FPGA B) or 3 (both). `ex_mask`, when not
 * NULL, is a hexadecimal text of exactly one digit pair per register byte,
 * byte 0 first: a set bit hides the same bit of the register. The device
 * calls abort on a NULL handle, report failures into the handle's error
 * list and then run its error handler.
 */
#ifndef KELVRA_NUMERIC_EXCEPTIONS_H
#define KELVRA_NUMERIC_EXCEPTIONS_H

#include <stddef.h>
#include <stdio.h>

#include "qor_device_handle.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Descriptor builders. Misuse prints a message and aborts. */
void qor_init_numeric_ex(qor_qorfile_t *qorfile);
/* Adds a node of `node_type` ("OVERFLOW_ONLY" or "FLOATINGPOINT_EXCEPTIONS")
   whose field takes `size` bits (1 to 9) from bit `offset`. */
void qor_add_numeric_ex(qor_qorfile_t *qorfile, const char *design_name, int node_id,
                        const char *node_type, unsigned offset, unsigned size);
/* Frees every record and the table; also run by qor_destroy(). */
void qor_destroy_numeric_ex(qor_qorfile_t *qorfile);
/* 1 when the descriptor has the kernel's exception register, else 0. */
int qor_numeric_ex_enabled(qor_qorfile_t *qorfile, const char *design_name);

/* Number of set bits (chips ORed), or -1. */
int qor_count_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, int fpga_mask);
/* The flags as lower-case hex text, byte 0 first (chips ORed); the caller
   frees it with free(). NULL on failure. */
char *qor_get_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, int fpga_mask);
/* The register's bytes (chips ORed); the caller frees them with free().
   *size (when not NULL) is set to the register's width in bits. NULL on
   failure. */
void *qor_get_numeric_ex_raw(qor_device_handle_t *device, const char *design_name,
                             const char *ex_mask, int fpga_mask, size_t *size);
/* Prints a table line per node with flags, chip by chip. */
void qor_show_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, FILE *output, int fpga_mask);
/* As qor_show_numeric_ex, keeping only the flags `ex_mask` selects: bit 0
   "OVERFLOW_ONLY" nodes; bits 1 to 4 invalid, division by zero, underflow
   and overflow of floating-point nodes. 0 keeps everything. */
void qor_show_numeric_ex_masked(qor_device_handle_t *device, const char *design_name,
                                unsigned ex_mask, FILE *output, int fpga_mask);
/* Prints "EXCEPTION_VALUE(kernel, node, chip, value)" lines between
   "#ifdef EXCEPTION_VALUE" and "#endif"; nothing when no flag is set. */
void qor_dump_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, FILE *output, int fpga_mask);
/* Print bytes saved by qor_get_numeric_ex_raw() without a device, in the
   table or the include form (without chip). An unknown kernel prints
   nothing. */
void qor_show_numeric_ex_raw(qor_qorfile_t *qorfile, const char *design_name,
                             const void *ex_data_raw, FILE *output);
void qor_dump_numeric_ex_raw(qor_qorfile_t *qorfile, const char *design_name,
                             const void *ex_data_raw, FILE *output);

#ifdef __cplusplus
}
#endif

#endif
