#include "qorfile_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "constants.h"
#include "constants_internal.h"
#include "device_handle_internal.h"
#include "utils_internal.h"

qor_hash_table *qor_jorl_new_table(int32_t buckets, const char *failure_message)
{
  qor_hash_table *table = malloc(sizeof *table);
  if (table == NULL || qor_hashtable_init(table, buckets) != 0)
    qor_jorl_abort(failure_message);
  return table;
}

void qor_jorl_require_table(const void *table, const char *refusal, ...)
{
  if (table != NULL)
    return;
  /* The refusals are the builders' own short texts; one too long for the
     buffer would still be printed, cut. */
  char text[1024];
  va_list args;
  va_start(args, refusal);
  qor_jorl_str_formatv(text, sizeof text, refusal, args);
  va_end(args);
  qor_jorl_abort(text);
}

void qor_jorl_table_put(qor_hash_table *table, const char *key, void *value)
{
  /* A NULL result with a non-NULL value can only mean the entry was not
     stored. A NULL value cannot be told apart, but costs nothing to lose. */
  if (qor_hashtable_put(table, key, value) == NULL && value != NULL)
    qor_jorl_abort("Failed to allocate memory for a QorFile table entry.\n");
}

void qor_jorl_destroy_table(qor_hash_table **slot, void (*free_value)(void *value))
{
  if (*slot == NULL)
    return;
  qor_hashtable_destroy_cb(*slot, free_value);
  free(*slot);
  *slot = NULL;
}

void *qor_jorl_builder_alloc(size_t size, const char *failure_message)
{
  void *record = malloc(size);
  if (record == NULL)
    qor_jorl_abort(failure_message);
  return record;
}

void qor_jorl_require_argument(const void *pointer, const char *builder, const char *argument)
{
  if (pointer == NULL) {
    fprintf(stderr, "%s(): %s is a NULL pointer.\n", builder, argument);
    abort();
  }
}

int qor_jorl_is_simulation_qorfile(const qor_qorfile_t *qorfile)
{
  return qor_jorl_constant_present_in_qorfile(qorfile, "IS_SIMULATION")
         && qor_get_constant_from_qorfile(qorfile, "IS_SIMULATION") != 0;
}
