/*
 * Mock edition: control streams, register and memory transfers, simulation
 * and debug control. The mock card holds no register contents: writes are
 * logged, reads give zeros.
 */
#include "mock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Casts each logged argument to long long, the type mock_call reads with va_arg; passing a
   narrower type there would be undefined behaviour. */
#define LL(x) ((long long)(x))

/* Mock control stream: the context given at init, the mode chosen there and an open flag. No
   register or memory contents are held. */
struct qor_control_stream {
  orvane_context_t *context;
  int mode;
  int is_open;
};

/* A NULL stream yields a NULL context, so mock_call still logs the call but an injected failure
   pushes no error entry. */
static orvane_context_t *stream_context(qor_control_stream_t *stream)
{
  return stream != NULL ? stream->context : NULL;
}

qor_control_stream_t *qor_mec_alloc_control_stream(void)
{
  /* An injected failure returns NULL before anything is allocated. Otherwise the zeroed stream
     carries mode -1 until qor_mec_init_control_stream sets one. */
  if (mock_call(__func__, NULL, NULL, 0))
    return NULL;
  qor_control_stream_t *stream = calloc(1, sizeof *stream);
  if (stream != NULL)
    stream->mode = -1;
  return stream;
}

int qor_mec_init_control_stream(orvane_context_t *context, qor_control_stream_t *stream,
                                mec_control_stream_mode_t mode)
{
  /* mock_call comes before the NULL check, so the call is logged and a failure rule is consumed
     even when the stream is NULL. */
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
  stream->is_open = 1;
  return 0;
}

int qor_mec_close_control_stream(qor_control_stream_t *stream)
{
  if (mock_call(__func__, stream_context(stream), NULL, 0) || stream == NULL)
    return -1;
  stream->is_open = 0;
  return 0;
}

void qor_mec_free_control_stream(qor_control_stream_t *stream)
{
  /* Logged and freed even when a failure is armed, since this function has no result through which
     to report one. */
  mock_call(__func__, NULL, NULL, 0);
  free(stream);
}

int qor_mec_reset(qor_control_stream_t *stream)
{
  /* Reset has no modelled effect; the result only reflects an injected failure. */
  return mock_call(__func__, stream_context(stream), NULL, 0) ? -1 : 0;
}

int qor_mec_signal_toggle(qor_control_stream_t *stream, int chip, int signal)
{
  return mock_call(__func__, stream_context(stream), NULL, 2, LL(chip), LL(signal)) ? -1 : 0;
}

int qor_register_read_check_lock(orvane_context_t *context, uint32_t address,
                                 uint32_t *value, int lock_mask)
{
  /* Register reads give 0 on success; the address and lock mask are logged so tests can check
     them. */
  if (mock_call(__func__, context, NULL, 2, LL(address), LL(lock_mask)) || value == NULL)
    return -1;
  *value = 0;
  return 0;
}

int qor_register_write_lock(orvane_context_t *context, uint32_t address, uint32_t value,
                            uint32_t byte_mask, int lock_mask)
{
  /* The written value and byte mask are only logged; a later read of the same address still
     returns 0. */
  return mock_call(__func__, context, NULL, 4, LL(address), LL(value), LL(byte_mask),
                   LL(lock_mask)) ? -1 : 0;
}

int qor_register_read_user_check_lock(orvane_context_t *context, int chip_id,
                                      uint32_t address, uint32_t *value, int lock_mask)
{
  if (mock_call(__func__, context, NULL, 3, LL(chip_id), LL(address), LL(lock_mask))
      || value == NULL)
    return -1;
  *value = 0;
  return 0;
}

int qor_register_write_user_lock(orvane_context_t *context, int chip_id, uint32_t address,
                                 uint32_t value, uint32_t byte_mask, int lock_mask)
{
  return mock_call(__func__, context, NULL, 5, LL(chip_id), LL(address), LL(value),
                   LL(byte_mask), LL(lock_mask)) ? -1 : 0;
}

