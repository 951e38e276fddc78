/* Runtime parameters and stream-offset variables: implementation of
   runtime_parameters.h. Device calls abort on a NULL handle and return
   their failure value at once while errors are pending. */
#ifndef RUNTIME_PARAMETERS_INTERNAL_H
#define RUNTIME_PARAMETERS_INTERNAL_H

#include "runtime_parameters.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_stream_vars(qor_qorfile_t *qorfile);
void qor_jorl_add_stream_var(qor_qorfile_t *qorfile, const char *var_name);
void qor_jorl_destroy_stream_vars(qor_qorfile_t *qorfile);
void qor_jorl_init_stream_offset_vars(qor_qorfile_t *qorfile);
void qor_jorl_add_stream_offset_var(qor_qorfile_t *qorfile, const char *var_name,
                                    qor_stream_offset_getter_fn getter);
void qor_jorl_destroy_stream_offset_vars(qor_qorfile_t *qorfile);

void qor_jorl_init_runtime_params(qor_device_handle_t *device);
void qor_jorl_destroy_runtime_params(qor_device_handle_t *device);
void qor_jorl_set_runtime_param(qor_device_handle_t *device, const char *name, int value);
int qor_jorl_get_runtime_param(qor_device_handle_t *device, const char *name);
/* 0, or -1 after an error. */
int qor_jorl_upload_runtime_params(qor_device_handle_t *device, qor_fpga_t which_chip);
int qor_jorl_get_stream_offset_var(qor_device_handle_t *device, const char *name);

#ifdef __cplusplus
}
#endif

#endif
