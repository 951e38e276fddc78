/*
 * Mock edition: control streams, register and memory transfers against the
 * context's store, simulation and debug control.
 */
#include "mock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Emulates the card's control streams, register and memory transfers, bitstream checksums and
   simulation calls against a per-context store: two chip chains of bytes, a sparse register space,
   and memory items. Every entry point first passes its name and arguments to mock_call, and a
   nonzero result makes it return -1 before any state changes. Writes change the store and then run
   the write hook, while reads run the read hook before taking values so it can refresh them.
   Control streams hold only a context, a mode and an open flag, with live counters tracking how
   many are allocated and open. LL gives every numeric argument after mock_call's count the same
   type, long long. */
#define LL(x) ((long long)(x))

/* A stream is tied to its context only by qor_mec_init_control_stream, and is_open keeps
   LIVE_OPEN_CONTROL_STREAMS at most one per stream. */
struct qor_control_stream {
  orvane_context_t *context;
  int mode;
  int is_open;
};

/* A NULL stream yields a NULL context, so mock_call still logs the call before the caller rejects
   the stream. */
static orvane_context_t *stream_context(qor_control_stream_t *stream)
{
  return stream != NULL ? stream->context : NULL;
}

qor_control_stream_t *qor_mec_alloc_control_stream(void)
{
  /* A nonzero mock_call result returns NULL without allocating or counting anything. */
  if (mock_call(__func__, NULL, NULL, 0))
    return NULL;
  qor_control_stream_t *stream = calloc(1, sizeof *stream);
  if (stream != NULL) {
    /* calloc leaves context NULL and is_open 0, and mode -1 marks a stream that has not been
       initialised. */
    stream->mode = -1;
    mock_live_add(LIVE_CONTROL_STREAMS, 1);
  }
  return stream;
}

int qor_mec_init_control_stream(orvane_context_t *context, qor_control_stream_t *stream,
                                mec_control_stream_mode_t mode)
{
  /* mock_call runs before the NULL check, so a call with a NULL stream is still logged. */
  if (mock_call(__func__, context, NULL, 1, LL(mode)) || stream == NULL)
    return -1;
  stream->context = context;
  stream->mode = mode;
  return 0;
}

int qor_mec_open_control_stream(qor_control_stream_t *stream)
{
  if (mock_call(__func__, stream_context(stream), NULL, 0) || stream == NULL)
    return -1;
  /* The counter moves only when the state changes, so open, open, close adds +1, then 0, then -1. */
  if (!stream->is_open)
    mock_live_add(LIVE_OPEN_CONTROL_STREAMS, 1);
  stream->is_open = 1;
  return 0;
}

int qor_mec_close_control_stream(qor_control_stream_t *stream)
{
  if (mock_call(__func__, stream_context(stream), NULL, 0) || stream == NULL)
    return -1;
  if (stream->is_open)
    mock_live_add(LIVE_OPEN_CONTROL_STREAMS, -1);
  stream->is_open = 0;
  return 0;
}

void qor_mec_free_control_stream(qor_control_stream_t *stream)
{
  /* The mock_call result is ignored, because freeing always goes ahead. */
  mock_call(__func__, NULL, NULL, 0);
  if (stream != NULL) {
    mock_live_add(LIVE_CONTROL_STREAMS, -1);
    /* A stream freed while still open also gives back its open count, so both counters stay
       balanced. */
    if (stream->is_open)
      mock_live_add(LIVE_OPEN_CONTROL_STREAMS, -1);
  }
  free(stream);
}

int qor_mec_reset(qor_control_stream_t *stream)
{
  /* Only logs the call and leaves the store unchanged. */
  return mock_call(__func__, stream_context(stream), NULL, 0) ? -1 : 0;
}

int qor_mec_signal_toggle(qor_control_stream_t *stream, int chip, int signal)
{
  return mock_call(__func__, stream_context(stream), NULL, 2, LL(chip), LL(signal)) ? -1 : 0;
}

/* ---- The card's store ---- */

static void run_hook(orvane_context_t *context, orvaneos_mock_store_kind kind, int chip,
                     uint8_t high_byte, uint8_t memory_id, uint32_t address, size_t count)
{
  /* The record lives on this stack frame, so the hook's pointer is valid only during the call. */
  if (mock_state.write_hook == NULL)
    return;
  orvaneos_mock_write write = {kind, chip, high_byte, memory_id, address, count};
  mock_state.write_hook(context, &write, mock_state.write_hook_arg);
}

