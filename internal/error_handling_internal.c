/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "error_handling_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handlers.h"

/* Verbosity at or above this value adds the reporting file and line to each preamble (see
   format_preamble). */
#define VERBOSE_ERRORS_FROM 12
#define TRACE_HEADING "Internal error trace:\n"

/* Each new entry goes at the tail, so the list runs from oldest to newest. If the list cannot
   grow, the code aborts rather than losing the error, and the flag is cleared together with the
   list. */
static void append_entry(qor_device_handle_t *device, orvane_error_t *entry)
{
  if (qor_list_add_tail(&device->error_list, entry) == NULL)
    qor_jorl_abort("Failed to allocate memory while handling error. Aborting!\n");
  device->error_list_is_empty = 0;
}

/* Receiver of errors handed over by the device layer; `list` is the
   handle, so the entry also clears the empty flag. */
static void receive_qorrt_error(void *list, int code, const char *text)
{
  qor_device_handle_t *device = list;
  orvane_error_t *entry = malloc(sizeof *entry);
  /* A NULL text from the device layer is stored as an empty message, so building the trace can
     always call strlen on it. */
  char *copy = strdup(text != NULL ? text : "");
  if (entry == NULL || copy == NULL)
    qor_jorl_abort("Failed to allocate memory while handling error. Aborting!\n");
  entry->code = code;
  entry->message = copy;
  append_entry(device, entry);
}

/* The preamble, formatted into `out` of `size` bytes (NULL and 0 to
   measure); returns its length. */
static int format_preamble(char *out, size_t size, const qor_device_handle_t *device,
                           const char *file, int line, int code)
{
  if (device->error_verbosity >= VERBOSE_ERRORS_FROM)
    return snprintf(out, size, "Orvane Error #%d @ %s:%d on device %s - ", code,
                    file != NULL ? file : "", line, device->device);
  return snprintf(out, size, "Orvane Error #%d on device %s - ", code, device->device);
}

static char *format_message(qor_device_handle_t *device, const char *file, int line,
                            int code, const char *format, va_list args)
{
  /* Both parts are measured first, so neither a long device name nor a
     long source path cuts the message. */
  int preamble_length = format_preamble(NULL, 0, device, file, line, code);
  /* Measuring uses up a va_list. A copy is measured so that `args` stays intact for the real
     formatting and for the abort path. */
  va_list measure;
  va_copy(measure, args);
  int length = vsnprintf(NULL, 0, format, measure);
  va_end(measure);
  char *message = preamble_length >= 0 && length >= 0
                      ? malloc((size_t)preamble_length + (size_t)length + 1)
                      : NULL;
  if (message == NULL) {
    fprintf(stderr, "Failed to allocate memory when an error occurred on device %s. Aborting!\n",
            device->device);
    fputs("Error message was:\n", stderr);
    vfprintf(stderr, format, args);
    abort();
  }
  /* The preamble fills preamble_length bytes plus a terminator. The message then overwrites that
     terminator, because it is written starting at message + preamble_length. */
  format_preamble(message, (size_t)preamble_length + 1, device, file, line, code);
  vsnprintf(message + preamble_length, (size_t)length + 1, format, args);
  return message;
}

void qor_jorl_report_error(qor_device_handle_t *device, const char *file, int line,
                           int code, const char *format, ...)
{
  qor_jorl_check_device_handle(device);
  /* Errors pending on the board are imported before the new entry, so they sit earlier in the
     list. The new error becomes the tail, which the handler receives as the latest message. */
  if (device->board != NULL)
    qorrt_copy_error_list(device->board, device, receive_qorrt_error);
  orvane_error_t *entry = malloc(sizeof *entry);
  if (entry == NULL) {
    fprintf(stderr, "Failed to allocate memory while handling error on device %s. Aborting!\n",
            device->device);
    abort();
  }
  va_list args;
  va_start(args, format);
  entry->message = format_message(device, file, line, code, format, args);
  va_end(args);
  entry->code = code;
  append_entry(device, entry);
}

int qor_jorl_check_for_errors(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  /* This tests the list itself, not error_list_is_empty. */
  return !qor_list_is_empty(&device->error_list);
}

/* Sums the trace length while walking the list oldest first. */
static void add_length(void *data, void *arg)
{
  *(size_t *)arg += strlen(((orvane_error_t *)data)->message) + 1;
}

char *qor_jorl_get_error_trace(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  /* One byte is for the terminator, and add_length adds each message plus its newline. Example:
     three entries of 10, 20 and 30 characters need 1 + 11 + 21 + 31 bytes, plus the heading's
     length. */
  size_t length = 1;
  qor_list_visit_entries(&device->error_list, add_length, &length);
  int count = qor_list_size(&device->error_list);
  if (count > 1)
    length += strlen(TRACE_HEADING);
  char *trace = malloc(length);
  if (trace == NULL)
    qor_jorl_abort("Failed to allocate memory for error trace. Aborting!\n");
  char *out = trace;
  *out = 0;
  if (count == 0)
    return trace;
  /* Newest first: the tail, then the heading, then back to the head. */
  qor_list *node = device->error_list.prev;
  out += sprintf(out, "%s\n", ((orvane_error_t *)node->data)->message);
  if (count > 1)
    out += sprintf(out, "%s", TRACE_HEADING);
  /* The head node itself holds the oldest entry, so the walk stops right after printing it. With a
     single entry the tail is the head, and the loop does not run. */
  while (node != &device->error_list) {
    node = node->prev;
    out += sprintf(out, "%s\n", ((orvane_error_t *)node->data)->message);
  }
  return trace;
}

static void free_entry(void *data)
{
  orvane_error_t *entry = data;
  free(entry->message);
  free(entry);
}

void qor_jorl_free_error_list(qor_device_handle_t *device)
{
  /* Only the host-side copies are freed. Errors still pending on the board stay there. */
  qor_list_destroy_cb(&device->error_list, free_entry);
  device->error_list_is_empty = 1;
}

void qor_jorl_clear_error_trace(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  qor_jorl_free_error_list(device);
  if (device->board != NULL)
    qorrt_clear_all_errors(device->board);
}

void qor_jorl_call_error_handler(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  char *trace = qor_jorl_get_error_trace(device);
  const char *message = "";
  if (!qor_list_is_empty(&device->error_list))
    message = ((orvane_error_t *)device->error_list.prev->data)->message;
  /* The handler may clear the list, and with it `message`: it gets a copy. */
  char *copy = strdup(message);
  if (copy == NULL)
    qor_jorl_abort("Failed to allocate memory for error trace. Aborting!\n");
  qor_error_handler_t handler = device->error_handler;
  /* When no handler is installed, qor_dump_trace_on_error prints the trace. */
  if (handler == NULL)
    handler = qor_dump_trace_on_error;
  handler(device, copy, trace);
  free(copy);
  free(trace);
}

void qor_jorl_set_error_handler(qor_device_handle_t *device, qor_error_handler_t handler)
{
  qor_jorl_check_device_handle(device);
  if (handler != NULL)
    device->error_handler = handler;
}

int qor_jorl_handle_errors(qor_device_handle_t *device)
{
  /* A NULL handle is tested first, so it never reaches qor_jorl_check_for_errors. */
  if (device == NULL || !qor_jorl_check_for_errors(device))
    return 0;
  qor_jorl_call_error_handler(device);
  return 1;
}

int qor_jorl_checked(qor_device_handle_t *device, int result)
{
  qor_jorl_handle_errors(device);
  return result;
}