int qor_mec_mapped_registers_read(qor_control_stream_t *stream, int chip_id,
                                  uint32_t first_address, mapped_registers_data_t *items,
                                  size_t count)
{
  /* A NULL items array is accepted only when count is 0; on success, all count items are zeroed. */
  if (mock_call(__func__, stream_context(stream), NULL, 3, LL(chip_id), LL(first_address),
                LL(count)) || (items == NULL && count > 0))
    return -1;
  if (count > 0)
    memset(items, 0, count * sizeof *items);
  return 0;
}

int qor_mec_mapped_registers_write(qor_control_stream_t *stream, int chip_id,
                                   uint32_t first_address,
                                   const mapped_registers_data_t *items, size_t count)
{
  (void)items;
  /* Item values are not logged; a test can check only the chip, first address and count. */
  return mock_call(__func__, stream_context(stream), NULL, 3, LL(chip_id),
                   LL(first_address), LL(count)) ? -1 : 0;
}

int qor_mec_mapped_registers_read_legacy(qor_control_stream_t *stream, int chip_id,
                                         uint32_t address, uint32_t *value)
{
  if (mock_call(__func__, stream_context(stream), NULL, 2, LL(chip_id), LL(address))
      || value == NULL)
    return -1;
  *value = 0;
  return 0;
}

int qor_mec_mapped_registers_write_legacy(qor_control_stream_t *stream, int chip_id,
                                          uint32_t address, uint32_t value,
                                          uint32_t byte_mask)
{
  return mock_call(__func__, stream_context(stream), NULL, 4, LL(chip_id), LL(address),
                   LL(value), LL(byte_mask)) ? -1 : 0;
}

int qor_mec_mapped_memories_read_with_flags(qor_control_stream_t *stream, int chip_id,
                                            uint8_t high_byte, uint8_t memory_id,
                                            uint32_t first_item,
                                            mapped_memories_data_t *items, size_t count,
                                            int flags)
{
  /* Six arguments are logged in signature order: chip, high byte, memory id, first item, count and
     flags. */
  if (mock_call(__func__, stream_context(stream), NULL, 6, LL(chip_id), LL(high_byte),
                LL(memory_id), LL(first_item), LL(count), LL(flags))
      || (items == NULL && count > 0))
    return -1;
  if (count > 0)
    memset(items, 0, count * sizeof *items);
  return 0;
}

int qor_mec_mapped_memories_write_with_flags(qor_control_stream_t *stream, int chip_id,
                                             uint8_t high_byte, uint8_t memory_id,
                                             uint32_t first_item,
                                             const mapped_memories_data_t *items,
                                             size_t count, int flags)
{
  (void)items;
  return mock_call(__func__, stream_context(stream), NULL, 6, LL(chip_id), LL(high_byte),
                   LL(memory_id), LL(first_item), LL(count), LL(flags)) ? -1 : 0;
}

int qor_mec_mapped_memories_write_legacy(qor_control_stream_t *stream, int chip_id,
                                         uint32_t address, uint32_t value,
                                         uint32_t byte_mask)
{
  return mock_call(__func__, stream_context(stream), NULL, 4, LL(chip_id), LL(address),
                   LL(value), LL(byte_mask)) ? -1 : 0;
}

/* Copies the configured checksum, cut to size - 1 characters and terminated; a NULL buffer or size
   0 fails without writing anything. */
static int copy_checksum(char *buffer, size_t size)
{
  if (buffer == NULL || size == 0)
    return -1;
  snprintf(buffer, size, "%s", mock_state.checksum);
  return 0;
}

int qor_get_bitstream_checksum_lock(orvane_context_t *context, int chip_id, char *buffer,
                                    size_t size, int lock_mask)
{
  /* A bad buffer is rejected by copy_checksum only after the call has been logged, and it pushes
     no error entry. */
  if (mock_call(__func__, context, NULL, 2, LL(chip_id), LL(lock_mask)))
    return -1;
  return copy_checksum(buffer, size);
}

