/* Mock edition: configuration, cards, call log, failure injection and the
   live-object counters. */
#include "mock.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Holds the mock edition's settings (mock_state) and the path every mock call takes:
   mock_call_with appends a log entry, consumes a matching armed failure and, when one fires,
   leaves an error on the context. Tests set up cards and daemon answers through the setters, arm
   failures by function name or transfer faults by context, direction and stream, read the log
   back, and read the live counters. mock_lock guards the log, the failures, the stream faults and
   the counters. A separate lock and condition let a test pause transfers. Defaults are set once by
   a load-time constructor and again by orvaneos_mock_reset. */
#define MOCK_MAX_FAILURES 32
#define MOCK_MAX_STREAM_FAULTS 16

/* skip is the number of matching calls that still pass; count is the number of failures left,
   where 0 means none and a negative value means every later call fails. */
typedef struct mock_failure {
  char function[64];
  int skip;
  int count;
} mock_failure;

/* A NULL context matches every context. skip is the number of matching transfers that pass before
   the fault fires. */
typedef struct mock_stream_fault {
  orvane_context_t *context;
  qor_stream_direction direction;
  int id;
  int skip;
  orvaneos_mock_transfer_fault fault;
} mock_stream_fault;

mock_config mock_state;

/* Guards the log, the failures, the stream faults and the counters. */
static pthread_mutex_t mock_lock = PTHREAD_MUTEX_INITIALIZER;
/* Each entry owns its copy of data; the array grows as 64, 128, 256 and so on. */
static orvaneos_mock_call *mock_log;
static size_t mock_log_size;
static size_t mock_log_capacity;
static mock_failure mock_failures[MOCK_MAX_FAILURES];
static int mock_num_failures;
static mock_stream_fault mock_stream_faults[MOCK_MAX_STREAM_FAULTS];
static int mock_num_stream_faults;
static int mock_live[LIVE_KINDS];
/* Set by the first of the constructor, a mock call or a reset, so the defaults are applied once
   before use. */
static int mock_initialised;

static pthread_mutex_t hold_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t hold_released = PTHREAD_COND_INITIALIZER;
/* While nonzero, mock_wait_while_held blocks. */
static int hold_transfers;

/* Requires: mock_lock held. */
static void clear_log(void)
{
  /* Frees only each entry's data copy; the array and its capacity are kept for reuse. */
  for (size_t i = 0; i < mock_log_size; i++)
    free(mock_log[i].data);
  mock_log_size = 0;
}

/* Requires: mock_lock held. */
static void set_defaults(void)
{
  /* Wipes the device cards, hooks, device list and paired device. The default card has both modes
     enabled but mec_supported is 0, so qor_is_mec_mode_supported answers 0 until
     orvaneos_mock_set_mec_supported(1) is called. */
  memset(&mock_state, 0, sizeof mock_state);
  orvaneos_mock_card *card = &mock_state.default_card;
  card->card_type = QOR_CARD_TYPE_ALDER;
  card->mec_mode_supported[MEC_CONTROL_DMA] = 1;
  card->mec_mode_supported[MEC_CONTROL_PIO] = 1;
  card->input_streams = 4;
  card->output_streams = 4;
  card->chip_ids[0] = 0;
  card->chip_ids[1] = 1;
  snprintf(mock_state.pool_device, sizeof mock_state.pool_device, "mock0");
  mock_state.quanta_granted = 1;
  mock_num_failures = 0;
  mock_num_stream_faults = 0;
  /* The live counters are not touched, so counts carry over across a reset. */
  clear_log();
}

/* Defaults hold before a test touched anything. Requires: mock_lock held. */
static void ensure_initialised(void)
{
  if (!mock_initialised) {
    set_defaults();
    mock_initialised = 1;
  }
}

/* Runs before main, so setters called before any mock call still start from the defaults. */
__attribute__((constructor)) static void mock_init(void)
{
  pthread_mutex_lock(&mock_lock);
  ensure_initialised();
  pthread_mutex_unlock(&mock_lock);
}

void orvaneos_mock_reset(void)
{
  pthread_mutex_lock(&mock_lock);
  set_defaults();
  mock_initialised = 1;
  pthread_mutex_unlock(&mock_lock);
  /* Runs after mock_lock is released. Threads waiting in mock_wait_while_held are woken. */
  orvaneos_mock_hold_transfers(0);
  mock_rings_reset();
}

/* ---- Cards ---- */

void orvaneos_mock_get_default_card(orvaneos_mock_card *card) { *card = mock_state.default_card; }
/* Contexts that already copied a card keep their own copy. */
void orvaneos_mock_set_default_card(const orvaneos_mock_card *card) { mock_state.default_card = *card; }

