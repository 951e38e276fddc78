/* The two walks over the actions of qor_run. */
#ifndef RUN_INTERNAL_H
#define RUN_INTERNAL_H

#include <stdarg.h>

#include "run.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the cycle count of every CYCLE action on every chip, stopping at
   END, at an unknown action, at a failing count or while errors are
   pending. Returns 0 when it stopped at END or at an unknown action, -1
   when a count was not written. */
int qor_jorl_interpret_cycle_counters(qor_device_handle_t *device, va_list actions);
/* Queues the buffer of every INPUT and OUTPUT action in one request with
   end of stream, and appends its stream to `queued`. Returns 0 when the
   walk ended at END, -1 when an action stopped it. */
int qor_jorl_interpret_streams(qor_device_handle_t *device, va_list actions, qor_list *queued);
/* Waits for each queued stream in order, emptying the list. */
void qor_jorl_wait_for_streams(qor_device_handle_t *device, qor_list *queued);

#ifdef __cplusplus
}
#endif

#endif
