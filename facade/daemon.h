/*
 * Opening and closing devices.
 *
 * A device is opened with the design's descriptor and a device name: the
 * device, optionally followed by a colon and the socket name of the
 * device-allocation daemon (everything after the first colon; NULL means
 * the empty name). The open asks the daemon for a pool loaded with the
 * design's image, takes one quantum, opens the granted board, opens and
 * resets its control streams, prepares runtime parameters, the design's
 * PCIe streams (30 s DMA time-outs), a 10 s stream interrupt time-out and
 * the register caches, and on Rowan cards turns on signal forwarding.
 *
 * A failed open runs the handle's error handler (the default prints the
 * trace and aborts), releases everything the open had allocated and
 * returns NULL. The handle belongs to the runtime until qor_close_device();
 * the descriptor stays the caller's and must outlive the handle.
 * Calls on one handle come from one thread at a time; a NULL handle
 * aborts with "Device handle is a NULL pointer.\n" unless said otherwise.
 */
#ifndef KELVRA_DAEMON_H
#define KELVRA_DAEMON_H

#include <stdbool.h>

#include "qor_device_handle.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open flags, or-ed together. */
#define QOR_OPEN_FORCE_PIO 0x1 /* PIO control stream (the default mode) */
#define QOR_OPEN_FORCE_DMA 0x2 /* DMA control stream; with 0x1: error 501 */
/* Without a handler: failures while negotiating with the daemon return
   NULL quietly (the granted board's handle gets the default handler);
   also asks the daemon to go on past errors. */
#define QOR_OPEN_CONTINUE_ON_ERROR 0x4
#define QOR_OPEN_WAIT_FOR_POOL 0x8 /* wait for a free device instead of failing */
#define QOR_OPEN_NO_PAIRING 0x10   /* never pair a second FPGA */

/* Flags 0, default handler. */
qor_device_handle_t *qor_open_device(qor_qorfile_t *qorfile, const char *name);
qor_device_handle_t *qor_open_device_with_flags(qor_qorfile_t *qorfile, const char *name,
                                                int flags);
/* Forces PIO when `pio_mode`, else DMA. */
qor_device_handle_t *qor_open_device_ext(qor_qorfile_t *qorfile, const char *name,
                                         bool pio_mode);
/* `handler` NULL means the default handler. */
qor_device_handle_t *qor_open_device_with_error_handler(qor_qorfile_t *qorfile,
                                                        const char *name,
                                                        qor_error_handler_t handler);
qor_device_handle_t *qor_open_device_with_error_handler_and_flags(qor_qorfile_t *qorfile,
                                                                  const char *name,
                                                                  qor_error_handler_t handler,
                                                                  int flags);
/* QOR_OPEN_CONTINUE_ON_ERROR. */
qor_device_handle_t *qor_open_device_continue_on_error(qor_qorfile_t *qorfile,
                                                       const char *name);

/* Closes everything the handle owns, runs the handler when errors remain
   (release failures 490, 491, 107), and frees the handle in any case. */
void qor_close_device(qor_device_handle_t *device);

/* A handle without board that answers descriptor queries only. NULL after
   running `handler` (NULL: the default) when the descriptor is NULL (89)
   or its timing score exceeds its limit (279). */
qor_device_handle_t *qor_create_offline_device_handler(qor_qorfile_t *qorfile,
                                                       qor_error_handler_t handler);
void qor_delete_offline_device_handler(qor_device_handle_t *device);

/* A handle around a board and control stream that their owner opened:
   the stream serves both control-stream modes (mode PIO), the card type
   is read from the board and the handle routes register traffic through
   the stream; nothing is opened or reset. NULL when `board` or
   `control_stream` is NULL; a NULL descriptor (89) or a timing score over
   the limit (279) runs the default handler and gives NULL. */
qor_device_handle_t *qor_build_device_from_vorn(qor_qorfile_t *qorfile, const char *name,
                                                orvane_context_t *board,
                                                qor_control_stream_t *control_stream);
/* Frees the handle; board and stream stay with their owner. NULL is
   ignored. */
void qor_release_device_from_vorn(qor_device_handle_t *device);

/* Opens the second device of the pair that the main handle's quantum
   holds, with the main handle's descriptor, handler and control-stream
   mode; `name` NULL accepts whichever device that is, another name must
   match it (175). Both handles then lock without bit 0 of the lock mask.
   NULL after an error on the main handle (its handler runs), and NULL when
   the second device does not open: like a failed open, its handler runs
   and everything it had allocated is released. Close the second handle
   with qor_close_device() before the main handle. */
qor_device_handle_t *qor_open_paired_device(qor_device_handle_t *main_device,
                                            const char *name);

/* Makes the stream of `mode` carry register traffic. 0, or -1 after error
   272 (unknown mode, or the interface has no stream of that mode); the
   handler runs only for errors pending before the call. */
int qor_mec_select_control_stream_mode(qor_device_handle_t *device,
                                       mec_control_stream_mode_t mode);
mec_control_stream_mode_t qor_mec_get_control_stream_mode(qor_device_handle_t *device);
/* 1 when the board offers control streams of `mode`, 0 when not, -1 after
   an error (272 unknown mode, 92 no board, 298 failed query). */
int qor_is_mec_mode_available(qor_device_handle_t *device, mec_control_stream_mode_t mode);
/* The handle's device name (the handle's own text); NULL after error 89. */
const char *qor_get_device_name(qor_device_handle_t *device);
orvane_context_t *qor_get_orvane_context(qor_device_handle_t *device);
/* The control stream in use, NULL on a board without control streams. */
qor_control_stream_t *qor_get_qor_control_stream(qor_device_handle_t *device);

/* Looks the device up in the daemon's device list (the trailing decimal
   digits of the device part of `name` index it; "dev12" is record 12) and
   stores its serial and part numbers. 0, or -1 on any failure, with
   nothing reported and the outputs untouched. */
int qor_probe_device(const char *name, int *serial_number, int *part_number);

#ifdef __cplusplus
}
#endif

#endif
