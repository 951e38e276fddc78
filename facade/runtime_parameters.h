/*
 * Runtime parameters: named integers a design declares (its stream
 * variables), whose values the descriptor's upload callback turns into
 * register writes; and stream-offset variables, named values computed by
 * getters of the descriptor. A design that declares runtime parameters
 * cannot be reset (and so not run) before they were set and uploaded.
 *
 * Device calls report errors 89 and 132 into the handle's list and then run
 * its handler when the list is not empty (qor_get_runtime_param_unchecked
 * runs none).
 */
#ifndef KELVRA_RUNTIME_PARAMETERS_H
#define KELVRA_RUNTIME_PARAMETERS_H

#include "qor_fpga.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*qor_stream_offset_getter_fn)(qor_device_handle_t *device);

/* Descriptor builders (print a message and abort on misuse). */
void qor_init_stream_vars(qor_qorfile_t *qorfile);
/* Declares a runtime parameter. Requires: qor_init_stream_vars(). */
void qor_add_stream_var(qor_qorfile_t *qorfile, const char *var_name);
void qor_init_stream_offset_vars(qor_qorfile_t *qorfile);
/* `getter` may be NULL (reading the variable is then error 132).
   Requires: qor_init_stream_offset_vars(). */
void qor_add_stream_offset_var(qor_qorfile_t *qorfile, const char *var_name,
                               qor_stream_offset_getter_fn getter);
void qor_set_runtime_params_upload_function(qor_qorfile_t *qorfile,
                                            qor_upload_runtime_params_fn fn);

/* The device's parameter table (device open creates it). */
void qor_init_runtime_params(qor_device_handle_t *device);
void qor_destroy_runtime_params(qor_device_handle_t *device);
/* Stores the value of a declared parameter (132 for an undeclared name). */
void qor_set_runtime_param(qor_device_handle_t *device, const char *name, int value);
/* The stored value; 0 after an error (132 when it was never set). */
int qor_get_runtime_param(qor_device_handle_t *device, const char *name);
int qor_get_runtime_param_unchecked(qor_device_handle_t *device, const char *name);
/* Runs the descriptor's upload callback once for the chip (FPGA_A on a
   Rowan card) and marks the parameters uploaded. A descriptor without
   callback is error 132 and nothing is marked. */
void qor_upload_runtime_params(qor_device_handle_t *device, qor_fpga_t which_chip);
/* The value of a stream-offset variable, from its getter; 0 after an error. */
int qor_get_stream_distance(qor_device_handle_t *device, const char *name);
int qor_get_offset_auto_loop_size(qor_device_handle_t *device, const char *name);

#ifdef __cplusplus
}
#endif

#endif
