/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "qorhashtable.h"

#include <stdlib.h>
#include <string.h>

/* Starts at 1 and, for each byte read as a signed char, multiplies by 31 and XORs the byte in,
   wrapping modulo 2^32; for "a" (97) that is 31 ^ 97 = 126. A NULL key hashes to 1. */
uint32_t qor_hashtable_hash(const char *key)
{
  uint32_t h = 1;
  if (key == NULL)
    return h;
  for (const signed char *p = (const signed char *)key; *p != 0; p++)
    h = (h * 31u) ^ (uint32_t)(int32_t)*p;
  return h;
}

static int has_buckets(const qor_hash_table *table)
{
  return table != NULL && table->list != NULL && table->size > 0;
}

static uint32_t bucket_of(const qor_hash_table *table, const char *key)
{
  /* A NULL key always lands in bucket 0, not in the bucket of its hash. With 8 buckets, "a" goes
     to 126 % 8 = 6. Callers must have checked has_buckets first, or this divides by zero. */
  return key == NULL ? 0 : qor_hashtable_hash(key) % (uint32_t)table->size;
}

static int keys_equal(const char *a, const char *b)
{
  /* NULL equals only NULL, so a NULL key is a key of its own, apart from every string. */
  if (a == NULL || b == NULL)
    return a == b;
  return strcmp(a, b) == 0;
}

int qor_hashtable_init(qor_hash_table *table, int32_t size)
{
  /* The fields are cleared before the size check, so a failed init leaves a table that has_buckets
     rejects and that destroy can still handle. */
  table->list = NULL;
  table->size = 0;
  qor_list_init(&table->valid_keys_head);
  if (size <= 0)
    return -1;
  table->list = calloc((size_t)size, sizeof *table->list);
  if (table->list == NULL)
    return -1;
  table->size = size;
  return 0;
}

/* The node of `key` in its bucket, or NULL. */
static qor_list *find_node(const qor_hash_table *table, const char *key)
{
  if (!has_buckets(table))
    return NULL;
  qor_list *bucket = table->list[bucket_of(table, key)];
  if (bucket == NULL || qor_list_is_empty(bucket))
    return NULL;
  for (qor_list *node = bucket; node != NULL; node = node->next) {
    qor_hash_entry *entry = node->data;
    if (keys_equal(entry->key, key))
      return node;
  }
  return NULL;
}

qor_hash_entry *qor_hashtable_get_entry(const qor_hash_table *table, const char *key)
{
  qor_list *node = find_node(table, key);
  return node != NULL ? node->data : NULL;
}

void *qor_hashtable_get(const qor_hash_table *table, const char *key)
{
  qor_hash_entry *entry = qor_hashtable_get_entry(table, key);
  return entry != NULL ? entry->value : NULL;
}

/* Inserts a new entry; every allocation is undone when a later one fails. */
static qor_hash_entry *insert_entry(qor_hash_table *table, const char *key)
{
  uint32_t index = bucket_of(table, key);
  qor_list *bucket = table->list[index];
  /* A bucket's list is allocated only when the first key lands in it. */
  int new_bucket = bucket == NULL;
  qor_hash_entry *entry = malloc(sizeof *entry);
  char *copy = key != NULL ? strdup(key) : NULL;
  if (new_bucket) {
    bucket = malloc(sizeof *bucket);
    qor_list_init(bucket);
  }
  qor_list *key_node = NULL;
  /* The key list gets a node only once the entry, the copy (unless the key is NULL) and the bucket
     all exist. */
  if (entry != NULL && (copy != NULL || key == NULL) && bucket != NULL)
    key_node = qor_list_add_tail(&table->valid_keys_head, copy);
  if (key_node != NULL && qor_list_add_tail(bucket, entry) != NULL) {
    entry->key = copy;
    entry->value = NULL;
    table->list[index] = bucket;
    return entry;
  }
  /* Removing a NULL node does nothing, so this undo serves whichever step failed. */
  qor_list_remove(&table->valid_keys_head, key_node);
  if (new_bucket)
    free(bucket);
  free(copy);
  free(entry);
  return NULL;
}

void *qor_hashtable_put(qor_hash_table *table, const char *key, void *value)
{
  if (!has_buckets(table))
    return NULL;
  /* An existing key is overwritten in place. A NULL return means either a failed insert or a
     stored NULL value. */
  qor_hash_entry *entry = qor_hashtable_get_entry(table, key);
  if (entry == NULL)
    entry = insert_entry(table, key);
  if (entry == NULL)
    return NULL;
  entry->value = value;
  return value;
}

/* The node of the key list that holds exactly this key copy. */
static qor_list *find_key_node(qor_hash_table *table, const char *copy)
{
  if (qor_list_is_empty(&table->valid_keys_head))
    return NULL;
  for (qor_list *node = &table->valid_keys_head; node != NULL; node = node->next)
    if (node->data == copy)
      return node;
  return NULL;
}

void qor_hashtable_remove(qor_hash_table *table, const char *key)
{
  qor_list *node = find_node(table, key);
  if (node == NULL)
    return;
  qor_hash_entry *entry = node->data;
  /* The entry's key is freed only after find_key_node has used it to find its node. */
  qor_list_remove(table->list[bucket_of(table, key)], node);
  qor_list_remove(&table->valid_keys_head, find_key_node(table, entry->key));
  free(entry->key);
  free(entry);
}

int qor_hashtable_empty(const qor_hash_table *table)
{
  if (!has_buckets(table))
    return 1;
  /* The key list has one node per stored entry, so it alone tells whether the table is empty. */
  return qor_list_is_empty(&table->valid_keys_head);
}

void qor_hashtable_visit_entries(qor_hash_table *table,
                                 void (*fn)(void *entry, void *arg), void *arg)
{
  if (fn == NULL || !has_buckets(table))
    return;
  /* The visitor gets each qor_hash_entry, not its value, in bucket order and then in list order
     within each bucket. */
  for (int32_t i = 0; i < table->size; i++)
    qor_list_visit_entries(table->list[i], fn, arg);
}

void qor_hashtable_destroy_cb(qor_hash_table *table, void (*fn)(void *value))
{
  if (table == NULL)
    return;
  for (int32_t i = 0; table->list != NULL && i < table->size; i++) {
    qor_list *bucket = table->list[i];
    if (bucket == NULL)
      continue;
    /* Each entry is freed before its node is removed, because removal touches only the node's own
       fields. */
    while (!qor_list_is_empty(bucket)) {
      qor_list *tail = bucket->prev;
      qor_hash_entry *entry = tail->data;
      free(entry->key);
      if (fn != NULL)
        fn(entry->value);
      free(entry);
      qor_list_remove(bucket, tail);
    }
    free(bucket);
    table->list[i] = NULL;
  }
  /* The key copies went with their entries. */
  qor_list_destroy(&table->valid_keys_head);
  /* With size 0 the table now fails has_buckets, so put refuses it until init runs again. */
  free(table->list);
  table->list = NULL;
  table->size = 0;
}

void qor_hashtable_destroy(qor_hash_table *table)
{
  qor_hashtable_destroy_cb(table, NULL);
}
