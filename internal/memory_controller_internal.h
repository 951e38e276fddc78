/* Legacy address generators: implementation of memory_controller.h. */
#ifndef MEMORY_CONTROLLER_INTERNAL_H
#define MEMORY_CONTROLLER_INTERNAL_H

#include "memory_controller.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_memory_controller(qor_qorfile_t *qorfile);
void qor_jorl_destroy_memory_controller(qor_qorfile_t *qorfile);
void qor_jorl_add_memory_controller_stream(qor_qorfile_t *qorfile, const char *name, int id,
                                           qor_mem_direction_t direction);
void qor_jorl_add_memory_controller_addrgen_2dstrided(qor_qorfile_t *qorfile, const char *name);
void qor_jorl_add_memory_controller_addrgen_3dblocking(qor_qorfile_t *qorfile,
                                                       const char *name, int num_streams);
int qor_jorl_get_memory_controller_stream_id(qor_device_handle_t *device, const char *name);
int qor_jorl_get_memory_controller_stream_direction(qor_device_handle_t *device,
                                                    const char *name);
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
int qor_jorl_memctrlpro_set_offset_3dblocking(qor_device_handle_t *device, const char *name,
                                              int stream_id, int offset, qor_fpga_t fpga);
int qor_jorl_memctrlpro_set_addr_en_3dblocking(qor_device_handle_t *device, const char *name,
                                               int addr_en, qor_fpga_t fpga);
int qor_jorl_memctrlpro_set_interrupt_mask(qor_device_handle_t *device, int or_disable_mask,
                                           int and_enable_mask, qor_fpga_t fpga);

#ifdef __cplusplus
}
#endif

#endif
