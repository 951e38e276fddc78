/*
 * Supplies the three stock error handlers and forwards the rest of the public error API to the
 * runtime. The setters choose which handler a handle uses, and each handler receives the handle,
 * the newest message and the full trace.
 */
#include "error_handling.h"

#include <stdio.h>
#include <stdlib.h>

#include "error_handlers.h"
#include "error_handling_internal.h"

void qor_dump_trace_on_error(qor_device_handle_t *device, const char *message,
                             const char *trace)
{
  (void)device;
  (void)message;
  fprintf(stderr, "%s\n", trace);
  /* abort() does not flush stdio streams, so the text is pushed out before the process ends. */
  fflush(stderr);
  abort();
}

void qor_terminate_on_error(qor_device_handle_t *device, const char *message,
                            const char *trace)
{
  (void)device;
  (void)trace;
  fprintf(stderr, "%s\n", message);
  fflush(stderr);
  abort();
}

void qor_ignore_errors(qor_device_handle_t *device, const char *message, const char *trace)
{
  (void)message;
  (void)trace;
  /* Clearing the list is the handler's whole effect, so the failing call returns its failure value
     and the program goes on. */
  qor_clear_error_trace(device);
}

int qor_check_for_errors(qor_device_handle_t *device)
{
  return qor_jorl_check_for_errors(device);
}

void qor_call_error_handler(qor_device_handle_t *device)
{
  qor_jorl_call_error_handler(device);
}

char *qor_get_error_trace(qor_device_handle_t *device)
{
  return qor_jorl_get_error_trace(device);
}

void qor_release_error_trace(char *trace)
{
  /* The trace was allocated for the caller, and free() also accepts NULL. */
  free(trace);
}

void qor_clear_error_trace(qor_device_handle_t *device)
{
  qor_jorl_clear_error_trace(device);
}

void qor_report_error(qor_device_handle_t *device, const char *file, int line, int code,
                      const char *text)
{
  /* Passing the text as the argument of "%s" keeps any percent signs literal, and NULL text
     becomes empty. */
  qor_jorl_report_error(device, file, line, code, "%s", text != NULL ? text : "");
}

void qor_set_error_handler(qor_device_handle_t *device, qor_error_handler_t handler)
{
  qor_jorl_set_error_handler(device, handler);
}

void qor_set_dump_trace_on_error(qor_device_handle_t *device)
{
  qor_jorl_set_error_handler(device, qor_dump_trace_on_error);
}

void qor_set_terminate_on_error(qor_device_handle_t *device)
{
  qor_jorl_set_error_handler(device, qor_terminate_on_error);
}

void qor_set_ignore_errors(qor_device_handle_t *device)
{
  qor_jorl_set_error_handler(device, qor_ignore_errors);
}
