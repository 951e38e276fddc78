/*
 * Mapped memories: the qor_jorl_ calls behind mapped_memories.h. They report
 * into the handle's error list and never run its handler; a NULL handle
 * aborts and pending errors make them return at once.
 */
#ifndef MAPPED_MEMORIES_INTERNAL_H
#define MAPPED_MEMORIES_INTERNAL_H

#include "mapped_memories.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_memories(qor_qorfile_t *qorfile);
void qor_jorl_add_memory(qor_qorfile_t *qorfile, const char *name, int32_t address,
                         HWType type, bool legacy);
void qor_jorl_add_memory_depth(qor_qorfile_t *qorfile, const char *name, int depth);
void qor_jorl_set_memory_no_host_readback(qor_qorfile_t *qorfile, const char *name);
void qor_jorl_set_memory_assert_stop(qor_qorfile_t *qorfile, const char *name);
void qor_jorl_add_duplicated_memory(qor_qorfile_t *qorfile, const char *virtual_name,
                                    const char *real_name);
void qor_jorl_destroy_memories(qor_qorfile_t *qorfile);

/* Entry width in bits of a type; -1 for an unknown kind. */
int qor_jorl_memory_entry_width(HWType type);

void qor_jorl_set_mapped_memory_value(qor_device_handle_t *device, const char *name,
                                      uint64_t value, int idx, qor_fpga_t which_chip);
void qor_jorl_set_mapped_memory_value_f(qor_device_handle_t *device, const char *name,
                                        double value, int idx, qor_fpga_t which_chip);
void qor_jorl_set_mapped_memory(qor_device_handle_t *device, const char *name,
                                const uint32_t *values, int num_items, qor_fpga_t which_chip);
void qor_jorl_set_mapped_memory_uint64(qor_device_handle_t *device, const char *name,
                                       const uint64_t *values, int num_items,
                                       qor_fpga_t which_chip);
void qor_jorl_set_mapped_memory_f(qor_device_handle_t *device, const char *name,
                                  const double *values, int num_items, qor_fpga_t which_chip);
void qor_jorl_set_mapped_memory64(qor_device_handle_t *device, const char *lower_name,
                                  const char *higher_name, const uint64_t *values,
                                  int num_items, qor_fpga_t which_chip);
void qor_jorl_get_mapped_memory_value(qor_device_handle_t *device, const char *name,
                                      uint64_t *value, int idx, qor_fpga_t which_chip);
/* Reads entry `idx` (below the depth) of a known real memory; `name` names
   it in messages. */
void qor_jorl_get_real_mm_value(qor_device_handle_t *device, const qor_real_mm_t *real,
                                const char *name, uint64_t *value, int idx,
                                qor_fpga_t which_chip);
HWType qor_jorl_get_mapped_memory_type(qor_device_handle_t *device, const char *name);

#ifdef __cplusplus
}
#endif

#endif
