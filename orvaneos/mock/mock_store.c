/* Mock edition: the card's store of each context (register chains,
   register-space words, mapped-memory items) and its test access. */
#include "mock.h"

#include <stdlib.h>
#include <string.h>

/* Items keep only their low 36 bits: setting 0x1000000005 (bit 36 plus 5) stores 5. */
#define MEMORY_ITEM_MASK ((UINT64_C(1) << 36) - 1)

/* Grows the buffer ahead of need: capacity starts at 256 and doubles until the new total fits, so
   200 bytes held in 256 plus 100 more grows it to 512. If realloc fails it returns -1 and the
   bytes, size and capacity stay as they were. */
int mock_bytes_append(mock_bytes *bytes, const void *data, size_t size)
{
  if (bytes->size + size > bytes->capacity) {
    size_t capacity = bytes->capacity ? bytes->capacity : 256;
    while (capacity < bytes->size + size)
      capacity *= 2;
    unsigned char *grown = realloc(bytes->data, capacity);
    if (grown == NULL)
      return -1;
    bytes->data = grown;
    bytes->capacity = capacity;
  }
  /* A zero-length append touches no memory, so both data and the buffer may be NULL then. */
  if (size > 0)
    memcpy(bytes->data + bytes->size, data, size);
  bytes->size += size;
  return 0;
}

void mock_bytes_free(mock_bytes *bytes)
{
  free(bytes->data);
  memset(bytes, 0, sizeof *bytes);
}

/* Slot of `key`: where it stands or where it would go. Requires: capacity
   a power of two and at least one free slot. */
static size_t find_slot(const mock_sparse *sparse, uint64_t key)
{
  size_t mask = sparse->capacity - 1;
  /* Multiplies the key, keeps the bits from 17 up and masks them to the table, then probes
     linearly. The loop ends because put never lets the table fill past half. */
  size_t slot = (size_t)((key * UINT64_C(0x9E3779B97F4A7C15)) >> 17) & mask;
  while (sparse->used[slot] && sparse->keys[slot] != key)
    slot = (slot + 1) & mask;
  return slot;
}

/* Rehashes into a table twice as large (64 for the first), since a key's slot depends on the
   capacity through the mask. If any array cannot be allocated, it frees the partial table and
   returns -1, leaving the old table untouched. */
static int grow(mock_sparse *sparse)
{
  mock_sparse bigger = {0};
  bigger.capacity = sparse->capacity ? 2 * sparse->capacity : 64;
  bigger.keys = calloc(bigger.capacity, sizeof *bigger.keys);
  bigger.values = calloc(bigger.capacity, sizeof *bigger.values);
  bigger.used = calloc(bigger.capacity, 1);
  if (bigger.keys == NULL || bigger.values == NULL || bigger.used == NULL) {
    mock_sparse_free(&bigger);
    return -1;
  }
  for (size_t i = 0; i < sparse->capacity; i++)
    if (sparse->used[i]) {
      size_t slot = find_slot(&bigger, sparse->keys[i]);
      bigger.used[slot] = 1;
      bigger.keys[slot] = sparse->keys[i];
      bigger.values[slot] = sparse->values[i];
      bigger.count++;
    }
  mock_sparse_free(sparse);
  *sparse = bigger;
  return 0;
}

int mock_sparse_put(mock_sparse *sparse, uint64_t key, uint64_t value)
{
  /* Grows before the table would pass half full. At capacity 64 with 32 keys, the next put needs
     66 and doubles the table to 128; the first put on an empty table makes 64. This keeps capacity
     a power of two and a slot free for find_slot. */
  if (2 * (sparse->count + 1) > sparse->capacity && grow(sparse) != 0)
    return -1;
  size_t slot = find_slot(sparse, key);
  /* A new key claims its slot and is counted; an existing key only has its value replaced. Keys
     are never removed. */
  if (!sparse->used[slot]) {
    sparse->used[slot] = 1;
    sparse->keys[slot] = key;
    sparse->count++;
  }
  sparse->values[slot] = value;
  return 0;
}

