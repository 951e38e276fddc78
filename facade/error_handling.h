/*
 * Error reporting of the host runtime. Every device handle holds a list of
 * errors (code and complete text, oldest first). Public calls that take a
 * handle run its error handler once their work is done and the list is not
 * empty; the default handler prints the trace and aborts.
 * Calls on one handle come from one thread at a time.
 */
#ifndef KELVRA_ERROR_HANDLING_H
#define KELVRA_ERROR_HANDLING_H

#include "qor_device_handle.h"
#include "qor_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of a handle's error list; the list owns `message`. */
typedef struct orvane_error {
  int code;
  char *message;
} orvane_error_t;

/* Returns 1 when the handle holds errors, else 0. NULL handle aborts
   (true of every call below). */
int qor_check_for_errors(qor_device_handle_t *device);
/* Calls the handler with the newest message and the trace ("" and "" when
   the list is empty); the list is left as the handler leaves it. */
void qor_call_error_handler(qor_device_handle_t *device);
/* The trace: the newest message and a newline, then, when there are more,
   "Internal error trace:" and every older message newest first, each on its
   own line. Allocated; release it with qor_release_error_trace(). */
char *qor_get_error_trace(qor_device_handle_t *device);
void qor_release_error_trace(char *trace);
/* Forgets every error of the handle and of its board's device layer. */
void qor_clear_error_trace(qor_device_handle_t *device);
/* Records `text` literally (never used as a format) under `code`; `file`
   and `line` show in verbose messages. */
void qor_report_error(qor_device_handle_t *device, const char *file, int line,
                      int code, const char *text);
/* Installs `handler`; NULL keeps the handler already installed. */
void qor_set_error_handler(qor_device_handle_t *device, qor_error_handler_t handler);
/* Default: print the whole trace to standard error and abort. */
void qor_set_dump_trace_on_error(qor_device_handle_t *device);
/* Print only the newest message to standard error and abort. */
void qor_set_terminate_on_error(qor_device_handle_t *device);
/* Clear the list and go on: failing calls return their failure value. */
void qor_set_ignore_errors(qor_device_handle_t *device);

#ifdef __cplusplus
}
#endif

#endif
