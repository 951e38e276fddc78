/*
 * Allocates the design descriptor and tears it down. Teardown walks a fixed table of steps from
 * top to bottom. A step either calls a destroy builder that frees its own unit's tables, or, when
 * no builder is given, frees the hash table stored at a field offset using a per-table
 * value-freeing function. The record itself is freed last.
 */
#include "qorfile.h"

#include <stddef.h>
#include <stdlib.h>

#include "capabilities.h"
#include "constants.h"
#include "dump_debug.h"
#include "kernels_internal.h"
#include "manager_graph.h"
#include "manager_internal.h"
#include "manager_memory_internal.h"
#include "mapped_memories.h"
#include "mapped_registers.h"
#include "memory_controller.h"
#include "network_internal.h"
#include "toe_internal.h"
#include "arp_client_internal.h"
#include "numeric_exceptions.h"
#include "device_handle_internal.h"
#include "qorfile_internal.h"
#include "runtime_parameters_internal.h"
#include "scalable_clocks.h"

qor_qorfile_t *qor_allocate_qorfile(void)
{
  /* calloc zeroes every field, so all tables, texts and callbacks start NULL and the version reads
     0.0.0. */
  qor_qorfile_t *qorfile = calloc(1, sizeof *qorfile);
  if (qorfile == NULL)
    qor_jorl_abort("Failed to allocate memory for QorFile.\n");
  return qorfile;
}

void qor_set_maximum_runnable_timing_score(qor_qorfile_t *qorfile, int score)
{
  qorfile->maximum_runnable_timing_score = score;
}

/* Tables whose values this unit frees itself, in teardown order. The
   tables of other units are torn down by their own destroy builders, called
   below at their place in the order. */
typedef struct table_teardown {
  /* Read only when destroy is NULL; BUILDER entries leave it 0. */
  size_t offset;
  void (*destroy)(qor_qorfile_t *qorfile);
  void (*free_value)(void *value);
} table_teardown;

/* A TABLE entry carries a field offset and a value freer with no builder; a BUILDER entry carries
   only the builder. */
#define TABLE(field, free_value) {offsetof(qor_qorfile_t, field), NULL, free_value}
#define BUILDER(destroy) {0, destroy, NULL}

/* A new unit takes part in teardown only if its entry is added here, at its place in the order. */
static const table_teardown teardown_order[] = {
  BUILDER(qor_destroy_dump_debug),
  BUILDER(qor_jorl_destroy_stream_vars),
  BUILDER(qor_jorl_destroy_stream_offset_vars),
  BUILDER(qor_jorl_destroy_kernels),
  BUILDER(qor_jorl_manager_destroy_memctls),
  BUILDER(qor_jorl_manager_destroy_fanouts),
  BUILDER(qor_jorl_manager_destroy_demuxes),
  BUILDER(qor_jorl_manager_destroy_muxes),
  BUILDER(qor_destroy_capabilities),
  BUILDER(qor_destroy_scalable_clocks),
  BUILDER(qor_jorl_destroy_network),
  BUILDER(qor_jorl_destroy_arp_clients),
  BUILDER(qor_jorl_destroy_toe),
  BUILDER(qor_jorl_destroy_rxdecoder_sized),
  BUILDER(qor_destroy_constants),
  BUILDER(qor_destroy_registers),
  BUILDER(qor_destroy_memories),
  BUILDER(qor_destroy_memory_controller),
  BUILDER(qor_destroy_numeric_ex),
  BUILDER(qor_destroy_manager_graph),
};

void qor_destroy(qor_qorfile_t *qorfile)
{
  if (qorfile == NULL)
    return;
  /* The bound is computed from the array size, so adding an entry needs no other change. */
  for (size_t i = 0; i < sizeof teardown_order / sizeof teardown_order[0]; i++) {
    const table_teardown *step = &teardown_order[i];
    if (step->destroy != NULL)
      step->destroy(qorfile);
    else
      qor_jorl_destroy_table((qor_hash_table **)((char *)qorfile + step->offset),
                             step->free_value);
  }
  /* Freed only after every step has run, since the steps read their tables through this record. */
  free(qorfile);
}
