/*
 * Kernels of a descriptor: each maps to the prefix of its registers, so a
 * kernel's cycle count (the scalar input "<prefix>.run_cycle_count") can be
 * set by kernel name.
 */
#ifndef KELVRA_KERNELS_H
#define KELVRA_KERNELS_H

#include <stdint.h>

#include "qor_fpga.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_kernel {
  const char *reg_prefix; /* not copied; NULL: the kernel has no registers */
} qor_kernel_t;

/* Descriptor builders (print a message and abort on misuse). */
void qor_init_kernels(qor_qorfile_t *qorfile);
/* A new kernel gets `reg_prefix`; for one already present a non-NULL prefix
   replaces the old one and NULL keeps it. Requires: qor_init_kernels(). */
void qor_add_kernel(qor_qorfile_t *qorfile, const char *kernel_name, const char *reg_prefix);

/* Writes `cycle_count` to the kernel's cycle-count register on the chips
   `fpga` selects (chip A on a Rowan card). Returns 0 (also when the kernel
   has no prefix and nothing is written), 170 without kernel table, 171 for
   an unknown kernel, 119 "Cycle count <n> for kernel <name> is negative."
   for a count that is negative as a signed 64-bit number (nothing is
   written), -1 while errors are pending, without descriptor (89) or when
   the register write reported an error (such as 119 for a count wider
   than the register, which then keeps its old value). A prefix longer
   than 119 characters makes a register name that does not fit its
   136-character buffer: it counts as a missing register (117), nothing is
   written and the result is 0. Runs the handler when errors are pending
   afterwards. */
int qor_kernel_set_cycles(qor_device_handle_t *device, const char *kernel_name,
                          uint64_t cycle_count, qor_fpga_t fpga);

#ifdef __cplusplus
}
#endif

#endif
