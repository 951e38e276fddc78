#include "capabilities_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile_internal.h"

#define NUM_CAPABILITY_BUCKETS 10

void qor_jorl_init_capabilities(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_capabilities", "qorfile");
  qorfile->capabilities = qor_jorl_new_table(
      NUM_CAPABILITY_BUCKETS, "Failed to initialise hashtable for QorFile capabilities.\n");
}

void qor_jorl_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value)
{
  qor_jorl_require_argument(qorfile, "qor_add_capability", "qorfile");
  qor_jorl_require_argument(name, "qor_add_capability", "name");
  qor_jorl_require_argument(value, "qor_add_capability", "value");
  if (qorfile->capabilities == NULL)
    qor_jorl_abort("You cannot add a capability before initialisation. You need to call "
                   "qor_init_capabilities() first.\n");
  qor_jorl_table_put(qorfile->capabilities, name, (void *)value);
}

void qor_jorl_destroy_capabilities(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->capabilities, NULL);
}

/* The value of a key of the key list; a key without an entry means the
   table is corrupt. */
static const char *value_of_key(const qor_hash_table *table, const char *key)
{
  const qor_hash_entry *entry = qor_hashtable_get_entry(table, key);
  if (entry == NULL) {
    fprintf(stderr,
            "Internal error in qor_jorl_open_device(): valid key \"%s\" not found in "
            "capabilities table.\n",
            key);
    abort();
  }
  return entry->value;
}

char *qor_jorl_build_capabilities_string(const qor_qorfile_t *qorfile)
{
  const qor_hash_table *table = qorfile != NULL ? qorfile->capabilities : NULL;
  if (qor_hashtable_empty(table))
    return NULL;
  size_t length = 0;
  for (const qor_list *node = &table->valid_keys_head; node != NULL; node = node->next)
    length += strlen(node->data) + strlen(value_of_key(table, node->data)) + 2;
  char *text = malloc(length + 1);
  if (text == NULL)
    return NULL;
  char *out = text;
  for (const qor_list *node = &table->valid_keys_head; node != NULL; node = node->next)
    out += sprintf(out, "%s=%s,", (const char *)node->data, value_of_key(table, node->data));
  out[-1] = 0; /* the last comma */
  return text;
}

const char *qor_jorl_get_capability(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  if (device->qorfile == NULL) {
    QOR_REPORT_ERROR(device, 89, "Your device handle's qor_qorfile_t* pointer is NULL.");
    return NULL;
  }
  const qor_hash_table *table = device->qorfile->capabilities;
  if (table == NULL) {
    QOR_REPORT_ERROR(device, 154,
                     "You cannot get a capability before initialisation. You need to call "
                     "qor_init_capabilities() first.");
    return NULL;
  }
  const qor_hash_entry *entry = qor_hashtable_get_entry(table, name);
  if (entry == NULL) {
    QOR_REPORT_ERROR(device, 155, "There is no QorFile capability called %s", name);
    return NULL;
  }
  return entry->value;
}

int qor_jorl_capabilities_empty(const qor_device_handle_t *device)
{
  return device == NULL || device->qorfile == NULL
         || qor_hashtable_empty(device->qorfile->capabilities);
}
