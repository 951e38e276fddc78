/*
 * Passes the capability-table operations to their internal forms, unchanged; the built string is
 * returned to the caller as it comes back.
 */
#include "capabilities.h"

#include "capabilities_internal.h"

void qor_init_capabilities(qor_qorfile_t *qorfile) { qor_jorl_init_capabilities(qorfile); }

void qor_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value)
{
  qor_jorl_add_capability(qorfile, name, value);
}

void qor_destroy_capabilities(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_capabilities(qorfile);
}

char *qor_build_capabilities_string(const qor_qorfile_t *qorfile)
{
  return qor_jorl_build_capabilities_string(qorfile);
}
