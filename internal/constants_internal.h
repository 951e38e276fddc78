/* Constants of a descriptor: implementation and presence checks. */
#ifndef CONSTANTS_INTERNAL_H
#define CONSTANTS_INTERNAL_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_constants(qor_qorfile_t *qorfile);
void qor_jorl_add_constant(qor_qorfile_t *qorfile, const char *name, int value);
void qor_jorl_add_string_constant(qor_qorfile_t *qorfile, const char *name, const char *text);
void qor_jorl_destroy_constants(qor_qorfile_t *qorfile);
/* -1 (NULL) with error 89, 90 or 91; at once while the handle holds errors. */
int qor_jorl_get_constant(qor_device_handle_t *device, const char *name);
const char *qor_jorl_get_string_constant(qor_device_handle_t *device, const char *name);
/* 1 when the name exists; 0 for a NULL handle or record, a missing
   descriptor or table. */
int qor_jorl_constant_present(const qor_device_handle_t *device, const char *name);
int qor_jorl_constant_present_in_qorfile(const qor_qorfile_t *qorfile, const char *name);
int qor_jorl_string_constant_present(const qor_device_handle_t *device, const char *name);
int qor_jorl_string_constant_present_in_qorfile(const qor_qorfile_t *qorfile,
                                                const char *name);

#ifdef __cplusplus
}
#endif

#endif
