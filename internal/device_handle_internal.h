/*
 * Creation and release of the bare device-handle record, and the checks
 * every internal operation makes on its handle. The device-open code builds
 * on these; tests use them to get a handle without a board.
 */
#ifndef DEVICE_HANDLE_INTERNAL_H
#define DEVICE_HANDLE_INTERNAL_H

#include "qor_device_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates a handle with the initial field values (no board, empty error
   list, serial and part numbers -1, lock mask -1, PIO mode, no daemon),
   a copy of `name` ("" for NULL), the verbosity read from
   KELVRART_ERROR_VERBOSE and `handler` (the default dump-and-abort handler
   when NULL). Aborts with a message when memory runs out. */
qor_device_handle_t *qor_jorl_new_device_handle(qor_qorfile_t *qorfile,
                                                const char *name,
                                                qor_error_handler_t handler);
/* Frees the error list, the name copy and the record; owns nothing else. */
void qor_jorl_free_device_handle(qor_device_handle_t *device);
/* Aborts with "Device handle is a NULL pointer.\n" when device is NULL. */
void qor_jorl_check_device_handle(const qor_device_handle_t *device);
/* 1 when the handle has a descriptor; else records 89 and returns 0. */
int qor_jorl_require_qorfile(qor_device_handle_t *device);
/* 1 when the handle has an open board; else records 92 and returns 0. */
int qor_jorl_require_board(qor_device_handle_t *device);
/* Prints `message` to standard error and aborts. */
void qor_jorl_abort(const char *message) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
