#include "register_cache_internal.h"

#include <stdlib.h>
#include <string.h>

#include "constants.h"
#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"

_Static_assert(sizeof(mapped_registers_entry_t) == sizeof(mapped_registers_data_t),
               "a cache entry is one transfer item");

#define VALID_FLAG 0x100u

/* ---- Write cache ---- */

/* Frees a write cache and its four chains; a chain never allocated is NULL. */
static void free_cache(qor_mapped_registers_cache *cache)
{
  for (int chip = 0; chip < 2; chip++) {
    free(cache->chain[chip]);
    free(cache->clean_chain[chip]);
  }
  free(cache);
}

/* A new, disabled cache of CHAIN_LENGTH entries per chip replaces the old one
   only once every chain is allocated; on failure the old one stays. */
void qor_jorl_init_register_cache(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  int length = qor_get_constant(device, "CHAIN_LENGTH");
  if (length <= 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_CHAIN_LENGTH,
                     "QOR file constant \"CHAIN_LENGTH\" value %d is invalid - must be "
                     "greater than 0",
                     length);
    return;
  }
  qor_mapped_registers_cache *cache = calloc(1, sizeof *cache);
  if (cache == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE, "Failed to allocate register cache.");
    return;
  }
  cache->length = (uint32_t)length;
  /* Allocated in this order, each with its own message. */
  struct {
    mapped_registers_entry_t **slot;
    const char *what;
  } chains[] = {
      {&cache->chain[0], "chain[0]"},
      {&cache->chain[1], "chain[1]"},
      {&cache->clean_chain[0], "clean_chain[0]"},
      {&cache->clean_chain[1], "clean_chain[1]"},
  };
  for (size_t i = 0; i < sizeof chains / sizeof chains[0]; i++) {
    *chains[i].slot = calloc(cache->length, sizeof(mapped_registers_entry_t));
    if (*chains[i].slot == NULL) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE, "Failed to allocate register %s cache.",
                       chains[i].what);
      free_cache(cache);
      return;
    }
  }
  qor_jorl_destroy_register_cache(device);
  device->reg_cache = cache;
}

void qor_jorl_destroy_register_cache(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (device->reg_cache != NULL)
    free_cache(device->reg_cache);
  device->reg_cache = NULL;
}

/* Drops what an enabled cache knows (pending bytes and the card's last
   known bytes), so nothing is written and every byte counts as unknown. */
void qor_jorl_forget_register_cache(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  qor_mapped_registers_cache *cache = device->reg_cache;
  if (cache == NULL || !cache->enabled)
    return;
  for (int chip = 0; chip < 2; chip++) {
    cache->dirty[chip] = 0;
    memset(cache->chain[chip], 0, cache->length * sizeof(mapped_registers_entry_t));
    memset(cache->clean_chain[chip], 0, cache->length * sizeof(mapped_registers_entry_t));
  }
}

int qor_jorl_register_cache_enabled(const qor_device_handle_t *device)
{
  return device->reg_cache != NULL && device->reg_cache->enabled;
}

/* Disabling writes the pending bytes first and then forgets them, so no
   write is lost and a later enable starts from an unknown card. */
void qor_jorl_set_enable_register_cache(qor_device_handle_t *device, uint8_t enable)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  qor_mapped_registers_cache *cache = device->reg_cache;
  if (cache == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE,
                     "The register cache of this device is not initialised.");
    return;
  }
  if (cache->enabled && !enable) {
    qor_jorl_commit_register_cache(device);
    qor_jorl_forget_register_cache(device);
  }
  cache->enabled = enable;
}

/* Records the enabled bytes of one word as pending unless the cache already
   holds that byte; the dirty range grows to cover every pending byte. */
void qor_jorl_cache_register_word(qor_device_handle_t *device, const char *name, int chip_id,
                                  uint32_t address, uint32_t value, uint32_t byte_mask)
{
  if (qor_jorl_check_for_errors(device))
    return;
  qor_mapped_registers_cache *cache = device->reg_cache;
  if (chip_id < 0 || chip_id > 1) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_WRITE,
                     "Cannot cache scalar input %s: chip id %d has no register "
                     "cache",
                     name, chip_id);
    return;
  }
  /* A byte beyond the chain has no entry: refuse the word whole rather
     than lose part of it. */
  for (uint32_t k = 0; k < 4; k++)
    if ((byte_mask & (1u << k)) && (address >= cache->length || k >= cache->length - address)) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_WRITE,
                       "Cannot cache scalar input %s: byte 0x%x on chip %d lies beyond the "
                       "register chain of %u bytes",
                       name, address + k, chip_id, cache->length);
      return;
    }
  mapped_registers_entry_t *chain = cache->chain[chip_id];
  for (uint32_t k = 0; k < 4; k++) {
    if (!(byte_mask & (1u << k)))
      continue;
    uint32_t a = address + k;
    uint8_t b = (uint8_t)(value >> (8 * k));
    if (chain[a].cache.initialized && chain[a].cache.data == b)
      continue;
    if (!cache->dirty[chip_id]) {
      cache->first_dirty_address[chip_id] = cache->last_dirty_address[chip_id] = a;
    } else {
      if (a < cache->first_dirty_address[chip_id])
        cache->first_dirty_address[chip_id] = a;
      if (a > cache->last_dirty_address[chip_id])
        cache->last_dirty_address[chip_id] = a;
    }
    chain[a].cache.data = b;
    chain[a].cache.valid = 1;
    chain[a].cache.initialized = 1;
    cache->dirty[chip_id] = 1;
  }
}

