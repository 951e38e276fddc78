/*
 * Device open and close behind daemon.h: handle creation, descriptor
 * vetting, the negotiation with the device-allocation daemon, the open of a
 * named board without the daemon with its control streams, the close, the
 * other kinds of handle, control-stream modes, the topology text, the
 * bring-up check and device probing.
 *
 * These functions report into the handle's error list and never run its
 * handler; the public calls of daemon.h do. A NULL handle aborts with the
 * NULL-handle message unless said otherwise.
 */
#ifndef DAEMON_INTERNAL_H
#define DAEMON_INTERNAL_H

#include "daemon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt time-out an open sets on the board. */
#define QOR_DEFAULT_INTERRUPT_TIMEOUT_MS 10000

/* A new handle for `qorfile` under `name`: the given handler, else
   qor_ignore_errors with QOR_OPEN_CONTINUE_ON_ERROR, else the default.
   Records 89 for a NULL descriptor and 279 when the descriptor's
   TIMING_SCORE exceeds its limit. Aborts when memory runs out. */
qor_device_handle_t *qor_jorl_init_device_handle(qor_qorfile_t *qorfile, const char *name,
                                                 qor_error_handler_t handler, int flags);

/* Checks that the descriptor suits the loaded device layer (simulation or
   hardware) and was built with release 2011.2 or later. Returns 0, or -1
   after error 492 on `device` (or the text on standard error when `device`
   is NULL). A NULL descriptor fails (89 on `device`). */
int qor_jorl_vet_qorfile(const qor_qorfile_t *qorfile, qor_device_handle_t *device);

/* The whole daemon sequence; always returns a handle, which holds errors
   when the open failed (close it with qor_jorl_close_device). */
qor_device_handle_t *qor_jorl_open_device_ext(qor_qorfile_t *qorfile, const char *name,
                                              qor_error_handler_t handler, int flags);
qor_device_handle_t *qor_jorl_open_device(qor_qorfile_t *qorfile, const char *name,
                                          qor_error_handler_t handler);

/* Opens the named board directly, sets up its control streams in `mode`
   and, unless `arbiter_mode`, resets them; prepares runtime parameters,
   PCIe streams, the interrupt time-out and the register caches. With
   `check` the device's image checksum must equal the descriptor's (97).
   Always returns a handle, which holds errors when the open failed. */
qor_device_handle_t *qor_jorl_open_device_without_daemon_ext(qor_qorfile_t *qorfile,
                                                             const char *name,
                                                             qor_error_handler_t handler,
                                                             mec_control_stream_mode_t mode,
                                                             int check, int arbiter_mode);

/* Releases everything the handle owns (caches, streams, parameters,
   control streams, board, quantum, pool, daemon connection, name) and
   reports release failures (490, 491, 107); the record stays. Every step
   runs even when an earlier one failed. */
void qor_jorl_close_device(qor_device_handle_t *device);

/* Second device of the pair the main handle's quantum holds; NULL after an
   error on the main handle (175), or the new handle, which may hold
   errors of its own. */
qor_device_handle_t *qor_jorl_open_paired_device(qor_device_handle_t *main_device,
                                                 const char *name);

/* Board opened with flags 0 and no streams, caches or parameters; only
   mode PIO (NULL for any other). The name is cut at its first colon. */
qor_device_handle_t *qor_jorl_open_device_readonly_without_daemon_ext(
    qor_qorfile_t *qorfile, const char *name, qor_error_handler_t handler,
    mec_control_stream_mode_t mode, int check);

/* Closes and frees the PIO control stream, closes every named PCIe stream
   (submit halves, then join halves) and closes the board; the context,
   tables and handle stay for qor_jorl_reopen_device_without_daemon. */
void qor_jorl_close_device_without_daemon(qor_device_handle_t *device);
/* Opens the handle's board under `name`, gives it a new PIO control
   stream (298 and 514 when it cannot), reopens every named PCIe stream and
   forgets the register write cache. */
void qor_jorl_reopen_device_without_daemon(qor_device_handle_t *device, const char *name);

int qor_jorl_mec_select_control_stream_mode(qor_device_handle_t *device,
                                            mec_control_stream_mode_t mode);
mec_control_stream_mode_t qor_jorl_mec_get_control_stream_mode(qor_device_handle_t *device);
int qor_jorl_is_mec_mode_available(qor_device_handle_t *device,
                                   mec_control_stream_mode_t mode);
const char *qor_jorl_get_device_name(qor_device_handle_t *device);

/* Topology text for the daemon: the chip text of `device_name`, and when
   `paired` that of a second chip and the link between them. Allocated;
   NULL when memory runs out. */
char *qor_jorl_build_topology_string(const qor_qorfile_t *qorfile, const char *device_name,
                                     int paired);

/* Bring-up check of a design spread over several devices: resets the
   compute FPGA of every Rowan card, waits a second, then gives each Rowan
   card up to five tries, a second apart, to show its inter-FPGA link (a
   read of register 1 of chip 1) and its FPGA A memory controllers
   (qor_jorl_get_memory_status) up, clearing the handle's errors between
   tries. 0, or -1 after 89, 92 or 315, or when a handle already holds
   errors. `count` < 1 gives 0. */
int qor_jorl_check_topology(qor_device_handle_t *handles[], int count);
/* Replaces the wait of the bring-up check (sleep() by default) and returns
   the one in place; for tests, which script a card coming up over time. */
typedef void (*qor_jorl_sleep_fn)(unsigned seconds);
qor_jorl_sleep_fn qor_jorl_set_bringup_sleep(qor_jorl_sleep_fn sleep_fn);

/* Serial and part number of the daemon's device record that the digits
   ending the device part of `name` index. 0, or -1 on any failure (nothing
   reported, outputs untouched). */
int qor_jorl_probe_device(const char *name, int *serial_number, int *part_number);

#ifdef __cplusplus
}
#endif

#endif
