/*
 * Shared state of the mock-card edition. Private to the edition's sources.
 */
#ifndef ORVANEOS_MOCK_PRIVATE_H
#define ORVANEOS_MOCK_PRIVATE_H

#include <pthread.h>

#include "context.h"
#include "orvaneos_mock.h"

#define MOCK_MAX_DEVICES 64
#define MOCK_MAX_DEVICE_CARDS 8

typedef struct mock_device_card {
  char name[ORVANEOS_NAME_SIZE];
  orvaneos_mock_card card;
} mock_device_card;

typedef struct mock_config {
  orvaneos_mock_card default_card;
  mock_device_card device_cards[MOCK_MAX_DEVICE_CARDS];
  int num_device_cards;
  int simulation;
  char pool_device[ORVANEOS_NAME_SIZE];
  char paired_device[ORVANEOS_NAME_SIZE];
  int has_paired_device;
  int quanta_granted;
  qortop_device devices[MOCK_MAX_DEVICES];
  int num_devices;
  orvaneos_mock_write_hook write_hook;
  void *write_hook_arg;
  orvaneos_mock_read_hook read_hook;
  void *read_hook_arg;
} mock_config;

extern mock_config mock_state;

/* Growable byte buffer. */
typedef struct mock_bytes {
  unsigned char *data;
  size_t size;
  size_t capacity;
} mock_bytes;

/* Sparse 64-bit words by 64-bit key (open addressing, never shrinks). */
typedef struct mock_sparse {
  uint64_t *keys;
  uint64_t *values;
  unsigned char *used;
  size_t capacity;
  size_t count;
} mock_sparse;

/* The mock edition's state of one context. */
typedef struct mock_board {
  int has_card;
  orvaneos_mock_card card;
  uint8_t chain[2][ORVANEOS_MOCK_CHAIN_BYTES];
  mock_sparse space;
  mock_sparse memory;
  pthread_mutex_t streams_lock; /* guards received and feed */
  mock_bytes received[ORVANEOS_MOCK_MAX_STREAMS];
  mock_bytes feed[ORVANEOS_MOCK_MAX_STREAMS];
  size_t feed_taken[ORVANEOS_MOCK_MAX_STREAMS];
} mock_board;

/* Extra arguments a call may carry into the log. */
typedef struct mock_extra {
  const char *text2;
  const void *data;
  size_t data_size;
} mock_extra;

/* Logs a call of `function` (a string literal) on `context` (or NULL) with
   its first text argument (or NULL), `extra` (or NULL) and `num_args` long
   long arguments. Returns nonzero when the call is to fail, after leaving
   the injected error on `context`. */
int mock_call_with(const char *function, orvane_context_t *context, const char *text,
                   const mock_extra *extra, int num_args, ...);
#define mock_call(function, context, text, ...) \
  mock_call_with(function, context, text, NULL, __VA_ARGS__)

/* The card a context answers from. */
const orvaneos_mock_card *mock_card(orvane_context_t *context);
/* The card registered for a device name, or NULL. */
const orvaneos_mock_card *mock_device_card_for(const char *device_name);
/* Edition state of a context, or NULL. */
mock_board *mock_board_of(orvane_context_t *context);

/* Leaves an error on the context with a formatted text. */
void mock_error(orvane_context_t *context, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

int mock_bytes_append(mock_bytes *bytes, const void *data, size_t size);
void mock_bytes_free(mock_bytes *bytes);
int mock_sparse_put(mock_sparse *sparse, uint64_t key, uint64_t value);
uint64_t mock_sparse_get(const mock_sparse *sparse, uint64_t key);
void mock_sparse_free(mock_sparse *sparse);

/* Live-object counters (see orvaneos_mock_live). */
typedef enum {
  LIVE_CONTEXTS, LIVE_OPEN_BOARDS, LIVE_DAEMON_CONNECTIONS, LIVE_POOLS, LIVE_QUANTA,
  LIVE_CONTROL_STREAMS, LIVE_OPEN_CONTROL_STREAMS, LIVE_OPEN_STREAMS, LIVE_RING_BUFFERS,
  LIVE_KINDS
} mock_live_kind;
void mock_live_add(mock_live_kind kind, int delta);

/* Stream faults pending for the next transfer of a stream, taken once. */
orvaneos_mock_transfer_fault mock_take_stream_fault(orvane_context_t *context,
                                                    qor_stream_direction direction, int id);
/* Blocks while transfers are held. */
void mock_wait_while_held(void);

/* Frame engines of ring-buffer streams (mock_rings.c). A ring stays
   registered from its set-up to its release or the stream's close; the
   arrays are the host's and must outlive the registration. */
void mock_rings_register(qor_stream_handle_t *stream, orvane_context_t *context,
                         qor_stream_direction direction, int id, uint32_t buffer_num,
                         const uint64_t *buffer_sizes, void *const *buffers,
                         volatile uint32_t *read_index, volatile uint32_t *write_index);
void mock_rings_unregister(qor_stream_handle_t *stream);
/* Forgets the ARP responders. */
void mock_rings_reset(void);

/* Frees the stream data of a board (received and fed bytes). */
void mock_streams_free_board(mock_board *board);

#endif
