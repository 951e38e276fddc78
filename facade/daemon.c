/*
 * Opens, closes and builds device handles and reads their control settings. Every open wrapper
 * turns its arguments into a handler and flags for the one internal open, and its result goes
 * through finish_open, so a failed open never hands back a handle. Closing runs the handler on the
 * close's errors before the handle is freed. A handle built from a caller's board and control
 * stream gets that one stream for both control modes. The getters check the handle, and most run
 * its handler on pending errors before returning.
 */
#include "daemon.h"

#include "daemon_internal.h"
#include "device_handle_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"

/* Runs the handler when errors are pending, then empties the list, so a
   handler that returns leaves nothing behind. */
static void handle_and_clear(qor_device_handle_t *device)
{
  /* Only a call that found errors clears the trace, so a clean handle is left as it was. */
  if (qor_jorl_handle_errors(device))
    qor_clear_error_trace(device);
}

/* The end of every open: a handle without errors is the result; one
   holding errors runs its handler, is closed (the handler runs again for
   errors of the close) and freed, and the result is NULL. */
static qor_device_handle_t *finish_open(qor_device_handle_t *device)
{
  if (!qor_check_for_errors(device))
    return device;
  handle_and_clear(device);
  qor_jorl_close_device(device);
  handle_and_clear(device);
  /* Freed last, because handle_and_clear needs the handler and the trace that the handle holds. */
  qor_jorl_free_device_handle(device);
  return NULL;
}

static qor_device_handle_t *open_device_with_error_handler_and_flags(qor_qorfile_t *qorfile,
                                                                     const char *name,
                                                                     qor_error_handler_t handler,
                                                                     int flags)
{
  return finish_open(qor_jorl_open_device_ext(qorfile, name, handler, flags));
}

qor_device_handle_t *qor_open_device(qor_qorfile_t *qorfile, const char *name)
{
  return open_device_with_error_handler_and_flags(qorfile, name, NULL, 0);
}

qor_device_handle_t *qor_open_device_with_flags(qor_qorfile_t *qorfile, const char *name,
                                                int flags)
{
  return open_device_with_error_handler_and_flags(qorfile, name, NULL, flags);
}

qor_device_handle_t *qor_open_device_ext(qor_qorfile_t *qorfile, const char *name,
                                         bool pio_mode)
{
  /* Unlike qor_open_device, which passes flags 0, this always forces one mode: true gives PIO and
     false gives DMA. */
  return open_device_with_error_handler_and_flags(
      qorfile, name, NULL, pio_mode ? QOR_OPEN_FORCE_PIO : QOR_OPEN_FORCE_DMA);
}

qor_device_handle_t *qor_open_device_with_error_handler(qor_qorfile_t *qorfile,
                                                        const char *name,
                                                        qor_error_handler_t handler)
{
  return open_device_with_error_handler_and_flags(qorfile, name, handler, 0);
}

qor_device_handle_t *qor_open_device_with_error_handler_and_flags(qor_qorfile_t *qorfile,
                                                                  const char *name,
                                                                  qor_error_handler_t handler,
                                                                  int flags)
{
  return open_device_with_error_handler_and_flags(qorfile, name, handler, flags);
}

qor_device_handle_t *qor_open_device_continue_on_error(qor_qorfile_t *qorfile,
                                                       const char *name)
{
  return open_device_with_error_handler_and_flags(qorfile, name, NULL,
                                                  QOR_OPEN_CONTINUE_ON_ERROR);
}

void qor_close_device(qor_device_handle_t *device)
{
  /* The close runs first so that its errors are recorded on the handle, then handled and cleared
     before the free. */
  qor_jorl_close_device(device);
  handle_and_clear(device);
  qor_jorl_free_device_handle(device);
}

