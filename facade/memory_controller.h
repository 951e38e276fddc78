/*
 * Legacy address generators and the memory controller's interrupt mask:
 * a direct interface to the two-dimensional strided generators of block
 * "LegacyAddrGen" and the three-dimensional blocking generators of block
 * "Block3dAddrGen", each register written by its full name at once.
 *
 * Device calls abort on a NULL handle, return -1 at once while errors are
 * pending, and report their own errors with code 0 (89, 122, 123 for the
 * stream lookups); a failing register write is reported by the write and
 * does not stop the writes after it. Values are computed in 64 bits, so a
 * value a register cannot hold is refused by its write (error 119), never
 * wrapped. On a Rowan card every write goes to chip A. Public calls run the
 * handle's handler when errors are pending afterwards.
 */
#ifndef KELVRA_MEMORY_CONTROLLER_H
#define KELVRA_MEMORY_CONTROLLER_H

#include <stdint.h>

#include "qor_fpga.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { READ_FROM_MEMORY = 0, WRITE_TO_MEMORY = 1 } qor_mem_direction_t;

typedef struct memory_controller_stream {
  const char *name; /* not copied */
  uint32_t id;
  qor_mem_direction_t direction;
} memory_controller_stream;

/* Register names of a 2D strided generator, owned by the record. */
typedef struct memctrlpro_addrgen_2dstrided {
  char *slow_top, *slow_stride_modified, *slow_top_wrap, *slow_offset_plus_start_addr;
  char *fast_stride, *fast_stride_mul, *cmd_mul_faststride, *fast_top_cmds;
  char *fast_lastcmd_size, *command_size, *addr_en, *start_addr;
} mem_addrgen_2dstrided;

/* Register names of a 3D blocking generator, owned by the record; `offset`
   holds num_streams names at the end of the record. */
typedef struct memctrlpro_addrgen_3dblocking {
  char *addr_en, *command_size, *blocksize_x, *blocksize_y, *blocksize_z;
  char *wrap_x, *wrap_y, *wrap_z, *start_x_addr, *start_y_addr, *start_z_addr;
  char *stride_y, *stride_z;
  int num_streams;
  char *offset[];
} mem_addrgen_3dblocking;

/* Descriptor builders (print a message and abort on misuse, also for a
   generator name whose register names would exceed 255 characters). */
void qor_init_memory_controller(qor_qorfile_t *qorfile);
void qor_destroy_memory_controller(qor_qorfile_t *qorfile);
void qor_add_memory_controller_stream(qor_qorfile_t *qorfile, const char *name, int id,
                                      qor_mem_direction_t direction);
void qor_add_memory_controller_addrgen_2dstrided(qor_qorfile_t *qorfile, const char *name);
/* Requires: num_streams >= 0. */
void qor_add_memory_controller_addrgen_3dblocking(qor_qorfile_t *qorfile, const char *name,
                                                  int num_streams);

/* The stream's id or direction, or -1. */
int qor_get_memory_controller_stream_id(qor_device_handle_t *device, const char *name);
int qor_get_memory_controller_stream_direction(qor_device_handle_t *device, const char *name);
/* Programs a 2D strided generator; dimensions must lie in 1 to 4096.
   0 or -1. */
int qor_memctrlpro_set_registers_2dstrided(qor_device_handle_t *device, char *name, int nx,
                                           int ny, int nz, int start_address, int addr_en,
                                           int z_stride, int stride_mode, int offset,
                                           qor_fpga_t fpga);
int qor_memctrlpro_set_addr_en_2dstrided(qor_device_handle_t *device, char *name, int addr_en,
                                         qor_fpga_t fpga);
int qor_memctrlpro_set_registers_3dblocking(qor_device_handle_t *device, char *name,
                                            int addr_en, int bx, int by, int bz, int sx, int sy,
                                            int sz, int lx, int ly, int lz, qor_fpga_t fpga);
/* Requires: 0 <= stream_id < the generator's stream count (else -1). */
int qor_memctrlpro_set_offset_3dblocking(qor_device_handle_t *device, char *name,
                                         int stream_id, int offset, qor_fpga_t fpga);
int qor_memctrlpro_set_addr_en_3dblocking(qor_device_handle_t *device, char *name, int addr_en,
                                          qor_fpga_t fpga);
/* Writes the controller's Int_Enable_AND, then Int_Disable_OR. */
int qor_memctrlpro_set_interrupt_mask(qor_device_handle_t *device, int or_disable_mask,
                                      int and_enable_mask, qor_fpga_t fpga);

#ifdef __cplusplus
}
#endif

#endif