/* One ranged transfer of the dirty range as the entries stand; the device
   writes the bytes whose valid flag is set. Returns nonzero on failure. */
static int commit_mec(qor_device_handle_t *device, qor_mapped_registers_cache *cache,
                      int chip_id)
{
  uint32_t first = cache->first_dirty_address[chip_id];
  size_t count = cache->last_dirty_address[chip_id] - first + 1;
  mapped_registers_entry_t *entries = cache->chain[chip_id] + first;
  if (device->ctl == NULL
      || qor_mec_mapped_registers_write(device->ctl, chip_id, first, &entries->item, count)
             != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE_WRITE,
                     "MEC: Error writing cached register values");
    return -1;
  }
  /* Written: a later commit must not send these bytes again, or it would
     undo what the card changed since (a command bit it cleared). */
  for (size_t i = 0; i < count; i++)
    entries[i].cache.valid = 0;
  return 0;
}

/* Masked words, each starting at a changed byte and taking up to three
   valid neighbours along. Returns nonzero on failure. */
static int commit_words(qor_device_handle_t *device, qor_mapped_registers_cache *cache,
                        int chip_id)
{
  mapped_registers_entry_t *chain = cache->chain[chip_id];
  const mapped_registers_entry_t *clean = cache->clean_chain[chip_id];
  uint32_t a = 0;
  while (a < cache->length) {
    int start = chain[a].cache.valid
                && (!clean[a].cache.initialized || clean[a].cache.data != chain[a].cache.data);
    if (!start) {
      a++;
      continue;
    }
    uint32_t word = 0, mask = 0;
    for (uint32_t k = 0; k < 4 && a + k < cache->length; k++) {
      mapped_registers_entry_t *entry = &chain[a + k];
      if (entry->cache.valid) {
        word |= (uint32_t)entry->cache.data << (8 * k);
        mask |= 1u << k;
      }
      entry->cache.valid = 0;
    }
    qor_jorl_write_mapped_register32_nocache(device, "cache_commit", chip_id, a, word, mask);
    if (qor_jorl_check_for_errors(device)) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE_WRITE,
                       "Error writing cached register values");
      return -1;
    }
    a += 4;
  }
  return 0;
}

/* Chip 0, then chip 1; a chip's dirty flag and its record of the card are
   updated only once all its writes succeeded, and the first failure ends
   the commit. */
void qor_jorl_commit_register_cache(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  qor_mapped_registers_cache *cache = device->reg_cache;
  if (cache == NULL || !cache->enabled || qor_jorl_check_for_errors(device))
    return;
  for (int chip_id = 0; chip_id < 2; chip_id++) {
    if (!cache->dirty[chip_id])
      continue;
    int failed = device->is_mec_supported ? commit_mec(device, cache, chip_id)
                                          : commit_words(device, cache, chip_id);
    if (failed)
      return;
    cache->dirty[chip_id] = 0;
    memcpy(cache->clean_chain[chip_id], cache->chain[chip_id],
           cache->length * sizeof(mapped_registers_entry_t));
  }
}

/* ---- Read cache and grouped reads ---- */

/* Forgets every queued read of both chips and their address ranges. */
static void clear_read_entries(qor_mapped_registers_read_cache *cache)
{
  for (int chip = 0; chip < 2; chip++) {
    qor_list_destroy_cb(&cache->entry_list[chip], free);
    cache->first_read_address[chip] = cache->last_read_address[chip] = 0;
  }
}

/* An empty read cache replaces the old one once it is allocated. */
void qor_jorl_init_register_read_cache(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  qor_mapped_registers_read_cache *cache = calloc(1, sizeof *cache);
  if (cache == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE, "Failed to allocate register read cache.");
    return;
  }
  qor_list_init(&cache->entry_list[0]);
  qor_list_init(&cache->entry_list[1]);
  qor_jorl_destroy_register_read_cache(device);
  device->reg_read_cache = cache;
}

