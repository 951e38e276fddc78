/*
 * Keeps two name tables on a descriptor and one value table on a device handle. Stream vars only
 * record that a name exists. Stream-offset vars map a name to a getter function. Runtime
 * parameters are ints stored directly in the hash entry's value pointer, and a name can be set
 * only if it was added as a stream var. An offset variable is computed on demand by calling its
 * getter with the device. Failures on descriptor tables abort the process, while failures on the
 * device table are reported as QOR_ERR_RUNTIME_PARAMETER.
 */
#include "runtime_parameters_internal.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile_internal.h"

/* new_table sizes both descriptor tables with NUM_VAR_BUCKETS; NUM_PARAM_BUCKETS sizes the
   device's value table. */
#define NUM_VAR_BUCKETS 30
#define NUM_PARAM_BUCKETS 30

/* ---- Descriptor tables ---- */

static qor_hash_table *new_table(const char *failure_format)
{
  /* Either a failed malloc or a failed init prints the given format filled with strerror(errno)
     and aborts, so callers never receive NULL. */
  qor_hash_table *table = malloc(sizeof *table);
  if (table == NULL || qor_hashtable_init(table, NUM_VAR_BUCKETS) != 0) {
    fprintf(stderr, failure_format, strerror(errno));
    abort();
  }
  return table;
}

void qor_jorl_init_stream_vars(qor_qorfile_t *qorfile)
{
  /* Any earlier table is destroyed first, so calling init again starts with no names. */
  qor_jorl_destroy_stream_vars(qorfile);
  qorfile->stream_vars = new_table("Failed to initialise hashtable for QorFile stream vars: "
                                   "%s\n");
}

void qor_jorl_add_stream_var(qor_qorfile_t *qorfile, const char *var_name)
{
  /* Aborts with the message when init has not been called. A name already present is left alone,
     and after a NULL from put the second lookup decides whether the store actually failed. */
  qor_jorl_require_table(qorfile->stream_vars,
                         "You cannot add a stream var before initialisation. You need to call "
                         "qor_init_stream_vars() first.\n");
  /* The table only records names: the entry's value stays NULL. */
  if (qor_hashtable_get_entry(qorfile->stream_vars, var_name) == NULL
      && qor_hashtable_put(qorfile->stream_vars, var_name, NULL) == NULL
      && qor_hashtable_get_entry(qorfile->stream_vars, var_name) == NULL)
    qor_jorl_abort("Failed to allocate memory for a QorFile table entry.\n");
}

void qor_jorl_destroy_stream_vars(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->stream_vars, NULL);
}

void qor_jorl_init_stream_offset_vars(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_stream_offset_vars(qorfile);
  qorfile->stream_offset_vars = new_table("Failed to initialise hashtable for QorFile stream "
                                          "offset vars: %s\n");
}

void qor_jorl_add_stream_offset_var(qor_qorfile_t *qorfile, const char *var_name,
                                    qor_stream_offset_getter_fn getter)
{
  qor_jorl_require_table(qorfile->stream_offset_vars,
                         "You cannot add a stream offset var before initialisation. You need to "
                         "call qor_init_stream_offset_vars() first.\n");
  /* Function and data pointers share one representation on this platform. */
  void *value = (void *)(uintptr_t)getter;
  /* A NULL getter is accepted here; it is only reported when the variable is read through
     qor_jorl_get_stream_offset_var. */
  if (qor_hashtable_put(qorfile->stream_offset_vars, var_name, value) == NULL
      && qor_hashtable_get_entry(qorfile->stream_offset_vars, var_name) == NULL)
    qor_jorl_abort("Failed to allocate memory for a QorFile table entry.\n");
}

void qor_jorl_destroy_stream_offset_vars(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->stream_offset_vars, NULL);
}


/* ---- Device parameters ---- */

