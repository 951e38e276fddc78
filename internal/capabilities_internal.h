/* Capabilities of a descriptor: implementation and device-level queries. */
#ifndef CAPABILITIES_INTERNAL_H
#define CAPABILITIES_INTERNAL_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_capabilities(qor_qorfile_t *qorfile);
void qor_jorl_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value);
void qor_jorl_destroy_capabilities(qor_qorfile_t *qorfile);
char *qor_jorl_build_capabilities_string(const qor_qorfile_t *qorfile);
/* The value, or NULL with error 89 (no descriptor), 154 (no table) or 155
   (no such capability); NULL at once while the handle holds errors. */
const char *qor_jorl_get_capability(qor_device_handle_t *device, const char *name);
/* 1 when the handle, its descriptor or its table is missing or empty. */
int qor_jorl_capabilities_empty(const qor_device_handle_t *device);

#ifdef __cplusplus
}
#endif

#endif
