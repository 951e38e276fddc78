/*
 * Scalar-input registers: the qor_jorl_ calls behind mapped_registers.h and
 * the register access every other unit of the runtime uses. They report
 * into the handle's error list and never run its handler. Unless said
 * otherwise a call aborts on a NULL handle, returns its failure value at
 * once while the handle holds errors, and reports 89 without a descriptor
 * and 92 without an open board.
 */
#ifndef MAPPED_REGISTERS_INTERNAL_H
#define MAPPED_REGISTERS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "mapped_registers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Failure value of the register reads and the address lookup. */
#define QOR_REGISTER_READ_FAILURE 0xFFFFFFFFu

void qor_jorl_init_registers(qor_qorfile_t *qorfile);
void qor_jorl_add_register(qor_qorfile_t *qorfile, const char *name, uint32_t address,
                           int size, HWType type);
void qor_jorl_add_register_bitfield(qor_qorfile_t *qorfile, const char *reg_name,
                                    const char *bf_name, uint32_t base, uint32_t width);
void qor_jorl_destroy_registers(qor_qorfile_t *qorfile);

void qor_jorl_set_mapped_register(qor_device_handle_t *device, const char *name,
                                  uint64_t value, qor_fpga_t which_chip);
void qor_jorl_set_mapped_register_f(qor_device_handle_t *device, const char *name,
                                    double value, qor_fpga_t which_chip);
void qor_jorl_set_mapped_register_handle(qor_device_handle_t *device, void *handle,
                                         const char *name, uint64_t value,
                                         qor_fpga_t which_chip);
void qor_jorl_set_mapped_register_handle_f(qor_device_handle_t *device, void *handle,
                                           const char *name, double value,
                                           qor_fpga_t which_chip);
uint64_t qor_jorl_read_mapped_register(qor_device_handle_t *device, const char *name,
                                       qor_fpga_t which_chip);
double qor_jorl_read_mapped_register_f(qor_device_handle_t *device, const char *name,
                                       qor_fpga_t which_chip);
/* Needs no common checks of its own: while errors are pending its first
   word read fails and it adds code 0. */
uint64_t qor_jorl_read_mapped_register_bitfield(qor_device_handle_t *device,
                                                const char *reg_name, const char *bf_name,
                                                qor_fpga_t which_chip);
/* Reads the register's `size` bytes into `data`; returns size, or
   0xFFFFFFFF after an error (a register wider than data_size reads nothing). */
size_t qor_jorl_read_mapped_register_bytes(qor_device_handle_t *device, const char *name,
                                           uint8_t *data, size_t data_size,
                                           qor_fpga_t which_chip);
void *qor_jorl_get_mapped_register_handle(qor_device_handle_t *device, const char *name);
const char *qor_jorl_get_mapped_register_name_handle(qor_device_handle_t *device,
                                                     void *handle);
uint32_t qor_jorl_get_mapped_register_address(qor_device_handle_t *device, const char *name);
HWType qor_jorl_get_mapped_register_type(qor_device_handle_t *device, const char *name);
HWType qor_jorl_get_mapped_register_type_handle(qor_device_handle_t *device, void *handle);
/* The descriptor's register of that name, or NULL (also for NULL). */
qor_mapped_register *qor_jorl_find_register(const qor_qorfile_t *qorfile, const char *name);
/* 1 when the handle's descriptor has the register; 0 otherwise (also for
   a NULL handle or descriptor). Records nothing. */
int qor_jorl_mapped_register_exists(const qor_device_handle_t *device, const char *name);

/* Word access of one chip, as every register call makes it. `chip_index`
   is 0 (FPGA A) or 1 (FPGA B); `name` names the register in messages.
   The write goes to the write cache while it is on. */
void qor_jorl_set_mapped_register32(qor_device_handle_t *device, const char *name,
                                    int chip_index, uint32_t address, uint32_t value,
                                    uint32_t byte_mask);
/* The word AND `read_mask`; 0xFFFFFFFF after an error. */
uint32_t qor_jorl_read_mapped_register32(qor_device_handle_t *device, const char *name,
                                         int chip_index, uint32_t address,
                                         uint32_t read_mask);
/* A word written at once, past the cache, to chip id `chip_id`. */
void qor_jorl_write_mapped_register32_nocache(qor_device_handle_t *device, const char *name,
                                              int chip_id, uint32_t address, uint32_t value,
                                              uint32_t byte_mask);
/* Chip index a read acts on (0 or 1), or -1 after error 121. */
int qor_jorl_register_read_chip(qor_device_handle_t *device, qor_fpga_t which_chip);
/* The control stream of single-word and byte reads: the PIO stream when
   the handle has one, else the current one (may be NULL). */
qor_control_stream_t *qor_jorl_read_control_stream(const qor_device_handle_t *device);

#ifdef __cplusplus
}
#endif

#endif
