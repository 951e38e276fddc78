/*
 * Lists a design's scalar inputs, then hands any errors the listing recorded to the handle's
 * handler.
 */
#include "dump_regs.h"

#include "dump_regs_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"

void qor_dump_scalar_values(qor_device_handle_t *device, FILE *output)
{
  qor_jorl_dump_register_values(device, output);
  qor_jorl_handle_errors(device);
}