/* Lets the read hook refresh the words a read is about to take. */
static void run_read_hook(orvane_context_t *context, orvaneos_mock_store_kind kind, int chip,
                          uint8_t high_byte, uint8_t memory_id, uint32_t address, size_t count)
{
  /* Unlike run_hook, this also skips a NULL context, and it reuses the write record type to
     describe the range being read. */
  if (mock_state.read_hook == NULL || context == NULL)
    return;
  orvaneos_mock_write read = {kind, chip, high_byte, memory_id, address, count};
  mock_state.read_hook(context, &read, mock_state.read_hook_arg);
}

/* The chain bytes [address, address + count) of a chip, or NULL after
   leaving an error on the context. */
static uint8_t *chain_bytes(orvane_context_t *context, int chip_id, uint32_t address,
                            size_t count)
{
  /* With no board for the context, this returns NULL without adding an error here. */
  mock_board *board = mock_board_of(context);
  if (board == NULL)
    return NULL;
  /* Only chips 0 and 1 exist. The address is checked first so that the subtraction cannot wrap,
     and comparing count with the remaining room avoids overflow in address + count. For example,
     address CHAIN_BYTES - 4 with count 4 passes, but count 5 fails. */
  if (chip_id < 0 || chip_id > 1 || address > ORVANEOS_MOCK_CHAIN_BYTES
      || count > ORVANEOS_MOCK_CHAIN_BYTES - address) {
    mock_error(context, -1, "mock: register access of %zu bytes at 0x%x on chip %d is "
               "outside the chain", count, address, chip_id);
    return NULL;
  }
  return board->chain[chip_id] + address;
}

static int write_chain_word(orvane_context_t *context, int chip_id, uint32_t address,
                            uint32_t value, uint32_t byte_mask)
{
  uint8_t *bytes = chain_bytes(context, chip_id, address, 4);
  if (bytes == NULL)
    return -1;
  /* Mask bit k selects little-endian byte k. For example, value 0x11223344 with mask 0x5 writes
     0x44 at byte 0 and 0x22 at byte 2. */
  for (int k = 0; k < 4; k++)
    if (byte_mask & (1u << k))
      bytes[k] = (uint8_t)(value >> (8 * k));
  /* The hook always reports all 4 bytes, even when the mask skipped some. */
  run_hook(context, ORVANEOS_MOCK_REGISTERS, chip_id, 0, 0, address, 4);
  return 0;
}

