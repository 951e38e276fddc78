/*
 * Forwards the legacy address-generator and interrupt-mask API to the qor_jorl_ layer. Builders
 * fill the descriptor's tables and return nothing. Each device call runs its inner qor_jorl_ call
 * to completion, writes included, and only then hands the result and the handle to
 * qor_jorl_checked, where pending errors reach the handler. A -1 can therefore come back after
 * some registers were already written, because one failing write does not stop the later ones.
 */
#include "memory_controller.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "memory_controller_internal.h"

void qor_init_memory_controller(qor_qorfile_t *qorfile)
{
  qor_jorl_init_memory_controller(qorfile);
}

void qor_destroy_memory_controller(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_memory_controller(qorfile);
}

void qor_add_memory_controller_stream(qor_qorfile_t *qorfile, const char *name, int id,
                                      qor_mem_direction_t direction)
{
  qor_jorl_add_memory_controller_stream(qorfile, name, id, direction);
}

void qor_add_memory_controller_addrgen_2dstrided(qor_qorfile_t *qorfile, const char *name)
{
  qor_jorl_add_memory_controller_addrgen_2dstrided(qorfile, name);
}

void qor_add_memory_controller_addrgen_3dblocking(qor_qorfile_t *qorfile, const char *name,
                                                  int num_streams)
{
  /* num_streams sets how many offset register names the record carries. That count also bounds the
     stream_id accepted by qor_memctrlpro_set_offset_3dblocking. */
  qor_jorl_add_memory_controller_addrgen_3dblocking(qorfile, name, num_streams);
}

int qor_get_memory_controller_stream_id(qor_device_handle_t *device, const char *name)
{
  return qor_jorl_checked(device, qor_jorl_get_memory_controller_stream_id(device, name));
}

int qor_get_memory_controller_stream_direction(qor_device_handle_t *device, const char *name)
{
  /* The direction comes back as an int so that -1 can mark failure alongside the values 0 and 1. */
  return qor_jorl_checked(device, qor_jorl_get_memory_controller_stream_direction(device, name));
}

int qor_memctrlpro_set_registers_2dstrided(qor_device_handle_t *device, char *name, int nx,
                                           int ny, int nz, int start_address, int addr_en,
                                           int z_stride, int stride_mode, int offset,
                                           qor_fpga_t fpga)
{
  /* Example: nx = 4097 lies outside 1 to 4096 and gives -1. Because values are formed in 64 bits,
     a result too large for its register is refused by that write with error 119 rather than
     wrapped. */
  return qor_jorl_checked(
      device, qor_jorl_memctrlpro_set_registers_2dstrided(device, name, nx, ny, nz, start_address,
                                                          addr_en, z_stride, stride_mode, offset,
                                                          fpga));
}

int qor_memctrlpro_set_addr_en_2dstrided(qor_device_handle_t *device, char *name, int addr_en,
                                         qor_fpga_t fpga)
{
  return qor_jorl_checked(device,
                          qor_jorl_memctrlpro_set_addr_en_2dstrided(device, name, addr_en, fpga));
}

int qor_memctrlpro_set_registers_3dblocking(qor_device_handle_t *device, char *name,
                                            int addr_en, int bx, int by, int bz, int sx, int sy,
                                            int sz, int lx, int ly, int lz, qor_fpga_t fpga)
{
  return qor_jorl_checked(
      device, qor_jorl_memctrlpro_set_registers_3dblocking(device, name, addr_en, bx, by, bz, sx,
                                                           sy, sz, lx, ly, lz, fpga));
}

int qor_memctrlpro_set_offset_3dblocking(qor_device_handle_t *device, char *name,
                                         int stream_id, int offset, qor_fpga_t fpga)
{
  return qor_jorl_checked(
      device, qor_jorl_memctrlpro_set_offset_3dblocking(device, name, stream_id, offset, fpga));
}

int qor_memctrlpro_set_addr_en_3dblocking(qor_device_handle_t *device, char *name, int addr_en,
                                          qor_fpga_t fpga)
{
  return qor_jorl_checked(device,
                          qor_jorl_memctrlpro_set_addr_en_3dblocking(device, name, addr_en, fpga));
}

int qor_memctrlpro_set_interrupt_mask(qor_device_handle_t *device, int or_disable_mask,
                                      int and_enable_mask, qor_fpga_t fpga)
{
  /* The arguments come in OR-disable, AND-enable order, but the registers are written the other
     way round: Int_Enable_AND first, then Int_Disable_OR. */
  return qor_jorl_checked(device, qor_jorl_memctrlpro_set_interrupt_mask(device, or_disable_mask,
                                                                         and_enable_mask, fpga));
}
