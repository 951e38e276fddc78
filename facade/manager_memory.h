/*
 * On-card memory settings and access patterns.
 *
 * The descriptor describes the design's memory controllers, their groups of
 * data streams and the streams. Every group but a STREAM group has an
 * address generator whose registers (the group's prefix, an underscore and
 * a fixed suffix) decide which addresses its streams walk. A memory setting
 * holds one address pattern per group of one controller and the
 * controller's two interrupt masks; it is filled without a device, keeping
 * every error it meets, and then committed to a device, which writes the
 * registers. A setting belongs to the application and to one thread at a
 * time.
 *
 * Arithmetic is done in 64 bits: a pattern whose register values would not
 * fit in 32 bits is refused (code -1), never wrapped. Stream ids within a
 * group and within the controller select mask bits, so they must lie in
 * 0 to 31 (the builder aborts otherwise), and the ids of a BLOCKING_3D or
 * LINEAR_1D group must be below its stream count (making a setting fails
 * otherwise).
 */
#ifndef KELVRA_MANAGER_MEMORY_H
#define KELVRA_MANAGER_MEMORY_H

#include <stdio.h>

#include "mapped_registers.h"
#include "qor_fpga.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  STREAM = 0, /* command streams without address generator */
  LINEAR = 1,
  STRIDE_2D = 2,
  BLOCKING_3D = 3,
  LINEAR_1D = 4
} qor_memctl_type_t;

typedef enum { FAIL = -1, READ = 0, WRITE = 1 } qor_memctl_direction_t;

typedef struct qor_stride2d_regs {
  qor_mapped_register *addr_en, *start_addr, *slow_top, *slow_stride_modified, *slow_top_wrap,
      *slow_offset_plus_start_addr, *fast_stride, *fast_stride_mul, *cmd_mul_faststride,
      *fast_top_cmds, *fast_lastcmd_size, *command_size;
} qor_stride2d_regs_t;

typedef struct qor_blocking3d_regs {
  qor_mapped_register *addr_en, *cmd_size, *blocksize_x, *blocksize_y, *blocksize_z, *wrap_x,
      *wrap_y, *wrap_z, *start_x_addr, *start_y_addr, *start_z_addr, *stride_y, *stride_z;
  qor_mapped_register **offsets; /* one per stream; made with the first setting */
} qor_blocking3d_regs_t;

typedef struct qor_memctl_stream {
  const char *stream_name; /* not copied */
  int id_in_group;
  int id_in_controller;
  qor_memctl_direction_t dir;
} qor_memctl_stream_t;

typedef struct qor_memctl_group {
  const char *group_name; /* not copied */
  const char *reg_prefix; /* not copied */
  qor_memctl_type_t type;
  qor_list streams; /* qor_memctl_stream_t*, in the order added */
  union {
    qor_stride2d_regs_t stride2d;     /* LINEAR, STRIDE_2D */
    qor_blocking3d_regs_t blocking3d; /* BLOCKING_3D, LINEAR_1D */
  } regs;
} qor_memctl_group_t;

typedef struct qor_memctl {
  int burst_len;
  const char *reg_prefix; /* not copied */
  qor_mapped_register *int_enable_and;
  qor_mapped_register *int_disable_or;
  qor_list groups; /* qor_memctl_group_t*, in the order added */
} qor_memctl_t;

typedef struct qor_stride2d {
  int nx, ny, nz, z_stride, stride_mode, offset;
  int addr_en;
  int start_addr; /* -1 until set */
  int slow_top, slow_stride_modified, slow_top_wrap, slow_offset_plus_start_addr;
  int fast_stride, fast_stride_mul, cmd_mul_faststride, fast_top_cmds, fast_lastcmd_size;
  int command_size;
} qor_stride2d_t;

typedef struct qor_blocking3d {
  int bx, by, bz, sx, sy, sz, lx, ly, lz;
  int addr_en; /* bit i enables the stream whose id_in_group is i */
  int cmd_size, wrap_y, wrap_z, start_y_addr, start_z_addr, stride_z;
  int *offsets; /* by id_in_group, -1 until set; owned */
} qor_blocking3d_t;

typedef struct qor_address_pattern {
  qor_memctl_group_t *group; /* not owned */
  int pattern_set;
  union {
    qor_stride2d_t stride2d;
    qor_blocking3d_t blocking3d;
  } settings;
} qor_address_pattern_t;

typedef struct qor_memory_error {
  int line_no;
  int code;
  char *msg; /* owned */
} qor_memory_error_t;

typedef struct qor_memory_setting {
  qor_memctl_t *memctl; /* not owned */
  int command_size;
  qor_list patterns; /* qor_address_pattern_t*, one per group, owned */
  int int_enable_and;
  int int_disable_or;
  qor_list errors; /* qor_memory_error_t*, oldest first, owned */
} qor_memory_setting_t;

/* ---- Descriptor builders (print a message and abort on misuse) ---- */

void qor_manager_init_memctls(qor_qorfile_t *qorfile);
/* Requires: the registers <prefix>_Int_Enable_AND and _Int_Disable_OR. */
void qor_manager_add_memctl(qor_qorfile_t *qorfile, const char *memctl_name,
                            const char *reg_prefix, int burst_len);
