/*
 * Stores a design's compiler release stamp in its descriptor and reads it back, and reports the
 * runtime's own fixed release for comparison.
 */
#include "kelvra_version.h"

void qor_qorfile_set_kelvra_version_year(qor_qorfile_t *qorfile, int year)
{
  qorfile->kelvra_ver_year = year;
}

void qor_qorfile_set_kelvra_version_num(qor_qorfile_t *qorfile, int num)
{
  qorfile->kelvra_ver_num = num;
}

void qor_qorfile_set_kelvra_version_point(qor_qorfile_t *qorfile, int point)
{
  qorfile->kelvra_ver_point = point;
}

void qor_qorfile_set_kelvra_version_patch(qor_qorfile_t *qorfile, const char *patch)
{
  /* Only the pointer is kept, so the patch text must outlive the descriptor. */
  qorfile->kelvra_ver_patch = patch;
}

int qor_qorfile_get_kelvra_version_year(const qor_qorfile_t *qorfile)
{
  return qorfile->kelvra_ver_year;
}

int qor_qorfile_get_kelvra_version_num(const qor_qorfile_t *qorfile)
{
  return qorfile->kelvra_ver_num;
}

int qor_qorfile_get_kelvra_version_point(const qor_qorfile_t *qorfile)
{
  return qorfile->kelvra_ver_point;
}

const char *qor_qorfile_get_kelvra_version_patch(const qor_qorfile_t *qorfile)
{
  return qorfile->kelvra_ver_patch;
}

/* These four return constants: release 2011.3.1, patch 0. */
int qor_compiler_version_year(void) { return 2011; }
int qor_compiler_version_num(void) { return 3; }
int qor_compiler_version_point(void) { return 1; }
char qor_compiler_version_patch(void) { return 0; }
