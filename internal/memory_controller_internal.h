/* Legacy address generators: implementation of memory_controller.h. */
#ifndef MEMORY_CONTROLLER_INTERNAL_H
#define MEMORY_CONTROLLER_INTERNAL_H

#include "memory_controller.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The registers of an address generator, one X(handle, name, suffix) each:
   the register is "<generator prefix>_<suffix>", its name is the field
   `name` of the generator's record here (mem_addrgen_2dstrided,
   mem_addrgen_3dblocking) and its handle the field `handle` of the
   manager's (qor_stride2d_regs_t, qor_blocking3d_regs_t). */
#define QOR_JORL_ADDRGEN_2D_REGISTERS(X)                                         \
  X(addr_en, addr_en, "Addr_En")                                                 \
  X(start_addr, start_addr, "Start_Addr")                                        \
  X(slow_top, slow_top, "Slow_Top")                                              \
  X(slow_stride_modified, slow_stride_modified, "Slow_Stride_Modified")          \
  X(slow_top_wrap, slow_top_wrap, "Slow_Top_Wrap")                               \
  X(slow_offset_plus_start_addr, slow_offset_plus_start_addr,                    \
    "Slow_Offset_plus_Start_Addr")                                               \
  X(fast_stride, fast_stride, "Fast_Stride")                                     \
  X(fast_stride_mul, fast_stride_mul, "Fast_Stride_MUL")                         \
  X(cmd_mul_faststride, cmd_mul_faststride, "CMD_Mul_FastStride")                \
  X(fast_top_cmds, fast_top_cmds, "Fast_Top_CMDs")                               \
  X(fast_lastcmd_size, fast_lastcmd_size, "Fast_LastCMD_Size")                   \
  X(command_size, command_size, "Command_Size")

/* Uses the same X(handle, name, suffix) layout as the 2D list. Here cmd_size is the only entry
   whose handle differs from its field name command_size. */
#define QOR_JORL_ADDRGEN_3D_REGISTERS(X)                                         \
  X(addr_en, addr_en, "Addr_En")                                                 \
  X(cmd_size, command_size, "CmdSize")                                           \
  X(blocksize_x, blocksize_x, "BlockSize_X")                                     \
  X(blocksize_y, blocksize_y, "BlockSize_Y")                                     \
  X(blocksize_z, blocksize_z, "BlockSize_Z")                                     \
  X(wrap_x, wrap_x, "Wrap_X")                                                    \
  X(wrap_y, wrap_y, "Wrap_Y")                                                    \
  X(wrap_z, wrap_z, "Wrap_Z")                                                    \
  X(start_x_addr, start_x_addr, "Start_X_Addr")                                  \
  X(start_y_addr, start_y_addr, "Start_Y_Addr")                                  \
  X(start_z_addr, start_z_addr, "Start_Z_Addr")                                  \
  X(stride_y, stride_y, "Stride_Y")                                              \
  X(stride_z, stride_z, "Stride_Z")

/* The builder calls take the qorfile, while the get and set calls below take a device handle. */
void qor_jorl_init_memory_controller(qor_qorfile_t *qorfile);
void qor_jorl_destroy_memory_controller(qor_qorfile_t *qorfile);
void qor_jorl_add_memory_controller_stream(qor_qorfile_t *qorfile, const char *name, int id,
                                           qor_mem_direction_t direction);
void qor_jorl_add_memory_controller_addrgen_2dstrided(qor_qorfile_t *qorfile, const char *name);
/* The 3D generator is declared with a stream count; the 2D generator takes none. */
void qor_jorl_add_memory_controller_addrgen_3dblocking(qor_qorfile_t *qorfile,
                                                       const char *name, int num_streams);
/* Both lookups take the device handle and a stream name and return an int. */
int qor_jorl_get_memory_controller_stream_id(qor_device_handle_t *device, const char *name);
int qor_jorl_get_memory_controller_stream_direction(qor_device_handle_t *device,
                                                    const char *name);
/* Each register setter takes a qor_fpga_t selecting the chip to write and returns an int. */
int qor_jorl_memctrlpro_set_registers_2dstrided(qor_device_handle_t *device, const char *name,
                                                int nx, int ny, int nz, int start_address,
                                                int addr_en, int z_stride, int stride_mode,
                                                int offset, qor_fpga_t fpga);
int qor_jorl_memctrlpro_set_addr_en_2dstrided(qor_device_handle_t *device, const char *name,
                                              int addr_en, qor_fpga_t fpga);
int qor_jorl_memctrlpro_set_registers_3dblocking(qor_device_handle_t *device, const char *name,
                                                 int addr_en, int bx, int by, int bz, int sx,
                                                 int sy, int sz, int lx, int ly, int lz,
                                                 qor_fpga_t fpga);
/* The offset is set per stream, given by stream_id, on the named 3D generator. */
int qor_jorl_memctrlpro_set_offset_3dblocking(qor_device_handle_t *device, const char *name,
                                              int stream_id, int offset, qor_fpga_t fpga);
int qor_jorl_memctrlpro_set_addr_en_3dblocking(qor_device_handle_t *device, const char *name,
                                               int addr_en, qor_fpga_t fpga);
/* Takes two masks, one named for disabling and one for enabling. */
int qor_jorl_memctrlpro_set_interrupt_mask(qor_device_handle_t *device, int or_disable_mask,
                                           int and_enable_mask, qor_fpga_t fpga);

#ifdef __cplusplus
}
#endif

#endif
