/*
 * Mapped memories: on-chip memories of a design that the host writes and
 * reads entry by entry. A real memory has an address word, an entry type
 * and a depth; a duplicated memory is a name that stands for several real
 * memories, each of which a write reaches. A write that one of them
 * refuses (an index or a count past its depth) is written to none of them,
 * so the copies never differ.
 *
 * Transfers: on cards whose interface has MEC control streams an entry is
 * one 36-bit item (two items, bits 0-35 and 36-63, for entries wider than
 * 36 bits); otherwise one 32-bit register-space word (two words for entries
 * wider than 32 bits). Writes fan out to chip A and, on a card with an
 * inter-FPGA link (NUM_IFPGA_LINKS > 0), chip B as the selector says; reads
 * act on exactly one chip. On a Rowan card every call acts on chip A.
 *
 * A name without a full stop also finds the one memory whose full name
 * continues with it after its first full stop.
 *
 * Device calls report into the handle's error list (codes 89, 92, 112-114,
 * 117, 136, 168, 169, 237, 261) and then run its handler when the list is
 * not empty. Negative entry indices and vector lengths are refused (237 for
 * writes, 261 for reads). A handle is driven by one thread at a time.
 */
#ifndef KELVRA_MAPPED_MEMORIES_H
#define KELVRA_MAPPED_MEMORIES_H

#include <stdbool.h>
#include <stdint.h>

#include "qor_fpga.h"
#include "qorfile.h"
#include "type_conversion.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_real_mm {
  int32_t address; /* the memory's address word */
  HWType type;     /* entry type */
  int depth;       /* entries; -1 until set, which refuses every write */
  bool legacy_addressing;
  bool is_host_readback_enabled;
  bool assert_stop; /* passed as the flags of every MEC transfer */
} qor_real_mm_t;

enum { QOR_MM_REAL = 0, QOR_MM_DUPLICATED = 1 };

typedef struct qor_mapped_memory {
  int m_type; /* QOR_MM_REAL or QOR_MM_DUPLICATED */
  union {
    qor_real_mm_t real;
    struct {
      qor_list real_names; /* full names of the real memories (not copied) */
    } duplicated;
  } u;
} qor_mapped_memory;

/* ---- Descriptor builders (print a message and abort on misuse) ---- */

void qor_init_memories(qor_qorfile_t *qorfile);
/* Adds a real memory with a legacy (qor_add_memory) or modern address word;
   a name already present is left as it is. */
void qor_add_memory(qor_qorfile_t *qorfile, const char *name, int32_t address, HWType type);
void qor_add_memory_modern(qor_qorfile_t *qorfile, const char *name, int32_t address,
                           HWType type);
/* Requires: a real memory of that name; depth > 0. */
void qor_add_memory_depth(qor_qorfile_t *qorfile, const char *name, int depth);
void qor_set_memory_no_host_readback(qor_qorfile_t *qorfile, const char *name);
void qor_set_memory_assert_stop(qor_qorfile_t *qorfile, const char *name);
/* Appends `real_name` to the duplicated memory `virtual_name`, making it
   when absent. */
void qor_add_duplicated_memory(qor_qorfile_t *qorfile, const char *virtual_name,
                               const char *real_name);
void qor_destroy_memories(qor_qorfile_t *qorfile);

/* ---- Device calls ---- */

/* Writes entry `idx` (below the depth). */
void qor_set_mapped_memory_value(qor_device_handle_t *device, const char *name, uint64_t value,
                                 int idx, qor_fpga_t which_chip);
/* Converts `value` to the entry type first. */
void qor_set_mapped_memory_value_f(qor_device_handle_t *device, const char *name, double value,
                                   int idx, qor_fpga_t which_chip);
/* Writes entries 0 to num_items - 1 (at most the depth); on MEC cards one
   transfer per chip, each entry packed as a single write packs it. */
void qor_set_mapped_memory(qor_device_handle_t *device, const char *name, uint32_t *values,
                           int num_items, qor_fpga_t which_chip);
void qor_set_mapped_memory_uint64(qor_device_handle_t *device, const char *name,
                                  uint64_t *values, int num_items, qor_fpga_t which_chip);
void qor_set_mapped_memory_f(qor_device_handle_t *device, const char *name, double *values,
                             int num_items, qor_fpga_t which_chip);
/* Older interface: two memories of 32-bit entries hold the low and the
   high halves of each value; num_items must fit the depth of both, else
   nothing is written. */
void qor_set_mapped_memory64(qor_device_handle_t *device, const char *lower_name,
                             const char *higher_name, uint64_t *values, int num_items,
                             qor_fpga_t which_chip);
/* Entry `idx` (below the depth) of the memory on the one chip the
   selector names (a duplicated memory reads its first real memory).
   Narrow register-space entries come back sign-extended from 32 bits.
   Meaningless after an error. */
uint64_t qor_get_mapped_memory_value(qor_device_handle_t *device, const char *name, int idx,
                                     qor_fpga_t which_chip);
/* The entry type (of the first real memory of a duplicated one);
   hwBits(0) after an error. */
HWType qor_get_mapped_memory_type(qor_device_handle_t *device, const char *name);

#ifdef __cplusplus
}
#endif

#endif
