/* Mock edition: configuration, call log and failure injection. */
#include "mock.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Size of the failure table; once all slots hold rules, orvaneos_mock_fail silently ignores a
   request for a new function name. */
#define MOCK_MAX_FAILURES 32

/* One injected-failure rule keyed by function name: the first skip calls pass, then count calls
   fail, and a negative count fails every later call. */
typedef struct mock_failure {
  char function[64];
  int skip;
  int count;
} mock_failure;

/* Settings the mock answers from; set_defaults rewrites them at load and on each
   orvaneos_mock_reset. */
mock_config mock_state;

static pthread_mutex_t mock_lock = PTHREAD_MUTEX_INITIALIZER;
/* Growable array of logged calls; only entries below mock_log_size are valid, and the capacity
   survives resets so the buffer is reused. */
static orvaneos_mock_call *mock_log;
static size_t mock_log_size;
static size_t mock_log_capacity;
static mock_failure mock_failures[MOCK_MAX_FAILURES];
static int mock_num_failures;
static int mock_initialised;

/* Restores the default card, drops all failure rules and empties the call log without freeing it;
   it runs at load, from orvaneos_mock_reset under mock_lock, and lazily from mock_call. */
static void set_defaults(void)
{
  memset(&mock_state, 0, sizeof mock_state);
  mock_state.card_type = QOR_CARD_TYPE_ALDER;
  mock_state.mec_mode_supported[MEC_CONTROL_DMA] = 1;
  mock_state.mec_mode_supported[MEC_CONTROL_PIO] = 1;
  mock_state.input_streams = 4;
  mock_state.output_streams = 4;
  snprintf(mock_state.pool_device, sizeof mock_state.pool_device, "mock0");
  mock_state.quanta_granted = 1;
  mock_num_failures = 0;
  mock_log_size = 0;
}

/* Defaults hold before a test touched anything. */
static void ensure_initialised(void)
{
  if (!mock_initialised) {
    set_defaults();
    mock_initialised = 1;
  }
}

/* Runs when the library is loaded, so the defaults hold even before the first mock_call reaches
   ensure_initialised. */
__attribute__((constructor)) static void mock_init(void)
{
  ensure_initialised();
}

void orvaneos_mock_reset(void)
{
  pthread_mutex_lock(&mock_lock);
  set_defaults();
  mock_initialised = 1;
  pthread_mutex_unlock(&mock_lock);
}

void orvaneos_mock_set_card_type(orvane_card_type_t type) { mock_state.card_type = type; }
void orvaneos_mock_set_mec_supported(int supported) { mock_state.mec_supported = supported; }

void orvaneos_mock_set_mec_mode_supported(mec_control_stream_mode_t mode, int supported)
{
  /* Only these two modes index mec_mode_supported; any other mode value is ignored rather than
     written out of bounds. */
  if (mode == MEC_CONTROL_DMA || mode == MEC_CONTROL_PIO)
    mock_state.mec_mode_supported[mode] = supported;
}

void orvaneos_mock_set_stream_counts(int inputs, int outputs)
{
  mock_state.input_streams = inputs;
  mock_state.output_streams = outputs;
}

void orvaneos_mock_set_fpga_id(int id) { mock_state.fpga_id = id; }

void orvaneos_mock_set_pool_devices(const char *main_device, const char *paired)
{
  snprintf(mock_state.pool_device, sizeof mock_state.pool_device, "%s",
           main_device != NULL ? main_device : "");
  mock_state.has_paired_device = paired != NULL;
  snprintf(mock_state.paired_device, sizeof mock_state.paired_device, "%s",
           paired != NULL ? paired : "");
}

void orvaneos_mock_set_quanta_granted(int count) { mock_state.quanta_granted = count; }

void orvaneos_mock_set_devices(const qortop_device *devices, int count)
{
  /* A negative count or a NULL array leaves zero devices, and a larger count is cut to
     MOCK_MAX_DEVICES records. */
  if (count < 0 || devices == NULL)
    count = 0;
  if (count > MOCK_MAX_DEVICES)
    count = MOCK_MAX_DEVICES;
  memcpy(mock_state.devices, devices, (size_t)count * sizeof *devices);
  mock_state.num_devices = count;
}

void orvaneos_mock_set_bitstream_checksum(const char *checksum)
{
  snprintf(mock_state.checksum, sizeof mock_state.checksum, "%s",
           checksum != NULL ? checksum : "");
}

void orvaneos_mock_fail(const char *function, int skip, int count)
{
  pthread_mutex_lock(&mock_lock);
  mock_failure *slot = NULL;
  /* Finds an existing rule with the same name, so a second request replaces that rule instead of
     adding a duplicate. */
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

/* Requires: mock_lock held. */
static int take_failure(const char *function)
{
  /* Only the first rule with the name is consulted. Example: with skip 2 and count 1, calls one
     and two pass while skip counts down, call three fails and leaves count at 0, and every later
     call passes. */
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

/* Requires: mock_lock held. Returns the new entry, or NULL when the log
   cannot grow (the call is then not logged but still answered). */
static orvaneos_mock_call *append_call(void)
{
  /* Capacity doubles from 64 (64, 128, 256 entries); if realloc fails, the old log stays intact
     and valid. */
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

/* Entry points call this before anything else. It logs the call and decides on an injected failure
   under one lock, then pushes the error after unlocking, and returns 1 on an injected failure. */
int mock_call(const char *function, orvane_context_t *context,
              const char *text, int num_args, ...)
{
  pthread_mutex_lock(&mock_lock);
  ensure_initialised();
  orvaneos_mock_call *call = append_call();
  if (call != NULL) {
    call->function = function;
    snprintf(call->text, sizeof call->text, "%s", text != NULL ? text : "");
    /* Arguments beyond ORVANEOS_MOCK_MAX_ARGS are not read. Each one is read as long long, so
       callers must pass exactly that type. */
    if (num_args > ORVANEOS_MOCK_MAX_ARGS)
      num_args = ORVANEOS_MOCK_MAX_ARGS;
    call->num_args = num_args;
    va_list args;
    va_start(args, num_args);
    for (int i = 0; i < num_args; i++)
      call->args[i] = va_arg(args, long long);
    va_end(args);
  }
  /* The failure rule is consumed even when the log could not grow, so injection does not depend on
     memory. */
  int fail = take_failure(function);
  pthread_mutex_unlock(&mock_lock);
  /* With a NULL context the failure is still returned but leaves no error entry. */
  if (fail && context != NULL) {
    char message[128];
    snprintf(message, sizeof message, "mock: injected failure in %s", function);
    orvaneos_push_error(context, ORVANEOS_MOCK_FAILURE_CODE, message);
  }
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
  /* Walks from the newest entry backwards, so the most recent matching call is returned, or NULL
     if none matches. */
  for (size_t i = mock_log_size; i > 0 && found == NULL; i--)
    if (strcmp(mock_log[i - 1].function, function) == 0)
      found = &mock_log[i - 1];
  pthread_mutex_unlock(&mock_lock);
  return found;
}

void orvaneos_mock_clear_calls(void)
{
  pthread_mutex_lock(&mock_lock);
  /* Only the size is reset; failure rules and the allocated capacity remain. */
  mock_log_size = 0;
  pthread_mutex_unlock(&mock_lock);
}
