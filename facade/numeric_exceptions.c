/*
 * Forwards the numeric-exception API to the qor_jorl_ layer. Device calls read the exception
 * register of the chips chosen by fpga_mask, run the handle's error handler, and return the inner
 * result unchanged. Any buffer the inner call allocates passes straight to the caller, who must
 * free it. The *_raw printers take only a qorfile, decode bytes saved earlier by
 * qor_get_numeric_ex_raw, and involve no handle or handler.
 */
#include "numeric_exceptions.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "numeric_exceptions_internal.h"

void qor_init_numeric_ex(qor_qorfile_t *qorfile) { qor_jorl_init_numeric_ex(qorfile); }

void qor_add_numeric_ex(qor_qorfile_t *qorfile, const char *design_name, int node_id,
                        const char *node_type, unsigned offset, unsigned size)
{
  qor_jorl_add_numeric_ex(qorfile, design_name, node_id, node_type, offset, size);
}

void qor_destroy_numeric_ex(qor_qorfile_t *qorfile) { qor_jorl_destroy_numeric_ex(qorfile); }

int qor_numeric_ex_enabled(qor_qorfile_t *qorfile, const char *design_name)
{
  /* Needs only the descriptor, not a device handle. */
  return qor_jorl_numeric_ex_enabled(qorfile, design_name);
}

int qor_count_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, int fpga_mask)
{
  int count = qor_jorl_count_numeric_ex(device, design_name, ex_mask, fpga_mask);
  qor_jorl_handle_errors(device);
  return count;
}

char *qor_get_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, int fpga_mask)
{
  char *text = qor_jorl_get_numeric_ex(device, design_name, ex_mask, fpga_mask);
  qor_jorl_handle_errors(device);
  return text;
}

void *qor_get_numeric_ex_raw(qor_device_handle_t *device, const char *design_name,
                             const char *ex_mask, int fpga_mask, size_t *size)
{
  /* *size is the register width in bits, not bytes; for example, a 20-bit register spans 3 bytes. */
  void *data = qor_jorl_get_numeric_ex_raw(device, design_name, ex_mask, fpga_mask, size);
  qor_jorl_handle_errors(device);
  return data;
}

void qor_show_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, FILE *output, int fpga_mask)
{
  qor_jorl_show_numeric_ex(device, design_name, ex_mask, output, fpga_mask);
  qor_jorl_handle_errors(device);
}

void qor_show_numeric_ex_masked(qor_device_handle_t *device, const char *design_name,
                                unsigned ex_mask, FILE *output, int fpga_mask)
{
  /* Here ex_mask is a set of bits choosing flag kinds, not the hex text the other calls take. For
     example, 0x3 keeps the OVERFLOW_ONLY nodes and the invalid-operation flags. */
  qor_jorl_show_numeric_ex_masked(device, design_name, ex_mask, output, fpga_mask);
  qor_jorl_handle_errors(device);
}

void qor_dump_numeric_ex(qor_device_handle_t *device, const char *design_name,
                         const char *ex_mask, FILE *output, int fpga_mask)
{
  qor_jorl_dump_numeric_ex(device, design_name, ex_mask, output, fpga_mask);
  qor_jorl_handle_errors(device);
}

void qor_show_numeric_ex_raw(qor_qorfile_t *qorfile, const char *design_name,
                             const void *ex_data_raw, FILE *output)
{
  qor_jorl_show_numeric_ex_raw(qorfile, design_name, ex_data_raw, output);
}

void qor_dump_numeric_ex_raw(qor_qorfile_t *qorfile, const char *design_name,
                             const void *ex_data_raw, FILE *output)
{
  qor_jorl_dump_numeric_ex_raw(qorfile, design_name, ex_data_raw, output);
}