void qor_manager_add_memctl_group(qor_qorfile_t *qorfile, const char *memctl_name,
                                  const char *group_name, const char *reg_prefix,
                                  qor_memctl_type_t type);
/* Requires: 0 <= id_in_group < 32 and 0 <= id_in_controller < 32. */
void qor_manager_add_memctl_data_stream(qor_qorfile_t *qorfile, const char *memctl_name,
                                        const char *group_name, const char *stream_name,
                                        int id_in_group, int id_in_controller,
                                        qor_memctl_direction_t dir);
/* The burst length of the first controller (table order) with a group of
   that name; -1 when there is none or no controller table. */
int qor_group_burst_length(qor_qorfile_t *qorfile, const char *group_name);

/* ---- Device queries (89, 122, 123; -1 on error) ---- */

int qor_memory_stream_get_id(qor_device_handle_t *device, const char *stream_name);
int qor_memory_stream_get_id_within_group(qor_device_handle_t *device, const char *stream_name);
qor_memctl_direction_t qor_memory_stream_get_direction(qor_device_handle_t *device,
                                                       const char *stream_name);

/* ---- Settings: no device, nothing reported anywhere ---- */

/* The setting of the named controller ("" for the board family's default);
   NULL for an unknown controller, cmd_size below 1, a BLOCKING_3D or
   LINEAR_1D group without streams or offset registers, or out of memory. */
qor_memory_setting_t *new_qor_memory_setting_with_size(qor_qorfile_t *qorfile,
                                                       const char *memctl_name, int cmd_size);
/* The setting of the descriptor's only controller, else NULL. */
qor_memory_setting_t *default_qor_memory_setting_with_size(qor_qorfile_t *qorfile,
                                                           int cmd_size);
void delete_qor_memory_setting(qor_memory_setting_t *setting);
qor_memory_setting_t *qor_clone_qor_memory_setting(qor_memory_setting_t *setting);
void qor_dump_qor_memory_setting(const qor_memory_setting_t *setting, FILE *file);

/* Pattern functions: 0, or the code of the error they recorded. */
int qor_memory_stream_set_access_pattern_linear(qor_memory_setting_t *setting,
                                                const char *group_name, unsigned size);
int qor_memory_stream_set_access_pattern_linear_3d(qor_memory_setting_t *setting,
                                                   const char *group_name, unsigned nx,
                                                   unsigned ny, unsigned nz);
int qor_memory_stream_set_access_pattern_stride2d(qor_memory_setting_t *setting,
                                                  const char *group_name, int nx, int ny,
                                                  int nz, int z_stride, int stride_mode,
                                                  unsigned offset);
int qor_memory_stream_set_access_pattern_blocking3d(qor_memory_setting_t *setting,
                                                    const char *group_name, int bx, int by,
                                                    int bz, int sx, int sy, int sz, int lx,
                                                    int ly, int lz);
int qor_memory_stream_set_access_pattern_linear1d(qor_memory_setting_t *setting,
                                                  const char *group_name, int bx, int sx,
                                                  int lx);
int qor_memory_stream_set_start_address(qor_memory_setting_t *setting, const char *stream_name,
                                        unsigned offset);
int qor_memory_stream_set_enable(qor_memory_setting_t *setting, const char *stream_name,
                                 int enabled);
/* Names ended by NULL: their completion together raises the interrupt. */
int qor_memory_stream_interrupt_on(qor_memory_setting_t *setting, ...);
int qor_memory_stream_interrupt_onv(qor_memory_setting_t *setting, const char **names);
void qor_memory_stream_interrupt_any(qor_memory_setting_t *setting);
void qor_memory_stream_interrupt_none(qor_memory_setting_t *setting);
/* Largest command size and read and write stream counts of the enabled,
   set patterns; any output may be NULL. */
void qor_get_burst_sizes(const qor_memory_setting_t *setting, int *max_cmd_size, int *num_read,
                         int *num_write);

/* Writes the setting's registers (chip A on a Rowan card). Returns 0, the
   oldest recorded error's code (nothing is written and every recorded
   error is reported), a commit-time code (156, 158, 123), or -1 while the
   handle holds errors. Runs the handler when errors are pending afterwards. */
int qor_memory_commit_setting(qor_device_handle_t *device, const qor_memory_setting_t *setting,
                              qor_fpga_t fpga);

/* ---- Arbitration, status and counters ---- */

/* reps in 0 to 3 and loops in 0 to 7, else code 0 and nothing written. */
void qor_set_arb_control(qor_device_handle_t *device, int reps, int loops, qor_fpga_t fpga);
/* 0 when every controller's DRAM interface is up; -1 when one is not, a
   read failed or without descriptor (89); 122 without controller table. */
int qor_get_memory_status(qor_device_handle_t *device, qor_fpga_t fpga);
/* Prints a controller's state and per-stream counters; 0, -1, 122 or 157. */
int qor_memory_dump_debug(FILE *fp, qor_device_handle_t *device, const char *memctl_name,
                          qor_fpga_t fpga);

#ifdef __cplusplus
}
#endif

#endif
