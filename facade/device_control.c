/*
 * Forwards debug-output redirection of a simulated device to the runtime, passing the result
 * through the handle's error check.
 */
#include "device_control.h"

#include "device_control_internal.h"
#include "error_handling_internal.h"

int qor_redirect_sim_debug_output(qor_device_handle_t *device, const char *file)
{
  return qor_jorl_checked(device, qor_jorl_redirect_sim_debug_output(device, file));
}
