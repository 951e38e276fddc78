/*
 * The register write cache, which collects byte writes of scalar inputs
 * until a commit, and the read cache behind grouped register reads. One of
 * each per device handle, made by device open and destroyed by close; used
 * from the handle's one thread.
 */
#ifndef REGISTER_CACHE_INTERNAL_H
#define REGISTER_CACHE_INTERNAL_H

#include <stdint.h>

#include "mapped_registers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One byte of a cached chain; the same word the device takes as a
   transfer item (data in bits 0-7, valid flag in bit 8). */
typedef union mapped_registers_entry {
  mapped_registers_data_t item;
  struct {
    uint32_t data : 8;
    uint32_t valid : 1;        /* to be written at the next commit */
    uint32_t initialized : 23; /* 1 once the entry holds a value */
  } cache;
} mapped_registers_entry_t;

/* Chains are indexed by the chip id the device layer gives (0 or 1). */
typedef struct qor_mapped_registers_cache {
  mapped_registers_entry_t *clean_chain[2]; /* last committed */
  mapped_registers_entry_t *chain[2];       /* cached, with uncommitted bytes */
  uint32_t first_dirty_address[2];
  uint32_t last_dirty_address[2];
  uint8_t enabled;
  uint8_t dirty[2];
  uint32_t length; /* CHAIN_LENGTH */
} qor_mapped_registers_cache;

typedef struct qor_mapped_registers_read_entry {
  const qor_mapped_register *reg;
  uint64_t *result;
} qor_mapped_registers_read_entry;

/* Per chip index (0 FPGA A, 1 FPGA B): the registers to read and the byte
   range [first, last) they cover. */
typedef struct qor_mapped_registers_read_cache {
  qor_list entry_list[2]; /* qor_mapped_registers_read_entry* */
  uint32_t first_read_address[2];
  uint32_t last_read_address[2];
} qor_mapped_registers_read_cache;

/* Creates the handle's write cache, off, with four zeroed chains of
   CHAIN_LENGTH entries (read with qor_get_constant, so a missing constant
   runs the handler). A length of 0 or less is error 260; allocation
   failures 115. Returns at once while errors are pending. */
void qor_jorl_init_register_cache(qor_device_handle_t *device);
void qor_jorl_destroy_register_cache(qor_device_handle_t *device);
/* On an enabled cache: drops every cached byte and both dirty marks. */
void qor_jorl_forget_register_cache(qor_device_handle_t *device);
/* Switching an enabled cache off commits and forgets it first. Returns at
   once while errors are pending; a handle without cache is error 115. */
void qor_jorl_set_enable_register_cache(qor_device_handle_t *device, uint8_t enable);
/* Writes the cached changes of chip id 0, then 1: one ranged transfer per
   chip with MEC, else masked words starting at changed bytes. Does nothing
   while the cache is off or errors are pending. */
void qor_jorl_commit_register_cache(qor_device_handle_t *device);
/* Caches one word write of chip id `chip_id`. Requires: cache enabled. */
void qor_jorl_cache_register_word(qor_device_handle_t *device, const char *name, int chip_id,
                                  uint32_t address, uint32_t value, uint32_t byte_mask);
/* 1 when word writes go to the cache. */
int qor_jorl_register_cache_enabled(const qor_device_handle_t *device);

void qor_jorl_init_register_read_cache(qor_device_handle_t *device);
void qor_jorl_destroy_register_read_cache(qor_device_handle_t *device);

/* Grouped read: begin, add registers with the place of each result, then
   finish reads each chip's range in one MEC transfer and fills the results
   in order of adding. Results of a failed transfer are left untouched. */
void qor_jorl_begin_mapped_register_group_read(qor_device_handle_t *device);
void qor_jorl_mapped_register_group_read_add(qor_device_handle_t *device, const char *name,
                                             uint64_t *result, qor_fpga_t which_chip);
void qor_jorl_finish_mapped_register_group_read(qor_device_handle_t *device);

#ifdef __cplusplus
}
#endif

#endif