static int read_chain_word(orvane_context_t *context, int chip_id, uint32_t address,
                           uint32_t *value)
{
  /* The read hook runs before the bounds check, so it also sees requests that are then rejected. */
  run_read_hook(context, ORVANEOS_MOCK_REGISTERS, chip_id, 0, 0, address, 4);
  const uint8_t *bytes = chain_bytes(context, chip_id, address, 4);
  if (bytes == NULL || value == NULL)
    return -1;
  *value = (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16
           | (uint32_t)bytes[3] << 24;
  return 0;
}

static uint32_t merge_word(uint32_t old, uint32_t value, uint32_t byte_mask)
{
  /* For example, old 0xAABBCCDD, value 0x11223344 and mask 0x3 give 0xAABB3344. */
  for (int k = 0; k < 4; k++)
    if (byte_mask & (1u << k))
      old = (old & ~(0xFFu << (8 * k))) | (value & (0xFFu << (8 * k)));
  return old;
}

static int write_space_word(orvane_context_t *context, uint32_t address, uint32_t value,
                            uint32_t byte_mask)
{
  mock_board *board = mock_board_of(context);
  if (board == NULL)
    return -1;
  /* This is a read-modify-write of one sparse entry, so bytes outside the mask keep their stored
     value. */
  uint32_t word = merge_word((uint32_t)mock_sparse_get(&board->space, address), value, byte_mask);
  if (mock_sparse_put(&board->space, address, word) != 0)
    return -1;
  /* The count is 1 here because the space holds one word per address, while the chain hooks count
     bytes. */
  run_hook(context, ORVANEOS_MOCK_SPACE, 0, 0, 0, address, 1);
  return 0;
}

int qor_register_read_check_lock(orvane_context_t *context, uint32_t address,
                                 uint32_t *value, int lock_mask)
{
  /* lock_mask is only logged, and nothing checks or holds a lock. */
  if (mock_call(__func__, context, NULL, 2, LL(address), LL(lock_mask)) || value == NULL
      || context == NULL)
    return -1;
  /* Reads one word of the sparse register space, not the chip chains. */
  run_read_hook(context, ORVANEOS_MOCK_SPACE, 0, 0, 0, address, 1);
  *value = orvaneos_mock_get_space_word(context, address);
  return 0;
}

int qor_register_write_lock(orvane_context_t *context, uint32_t address, uint32_t value,
                            uint32_t byte_mask, int lock_mask)
{
  if (mock_call(__func__, context, NULL, 4, LL(address), LL(value), LL(byte_mask),
                LL(lock_mask)))
    return -1;
  /* Writes to the sparse space, and bytes whose mask bit is clear keep their old value. */
  return write_space_word(context, address, value, byte_mask);
}

int qor_register_read_user_check_lock(orvane_context_t *context, int chip_id,
                                      uint32_t address, uint32_t *value, int lock_mask)
{
  if (mock_call(__func__, context, NULL, 3, LL(chip_id), LL(address), LL(lock_mask)))
    return -1;
  /* Here address is a byte offset into the chip's chain, and the word is assembled little-endian
     from 4 bytes there. */
  return read_chain_word(context, chip_id, address, value);
}

int qor_register_write_user_lock(orvane_context_t *context, int chip_id, uint32_t address,
                                 uint32_t value, uint32_t byte_mask, int lock_mask)
{
  if (mock_call(__func__, context, NULL, 5, LL(chip_id), LL(address), LL(value),
                LL(byte_mask), LL(lock_mask)))
    return -1;
  return write_chain_word(context, chip_id, address, value, byte_mask);
}

int qor_mec_mapped_registers_read(qor_control_stream_t *stream, int chip_id,
                                  uint32_t first_address, mapped_registers_data_t *items,
                                  size_t count)
{
  orvane_context_t *context = stream_context(stream);
  /* Here count is a number of chain bytes, and each item receives one byte. A NULL items array is
     accepted only with count 0. */
  if (mock_call(__func__, context, NULL, 3, LL(chip_id), LL(first_address), LL(count))
      || (items == NULL && count > 0))
    return -1;
  /* The hook covers the whole range before the bounds check rejects a request that runs past the
     chain. */
  run_read_hook(context, ORVANEOS_MOCK_REGISTERS, chip_id, 0, 0, first_address, count);
  const uint8_t *bytes = chain_bytes(context, chip_id, first_address, count);
  if (bytes == NULL)
    return -1;
  /* Each item gets one byte widened to the item type, so the upper bits are zero. */
  for (size_t i = 0; i < count; i++)
    items[i] = bytes[i];
  return 0;
}

int qor_mec_mapped_registers_write(qor_control_stream_t *stream, int chip_id,
                                   uint32_t first_address,
                                   const mapped_registers_data_t *items, size_t count)
{
  orvane_context_t *context = stream_context(stream);
  /* extra hands the item array and its size in bytes to mock_call_with, in addition to the numeric
     arguments. */
  mock_extra extra = {NULL, items, items != NULL ? count * sizeof *items : 0};
  if (mock_call_with(__func__, context, NULL, &extra, 3, LL(chip_id), LL(first_address),
                     LL(count))
      || (items == NULL && count > 0))
    return -1;
  uint8_t *bytes = chain_bytes(context, chip_id, first_address, count);
  if (bytes == NULL)
    return -1;
  /* Only the items whose valid flag (bit 8) is set are written. */
  for (size_t i = 0; i < count; i++)
    if (items[i] & 0x100)
      bytes[i] = (uint8_t)items[i];
  /* The hook reports the whole range, including items skipped for a clear flag. */
  run_hook(context, ORVANEOS_MOCK_REGISTERS, chip_id, 0, 0, first_address, count);
  return 0;
}

int qor_mec_mapped_registers_read_legacy(qor_control_stream_t *stream, int chip_id,
                                         uint32_t address, uint32_t *value)
{
  orvane_context_t *context = stream_context(stream);
  if (mock_call(__func__, context, NULL, 2, LL(chip_id), LL(address)))
    return -1;
  /* Behaves like qor_register_read_user_check_lock, but takes its context from the stream and has
     no lock mask. */
  return read_chain_word(context, chip_id, address, value);
}

int qor_mec_mapped_registers_write_legacy(qor_control_stream_t *stream, int chip_id,
                                          uint32_t address, uint32_t value,
                                          uint32_t byte_mask)
{
  orvane_context_t *context = stream_context(stream);
  if (mock_call(__func__, context, NULL, 4, LL(chip_id), LL(address), LL(value),
                LL(byte_mask)))
    return -1;
  /* Behaves like qor_register_write_user_lock, but takes its context from the stream. */
  return write_chain_word(context, chip_id, address, value, byte_mask);
}

/* The store's side of the memory transfers of both interface generations,
   once the call is logged. */
static int read_memory_items(orvane_context_t *context, int chip_id, uint8_t high_byte,
                             uint8_t memory_id, uint32_t first_item,
                             mapped_memories_data_t *items, size_t count)
{
  /* A NULL items array is allowed only for count 0. A NULL context fails here even after mock_call
     accepted it. */
  if ((items == NULL && count > 0) || context == NULL)
    return -1;
  run_read_hook(context, ORVANEOS_MOCK_MEMORY, chip_id, high_byte, memory_id, first_item, count);
  /* Item numbers come from uint32_t arithmetic, so first_item + i wraps at 2^32. */
  for (size_t i = 0; i < count; i++)
    items[i] = orvaneos_mock_get_memory_item(context, chip_id, high_byte, memory_id,
                                             first_item + (uint32_t)i);
  return 0;
}

static int write_memory_items(orvane_context_t *context, int chip_id, uint8_t high_byte,
                              uint8_t memory_id, uint32_t first_item,
                              const mapped_memories_data_t *items, size_t count)
{
  if ((items == NULL && count > 0) || context == NULL)
    return -1;
  /* Items are stored one at a time, and then a single hook call covers the whole range. */
  for (size_t i = 0; i < count; i++)
    orvaneos_mock_set_memory_item(context, chip_id, high_byte, memory_id,
                                  first_item + (uint32_t)i, items[i]);
  run_hook(context, ORVANEOS_MOCK_MEMORY, chip_id, high_byte, memory_id, first_item, count);
  return 0;
}

#ifdef ORVANEOS_OLDER_EDITION
int qor_mec_mapped_memories_read(qor_control_stream_t *stream, int chip_id, uint8_t high_byte,
                                 uint8_t memory_id, uint32_t first_item,
                                 mapped_memories_data_t *items, size_t count)
{
  orvane_context_t *context = stream_context(stream);
  /* The older interface has no flags argument, and in both editions the flags are only logged. */
  if (mock_call(__func__, context, NULL, 5, LL(chip_id), LL(high_byte), LL(memory_id),
                LL(first_item), LL(count)))
    return -1;
  return read_memory_items(context, chip_id, high_byte, memory_id, first_item, items, count);
}

int qor_mec_mapped_memories_write(qor_control_stream_t *stream, int chip_id, uint8_t high_byte,
                                  uint8_t memory_id, uint32_t first_item,
                                  const mapped_memories_data_t *items, size_t count)
{
  orvane_context_t *context = stream_context(stream);
  mock_extra extra = {NULL, items, items != NULL ? count * sizeof *items : 0};
  if (mock_call_with(__func__, context, NULL, &extra, 5, LL(chip_id), LL(high_byte),
                     LL(memory_id), LL(first_item), LL(count)))
    return -1;
  return write_memory_items(context, chip_id, high_byte, memory_id, first_item, items, count);
}
#else
int qor_mec_mapped_memories_read_with_flags(qor_control_stream_t *stream, int chip_id,
                                            uint8_t high_byte, uint8_t memory_id,
                                            uint32_t first_item,
                                            mapped_memories_data_t *items, size_t count,
                                            int flags)
{
  orvane_context_t *context = stream_context(stream);
  if (mock_call(__func__, context, NULL, 6, LL(chip_id), LL(high_byte), LL(memory_id),
                LL(first_item), LL(count), LL(flags)))
    return -1;
  return read_memory_items(context, chip_id, high_byte, memory_id, first_item, items, count);
}

int qor_mec_mapped_memories_write_with_flags(qor_control_stream_t *stream, int chip_id,
                                             uint8_t high_byte, uint8_t memory_id,
                                             uint32_t first_item,
                                             const mapped_memories_data_t *items,
                                             size_t count, int flags)
{
  orvane_context_t *context = stream_context(stream);
  mock_extra extra = {NULL, items, items != NULL ? count * sizeof *items : 0};
  if (mock_call_with(__func__, context, NULL, &extra, 6, LL(chip_id), LL(high_byte),
                     LL(memory_id), LL(first_item), LL(count), LL(flags)))
    return -1;
  return write_memory_items(context, chip_id, high_byte, memory_id, first_item, items, count);
}
#endif

int qor_mec_mapped_memories_write_legacy(qor_control_stream_t *stream, int chip_id,
                                         uint32_t address, uint32_t value,
                                         uint32_t byte_mask)
{
  orvane_context_t *context = stream_context(stream);
  if (mock_call(__func__, context, NULL, 4, LL(chip_id), LL(address), LL(value),
                LL(byte_mask)))
    return -1;
  /* Kept in the register space at the chip's word address. */
  return write_space_word(context, (uint32_t)chip_id << 23 | address, value, byte_mask);
}

static int copy_checksum(orvane_context_t *context, char *buffer, size_t size)
{
  /* A NULL or zero-size buffer fails before anything is read from the card. */
  if (buffer == NULL || size == 0)
    return -1;
  /* snprintf truncates to size - 1 characters and always terminates. The checksum is the card's
     single value whatever chip_id is asked for. */
  snprintf(buffer, size, "%s", mock_card(context)->checksum);
  return 0;
}

int qor_get_bitstream_checksum_lock(orvane_context_t *context, int chip_id, char *buffer,
                                    size_t size, int lock_mask)
{
  if (mock_call(__func__, context, NULL, 2, LL(chip_id), LL(lock_mask)))
    return -1;
  return copy_checksum(context, buffer, size);
}

int qor_get_bitstream_checksum_mec(qor_control_stream_t *stream, int chip_id, char *buffer,
                                   size_t size)
{
  if (mock_call(__func__, stream_context(stream), NULL, 1, LL(chip_id)))
    return -1;
  /* The stream's context is looked up again here, and a NULL stream reaches copy_checksum with a
     NULL context. */
  return copy_checksum(stream_context(stream), buffer, size);
}

/* Simulation and debug calls that only succeed or fail. */
#define MOCK_SIM_CALL(text, ...) \
  return mock_call(__func__, context, text, __VA_ARGS__) ? -1 : 0

/* MOCK_SIM_CALL expands to a return that uses the parameter named context, so each of these
   functions must keep that name. Their only effect is the logged call, with the string passed as
   its text. */
int qor_enable_fprintf(orvane_context_t *context, const char *directory) { MOCK_SIM_CALL(directory, 0); }
int qor_enable_watchnodes(orvane_context_t *context, const char *directory) { MOCK_SIM_CALL(directory, 0); }
int qor_disable_watchnodes(orvane_context_t *context) { MOCK_SIM_CALL(NULL, 0); }
int qor_flush_watchnodes(orvane_context_t *context) { MOCK_SIM_CALL(NULL, 0); }
int qor_restrict_watchnodes(orvane_context_t *context, const char *kernel, int first_cycle,
                            int last_cycle)
{
  /* The cycle bounds are logged as the two numeric arguments, and nothing is stored. */
  MOCK_SIM_CALL(kernel, 2, LL(first_cycle), LL(last_cycle));
}
int qor_redirect_debug_output(orvane_context_t *context, const char *file) { MOCK_SIM_CALL(file, 0); }
int qor_redirect_debug_output_to_stdout(orvane_context_t *context) { MOCK_SIM_CALL(NULL, 0); }

static orvaneos_sim_param *find_sim_param(orvane_context_t *context, const char *name)
{
  /* This is a linear search that returns the first match, and context must not be NULL. */
  for (int i = 0; i < context->num_sim_params; i++)
    if (strcmp(context->sim_params[i].name, name) == 0)
      return &context->sim_params[i];
  return NULL;
}

int qor_get_sim_param(orvane_context_t *context, const char *name, char *buffer, size_t size)
{
  /* A NULL context, name or buffer, or a zero size, fails after the call is logged. */
  if (mock_call(__func__, context, name, 0) || context == NULL || name == NULL
      || buffer == NULL || size == 0)
    return -1;
  orvaneos_sim_param *param = find_sim_param(context, name);
  if (param == NULL) {
    /* An unknown name records an error on the context, and the buffer is left untouched. */
    orvaneos_push_error(context, -1, "unknown simulation parameter");
    return -1;
  }
  /* A value longer than size - 1 characters is truncated. */
  snprintf(buffer, size, "%s", param->value);
  return 0;
}

int qor_set_sim_param(orvane_context_t *context, const char *name, const char *value)
{
  if (mock_call(__func__, context, name, 0) || context == NULL || name == NULL
      || strlen(name) >= sizeof context->sim_params[0].name)
    return -1;
  orvaneos_sim_param *param = find_sim_param(context, name);
  /* Since an existing name is found first, a name is never stored twice. A new name takes the next
     free entry until ORVANEOS_SIM_PARAMS are in use. */
  if (param == NULL) {
    if (context->num_sim_params == ORVANEOS_SIM_PARAMS) {
      orvaneos_push_error(context, -1, "too many simulation parameters");
      return -1;
    }
    param = &context->sim_params[context->num_sim_params++];
    snprintf(param->name, sizeof param->name, "%s", name);
  }
  /* A NULL value is stored as the empty string, and a long value is truncated to the field. */
  snprintf(param->value, sizeof param->value, "%s", value != NULL ? value : "");
  return 0;
}
