/*
 * Keeps a descriptor's kernels in a hash table keyed by name, and writes a kernel's run cycle
 * count into its scalar input. qor_jorl_init_kernels must run before qor_jorl_add_kernel or a
 * cycle write, and running it again drops every kernel added earlier. Each kernel record holds
 * only a register prefix. qor_jorl_kernel_set_cycles builds "<prefix>.run_cycle_count" from that
 * prefix and writes the count through the mapped-register layer. It reports errors on the handle
 * and does not run the handler.
 */
#include "kernels_internal.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"
#include "qorfile_internal.h"
#include "utils_internal.h"

#define NUM_KERNEL_BUCKETS 30
/* The cycle-count register's name fits in 136 characters, terminator
   included: a prefix has at most 119. */
#define REGISTER_NAME_SIZE 136
#define CYCLE_COUNT_FORMAT "%s.run_cycle_count"

void qor_jorl_init_kernels(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_kernels", "qorfile");
  qor_hash_table *table = malloc(sizeof *table);
  if (table == NULL || qor_hashtable_init(table, NUM_KERNEL_BUCKETS) != 0) {
    fprintf(stderr, "Failed to initialise hashtable for QorFile kernels: %s\n",
            strerror(errno));
    abort();
  }
  /* The previous table and every record in it are freed before the new table replaces it. */
  qor_jorl_destroy_kernels(qorfile);
  qorfile->kernels = table;
}

void qor_jorl_add_kernel(qor_qorfile_t *qorfile, const char *kernel_name,
                         const char *reg_prefix)
{
  qor_jorl_require_argument(qorfile, "qor_add_kernel", "qorfile");
  qor_jorl_require_table(qorfile->kernels,
                         "You cannot add a kernel before initialisation. You need to call "
                         "qor_manager_init_kernels() first.\n");
  qor_kernel_t *kernel = qor_hashtable_get(qorfile->kernels, kernel_name);
  /* Adding a known kernel again keeps its record and replaces only its prefix. A NULL prefix
     leaves the old prefix in place. */
  if (kernel != NULL) {
    if (reg_prefix != NULL)
      kernel->reg_prefix = reg_prefix;
    return;
  }
  kernel = malloc(sizeof *kernel);
  if (kernel == NULL) {
    fprintf(stderr, "qor_jorl_manager_add_kernel(): malloc() failed: %s\n", strerror(errno));
    abort();
  }
  /* The prefix is kept by pointer, not copied, so it must live as long as the table. */
  kernel->reg_prefix = reg_prefix;
  qor_jorl_table_put(qorfile->kernels, kernel_name, kernel);
}

void qor_jorl_destroy_kernels(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->kernels, free);
}

int qor_jorl_kernel_set_cycles(qor_device_handle_t *device, const char *kernel_name,
                               uint64_t cycle_count, qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  /* The call refuses at once when errors are already pending. That is what lets the final check
     treat any new error as coming from the write. */
  if (qor_jorl_check_for_errors(device))
    return -1;
  if (!qor_jorl_require_qorfile(device))
    return -1;
  /* On Rowan cards the write goes to chip A, whatever chip was asked for. */
  if (device->card_type == QOR_CARD_TYPE_ROWAN)
    fpga = FPGA_A;
  if (device->qorfile->kernels == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_KERNELS_NOT_INITIALISED,
                     "You cannot set a cycle count before initialisation. You "
                     "need to call qor_init_kernels() first.");
    return QOR_ERR_KERNELS_NOT_INITIALISED;
  }
  const qor_kernel_t *kernel = qor_hashtable_get(device->qorfile->kernels, kernel_name);
  if (kernel == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_KERNEL, "No kernel called %s.",
                     kernel_name != NULL ? kernel_name : "(null)");
    return QOR_ERR_NO_SUCH_KERNEL;
  }
  /* A negative count (qor_runfor widens its int with the sign) would
     otherwise pass as a sign-extended value and set the unsigned counter
     to nearly its largest value: the run would wait out its time-out. */
  if ((int64_t)cycle_count < 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_VALUE_TOO_BIG,
                     "Cycle count %" PRId64 " for kernel %s is negative.", (int64_t)cycle_count,
                     kernel_name);
    return QOR_ERR_REGISTER_VALUE_TOO_BIG;
  }
  /* A kernel without a prefix has no counter to set, and the call succeeds without writing. */
  if (kernel->reg_prefix == NULL)
    return 0;
  char name[REGISTER_NAME_SIZE];
  if (!qor_jorl_str_format(name, sizeof name, CYCLE_COUNT_FORMAT, kernel->reg_prefix)) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER,
                     "There is no scalar input called '" CYCLE_COUNT_FORMAT "'",
                     kernel->reg_prefix);
    return 0;
  }
  qor_jorl_set_mapped_register(device, name, cycle_count, fpga);
  /* None were pending on entry: any error now is the write's refusal. */
  return qor_jorl_check_for_errors(device) ? -1 : 0;
}
