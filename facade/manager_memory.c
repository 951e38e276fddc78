/*
 * Public face of the memory-controller layer: descriptor builders, setting functions and device
 * calls each forward to a qor_jorl_ function. How errors travel decides each wrapper's shape:
 * builders abort on misuse, setting functions have no device and return the recorded code as it
 * is, and device calls pass their result through the handle, via qor_jorl_checked or an explicit
 * qor_jorl_handle_errors. A setting is made, filled with patterns, start addresses, enables and
 * interrupt masks, then committed. Clone, dump and delete act on it without a device.
 */
#include "manager_memory.h"

#include <stdarg.h>

#include "error_handling.h"
#include "error_handling_internal.h"
#include "manager_memory_internal.h"

void qor_manager_init_memctls(qor_qorfile_t *qorfile) { qor_jorl_manager_init_memctls(qorfile); }

void qor_manager_add_memctl(qor_qorfile_t *qorfile, const char *memctl_name,
                            const char *reg_prefix, int burst_len)
{
  qor_jorl_manager_add_memctl(qorfile, memctl_name, reg_prefix, burst_len);
}

void qor_manager_add_memctl_group(qor_qorfile_t *qorfile, const char *memctl_name,
                                  const char *group_name, const char *reg_prefix,
                                  qor_memctl_type_t type)
{
  qor_jorl_manager_add_memctl_group(qorfile, memctl_name, group_name, reg_prefix, type);
}

void qor_manager_add_memctl_data_stream(qor_qorfile_t *qorfile, const char *memctl_name,
                                        const char *group_name, const char *stream_name,
                                        int id_in_group, int id_in_controller,
                                        qor_memctl_direction_t dir)
{
  qor_jorl_manager_add_memctl_data_stream(qorfile, memctl_name, group_name, stream_name,
                                          id_in_group, id_in_controller, dir);
}

/* Reads only the descriptor, so there is no handle to report through; -1 stands both for an
   unknown group and for a missing controller table. */
int qor_group_burst_length(qor_qorfile_t *qorfile, const char *group_name)
{
  return qor_jorl_group_burst_length(qorfile, group_name);
}

int qor_memory_stream_get_id(qor_device_handle_t *device, const char *stream_name)
{
  return qor_jorl_checked(device, qor_jorl_memory_stream_get_id(device, stream_name));
}

int qor_memory_stream_get_id_within_group(qor_device_handle_t *device, const char *stream_name)
{
  return qor_jorl_checked(device, qor_jorl_memory_stream_get_id_within_group(device, stream_name));
}

qor_memctl_direction_t qor_memory_stream_get_direction(qor_device_handle_t *device,
                                                       const char *stream_name)
{
  /* The direction stays an int until the handler has run and is cast only on return; an error's -1
     becomes FAIL, which the enum defines as -1. */
  int result = qor_jorl_memory_stream_get_direction(device, stream_name);
  qor_jorl_handle_errors(device);
  return (qor_memctl_direction_t)result;
}

/* Returns NULL instead of reporting, since no device exists yet; an empty controller name picks
   the board family's default controller. */
qor_memory_setting_t *new_qor_memory_setting_with_size(qor_qorfile_t *qorfile,
                                                       const char *memctl_name, int cmd_size)
{
  return qor_jorl_new_memory_setting(qorfile, memctl_name, cmd_size);
}

/* Succeeds only when the descriptor has exactly one controller. */
qor_memory_setting_t *default_qor_memory_setting_with_size(qor_qorfile_t *qorfile, int cmd_size)
{
  return qor_jorl_default_memory_setting(qorfile, cmd_size);
}

void delete_qor_memory_setting(qor_memory_setting_t *setting)
{
  qor_jorl_delete_memory_setting(setting);
}

qor_memory_setting_t *qor_clone_qor_memory_setting(qor_memory_setting_t *setting)
{
  return qor_jorl_clone_memory_setting(setting);
}

void qor_dump_qor_memory_setting(const qor_memory_setting_t *setting, FILE *file)
{
  qor_jorl_dump_memory_setting(setting, file);
}

/* Like each setting function below, this returns the code it recorded and also keeps it in the
   setting's error list, so the failure resurfaces and blocks writing at commit time. */
int qor_memory_stream_set_access_pattern_linear(qor_memory_setting_t *setting,
                                                const char *group_name, unsigned size)
{
  return qor_jorl_set_access_pattern_linear(setting, group_name, size);
}

int qor_memory_stream_set_access_pattern_linear_3d(qor_memory_setting_t *setting,
                                                   const char *group_name, unsigned nx,
                                                   unsigned ny, unsigned nz)
{
  return qor_jorl_set_access_pattern_linear_3d(setting, group_name, nx, ny, nz);
}

