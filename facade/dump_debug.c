/*
 * Public face of the kernel debug report. The descriptor builders and the text helpers forward
 * straight to the runtime. Both dump calls share one helper that checks the handle, skips the work
 * while errors are pending, captures and prints, then runs the handler.
 */
#include "dump_debug.h"

#include "device_handle_internal.h"
#include "dump_debug_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"

void qor_init_dump_debug(qor_qorfile_t *qorfile) { qor_jorl_init_dump_debug(qorfile); }

void qor_add_dump_debug(qor_qorfile_t *qorfile, const char *kernel, const char *name,
                        uint8_t idx, uint8_t is_input)
{
  qor_jorl_add_dump_debug(qorfile, kernel, name, idx, is_input);
}

void qor_destroy_dump_debug(qor_qorfile_t *qorfile) { qor_jorl_destroy_dump_debug(qorfile); }

static void dump(qor_device_handle_t *device, qor_fpga_t fpga, const char *kname, FILE *output,
                 uint8_t print_all)
{
  qor_jorl_check_device_handle(device);
  /* Pending errors stop the capture and stay on the list, and the handler is not run here. */
  if (qor_check_for_errors(device))
    return;
  qor_jorl_dump_debug_values(device, fpga, kname, output, print_all);
  /* Runs the handler for read failures the capture left on the list. */
  qor_jorl_handle_errors(device);
}

void qor_dump_debug_values(qor_device_handle_t *device_handle, qor_fpga_t fpga,
                           const char *kname, FILE *output)
{
  dump(device_handle, fpga, kname, output, 0);
}

void qor_dump_debug_values_advanced(qor_device_handle_t *device_handle, qor_fpga_t fpga,
                                    const char *kname, FILE *output)
{
  dump(device_handle, fpga, kname, output, 1);
}

const char *qor_get_derived_status_string(DerivedStatus status)
{
  return qor_jorl_get_derived_status_string(status);
}

void qor_print_kernel_title(const char *string, FILE *output)
{
  qor_jorl_print_kernel_title(string, output);
}
