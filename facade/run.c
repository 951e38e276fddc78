/*
 * Builds the by-value actions of qor_run and runs them in two passes over one argument list. The
 * first pass writes the kernels' cycle counts. The committed register cache and a reset follow,
 * and the second pass queues the streams. The handle's handler runs after each step. Queued
 * streams are waited for before the call returns.
 */
#include "run.h"

#include <stdarg.h>

#include "device_control_internal.h"
#include "device_handle_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"
#include "register_cache_internal.h"
#include "run_internal.h"

qor_polyqor qor_input(const char *name, const void *data, int size)
{
  qor_polyqor action = {.type = INPUT};
  /* The const input buffer goes into the stream's plain data pointer because inputs and outputs
     share one record; the buffer is not copied. */
  action.u.stream = (qor_stream_t){name, (void *)data, size};
  return action;
}

qor_polyqor qor_output(const char *name, void *data, int size)
{
  qor_polyqor action = {.type = OUTPUT};
  action.u.stream = (qor_stream_t){name, data, size};
  return action;
}

qor_polyqor qor_runfor(const char *name, int count)
{
  qor_polyqor action = {.type = CYCLE};
  action.u.cycle = (qor_cycle_t){name, count};
  return action;
}

qor_polyqor qor_end(void)
{
  qor_polyqor action = {.type = END};
  return action;
}

int qor_run(const qor_device_handle_t *const_device, ...)
{
  /* The handle records errors, so the call changes it after all. */
  qor_device_handle_t *device = (qor_device_handle_t *)const_device;
  qor_jorl_check_device_handle(device);
  va_list actions, again;
  va_start(actions, const_device);
  /* The copy is taken before the count pass consumes the list, so the stream pass can start again
     at the first action. */
  va_copy(again, actions);
  int counted = qor_jorl_interpret_cycle_counters(device, actions);
  va_end(actions);
  qor_jorl_handle_errors(device);
  if (counted != 0) {
    /* Streams started without their kernels' counts could only wait out
       their time-outs or carry the data of a run with an old count. */
    va_end(again);
    return -1;
  }
  /* Commit and reset sit between the passes, so no stream is queued before the new counts are
     written. */
  qor_jorl_commit_register_cache(device);
  qor_jorl_handle_errors(device);
  qor_jorl_reset_device(device);
  qor_jorl_handle_errors(device);
  qor_list queued;
  qor_list_init(&queued);
  int result = qor_jorl_interpret_streams(device, again, &queued);
  va_end(again);
  qor_jorl_handle_errors(device);
  /* This runs even when queuing stopped early, because the caller's buffers must only outlive the
     call. */
  qor_jorl_wait_for_streams(device, &queued);
  qor_jorl_flush_watchnodes(device);
  qor_jorl_handle_errors(device);
  return result;
}
