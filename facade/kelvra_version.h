/*
 * Compiler release stamp of a design (stored in its descriptor) and the
 * runtime's own release, which generated descriptors compare with theirs.
 */
#ifndef KELVRA_VERSION_H
#define KELVRA_VERSION_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_qorfile_set_kelvra_version_year(qor_qorfile_t *qorfile, int year);
void qor_qorfile_set_kelvra_version_num(qor_qorfile_t *qorfile, int num);
void qor_qorfile_set_kelvra_version_point(qor_qorfile_t *qorfile, int point);
/* The text is kept as a pointer, not copied. */
void qor_qorfile_set_kelvra_version_patch(qor_qorfile_t *qorfile, const char *patch);
int qor_qorfile_get_kelvra_version_year(const qor_qorfile_t *qorfile);
int qor_qorfile_get_kelvra_version_num(const qor_qorfile_t *qorfile);
int qor_qorfile_get_kelvra_version_point(const qor_qorfile_t *qorfile);
const char *qor_qorfile_get_kelvra_version_patch(const qor_qorfile_t *qorfile);

/* The runtime's release: 2011.3.1, patch 0. */
int qor_compiler_version_year(void);
int qor_compiler_version_num(void);
int qor_compiler_version_point(void);
char qor_compiler_version_patch(void);

#ifdef __cplusplus
}
#endif

#endif
