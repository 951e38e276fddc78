/*
 * Exposes the runtime-parameter and stream-offset calls. Descriptor builders forward directly and
 * report misuse themselves. Each device call forwards and then runs the handle's handler, so
 * errors recorded by the call reach the handler before any value is returned. Values read after an
 * error come back as 0.
 */
#include "runtime_parameters.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "runtime_parameters_internal.h"

void qor_init_stream_vars(qor_qorfile_t *qorfile) { qor_jorl_init_stream_vars(qorfile); }

void qor_add_stream_var(qor_qorfile_t *qorfile, const char *var_name)
{
  qor_jorl_add_stream_var(qorfile, var_name);
}

void qor_init_stream_offset_vars(qor_qorfile_t *qorfile)
{
  qor_jorl_init_stream_offset_vars(qorfile);
}

void qor_add_stream_offset_var(qor_qorfile_t *qorfile, const char *var_name,
                               qor_stream_offset_getter_fn getter)
{
  qor_jorl_add_stream_offset_var(qorfile, var_name, getter);
}

void qor_init_runtime_params(qor_device_handle_t *device)
{
  qor_jorl_init_runtime_params(device);
  qor_jorl_handle_errors(device);
}

void qor_destroy_runtime_params(qor_device_handle_t *device)
{
  qor_jorl_destroy_runtime_params(device);
  qor_jorl_handle_errors(device);
}

void qor_set_runtime_param(qor_device_handle_t *device, const char *name, int value)
{
  qor_jorl_set_runtime_param(device, name, value);
  qor_jorl_handle_errors(device);
}

int qor_get_runtime_param(qor_device_handle_t *device, const char *name)
{
  int value = qor_jorl_get_runtime_param(device, name);
  qor_jorl_handle_errors(device);
  return value;
}

/* The same read without the handler: errors it records stay pending in the handle's list for a
   later call. */
int qor_get_runtime_param_unchecked(qor_device_handle_t *device, const char *name)
{
  return qor_jorl_get_runtime_param(device, name);
}

void qor_upload_runtime_params(qor_device_handle_t *device, qor_fpga_t which_chip)
{
  qor_jorl_upload_runtime_params(device, which_chip);
  qor_jorl_handle_errors(device);
}

int qor_get_stream_distance(qor_device_handle_t *device, const char *name)
{
  /* This and qor_get_offset_auto_loop_size read the same stream-offset variable through its getter
     and differ only by name. */
  int value = qor_jorl_get_stream_offset_var(device, name);
  qor_jorl_handle_errors(device);
  return value;
}

int qor_get_offset_auto_loop_size(qor_device_handle_t *device, const char *name)
{
  int value = qor_jorl_get_stream_offset_var(device, name);
  qor_jorl_handle_errors(device);
  return value;
}

void qor_set_runtime_params_upload_function(qor_qorfile_t *qorfile,
                                            qor_upload_runtime_params_fn fn)
{
  /* The callback is stored unchecked; without one, the later upload reports error 132. */
  qorfile->upload_runtime_params = fn;
}
