/*
 * Forwards kernel-table building to the runtime, and sets a kernel's cycle count through its
 * register prefix with the handle's error check.
 */
#include "kernels.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "kernels_internal.h"

void qor_init_kernels(qor_qorfile_t *qorfile) { qor_jorl_init_kernels(qorfile); }

void qor_add_kernel(qor_qorfile_t *qorfile, const char *kernel_name, const char *reg_prefix)
{
  qor_jorl_add_kernel(qorfile, kernel_name, reg_prefix);
}

int qor_kernel_set_cycles(qor_device_handle_t *device, const char *kernel_name,
                          uint64_t cycle_count, qor_fpga_t fpga)
{
  /* The write runs as the argument, so it has finished before the check sees its result. */
  return qor_jorl_checked(device,
                          qor_jorl_kernel_set_cycles(device, kernel_name, cycle_count, fpga));
}
