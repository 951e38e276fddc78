/*
 * Helpers shared by the descriptor builders of every table: creating a
 * table with its fixed bucket count, storing into it, tearing it down.
 */
#ifndef QORFILE_INTERNAL_H
#define QORFILE_INTERNAL_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates and initialises a table of `buckets` buckets. On failure prints
   `failure_message` to standard error and aborts. */
qor_hash_table *qor_jorl_new_table(int32_t buckets, const char *failure_message);
/* A builder's refusal to add to a table (or list) that its init call has not created
   yet: when `table` is NULL prints the formatted `refusal` to standard error
   and aborts. */
void qor_jorl_require_table(const void *table, const char *refusal, ...)
    __attribute__((format(printf, 2, 3)));
/* Stores `value` under `key` in a builder's table; aborts with a message
   when memory runs out. Requires: table initialised. */
void qor_jorl_table_put(qor_hash_table *table, const char *key, void *value);
/* Destroys the table in *slot (calling free_value on each value when
   given), frees the record and clears the slot; an absent table is skipped. */
void qor_jorl_destroy_table(qor_hash_table **slot, void (*free_value)(void *value));
/* Allocates `size` bytes for a builder's value record; aborts with
   `failure_message` when memory runs out. */
void *qor_jorl_builder_alloc(size_t size, const char *failure_message);
/* A builder's check of a pointer argument it needs: when `pointer` is NULL
   prints "<builder>(): <argument> is a NULL pointer." to standard error and
   aborts, as for every other misuse of a builder. */
void qor_jorl_require_argument(const void *pointer, const char *builder, const char *argument);
/* 1 when the integer constant IS_SIMULATION exists and is non-zero. */
int qor_jorl_is_simulation_qorfile(const qor_qorfile_t *qorfile);

#ifdef __cplusplus
}
#endif

#endif
