/*
 * Memory settings, the controller table and the controllers' status:
 * implementation of manager_memory.h. Device calls report into the
 * handle's error list (source unit manager_memory_internal) and never run
 * its handler.
 */
#ifndef MANAGER_MEMORY_INTERNAL_H
#define MANAGER_MEMORY_INTERNAL_H

#include <stdarg.h>

#include "manager_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_manager_init_memctls(qor_qorfile_t *qorfile);
void qor_jorl_manager_add_memctl(qor_qorfile_t *qorfile, const char *memctl_name,
                                 const char *reg_prefix, int burst_len);
void qor_jorl_manager_add_memctl_group(qor_qorfile_t *qorfile, const char *memctl_name,
                                       const char *group_name, const char *reg_prefix,
                                       qor_memctl_type_t type);
void qor_jorl_manager_add_memctl_data_stream(qor_qorfile_t *qorfile, const char *memctl_name,
                                             const char *group_name, const char *stream_name,
                                             int id_in_group, int id_in_controller,
                                             qor_memctl_direction_t dir);
/* Frees every controller with its groups, streams and offset handle
   arrays, then the table. */
void qor_jorl_manager_destroy_memctls(qor_qorfile_t *qorfile);
int qor_jorl_group_burst_length(const qor_qorfile_t *qorfile, const char *group_name);

int qor_jorl_memory_stream_get_id(qor_device_handle_t *device, const char *stream_name);
int qor_jorl_memory_stream_get_id_within_group(qor_device_handle_t *device,
                                               const char *stream_name);
int qor_jorl_memory_stream_get_direction(qor_device_handle_t *device, const char *stream_name);

qor_memory_setting_t *qor_jorl_new_memory_setting(qor_qorfile_t *qorfile,
                                                  const char *memctl_name, int cmd_size);
qor_memory_setting_t *qor_jorl_default_memory_setting(qor_qorfile_t *qorfile, int cmd_size);
void qor_jorl_delete_memory_setting(qor_memory_setting_t *setting);
qor_memory_setting_t *qor_jorl_clone_memory_setting(const qor_memory_setting_t *setting);
void qor_jorl_dump_memory_setting(const qor_memory_setting_t *setting, FILE *file);

int qor_jorl_set_access_pattern_linear(qor_memory_setting_t *setting, const char *group_name,
                                       unsigned size);
int qor_jorl_set_access_pattern_linear_3d(qor_memory_setting_t *setting,
                                          const char *group_name, unsigned nx, unsigned ny,
                                          unsigned nz);
int qor_jorl_set_access_pattern_stride2d(qor_memory_setting_t *setting, const char *group_name,
                                         int nx, int ny, int nz, int z_stride, int stride_mode,
                                         unsigned offset);
int qor_jorl_set_access_pattern_blocking3d(qor_memory_setting_t *setting,
                                           const char *group_name, int bx, int by, int bz,
                                           int sx, int sy, int sz, int lx, int ly, int lz);
int qor_jorl_set_access_pattern_linear1d(qor_memory_setting_t *setting, const char *group_name,
                                         int bx, int sx, int lx);
int qor_jorl_memory_stream_set_start_address(qor_memory_setting_t *setting,
                                             const char *stream_name, unsigned offset);
int qor_jorl_memory_stream_set_enable(qor_memory_setting_t *setting, const char *stream_name,
                                      int enabled);
/* `next` gives the names one by one until NULL; `function` names the
   public call in messages. */
int qor_jorl_memory_stream_interrupt_on(qor_memory_setting_t *setting, const char *function,
                                        const char *(*next)(void *state), void *state);
/* Returns nothing, unlike the named form above, so it takes no names and no `function` for
   messages. */
void qor_jorl_memory_stream_interrupt_any(qor_memory_setting_t *setting);
void qor_jorl_memory_stream_interrupt_none(qor_memory_setting_t *setting);
/* Returns nothing: all three results come back through the pointers the caller supplies. */
void qor_jorl_get_burst_sizes(const qor_memory_setting_t *setting, int *max_cmd_size,
                              int *num_read, int *num_write);
int qor_jorl_memory_commit_setting(qor_device_handle_t *device,
                                   const qor_memory_setting_t *setting, qor_fpga_t fpga);

/* Returns nothing, so a failed setting can be seen only through the handle's error list. */
void qor_jorl_set_arb_control(qor_device_handle_t *device, int reps, int loops,
                              qor_fpga_t fpga);
int qor_jorl_get_memory_status(qor_device_handle_t *device, qor_fpga_t fpga);
int qor_jorl_memory_dump_debug(FILE *fp, qor_device_handle_t *device, const char *memctl_name,
                               qor_fpga_t fpga);

#ifdef __cplusplus
}
#endif

#endif
