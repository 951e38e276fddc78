#include "device_control.h"

#include "device_control_internal.h"
#include "error_handling_internal.h"

int qor_redirect_sim_debug_output(qor_device_handle_t *device, const char *file)
{
  int result = qor_jorl_redirect_sim_debug_output(device, file);
  qor_jorl_handle_errors(device);
  return result;
}
