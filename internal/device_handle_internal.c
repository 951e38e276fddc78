/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "device_handle_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "error_handlers.h"
#include "error_handling_internal.h"

void qor_jorl_abort(const char *message)
{
  /* The message is written and standard error flushed before abort ends the process. */
  fputs(message, stderr);
  fflush(stderr);
  abort();
}

void qor_jorl_check_device_handle(const qor_device_handle_t *device)
{
  if (device == NULL)
    qor_jorl_abort("Device handle is a NULL pointer.\n");
}

/* Like qor_jorl_require_board, this expects a handle already checked for NULL and reads its field
   without a check of its own. */
int qor_jorl_require_qorfile(qor_device_handle_t *device)
{
  if (device->qorfile != NULL)
    return 1;
  QOR_REPORT_ERROR(device, QOR_ERR_NULL_QORFILE,
                   "Your device handle's qor_qorfile_t* pointer is NULL.");
  return 0;
}

int qor_jorl_require_board(qor_device_handle_t *device)
{
  if (device->board != NULL)
    return 1;
  QOR_REPORT_ERROR(device, QOR_ERR_NO_OPEN_BOARD,
                   "Your device handle does not contain a pointer to an open device.");
  return 0;
}

static int read_verbosity(void)
{
  const char *text = getenv("KELVRART_ERROR_VERBOSE");
  /* strtol reads leading digits only: an unset or non-numeric variable gives 0, and "2x" gives 2. */
  return text != NULL ? (int)strtol(text, NULL, 10) : 0;
}

qor_device_handle_t *qor_jorl_new_device_handle(qor_qorfile_t *qorfile, const char *name,
                                                qor_error_handler_t handler)
{
  /* calloc leaves every field not set below at zero or NULL; the fields set to -1 use -1 as their
     unset value. */
  qor_device_handle_t *device = calloc(1, sizeof *device);
  if (device == NULL)
    qor_jorl_abort("Failed to allocate memory for device handle.\n");
  /* The name is always a private copy, which qor_jorl_free_device_handle frees. */
  device->device = strdup(name != NULL ? name : "");
  if (device->device == NULL) {
    fprintf(stderr, "Failed to allocate memory for device name: %s\n", strerror(errno));
    abort();
  }
  device->qorfile = qorfile;
  device->card_type = QOR_CARD_TYPE_ALDER;
  qor_list_init(&device->error_list);
  device->error_list_is_empty = 1;
  device->error_verbosity = read_verbosity();
  device->error_handler = handler != NULL ? handler : qor_dump_trace_on_error;
  device->serial_number = -1;
  device->part_number = -1;
  device->device_to_lock = -1;
  device->mec_ctl_mode = MEC_CONTROL_PIO;
  device->daemon_fd = -1;
  device->quantum = -1;
  device->arbiter_quantum = -1;
  return device;
}

void qor_jorl_free_device_handle(qor_device_handle_t *device)
{
  /* A NULL handle is accepted and ignored here, unlike most calls, which abort on it. */
  if (device == NULL)
    return;
  qor_jorl_free_error_list(device);
  free(device->device);
  free(device);
}
