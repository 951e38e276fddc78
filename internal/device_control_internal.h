/*
 * Device control: design reset, stream interrupts, LEDs, the chip a handle
 * drives, and the simulated device's parameters, printf directory, debug
 * output and watch nodes. Internal to the runtime (device open, the run
 * call); there is no public unit.
 *
 * Unless said otherwise a call aborts with the NULL-handle message on a
 * NULL handle, returns its failure value at once (-1 for int results) while
 * the handle holds errors, reports 92 for a handle without board, and turns
 * a failing device-layer call into the error shown with its failure value.
 * Directory and file names are made absolute against the working directory
 * before they reach the device layer; messages show them as given.
 */
#ifndef DEVICE_CONTROL_INTERNAL_H
#define DEVICE_CONTROL_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "qor_device_handle.h"
#include "qor_fpga.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resets the design once the runtime parameters are ready (error 108
   otherwise, and the device is not touched); failures are 109. */
void qor_jorl_reset_device(qor_device_handle_t *device);
/* The reset without the runtime-parameter check. */
void qor_jorl_reset_device_unchecked(qor_device_handle_t *device);
/* Resets only the compute FPGA; no software reset follows. */
void qor_jorl_reset_device_lite(qor_device_handle_t *device);
/* Time-out of stream interrupt waits (453). */
void qor_jorl_set_interrupt_timeout(qor_device_handle_t *device, int32_t milliseconds);
/* Waits for the stream interrupt of the chips in `chip` (110 on time-out). */
void qor_jorl_wait_for_interrupt(qor_device_handle_t *device, qor_fpga_t chip);
void qor_jorl_set_leds(qor_device_handle_t *device, int32_t leds);
/* FPGA_A or FPGA_B (always FPGA_A on a Rowan card); FPGA_ALL (-1) while
   errors are pending or after error 166. */
qor_fpga_t qor_jorl_get_chip_id(qor_device_handle_t *device);
/* These three call the device layer even while errors are pending. */
void qor_jorl_set_shutdown_on_exit(qor_device_handle_t *device, int32_t enable,
                                   uint64_t timeout_us);
void qor_jorl_get_sim_parameter(qor_device_handle_t *device, const char *name, char *buffer,
                                size_t size);
void qor_jorl_set_sim_parameter(qor_device_handle_t *device, const char *name,
                                const char *value);
/* The directory must be readable and writable (217). Return 0 or -1. */
int qor_jorl_enable_fprintf(qor_device_handle_t *device, const char *directory);
int qor_jorl_enable_watchnodes(qor_device_handle_t *device, const char *directory);
int qor_jorl_disable_watchnodes(qor_device_handle_t *device);
int qor_jorl_flush_watchnodes(qor_device_handle_t *device);
int qor_jorl_restrict_watchnodes(qor_device_handle_t *device, const char *kernel,
                                 int first_cycle, int last_cycle);
/* An existing file must be readable and writable; a new one's directory
   must be. Return 0 or -1. */
int qor_jorl_redirect_debug_output(qor_device_handle_t *device, const char *file);
int qor_jorl_redirect_debug_output_to_stdout(qor_device_handle_t *device);
/* The printf output of the simulated design's following runs goes to
   `file`, which is created when missing; the design writes it out before
   each run returns. Refused on a device that is not simulated and for a
   file that cannot be written (a directory among them), with the errors of
   qor_jorl_redirect_debug_output. Returns 0 or -1. */
int qor_jorl_redirect_sim_debug_output(qor_device_handle_t *device, const char *file);

#ifdef __cplusplus
}
#endif

#endif
