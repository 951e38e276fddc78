/* Kernels of a descriptor: implementation of kernels.h. */
#ifndef KERNELS_INTERNAL_H
#define KERNELS_INTERNAL_H

#include "kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_kernels(qor_qorfile_t *qorfile);
void qor_jorl_add_kernel(qor_qorfile_t *qorfile, const char *kernel_name,
                         const char *reg_prefix);
/* Frees every kernel record and the table. */
void qor_jorl_destroy_kernels(qor_qorfile_t *qorfile);
/* As qor_kernel_set_cycles, without running the handler. */
int qor_jorl_kernel_set_cycles(qor_device_handle_t *device, const char *kernel_name,
                               uint64_t cycle_count, qor_fpga_t fpga);

#ifdef __cplusplus
}
#endif

#endif