int orvaneos_mock_set_device_card(const char *device_name, const orvaneos_mock_card *card)
{
  /* The name plus its terminator must fit in ORVANEOS_NAME_SIZE bytes. */
  if (device_name == NULL || card == NULL || strlen(device_name) >= ORVANEOS_NAME_SIZE)
    return -1;
  mock_device_card *slot = NULL;
  for (int i = 0; i < mock_state.num_device_cards; i++)
    if (strcmp(mock_state.device_cards[i].name, device_name) == 0)
      slot = &mock_state.device_cards[i];
  /* A name that is already registered has its card replaced; otherwise a new slot is taken, and
     the call returns -1 once all eight slots are used. */
  if (slot == NULL) {
    if (mock_state.num_device_cards == MOCK_MAX_DEVICE_CARDS)
      return -1;
    slot = &mock_state.device_cards[mock_state.num_device_cards++];
    snprintf(slot->name, sizeof slot->name, "%s", device_name);
  }
  slot->card = *card;
  return 0;
}

const orvaneos_mock_card *mock_device_card_for(const char *device_name)
{
  for (int i = 0; device_name != NULL && i < mock_state.num_device_cards; i++)
    if (strcmp(mock_state.device_cards[i].name, device_name) == 0)
      return &mock_state.device_cards[i].card;
  return NULL;
}

void orvaneos_mock_set_context_card(orvane_context_t *context, const orvaneos_mock_card *card)
{
  mock_board *board = mock_board_of(context);
  if (board == NULL || card == NULL)
    return;
  /* The card is copied, so later changes to the caller's card do not reach the context. */
  board->card = *card;
  board->has_card = 1;
}

const orvaneos_mock_card *mock_card(orvane_context_t *context)
{
  mock_board *board = mock_board_of(context);
  return board != NULL && board->has_card ? &board->card : &mock_state.default_card;
}

mock_board *mock_board_of(orvane_context_t *context)
{
  return context != NULL ? context->edition : NULL;
}

void orvaneos_mock_set_card_type(orvane_card_type_t type) { mock_state.default_card.card_type = type; }

void orvaneos_mock_set_mec_supported(int supported)
{
  mock_state.default_card.mec_supported = supported;
}

void orvaneos_mock_set_mec_mode_supported(mec_control_stream_mode_t mode, int supported)
{
  /* Other modes are ignored, matching the check in qor_is_mec_mode_supported. */
  if (mode == MEC_CONTROL_DMA || mode == MEC_CONTROL_PIO)
    mock_state.default_card.mec_mode_supported[mode] = supported;
}

void orvaneos_mock_set_stream_counts(int inputs, int outputs)
{
  mock_state.default_card.input_streams = inputs;
  mock_state.default_card.output_streams = outputs;
}

void orvaneos_mock_set_fpga_id(int id) { mock_state.default_card.fpga_id = id; }

void orvaneos_mock_set_bitstream_checksum(const char *checksum)
{
  snprintf(mock_state.default_card.checksum, sizeof mock_state.default_card.checksum, "%s",
           checksum != NULL ? checksum : "");
}

/* Stored as 0 or 1. */
void orvaneos_mock_set_simulation(int simulation) { mock_state.simulation = simulation != 0; }

/* ---- Daemon ---- */

void orvaneos_mock_set_pool_devices(const char *main_device, const char *paired)
{
  snprintf(mock_state.pool_device, sizeof mock_state.pool_device, "%s",
           main_device != NULL ? main_device : "");
  /* Only NULL means no paired device; an empty string still counts as a paired device with an
     empty name. */
  mock_state.has_paired_device = paired != NULL;
  snprintf(mock_state.paired_device, sizeof mock_state.paired_device, "%s",
           paired != NULL ? paired : "");
}

void orvaneos_mock_set_quanta_granted(int count) { mock_state.quanta_granted = count; }

void orvaneos_mock_set_devices(const qortop_device *devices, int count)
{
  /* A negative count or NULL devices clears the list, and counts above 64 are cut to 64. */
  if (count < 0 || devices == NULL)
    count = 0;
  if (count > MOCK_MAX_DEVICES)
    count = MOCK_MAX_DEVICES;
  if (count > 0)
    memcpy(mock_state.devices, devices, (size_t)count * sizeof *devices);
  mock_state.num_devices = count;
}

void orvaneos_mock_set_write_hook(orvaneos_mock_write_hook hook, void *arg)
{
  mock_state.write_hook = hook;
  mock_state.write_hook_arg = arg;
}

void orvaneos_mock_set_read_hook(orvaneos_mock_read_hook hook, void *arg)
{
  mock_state.read_hook = hook;
  mock_state.read_hook_arg = arg;
}

/* ---- Failures ---- */