static qor_hash_table *new_params_table(void)
{
  qor_hash_table *table = malloc(sizeof *table);
  /* Unlike new_table, this returns NULL on failure and leaves the caller to report it, rather than
     aborting. */
  if (table != NULL && qor_hashtable_init(table, NUM_PARAM_BUCKETS) != 0) {
    free(table);
    table = NULL;
  }
  return table;
}

void qor_jorl_init_runtime_params(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  /* Existing parameter values are dropped along with the old table. */
  qor_jorl_destroy_runtime_params(device);
  device->runtime_params = new_params_table();
  if (device->runtime_params == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER,
                     "Failed to allocate the runtime parameter table.");
}

void qor_jorl_destroy_runtime_params(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  qor_jorl_destroy_table(&device->runtime_params, NULL);
}

void qor_jorl_set_runtime_param(qor_device_handle_t *device, const char *name, int value)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device))
    return;
  /* Example: if only "M" was added as a stream var, setting "N" reports an error and leaves the
     value table untouched. */
  if (qor_hashtable_get_entry(device->qorfile->stream_vars, name) == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER, "Parameter '%s' does not exist.",
                     name != NULL ? name : "(null)");
    return;
  }
  /* The value table is created lazily on the first set, so set works without an explicit init. */
  if (device->runtime_params == NULL)
    qor_jorl_init_runtime_params(device);
  /* When the table is still missing here, init has already reported the allocation failure. */
  if (device->runtime_params == NULL)
    return;
  /* The value is kept in the entry's value slot itself. */
  if (qor_hashtable_put(device->runtime_params, name, (void *)(intptr_t)value) == NULL
      && qor_hashtable_get_entry(device->runtime_params, name) == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER, "Failed to store parameter '%s'.", name);
}

int qor_jorl_get_runtime_param(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return 0;
  const qor_hash_entry *entry = qor_hashtable_get_entry(device->runtime_params, name);
  if (entry == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER, "Parameter '%s' not set.",
                     name != NULL ? name : "(null)");
    return 0;
  }
  /* Undoes the intptr_t cast made in set: for example, set with -5 stores (void *)-5, which reads
     back as -5. Every failure returns 0, which cannot be told apart from a stored 0 except through
     the error list. */
  return (int)(intptr_t)entry->value;
}

int qor_jorl_upload_runtime_params(qor_device_handle_t *device, qor_fpga_t which_chip)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device))
    return 0;
  if (device->qorfile->upload_runtime_params == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER,
                     "The descriptor has no function to upload runtime "
                     "parameters.");
    return -1;
  }
  /* On QOR_CARD_TYPE_ROWAN cards the upload always targets FPGA_A, whatever chip was asked for. */
  device->qorfile->upload_runtime_params(
      device, device->card_type == QOR_CARD_TYPE_ROWAN ? FPGA_A : which_chip);
  /* The flag is set once the callback returns; the callback reports nothing back to this function. */
  device->runtime_params_uploaded = 1;
  return 0;
}

int qor_jorl_get_stream_offset_var(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device))
    return 0;
  const char *shown = name != NULL ? name : "(null)";
  const qor_hash_entry *entry = qor_hashtable_get_entry(device->qorfile->stream_offset_vars, name);
  if (entry == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER,
                     "Stream offset variable '%s' does not exist.", shown);
    return 0;
  }
  /* Reverses the function-to-pointer cast made in qor_jorl_add_stream_offset_var. */
  qor_stream_offset_getter_fn getter = (qor_stream_offset_getter_fn)(uintptr_t)entry->value;
  if (getter == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER,
                     "Stream offset variable '%s' getter function not set.", shown);
    return 0;
  }
  int value = getter(device);
  /* The getter reports its own failures into the handle, for example a parameter that was never
     set; a second error is added that names this variable. */
  if (qor_jorl_check_for_errors(device)) {
    QOR_REPORT_ERROR(device, QOR_ERR_RUNTIME_PARAMETER,
                     "Cannot get stream offset variable '%s'. Please ensure all parameters "
                     "'%s' depends on have been set.",
                     shown, shown);
    return 0;
  }
  return value;
}
