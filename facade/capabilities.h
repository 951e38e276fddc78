/*
 * Capabilities of a descriptor (10 buckets): name and value text, the value
 * kept as the caller's pointer. Builders abort on misuse.
 */
#ifndef KELVRA_CAPABILITIES_H
#define KELVRA_CAPABILITIES_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the table; aborts when it cannot be allocated. */
void qor_init_capabilities(qor_qorfile_t *qorfile);
/* Inserts or replaces; aborts before qor_init_capabilities(). */
void qor_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value);
/* Frees the table (not the values). */
void qor_destroy_capabilities(qor_qorfile_t *qorfile);
/* "name=value" pairs joined by commas in order of first insertion; the
   caller frees it. NULL when the table is absent or empty, or out of memory. */
char *qor_build_capabilities_string(const qor_qorfile_t *qorfile);

#ifdef __cplusplus
}
#endif

#endif