void orvaneos_mock_fail(const char *function, int skip, int count)
{
  pthread_mutex_lock(&mock_lock);
  mock_failure *slot = NULL;
  /* Arming a function again overwrites its skip and count. When all 32 slots hold other functions,
     the request is dropped. */
  for (int i = 0; i < mock_num_failures; i++)
    if (strcmp(mock_failures[i].function, function) == 0)
      slot = &mock_failures[i];
  if (slot == NULL && mock_num_failures < MOCK_MAX_FAILURES)
    slot = &mock_failures[mock_num_failures++];
  if (slot != NULL) {
    snprintf(slot->function, sizeof slot->function, "%s", function);
    slot->skip = skip;
    slot->count = count;
  }
  pthread_mutex_unlock(&mock_lock);
}

int orvaneos_mock_push_error(orvane_context_t *context, int code, const char *text)
{
  return orvaneos_push_error(context, code, text);
}

void mock_error(orvane_context_t *context, int code, const char *format, ...)
{
  /* The formatted text is cut to 255 characters. */
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  orvaneos_push_error(context, code, text);
}

/* Requires: mock_lock held. */
static int take_failure(const char *function)
{
  /* Only the first slot with this name decides. Example: with skip 2 and count 1, calls 1 and 2
     pass, call 3 fails, and call 4 passes because count has reached 0. */
  for (int i = 0; i < mock_num_failures; i++) {
    mock_failure *failure = &mock_failures[i];
    if (strcmp(failure->function, function) != 0)
      continue;
    if (failure->skip > 0) {
      failure->skip--;
      return 0;
    }
    if (failure->count == 0)
      return 0;
    if (failure->count > 0)
      failure->count--;
    return 1;
  }
  return 0;
}

void orvaneos_mock_stream_fault(orvane_context_t *context, qor_stream_direction direction,
                                int id, int skip, orvaneos_mock_transfer_fault fault)
{
  pthread_mutex_lock(&mock_lock);
  /* Once 16 faults are pending, further requests are ignored. */
  if (mock_num_stream_faults < MOCK_MAX_STREAM_FAULTS)
    mock_stream_faults[mock_num_stream_faults++] =
        (mock_stream_fault){context, direction, id, skip, fault};
  pthread_mutex_unlock(&mock_lock);
}

orvaneos_mock_transfer_fault mock_take_stream_fault(orvane_context_t *context,
                                                    qor_stream_direction direction, int id)
{
  orvaneos_mock_transfer_fault taken = 0;
  pthread_mutex_lock(&mock_lock);
  /* At most one fault fires per call. A matching entry that still has skips is decremented and
     passed over, and the scan goes on to later entries. */
  for (int i = 0; i < mock_num_stream_faults && taken == 0; i++) {
    mock_stream_fault *fault = &mock_stream_faults[i];
    if ((fault->context != NULL && fault->context != context)
        || fault->direction != direction || fault->id != id)
      continue;
    if (fault->skip > 0) {
      fault->skip--;
      continue;
    }
    taken = fault->fault;
    /* The last entry moves into the freed slot, so the order of the pending faults changes. */
    mock_stream_faults[i] = mock_stream_faults[--mock_num_stream_faults];
  }
  pthread_mutex_unlock(&mock_lock);
  return taken;
}

void orvaneos_mock_hold_transfers(int hold)
{
  pthread_mutex_lock(&hold_lock);
  hold_transfers = hold;
  /* Every waiter wakes and rechecks the flag, so setting a nonzero hold again keeps them blocked. */
  pthread_cond_broadcast(&hold_released);
  pthread_mutex_unlock(&hold_lock);
}

void mock_wait_while_held(void)
{
  pthread_mutex_lock(&hold_lock);
  /* The loop rechecks the flag after each wake-up, so a thread only leaves once the hold is
     lifted. */
  while (hold_transfers)
    pthread_cond_wait(&hold_released, &hold_lock);
  pthread_mutex_unlock(&hold_lock);
}

/* ---- Call log ---- */

/* Requires: mock_lock held. Returns the new entry, or NULL when the log
   cannot grow (the call is then not logged but still answered). */
static orvaneos_mock_call *append_call(void)
{
  if (mock_log_size == mock_log_capacity) {
    size_t capacity = mock_log_capacity ? 2 * mock_log_capacity : 64;
    orvaneos_mock_call *grown = realloc(mock_log, capacity * sizeof *grown);
    if (grown == NULL)
      return NULL;
    mock_log = grown;
    mock_log_capacity = capacity;
  }
  return &mock_log[mock_log_size++];
}

