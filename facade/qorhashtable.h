/*
 * qor_hash_table: the runtime's string-keyed hash table. Keys are copied,
 * values are not owned. Buckets are qor_list heads of qor_hash_entry*,
 * allocated on first use; valid_keys_head lists the key copies in order of
 * first insertion. Hash: h = 1, then h = h * 31 XOR each byte taken as a
 * signed char (unsigned 32-bit); bucket = h mod size; a NULL key uses
 * bucket 0. Not thread-safe: callers sharing a table hold their own lock.
 */
#ifndef KELVRA_QORHASHTABLE_H
#define KELVRA_QORHASHTABLE_H

#include <stdint.h>

#include "qor_list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_hash_entry {
  char *key;
  void *value;
} qor_hash_entry;

typedef struct qor_hash_table {
  qor_list **list;
  qor_list valid_keys_head;
  int32_t size;
} qor_hash_table;

/* The hash of a key as defined above (1 for the empty key). */
uint32_t qor_hashtable_hash(const char *key);
/* Allocates `size` empty buckets. Returns 0, or -1 when size is not
   positive or the buckets cannot be allocated (the table then has no
   buckets and finds nothing). */
int qor_hashtable_init(qor_hash_table *table, int32_t size);
/* Stores `value` under `key`, inserting a copy of the key when absent; an
   existing key keeps its place. Returns `value`, or NULL when the entry
   cannot be stored (table without buckets, or out of memory; the table is
   then unchanged). */
void *qor_hashtable_put(qor_hash_table *table, const char *key, void *value);
/* The entry of `key`, or NULL. */
qor_hash_entry *qor_hashtable_get_entry(const qor_hash_table *table, const char *key);
/* The value of `key`, or NULL. */
void *qor_hashtable_get(const qor_hash_table *table, const char *key);
/* Removes the entry of `key` and frees its key copy (not the value). */
void qor_hashtable_remove(qor_hash_table *table, const char *key);
/* 1 when the table has no buckets or no entries. */
int qor_hashtable_empty(const qor_hash_table *table);
/* Calls fn(entry, arg) for every entry in bucket order (not insertion
   order); fn may remove the entry it visits. */
void qor_hashtable_visit_entries(qor_hash_table *table,
                                 void (*fn)(void *entry, void *arg), void *arg);
/* Frees every entry and key copy, calling fn(value) for each when given,
   then the buckets; size becomes 0. The table record stays with its owner. */
void qor_hashtable_destroy_cb(qor_hash_table *table, void (*fn)(void *value));
void qor_hashtable_destroy(qor_hash_table *table);

#ifdef __cplusplus
}
#endif

#endif
