/*
 * Forwards the scalar-input API to the qor_jorl_ layer in two groups. Descriptor builders and
 * lookups act on a qorfile and return the inner result unchanged, with no error handler involved.
 * Each device call makes its inner call first and then passes the handle to
 * qor_jorl_handle_errors, so the handler runs after the write, read or lookup is done and before
 * any value goes back. While the cache is on, writes reach the chips only at a commit, so a
 * read-back needs a commit first.
 */
#include "mapped_registers.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"
#include "register_cache_internal.h"

void qor_init_registers(qor_qorfile_t *qorfile) { qor_jorl_init_registers(qorfile); }

void qor_add_register(qor_qorfile_t *qorfile, const char *name, uint32_t address, int size,
                      HWType type)
{
  qor_jorl_add_register(qorfile, name, address, size, type);
}

void qor_add_register_bitfield(qor_qorfile_t *qorfile, const char *reg_name,
                               const char *bf_name, uint32_t base, uint32_t width)
{
  qor_jorl_add_register_bitfield(qorfile, reg_name, bf_name, base, width);
}

void qor_destroy_registers(qor_qorfile_t *qorfile) { qor_jorl_destroy_registers(qorfile); }

int qor_scalar_exists(qor_qorfile_t *qorfile, const char *name)
{
  return qor_jorl_find_register(qorfile, name) != NULL;
}

void *qor_get_scalar_handle_from_qorfile(const qor_qorfile_t *qorfile, const char *name)
{
  /* The record found in the descriptor is itself the handle that the *_handle calls take. It lives
     only as long as the descriptor's register table, which qor_destroy_registers frees. */
  return qor_jorl_find_register(qorfile, name);
}

void qor_set_scalar(qor_device_handle_t *device, const char *name, uint64_t value,
                    qor_fpga_t which_chip)
{
  /* Example: writing 0x1FF to a 1-byte register is error 119, and the register keeps its old
     value. The value does not fit in 8 bits, and it is not a sign-extended negative because bits 9
     and up are clear. */
  qor_jorl_set_mapped_register(device, name, value, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_scalar_f(qor_device_handle_t *device, const char *name, double value,
                      qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_register_f(device, name, value, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_scalar_handle(qor_device_handle_t *device, void *handle, const char *name,
                           uint64_t value, qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_register_handle(device, handle, name, value, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_scalar_handle_f(qor_device_handle_t *device, void *handle, const char *name,
                             double value, qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_register_handle_f(device, handle, name, value, which_chip);
  qor_jorl_handle_errors(device);
}

void *qor_get_scalar_handle(qor_device_handle_t *device, const char *name)
{
  void *handle = qor_jorl_get_mapped_register_handle(device, name);
  qor_jorl_handle_errors(device);
  /* If errors are still listed after the handler returns, the caller gets NULL instead of the
     inner result. */
  return qor_check_for_errors(device) ? NULL : handle;
}

const char *qor_get_scalar_name_handle(qor_device_handle_t *device, void *handle)
{
  /* Unlike qor_get_scalar_handle, this returns the inner result after the handler without checking
     the error list again. */
  const char *name = qor_jorl_get_mapped_register_name_handle(device, handle);
  qor_jorl_handle_errors(device);
  return name;
}

HWType qor_get_scalar_type(qor_device_handle_t *device, const char *name)
{
  HWType type = qor_jorl_get_mapped_register_type(device, name);
  qor_jorl_handle_errors(device);
  return type;
}

HWType qor_get_scalar_type_handle(qor_device_handle_t *device, void *handle)
{
  HWType type = qor_jorl_get_mapped_register_type_handle(device, handle);
  qor_jorl_handle_errors(device);
  return type;
}

uint32_t qor_get_scalar_address(qor_device_handle_t *device, const char *name)
{
  uint32_t address = qor_jorl_get_mapped_register_address(device, name);
  qor_jorl_handle_errors(device);
  return address;
}

uint64_t qor_read_scalar(qor_device_handle_t *device, const char *name, qor_fpga_t which_chip)
{
  uint64_t value = qor_jorl_read_mapped_register(device, name, which_chip);
  qor_jorl_handle_errors(device);
  return value;
}

double qor_read_scalar_f(qor_device_handle_t *device, const char *name, qor_fpga_t which_chip)
{
  double value = qor_jorl_read_mapped_register_f(device, name, which_chip);
  qor_jorl_handle_errors(device);
  return value;
}

uint64_t qor_read_scalar_bitfield(qor_device_handle_t *device, const char *reg_name,
                                  const char *bf_name, qor_fpga_t which_chip)
{
  /* Example: a field with base 4 and width 3, on a register holding 0xB5, takes bits 4 to 6
     (0b011) and returns 3. */
  uint64_t value = qor_jorl_read_mapped_register_bitfield(device, reg_name, bf_name, which_chip);
  qor_jorl_handle_errors(device);
  return value;
}

void qor_set_enable_scalar_input_cache(qor_device_handle_t *device, uint8_t enable)
{
  /* Passing 0 commits the pending bytes before the cache goes off, so queued writes are not
     dropped by disabling it. */
  qor_jorl_set_enable_register_cache(device, enable);
  qor_jorl_handle_errors(device);
}

void qor_commit_scalar_input_cache(qor_device_handle_t *device)
{
  qor_jorl_commit_register_cache(device);
  qor_jorl_handle_errors(device);
}