/* Requires: mock_lock held. */
static void fill_call(orvaneos_mock_call *call, const char *function,
                      orvane_context_t *context, const char *text, const mock_extra *extra,
                      int num_args, va_list args)
{
  /* Zeroing leaves data NULL and data_size 0 when no copy is made or malloc fails. */
  memset(call, 0, sizeof *call);
  call->function = function;
  call->context = context;
  snprintf(call->text, sizeof call->text, "%s", text != NULL ? text : "");
  if (extra != NULL) {
    snprintf(call->text2, sizeof call->text2, "%s", extra->text2 != NULL ? extra->text2 : "");
    if (extra->data != NULL && extra->data_size > 0) {
      call->data = malloc(extra->data_size);
      if (call->data != NULL) {
        memcpy(call->data, extra->data, extra->data_size);
        call->data_size = extra->data_size;
      }
    }
  }
  /* Arguments beyond ORVANEOS_MOCK_MAX_ARGS are not read from the list. */
  if (num_args > ORVANEOS_MOCK_MAX_ARGS)
    num_args = ORVANEOS_MOCK_MAX_ARGS;
  call->num_args = num_args;
  for (int i = 0; i < num_args; i++)
    call->args[i] = va_arg(args, long long);
}

int mock_call_with(const char *function, orvane_context_t *context, const char *text,
                   const mock_extra *extra, int num_args, ...)
{
  pthread_mutex_lock(&mock_lock);
  ensure_initialised();
  orvaneos_mock_call *call = append_call();
  if (call != NULL) {
    va_list args;
    va_start(args, num_args);
    fill_call(call, function, context, text, extra, num_args, args);
    va_end(args);
  }
  /* The failure is consumed even when the log could not grow. */
  int fail = take_failure(function);
  pthread_mutex_unlock(&mock_lock);
  /* The error is pushed after mock_lock is released, because orvaneos_push_error takes the
     context's own lock. With a NULL context the failure is returned but no error is left. */
  if (fail && context != NULL)
    mock_error(context, ORVANEOS_MOCK_FAILURE_CODE, "mock: injected failure in %s", function);
  return fail;
}

size_t orvaneos_mock_call_count(void)
{
  pthread_mutex_lock(&mock_lock);
  size_t size = mock_log_size;
  pthread_mutex_unlock(&mock_lock);
  return size;
}

const orvaneos_mock_call *orvaneos_mock_call_at(size_t index)
{
  pthread_mutex_lock(&mock_lock);
  /* The pointer points into the log array, so a later append that grows the array, or a clear, can
     move or reuse the entry. */
  const orvaneos_mock_call *call = index < mock_log_size ? &mock_log[index] : NULL;
  pthread_mutex_unlock(&mock_lock);
  return call;
}

size_t orvaneos_mock_calls_named(const char *function)
{
  size_t count = 0;
  pthread_mutex_lock(&mock_lock);
  for (size_t i = 0; i < mock_log_size; i++)
    count += strcmp(mock_log[i].function, function) == 0;
  pthread_mutex_unlock(&mock_lock);
  return count;
}

const orvaneos_mock_call *orvaneos_mock_last_call(const char *function)
{
  const orvaneos_mock_call *found = NULL;
  pthread_mutex_lock(&mock_lock);
  /* The scan runs from the newest entry backwards. */
  for (size_t i = mock_log_size; i > 0 && found == NULL; i--)
    if (strcmp(mock_log[i - 1].function, function) == 0)
      found = &mock_log[i - 1];
  pthread_mutex_unlock(&mock_lock);
  return found;
}

void orvaneos_mock_clear_calls(void)
{
  pthread_mutex_lock(&mock_lock);
  clear_log();
  pthread_mutex_unlock(&mock_lock);
}

/* ---- Live objects ---- */

void mock_live_add(mock_live_kind kind, int delta)
{
  pthread_mutex_lock(&mock_lock);
  /* Counters can go below zero; the kind is used as an index without a range check. */
  mock_live[kind] += delta;
  pthread_mutex_unlock(&mock_lock);
}

void orvaneos_mock_get_live(orvaneos_mock_live *live)
{
  pthread_mutex_lock(&mock_lock);
  live->contexts = mock_live[LIVE_CONTEXTS];
  live->open_boards = mock_live[LIVE_OPEN_BOARDS];
  live->daemon_connections = mock_live[LIVE_DAEMON_CONNECTIONS];
  live->pools = mock_live[LIVE_POOLS];
  live->quanta = mock_live[LIVE_QUANTA];
  live->control_streams = mock_live[LIVE_CONTROL_STREAMS];
  live->open_control_streams = mock_live[LIVE_OPEN_CONTROL_STREAMS];
  live->open_streams = mock_live[LIVE_OPEN_STREAMS];
  live->ring_buffers = mock_live[LIVE_RING_BUFFERS];
  pthread_mutex_unlock(&mock_lock);
}
