/*
 * Passes the constant-table builders straight to their internal forms. The device-level getters
 * first do the lookup, which records any error on the handle, then run the handle's handler before
 * returning.
 */
#include "constants.h"

#include "constants_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"

void qor_init_constants(qor_qorfile_t *qorfile) { qor_jorl_init_constants(qorfile); }

void qor_add_constant(qor_qorfile_t *qorfile, const char *name, int value)
{
  qor_jorl_add_constant(qorfile, name, value);
}

void qor_add_string_constant(qor_qorfile_t *qorfile, const char *name, const char *text)
{
  qor_jorl_add_string_constant(qorfile, name, text);
}

void qor_destroy_constants(qor_qorfile_t *qorfile) { qor_jorl_destroy_constants(qorfile); }

int qor_get_constant(qor_device_handle_t *device, const char *name)
{
  /* The value is taken before the handler runs, so a handler that returns gives back the -1
     recorded with the error. */
  int value = qor_jorl_get_constant(device, name);
  qor_jorl_handle_errors(device);
  return value;
}

const char *qor_get_string_constant(qor_device_handle_t *device, const char *name)
{
  const char *text = qor_jorl_get_string_constant(device, name);
  qor_jorl_handle_errors(device);
  return text;
}
