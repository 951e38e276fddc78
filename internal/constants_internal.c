/*
 * Keeps a descriptor's integer and string constants in two hash tables, each value a heap copy
 * that the tables own and free when destroyed. The _from_qorfile getters read quietly, returning
 * -1 or NULL. The qor_jorl_get_ functions go through a device handle and report an error for each
 * missing piece. The presence tests look at entries rather than values, so a stored -1 still
 * counts as present.
 */
#include "constants_internal.h"

#include <stdlib.h>
#include <string.h>

#include "constants.h"
#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile_internal.h"

#define NUM_CONSTANT_BUCKETS 30

void qor_jorl_init_constants(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_constants", "qorfile");
  /* Both tables, 30 buckets each, are created in one call, so int and string constants become
     usable together. */
  qorfile->constants = qor_jorl_new_table(NUM_CONSTANT_BUCKETS,
                                          "Failed to initialise hashtable for QorFile constants.");
  qorfile->string_constants = qor_jorl_new_table(
      NUM_CONSTANT_BUCKETS, "Failed to initialise hashtable for QorFile string constants.");
}

/* Replaces the value of `name`, freeing the copy it replaces. */
static void put_owned(qor_hash_table *table, const char *name, void *copy)
{
  /* The old value is read before the put and freed after it, so the table never holds a freed
     pointer; on a first add old is NULL and free does nothing. */
  void *old = qor_hashtable_get(table, name);
  qor_jorl_table_put(table, name, copy);
  free(old);
}

void qor_jorl_add_constant(qor_qorfile_t *qorfile, const char *name, int value)
{
  qor_jorl_require_argument(qorfile, "qor_add_constant", "qorfile");
  qor_jorl_require_table(qorfile->constants,
                         "You cannot add a constant before initialisation. You need to call "
                         "qor_init_constants() first.");
  /* Each int gets its own heap copy, so the destroy step can free every value of both tables
     alike. */
  int *copy = qor_jorl_builder_alloc(sizeof *copy, "Failed to allocate QorFile constant.\n");
  *copy = value;
  put_owned(qorfile->constants, name, copy);
}

void qor_jorl_add_string_constant(qor_qorfile_t *qorfile, const char *name, const char *text)
{
  qor_jorl_require_argument(qorfile, "qor_add_string_constant", "qorfile");
  qor_jorl_require_argument(text, "qor_add_string_constant", "text");
  qor_jorl_require_table(qorfile->string_constants,
                         "You cannot add a string constant before initialisation. You need to "
                         "call qor_init_constants() first.");
  /* The size counts the NUL, so memcpy copies the terminator too. */
  size_t size = strlen(text) + 1;
  char *copy = qor_jorl_builder_alloc(size, "Failed to allocate QorFile string constant.\n");
  memcpy(copy, text, size);
  put_owned(qorfile->string_constants, name, copy);
}

void qor_jorl_destroy_constants(qor_qorfile_t *qorfile)
{
  /* free releases the copies made by the add functions. */
  qor_jorl_destroy_table(&qorfile->constants, free);
  qor_jorl_destroy_table(&qorfile->string_constants, free);
}

int qor_get_constant_from_qorfile(const qor_qorfile_t *qorfile, const char *name)
{
  const int *value = qorfile != NULL ? qor_hashtable_get(qorfile->constants, name) : NULL;
  /* A missing name and a stored -1 both read as -1; qor_jorl_constant_present_in_qorfile tells
     them apart. */
  return value != NULL ? *value : -1;
}

const char *qor_get_string_constant_from_qorfile(const qor_qorfile_t *qorfile,
                                                 const char *name)
{
  return qorfile != NULL ? qor_hashtable_get(qorfile->string_constants, name) : NULL;
}

/* The table of the handle's descriptor, or NULL after recording 89 or 90;
   `string` selects the string-constant table and wording. */
static qor_hash_table *device_table(qor_device_handle_t *device, int string)
{
  if (device->qorfile == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NULL_QORFILE,
                     "Your device handle's qor_qorfile_t* pointer is NULL.");
    return NULL;
  }
  qor_hash_table *table = string ? device->qorfile->string_constants
                                 : device->qorfile->constants;
  /* A missing table is reported and still returned as NULL, which both callers test. */
  if (table == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_CONSTANTS_NOT_INITIALISED,
                     "You cannot get a %s before initialisation. You need to call "
                     "qor_init_constants() first.",
                     string ? "string constant" : "constant");
  return table;
}

int qor_jorl_get_constant(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  /* Pending errors on the handle return -1 before any lookup, with no new report. */
  if (qor_jorl_check_for_errors(device))
    return -1;
  qor_hash_table *table = device_table(device, 0);
  if (table == NULL)
    return -1;
  const int *value = qor_hashtable_get(table, name);
  if (value == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_CONSTANT, "There is no QorFile constant called %s",
                     name);
    return -1;
  }
  return *value;
}

const char *qor_jorl_get_string_constant(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  qor_hash_table *table = device_table(device, 1);
  if (table == NULL)
    return NULL;
  const char *text = qor_hashtable_get(table, name);
  /* The miss is reported, and the NULL lookup result is itself the return value. */
  if (text == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_CONSTANT,
                     "There is no QorFile string constant called %s", name);
  return text;
}

int qor_jorl_constant_present_in_qorfile(const qor_qorfile_t *qorfile, const char *name)
{
  /* Tests the entry, not the value, so a constant stored as -1 still gives 1. */
  return qorfile != NULL && qor_hashtable_get_entry(qorfile->constants, name) != NULL;
}

int qor_jorl_string_constant_present_in_qorfile(const qor_qorfile_t *qorfile,
                                                const char *name)
{
  return qorfile != NULL && qor_hashtable_get_entry(qorfile->string_constants, name) != NULL;
}

int qor_jorl_constant_present(const qor_device_handle_t *device, const char *name)
{
  return device != NULL && qor_jorl_constant_present_in_qorfile(device->qorfile, name);
}

int qor_jorl_string_constant_present(const qor_device_handle_t *device, const char *name)
{
  return device != NULL
         && qor_jorl_string_constant_present_in_qorfile(device->qorfile, name);
}
