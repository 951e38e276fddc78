/*
 * Integer and string constants of a descriptor (30 buckets each). The
 * record-level getters record nothing; the device-level getters report
 * 89 (no descriptor), 90 (no table) or 91 (no such name) and their public
 * forms run the handle's handler.
 */
#ifndef KELVRA_CONSTANTS_H
#define KELVRA_CONSTANTS_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates both constant tables; aborts when they cannot be allocated. */
void qor_init_constants(qor_qorfile_t *qorfile);
/* Stores a copy of `value` under `name`. Aborts before qor_init_constants(). */
void qor_add_constant(qor_qorfile_t *qorfile, const char *name, int value);
/* Stores a copy of `text` under `name`. Aborts before qor_init_constants(). */
void qor_add_string_constant(qor_qorfile_t *qorfile, const char *name, const char *text);
/* Frees every value copy and both tables. */
void qor_destroy_constants(qor_qorfile_t *qorfile);
/* The value, or -1 when the table or the name is absent. */
int qor_get_constant_from_qorfile(const qor_qorfile_t *qorfile, const char *name);
/* The text, or NULL when the table or the name is absent. */
const char *qor_get_string_constant_from_qorfile(const qor_qorfile_t *qorfile,
                                                 const char *name);
/* Through the handle's descriptor: the value, or -1 after an error. */
int qor_get_constant(qor_device_handle_t *device, const char *name);
/* Through the handle's descriptor: the text, or NULL after an error. */
const char *qor_get_string_constant(qor_device_handle_t *device, const char *name);

#ifdef __cplusplus
}
#endif

#endif