void qor_jorl_destroy_register_read_cache(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (device->reg_read_cache != NULL) {
    clear_read_entries(device->reg_read_cache);
    free(device->reg_read_cache);
  }
  device->reg_read_cache = NULL;
}

/* The checks of the grouped-read calls; the read cache, or NULL. */
static qor_mapped_registers_read_cache *group_read_cache(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  if (!qor_jorl_require_qorfile(device))
    return NULL;
  if (!qor_jorl_require_board(device))
    return NULL;
  if (device->reg_read_cache == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE,
                     "The register read cache of this device is not "
                     "initialised.");
  return device->reg_read_cache;
}

/* Starts a new group: reads queued before and not finished are dropped. */
void qor_jorl_begin_mapped_register_group_read(qor_device_handle_t *device)
{
  qor_mapped_registers_read_cache *cache = group_read_cache(device);
  if (cache != NULL)
    clear_read_entries(cache);
}

/* Queues the register's read for the chip `which_chip` selects and widens
   that chip's address range to cover it; nothing is read yet. */
void qor_jorl_mapped_register_group_read_add(qor_device_handle_t *device, const char *name,
                                             uint64_t *result, qor_fpga_t which_chip)
{
  qor_mapped_registers_read_cache *cache = group_read_cache(device);
  if (cache == NULL)
    return;
  if (device->qorfile->regs == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTERS_NOT_LOADED,
                     "Scalar input info must be loaded before a register can be "
                     "read. You must call qor_init_registers()");
    return;
  }
  const qor_mapped_register *reg = qor_hashtable_get(device->qorfile->regs, name);
  if (reg == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER, "There is no scalar input called %s",
                     name != NULL ? name : "(null)");
    return;
  }
  int chip = qor_jorl_register_read_chip(device, which_chip);
  if (chip < 0)
    return;
  if (reg->size < 1 || reg->size > 8) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_SIZE, "Unsupported scalar input size: %d bytes",
                     reg->size);
    return;
  }
  qor_mapped_registers_read_entry *entry = malloc(sizeof *entry);
  qor_list *list = &cache->entry_list[chip];
  int was_empty = qor_list_is_empty(list);
  if (entry == NULL || qor_list_add_tail(list, entry) == NULL) {
    free(entry);
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE,
                     "Failed to allocate read register cache entry.");
    return;
  }
  entry->reg = reg;
  entry->result = result;
  uint32_t first = reg->address, last = reg->address + (uint32_t)reg->size;
  if (was_empty) {
    cache->first_read_address[chip] = first;
    cache->last_read_address[chip] = last;
  } else {
    if (first < cache->first_read_address[chip])
      cache->first_read_address[chip] = first;
    if (last > cache->last_read_address[chip])
      cache->last_read_address[chip] = last;
  }
}

typedef struct fill_arg {
  const mapped_registers_data_t *items;
  uint32_t first;
} fill_arg;

/* Visitor: assembles one queued register's bytes, lowest byte first, from
   the items of its chip's transfer into the caller's result. */
static void fill_result(void *data, void *arg)
{
  const qor_mapped_registers_read_entry *entry = data;
  const fill_arg *fill = arg;
  uint64_t value = 0;
  for (int j = 0; j < entry->reg->size; j++)
    value |= (uint64_t)(fill->items[entry->reg->address - fill->first + (uint32_t)j] & 0xFF)
             << (8 * j);
  if (entry->result != NULL)
    *entry->result = value;
}

/* One ranged read per chip with queued reads, then every result of that
   chip is filled; a failure stops before later chips and leaves their
   results untouched. */
void qor_jorl_finish_mapped_register_group_read(qor_device_handle_t *device)
{
  qor_mapped_registers_read_cache *cache = group_read_cache(device);
  if (cache == NULL)
    return;
  for (int chip = 0; chip < 2; chip++) {
    uint32_t first = cache->first_read_address[chip];
    size_t count = cache->last_read_address[chip] - first;
    if (qor_list_is_empty(&cache->entry_list[chip]) || count == 0)
      continue;
    if (device->ctl == NULL) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_READ,
                       "MEC: No control stream for a grouped register read on "
                       "chip %d",
                       chip);
      return;
    }
    mapped_registers_data_t *items = malloc(count * sizeof *items);
    if (items == NULL) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE,
                       "Failed to allocate read register cache entry.");
      return;
    }
    int chip_id = qor_translate_chip_id(device->board, chip);
    if (qor_mec_mapped_registers_read(device->ctl, chip_id, first, items, count) != 0) {
      free(items);
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_READ,
                       "MEC: Failed to read a group of scalar inputs on chip %d", chip);
      return;
    }
    fill_arg fill = {items, first};
    qor_list_visit_entries(&cache->entry_list[chip], fill_result, &fill);
    free(items);
  }
}