uint64_t mock_sparse_get(const mock_sparse *sparse, uint64_t key)
{
  /* An empty table has no arrays to probe, so every key reads 0, as an absent key does. A stored 0
     cannot be told from a missing key. */
  if (sparse->capacity == 0)
    return 0;
  size_t slot = find_slot(sparse, key);
  return sparse->used[slot] ? sparse->values[slot] : 0;
}

void mock_sparse_free(mock_sparse *sparse)
{
  free(sparse->keys);
  free(sparse->values);
  free(sparse->used);
  memset(sparse, 0, sizeof *sparse);
}

/* Packs the address into one key: the chip's low 8 bits at bit 48, high_byte at bit 40, memory_id
   at bit 32 and the index in the low 32 bits. Chip 1, high byte 2, memory 3, index 4 give
   0x0001020300000004. */
static uint64_t memory_key(int chip, uint8_t high_byte, uint8_t memory_id, uint32_t index)
{
  return (uint64_t)(chip & 0xFF) << 48 | (uint64_t)high_byte << 40
         | (uint64_t)memory_id << 32 | index;
}

/* The chain of a chip when [address, address + count) lies in it. */
static uint8_t *chain_range(orvane_context_t *context, int chip, uint32_t address,
                            size_t count)
{
  /* The address is checked first so that ORVANEOS_MOCK_CHAIN_BYTES - address cannot wrap, and the
     count is compared with that difference so address + count is never formed. Address 65530
     allows up to 6 bytes, and 7 are refused. */
  mock_board *board = mock_board_of(context);
  if (board == NULL || chip < 0 || chip > 1 || address > ORVANEOS_MOCK_CHAIN_BYTES
      || count > ORVANEOS_MOCK_CHAIN_BYTES - address)
    return NULL;
  return board->chain[chip] + address;
}

int orvaneos_mock_get_register_bytes(orvane_context_t *context, int chip, uint32_t address,
                                     uint8_t *bytes, size_t count)
{
  const uint8_t *chain = chain_range(context, chip, address, count);
  /* A NULL buffer is accepted only with count 0. Neither accessor calls a read or write hook. */
  if (chain == NULL || (bytes == NULL && count > 0))
    return -1;
  if (count > 0)
    memcpy(bytes, chain, count);
  return 0;
}

int orvaneos_mock_set_register_bytes(orvane_context_t *context, int chip, uint32_t address,
                                     const uint8_t *bytes, size_t count)
{
  uint8_t *chain = chain_range(context, chip, address, count);
  if (chain == NULL || (bytes == NULL && count > 0))
    return -1;
  if (count > 0)
    memcpy(chain, bytes, count);
  return 0;
}

uint32_t orvaneos_mock_get_space_word(orvane_context_t *context, uint32_t address)
{
  mock_board *board = mock_board_of(context);
  /* Words never written read 0; a context without a board also reads 0, and setting a word on it
     does nothing. */
  return board != NULL ? (uint32_t)mock_sparse_get(&board->space, address) : 0;
}

void orvaneos_mock_set_space_word(orvane_context_t *context, uint32_t address, uint32_t value)
{
  mock_board *board = mock_board_of(context);
  if (board != NULL)
    mock_sparse_put(&board->space, address, value);
}

uint64_t orvaneos_mock_get_memory_item(orvane_context_t *context, int chip, uint8_t high_byte,
                                       uint8_t memory_id, uint32_t index)
{
  mock_board *board = mock_board_of(context);
  return board != NULL
             ? mock_sparse_get(&board->memory, memory_key(chip, high_byte, memory_id, index))
             : 0;
}

void orvaneos_mock_set_memory_item(orvane_context_t *context, int chip, uint8_t high_byte,
                                   uint8_t memory_id, uint32_t index, uint64_t item)
{
  mock_board *board = mock_board_of(context);
  if (board != NULL)
    mock_sparse_put(&board->memory, memory_key(chip, high_byte, memory_id, index),
                    item & MEMORY_ITEM_MASK);
}
