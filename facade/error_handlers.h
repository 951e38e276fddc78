/*
 * The three error handlers of the runtime, installed by the setters of
 * error_handling.h and by device opens. For the runtime's own units; an
 * application selects them through the setters.
 */
#ifndef KELVRA_ERROR_HANDLERS_H
#define KELVRA_ERROR_HANDLERS_H

#include "qor_device_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "%s\n" of the trace to standard error and aborts. */
void qor_dump_trace_on_error(qor_device_handle_t *device, const char *message,
                             const char *trace) __attribute__((noreturn));
/* Prints the message and a newline to standard error and aborts. */
void qor_terminate_on_error(qor_device_handle_t *device, const char *message,
                            const char *trace) __attribute__((noreturn));
/* Clears the handle's errors and returns. */
void qor_ignore_errors(qor_device_handle_t *device, const char *message,
                       const char *trace);

#ifdef __cplusplus
}
#endif

#endif
