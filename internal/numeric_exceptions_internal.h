/*
 * Numeric exceptions: the qor_jorl_ calls behind numeric_exceptions.h. A
 * kernel's recorded flags sit in one wide register, "<kernel>.all_numeric_
 * exceptions", in which every reporting node owns a field of 1 to 9 bits.
 * The device calls report into the handle's error list and never run its
 * handler; they abort on a NULL handle and return their failure value at
 * once while the handle holds errors.
 */
#ifndef NUMERIC_EXCEPTIONS_INTERNAL_H
#define NUMERIC_EXCEPTIONS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "numeric_exceptions.h"
#include "qor_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One reporting node: its id in the kernel's graph, its type (a static
   text, not copied), and its field in the register. */
typedef struct node {
  int id;
  const char *type;
  unsigned offset;
  unsigned size_bits;
} node_t;

/* The nodes of one kernel in the order added, and the register's width
   (largest offset + size of its nodes). */
typedef struct design {
  qor_list nodes;
  unsigned reg_size_bits;
} design_t;

void qor_jorl_init_numeric_ex(qor_qorfile_t *qorfile);
void qor_jorl_add_numeric_ex(qor_qorfile_t *qorfile, const char *design_name, int node_id,
                             const char *node_type, unsigned offset, unsigned size);
void qor_jorl_destroy_numeric_ex(qor_qorfile_t *qorfile);
int qor_jorl_numeric_ex_enabled(const qor_qorfile_t *qorfile, const char *design_name);

int qor_jorl_count_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, int fpga_mask);
char *qor_jorl_get_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, int fpga_mask);
uint8_t *qor_jorl_get_numeric_ex_raw(qor_device_handle_t *device, const char *design_name,
                                     const char *ex_mask, int fpga_mask, size_t *size);
void qor_jorl_show_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, FILE *output, int fpga_mask);
void qor_jorl_show_numeric_ex_masked(qor_device_handle_t *device, const char *design_name,
                                     unsigned ex_mask, FILE *output, int fpga_mask);
void qor_jorl_dump_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, FILE *output, int fpga_mask);
void qor_jorl_show_numeric_ex_raw(const qor_qorfile_t *qorfile, const char *design_name,
                                  const void *ex_data_raw, FILE *output);
void qor_jorl_dump_numeric_ex_raw(const qor_qorfile_t *qorfile, const char *design_name,
                                  const void *ex_data_raw, FILE *output);

/* The `size_bits` bits of `data` from bit `offset` upward, least
   significant first. Requires: size_bits 1 to 9, data covers the field. */
unsigned qor_jorl_numeric_ex_field(const uint8_t *data, unsigned offset, unsigned size_bits);

#ifdef __cplusplus
}
#endif

#endif