int qor_memory_stream_set_access_pattern_stride2d(qor_memory_setting_t *setting,
                                                  const char *group_name, int nx, int ny,
                                                  int nz, int z_stride, int stride_mode,
                                                  unsigned offset)
{
  return qor_jorl_set_access_pattern_stride2d(setting, group_name, nx, ny, nz, z_stride,
                                              stride_mode, offset);
}

int qor_memory_stream_set_access_pattern_blocking3d(qor_memory_setting_t *setting,
                                                    const char *group_name, int bx, int by,
                                                    int bz, int sx, int sy, int sz, int lx,
                                                    int ly, int lz)
{
  return qor_jorl_set_access_pattern_blocking3d(setting, group_name, bx, by, bz, sx, sy, sz, lx,
                                                ly, lz);
}

int qor_memory_stream_set_access_pattern_linear1d(qor_memory_setting_t *setting,
                                                  const char *group_name, int bx, int sx,
                                                  int lx)
{
  return qor_jorl_set_access_pattern_linear1d(setting, group_name, bx, sx, lx);
}

int qor_memory_stream_set_start_address(qor_memory_setting_t *setting, const char *stream_name,
                                        unsigned offset)
{
  return qor_jorl_memory_stream_set_start_address(setting, stream_name, offset);
}

int qor_memory_stream_set_enable(qor_memory_setting_t *setting, const char *stream_name,
                                 int enabled)
{
  return qor_jorl_memory_stream_set_enable(setting, stream_name, enabled);
}

/* Draws the next name from the caller's va_list. The list is passed by address so each call
   advances the one list that qor_memory_stream_interrupt_on started, and a NULL argument ends it. */
static const char *next_argument(void *state) { return va_arg(*(va_list *)state, const char *); }

int qor_memory_stream_interrupt_on(qor_memory_setting_t *setting, ...)
{
  va_list names;
  va_start(names, setting);
  /* Both interrupt_on variants run one routine; they differ only in the name string handed over
     and the function used to draw each next name. */
  int result = qor_jorl_memory_stream_interrupt_on(setting, "qor_memory_stream_interrupt_on",
                                                   next_argument, &names);
  /* Reached whatever the routine returned, pairing the va_start above. */
  va_end(names);
  return result;
}

/* Yields the name under the cursor and advances, but halts on the NULL terminator: for {"a", "b",
   NULL} it returns "a", "b", then NULL on every later call, so asking past the end never reads
   beyond the array. */
static const char *next_element(void *state)
{
  const char ***names = state;
  return **names != NULL ? *(*names)++ : NULL;
}

int qor_memory_stream_interrupt_onv(qor_memory_setting_t *setting, const char **names)
{
  /* A NULL array counts as an empty list: the cursor starts on this terminator, so the first draw
     yields NULL. The cast drops const only to fit the cursor's type; next_element never writes
     through it. */
  static const char *const none[] = {NULL};
  const char **cursor = names != NULL ? names : (const char **)none;
  return qor_jorl_memory_stream_interrupt_on(setting, "qor_memory_stream_interrupt_onv",
                                             next_element, &cursor);
}

void qor_memory_stream_interrupt_any(qor_memory_setting_t *setting)
{
  qor_jorl_memory_stream_interrupt_any(setting);
}

void qor_memory_stream_interrupt_none(qor_memory_setting_t *setting)
{
  qor_jorl_memory_stream_interrupt_none(setting);
}

void qor_get_burst_sizes(const qor_memory_setting_t *setting, int *max_cmd_size, int *num_read,
                         int *num_write)
{
  qor_jorl_get_burst_sizes(setting, max_cmd_size, num_read, num_write);
}

int qor_memory_commit_setting(qor_device_handle_t *device, const qor_memory_setting_t *setting,
                              qor_fpga_t fpga)
{
  /* Recorded errors reach the handle's list only here, because the setting functions had no device
     to report to. */
  return qor_jorl_checked(device, qor_jorl_memory_commit_setting(device, setting, fpga));
}

void qor_set_arb_control(qor_device_handle_t *device, int reps, int loops, qor_fpga_t fpga)
{
  /* Returns nothing, so out-of-range reps or loops show only through the error list that the
     handler then sees. */
  qor_jorl_set_arb_control(device, reps, loops, fpga);
  qor_jorl_handle_errors(device);
}

int qor_get_memory_status(qor_device_handle_t *device, qor_fpga_t fpga)
{
  return qor_jorl_checked(device, qor_jorl_get_memory_status(device, fpga));
}

int qor_memory_dump_debug(FILE *fp, qor_device_handle_t *device, const char *memctl_name,
                          qor_fpga_t fpga)
{
  return qor_jorl_checked(device, qor_jorl_memory_dump_debug(fp, device, memctl_name, fpga));
}
