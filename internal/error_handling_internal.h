/*
 * Recording of host errors on a device handle. Every runtime operation that
 * fails reports through qor_jorl_report_error(); public operations then run
 * the handle's handler (see error_handling.h). Device-layer errors pending
 * on the handle's board are imported just before each new error.
 */
#ifndef ERROR_HANDLING_INTERNAL_H
#define ERROR_HANDLING_INTERNAL_H

#include "error_handling.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends an error with `code` and the preamble followed by the formatted
   message: "Orvane Error #%d on device %s - ", or with verbosity 12 or more
   "Orvane Error #%d @ %s:%d on device %s - " showing `file` and `line`.
   NULL handle and out of memory: message and abort. */
void qor_jorl_report_error(qor_device_handle_t *device, const char *file, int line,
                           int code, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
/* Implementations of the public calls of error_handling.h. */
int qor_jorl_check_for_errors(qor_device_handle_t *device);
void qor_jorl_call_error_handler(qor_device_handle_t *device);
char *qor_jorl_get_error_trace(qor_device_handle_t *device);
void qor_jorl_clear_error_trace(qor_device_handle_t *device);
/* Installs `handler`; a NULL handler keeps the one installed. */
void qor_jorl_set_error_handler(qor_device_handle_t *device, qor_error_handler_t handler);
/* The tail of every public call: runs the handle's error handler when the
   handle holds errors and returns 1, else returns 0. The handler may abort,
   clear the list or leave it. A NULL handle (a call that takes none, such as
   a type conversion without a device) is left alone and gives 0. */
int qor_jorl_handle_errors(qor_device_handle_t *device);
/* The tail of a public call that hands on its internal call's `result`:
   runs qor_jorl_handle_errors and returns `result` unchanged. */
int qor_jorl_checked(qor_device_handle_t *device, int result);
/* Frees every entry of the list without telling the device layer. */
void qor_jorl_free_error_list(qor_device_handle_t *device);

/* Records an error from the reporting unit's own source position; `code` is
   one of the QOR_ERR_ names of qor_errors.h. */
#define QOR_REPORT_ERROR(device, code, ...) \
  qor_jorl_report_error((device), __FILE__, __LINE__, (code), __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