int qor_get_bitstream_checksum_mec(qor_control_stream_t *stream, int chip_id, char *buffer,
                                   size_t size)
{
  if (mock_call(__func__, stream_context(stream), NULL, 1, LL(chip_id)))
    return -1;
  return copy_checksum(buffer, size);
}

/* Simulation and debug calls that only succeed or fail. */
#define MOCK_SIM_CALL(text, ...) \
  return mock_call(__func__, context, text, __VA_ARGS__) ? -1 : 0

/* The directory string goes into the log entry's text with no numeric arguments; it has no other
   effect. */
int qor_enable_fprintf(orvane_context_t *context, const char *directory) { MOCK_SIM_CALL(directory, 0); }
int qor_enable_watchnodes(orvane_context_t *context, const char *directory) { MOCK_SIM_CALL(directory, 0); }
int qor_disable_watchnodes(orvane_context_t *context) { MOCK_SIM_CALL(NULL, 0); }
int qor_flush_watchnodes(orvane_context_t *context) { MOCK_SIM_CALL(NULL, 0); }
int qor_restrict_watchnodes(orvane_context_t *context, const char *kernel, int first_cycle,
                            int last_cycle)
{
  /* The kernel name is logged as text and both cycle bounds as arguments. */
  MOCK_SIM_CALL(kernel, 2, LL(first_cycle), LL(last_cycle));
}
int qor_redirect_debug_output(orvane_context_t *context, const char *file) { MOCK_SIM_CALL(file, 0); }
int qor_redirect_debug_output_to_stdout(orvane_context_t *context) { MOCK_SIM_CALL(NULL, 0); }

/* Linear search of the context's own parameter table by exact name; callers must reject a NULL
   context and name first. */
static orvaneos_sim_param *find_sim_param(orvane_context_t *context, const char *name)
{
  for (int i = 0; i < context->num_sim_params; i++)
    if (strcmp(context->sim_params[i].name, name) == 0)
      return &context->sim_params[i];
  return NULL;
}

int qor_get_sim_param(orvane_context_t *context, const char *name, char *buffer, size_t size)
{
  /* The name is logged as the call's text. The argument checks come after mock_call, so a bad
     argument still leaves a log entry. */
  if (mock_call(__func__, context, name, 0) || context == NULL || name == NULL
      || buffer == NULL || size == 0)
    return -1;
  orvaneos_sim_param *param = find_sim_param(context, name);
  /* An unknown name pushes an error with code -1 onto the context, unlike the argument checks,
     which push nothing. */
  if (param == NULL) {
    orvaneos_push_error(context, -1, "unknown simulation parameter");
    return -1;
  }
  snprintf(buffer, size, "%s", param->value);
  return 0;
}

int qor_set_sim_param(orvane_context_t *context, const char *name, const char *value)
{
  /* Names that do not fit are rejected rather than truncated, because a truncated stored name
     would never match a later lookup of the full name. */
  if (mock_call(__func__, context, name, 0) || context == NULL || name == NULL
      || strlen(name) >= sizeof context->sim_params[0].name)
    return -1;
  orvaneos_sim_param *param = find_sim_param(context, name);
  if (param == NULL) {
    if (context->num_sim_params == ORVANEOS_SIM_PARAMS) {
      orvaneos_push_error(context, -1, "too many simulation parameters");
      return -1;
    }
    /* A new name is appended; an existing one keeps its slot and only its value changes. */
    param = &context->sim_params[context->num_sim_params++];
    snprintf(param->name, sizeof param->name, "%s", name);
  }
  /* A NULL value stores an empty string; a longer value is cut to the field size. */
  snprintf(param->value, sizeof param->value, "%s", value != NULL ? value : "");
  return 0;
}
