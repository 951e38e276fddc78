/*
 * Public face of the mapped-memory layer. Descriptor builders forward straight to their qor_jorl_
 * counterparts; each device call does its work through a qor_jorl_ function and then calls
 * qor_jorl_handle_errors on the handle, so an error that call put in the list reaches the handler
 * before the caller sees the result. Results are held in locals so the handler runs before they
 * are returned.
 */
#include "mapped_memories.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "mapped_memories_internal.h"

void qor_init_memories(qor_qorfile_t *qorfile) { qor_jorl_init_memories(qorfile); }

void qor_add_memory(qor_qorfile_t *qorfile, const char *name, int32_t address, HWType type)
{
  /* The last argument marks the address word as legacy; qor_add_memory_modern passes false for the
     same insertion. */
  qor_jorl_add_memory(qorfile, name, address, type, true);
}

void qor_add_memory_modern(qor_qorfile_t *qorfile, const char *name, int32_t address,
                           HWType type)
{
  qor_jorl_add_memory(qorfile, name, address, type, false);
}

void qor_add_memory_depth(qor_qorfile_t *qorfile, const char *name, int depth)
{
  qor_jorl_add_memory_depth(qorfile, name, depth);
}

void qor_set_memory_no_host_readback(qor_qorfile_t *qorfile, const char *name)
{
  qor_jorl_set_memory_no_host_readback(qorfile, name);
}

void qor_set_memory_assert_stop(qor_qorfile_t *qorfile, const char *name)
{
  qor_jorl_set_memory_assert_stop(qorfile, name);
}

void qor_add_duplicated_memory(qor_qorfile_t *qorfile, const char *virtual_name,
                               const char *real_name)
{
  /* Called once per real memory: each call appends one more name to the virtual memory's list, and
     a write through that name reaches every memory listed. */
  qor_jorl_add_duplicated_memory(qorfile, virtual_name, real_name);
}

void qor_destroy_memories(qor_qorfile_t *qorfile) { qor_jorl_destroy_memories(qorfile); }

void qor_set_mapped_memory_value(qor_device_handle_t *device, const char *name, uint64_t value,
                                 int idx, qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_memory_value(device, name, value, idx, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_mapped_memory_value_f(qor_device_handle_t *device, const char *name, double value,
                                   int idx, qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_memory_value_f(device, name, value, idx, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_mapped_memory(qor_device_handle_t *device, const char *name, uint32_t *values,
                           int num_items, qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_memory(device, name, values, num_items, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_mapped_memory_uint64(qor_device_handle_t *device, const char *name,
                                  uint64_t *values, int num_items, qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_memory_uint64(device, name, values, num_items, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_mapped_memory_f(qor_device_handle_t *device, const char *name, double *values,
                             int num_items, qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_memory_f(device, name, values, num_items, which_chip);
  qor_jorl_handle_errors(device);
}

void qor_set_mapped_memory64(qor_device_handle_t *device, const char *lower_name,
                             const char *higher_name, uint64_t *values, int num_items,
                             qor_fpga_t which_chip)
{
  qor_jorl_set_mapped_memory64(device, lower_name, higher_name, values, num_items, which_chip);
  qor_jorl_handle_errors(device);
}

uint64_t qor_get_mapped_memory_value(qor_device_handle_t *device, const char *name, int idx,
                                     qor_fpga_t which_chip)
{
  /* Starts at 0 so a failing read that leaves it untouched still returns a defined value; after an
     error the number carries no meaning and the error list is what tells. */
  uint64_t value = 0;
  qor_jorl_get_mapped_memory_value(device, name, &value, idx, which_chip);
  qor_jorl_handle_errors(device);
  return value;
}

HWType qor_get_mapped_memory_type(qor_device_handle_t *device, const char *name)
{
  /* Read before the handler runs and returned after it; after an error the type is hwBits(0). */
  HWType type = qor_jorl_get_mapped_memory_type(device, name);
  qor_jorl_handle_errors(device);
  return type;
}