qor_device_handle_t *qor_create_offline_device_handler(qor_qorfile_t *qorfile,
                                                       qor_error_handler_t handler)
{
  /* An empty device name gives a handle made from the descriptor alone, with the caller's handler
     and no flags. */
  qor_device_handle_t *device = qor_jorl_init_device_handle(qorfile, "", handler, 0);
  /* A handle whose creation recorded errors is cleared and freed, and NULL is returned. */
  if (!qor_jorl_handle_errors(device))
    return device;
  qor_clear_error_trace(device);
  qor_jorl_free_device_handle(device);
  return NULL;
}

void qor_delete_offline_device_handler(qor_device_handle_t *device)
{
  /* The handle is checked and then freed; no close step runs, and the handler does not run. */
  qor_jorl_check_device_handle(device);
  qor_jorl_free_device_handle(device);
}

qor_device_handle_t *qor_build_device_from_vorn(qor_qorfile_t *qorfile, const char *name,
                                                orvane_context_t *board,
                                                qor_control_stream_t *control_stream)
{
  /* Returns NULL before any handle is created, so nothing needs freeing. */
  if (board == NULL || control_stream == NULL)
    return NULL;
  qor_device_handle_t *device = qor_jorl_init_device_handle(qorfile, name, NULL, 0);
  if (qor_jorl_handle_errors(device)) {
    qor_clear_error_trace(device);
    qor_jorl_free_device_handle(device);
    return NULL;
  }
  /* The board and the stream are the caller's pointers, stored as they are given. */
  device->board = board;
  device->card_type = qor_get_card_type(board);
  device->is_mec_supported = 1;
  device->mec_ctl_mode = MEC_CONTROL_PIO;
  device->ctl = control_stream;
  /* Both mode slots hold the same stream, so selecting either mode keeps using the caller's
     stream. */
  device->mec_ctl_streams[MEC_CONTROL_DMA] = control_stream;
  device->mec_ctl_streams[MEC_CONTROL_PIO] = control_stream;
  return device;
}

void qor_release_device_from_vorn(qor_device_handle_t *device)
{
  /* Only the free runs, without the close that qor_close_device does first. */
  qor_jorl_free_device_handle(device);
}

qor_device_handle_t *qor_open_paired_device(qor_device_handle_t *main_device,
                                            const char *name)
{
  qor_device_handle_t *device = qor_jorl_open_paired_device(main_device, name);
  /* The handler runs on the main handle, which is where this call leaves the errors of the paired
     open. */
  qor_jorl_handle_errors(main_device);
  /* A second device that did not open is released like a failed open. */
  return device != NULL ? finish_open(device) : NULL;
}

int qor_mec_select_control_stream_mode(qor_device_handle_t *device,
                                       mec_control_stream_mode_t mode)
{
  qor_jorl_check_device_handle(device);
  /* Pending errors are handled before the mode is changed, so the change is made only after they
     are reported. */
  qor_jorl_handle_errors(device);
  return qor_jorl_mec_select_control_stream_mode(device, mode);
}

mec_control_stream_mode_t qor_mec_get_control_stream_mode(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  qor_jorl_handle_errors(device);
  return qor_jorl_mec_get_control_stream_mode(device);
}

int qor_is_mec_mode_available(qor_device_handle_t *device, mec_control_stream_mode_t mode)
{
  qor_jorl_check_device_handle(device);
  /* Gives -1 when errors are pending before the query or are recorded by it. */
  if (qor_jorl_handle_errors(device))
    return -1;
  int available = qor_jorl_is_mec_mode_available(device, mode);
  return qor_jorl_handle_errors(device) ? -1 : available;
}

const char *qor_get_device_name(qor_device_handle_t *device)
{
  const char *name = qor_jorl_get_device_name(device);
  /* The name is returned even when the handler ran and returned. */
  qor_jorl_handle_errors(device);
  return name;
}

orvane_context_t *qor_get_orvane_context(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  /* Only the handle check runs here; pending errors do not reach the handler. */
  return device->board;
}

qor_control_stream_t *qor_get_qor_control_stream(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  return device->ctl;
}

int qor_probe_device(const char *name, int *serial_number, int *part_number)
{
  /* Works by name, without a descriptor or a handle, so no handler is involved. */
  return qor_jorl_probe_device(name, serial_number, part_number);
}
