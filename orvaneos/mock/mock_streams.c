/*
 * Mock edition: host streams. Opening a stream starts its worker thread;
 * queueing hands a transfer to it and returns. The worker runs the submit
 * callback, moves the data (an input stream's bytes into the context's
 * received bytes, an output stream's fed bytes into the host buffer) and
 * runs the completion callback; sync waits until the worker has ended every
 * queued transfer. Closing lets the worker finish what is queued and joins it.
 */
#include "mock.h"
#include "stream_queue.h"

#include <stdlib.h>
#include <string.h>

/* Widens each logged integer to long long, the type the call log keeps its args in. */
#define LL(x) ((long long)(x))

/* is_open and has_ring record what has been added to the live counters, so that a close or release
   takes it off once. ring_index holds the read and write indices that setup_ringbuffer hands to
   the caller. */
struct qor_stream_handle {
  orvane_context_t *context;
  qor_stream_direction direction;
  int id;
  int is_open;
  int has_ring;
  int persistent;
  int32_t timeout_ms;
  volatile uint32_t ring_index[2]; /* read, write */
  orvaneos_stream_queue queue; /* the worker and its transfers */
};

static orvane_context_t *handle_context(qor_stream_handle_t *stream)
{
  /* A NULL handle yields a NULL context, so the call is still logged and can be failed before the
     NULL check rejects it. */
  return stream != NULL ? stream->context : NULL;
}

/* Moves the data of one transfer between the host buffer and the context. */
static void move_data(qor_stream_handle_t *stream, orvaneos_transfer *transfer)
{
  mock_board *board = mock_board_of(stream->context);
  /* Ids from ORVANEOS_MOCK_MAX_STREAMS up can pass init when the card has that many streams, but
     their data is neither captured nor fed. */
  if (board == NULL || stream->id >= ORVANEOS_MOCK_MAX_STREAMS)
    return;
  /* The lock keeps a test that reads or feeds this stream from seeing a half-done append or taken
     count. */
  pthread_mutex_lock(&board->streams_lock);
  if (stream->direction == STREAM_FROM_HOST) {
    if (mock_bytes_append(&board->received[stream->id], transfer->buffer, transfer->length) != 0)
      mock_error(stream->context, -1, "mock: out of memory capturing stream %d", stream->id);
  } else {
    /* An output transfer takes what is left of the feed and zero-fills the rest. With 10 bytes
       fed, 4 already taken and an 8-byte transfer, it copies 6, zeroes 2 and leaves taken at 10. */
    mock_bytes *feed = &board->feed[stream->id];
    size_t *taken = &board->feed_taken[stream->id];
    size_t available = feed->size - *taken;
    size_t n = available < transfer->length ? available : transfer->length;
    if (n > 0)
      memcpy(transfer->buffer, feed->data + *taken, n);
    memset((unsigned char *)transfer->buffer + n, 0, transfer->length - n);
    *taken += n;
  }
  pthread_mutex_unlock(&board->streams_lock);
}

/* Ends one transfer as its fault says, on the stream's worker. Returns
   nonzero when it failed. */
static int run_transfer(void *owner, orvaneos_transfer *transfer)
{
  qor_stream_handle_t *stream = owner;
  /* Blocks while transfers are held, so a test can inspect transfers that are still queued. */
  mock_wait_while_held();
  /* A faulted transfer returns before the submit callback, so it runs neither callback and moves
     no data. Fault 0 takes the ordinary path. */
  switch ((orvaneos_mock_transfer_fault)transfer->fault) {
  case ORVANEOS_MOCK_TRANSFER_FAILS:
    mock_error(stream->context, ORVANEOS_MOCK_FAILURE_CODE,
               "mock: transfer of %zu bytes on stream %d failed", transfer->length, stream->id);
    return 1;
  case ORVANEOS_MOCK_TRANSFER_TIMES_OUT:
    mock_error(stream->context, ORVANEOS_MOCK_TIMEOUT_CODE,
               "mock: transfer of %zu bytes on stream %d timed out after %d ms",
               transfer->length, stream->id, (int)stream->timeout_ms);
    return 1;
  default:
    break;
  }
  if (transfer->submit_cb != NULL)
    transfer->submit_cb(transfer->submit_cb_arg);
  move_data(stream, transfer);
  if (transfer->complete_cb != NULL)
    transfer->complete_cb(transfer->complete_cb_arg);
  return 0;
}

qor_stream_handle_t *qor_stream_alloc_handle(void)
{
  if (mock_call(__func__, NULL, NULL, 0))
    return NULL;
  qor_stream_handle_t *stream = calloc(1, sizeof *stream);
  if (stream == NULL)
    return NULL;
  /* Callers release handles with free(). */
  orvaneos_queue_init(&stream->queue, run_transfer, NULL, stream);
  return stream;
}

int qor_stream_init_handle(qor_stream_handle_t *stream, orvane_context_t *context,
                           qor_stream_direction direction, int id)
{
  if (mock_call(__func__, context, NULL, 2, LL(direction), LL(id)) || stream == NULL)
    return -1;
  const orvaneos_mock_card *card = mock_card(context);
  /* The id must be below the card's count for this direction, read from the card as it stands at
     this call. Any other direction value gives a count of 0 and is always refused. */
  int count = direction == STREAM_FROM_HOST  ? card->input_streams
              : direction == STREAM_TO_HOST ? card->output_streams
                                            : 0;
  if (id < 0 || id >= count) {
    mock_error(context, -1, "mock: no stream %d in direction %d", id, (int)direction);
    return -1;
  }
  stream->context = context;
  stream->direction = direction;
  stream->id = id;
  return 0;
}

int qor_stream_open(qor_stream_handle_t *stream)
{
  if (mock_call(__func__, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  /* Opening an open stream returns 0 without starting a second worker or counting the stream
     again. If the worker cannot start, the stream stays closed. */
  if (stream->is_open)
    return 0;
  if (orvaneos_queue_start(&stream->queue) != 0) {
    mock_error(stream->context, -1, "mock: cannot start the worker of stream %d", stream->id);
    return -1;
  }
  stream->is_open = 1;
  mock_live_add(LIVE_OPEN_STREAMS, 1);
  return 0;
}

static void mark_closed(qor_stream_handle_t *stream)
{
  /* Counters drop only for what is flagged, and the flags are then cleared, so a second close
     takes nothing more off. */
  mock_rings_unregister(stream);
  if (stream->is_open)
    mock_live_add(LIVE_OPEN_STREAMS, -1);
  stream->is_open = 0;
  if (stream->has_ring)
    mock_live_add(LIVE_RING_BUFFERS, -1);
  stream->has_ring = 0;
}

int qor_stream_close(qor_stream_handle_t *stream)
{
  if (mock_call(__func__, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  /* mark_closed runs only after the join returns, so the stream counts as open until its worker
     has ended. */
  orvaneos_queue_close_join(&stream->queue);
  mark_closed(stream);
  return 0;
}

int qor_stream_close_submit(qor_stream_handle_t *stream)
{
  if (mock_call(__func__, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  /* Only begins closing: the handle stays flagged open and counted until qor_stream_close_join
     joins the worker. */
  orvaneos_queue_close_submit(&stream->queue);
  return 0;
}

int qor_stream_close_join(qor_stream_handle_t *stream)
{
  if (mock_call(__func__, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  orvaneos_queue_close_join(&stream->queue);
  mark_closed(stream);
  return 0;
}

int qor_stream_queue_with_cb(qor_stream_handle_t *stream, void *buffer, size_t length,
                             int end_of_stream, qor_stream_callback_t submit_cb,
                             void *submit_cb_arg, qor_stream_callback_t complete_cb,
                             void *complete_cb_arg)
{
  int input = stream != NULL && stream->direction == STREAM_FROM_HOST;
  /* The log gets a copy of the queued bytes only for an input stream with a buffer. An output
     buffer is filled later by the worker, so there is nothing yet to copy. */
  mock_extra extra = {NULL, input ? buffer : NULL, input && buffer != NULL ? length : 0};
  if (mock_call_with(__func__, handle_context(stream), NULL, &extra, 3,
                     LL(stream != NULL ? stream->id : -1), LL(length), LL(end_of_stream))
      || stream == NULL)
    return -1;
  /* Queueing on a stream that is not open, or with a NULL buffer and a nonzero length, is refused;
     a NULL buffer of length 0 is allowed. */
  if (!stream->is_open || (buffer == NULL && length > 0)) {
    mock_error(stream->context, -1, "mock: transfer on stream %d %s", stream->id,
               stream->is_open ? "without a buffer" : "that is not open");
    return -1;
  }
  /* The pending fault is taken when the transfer is queued, not when the worker runs it, so faults
     follow the order of queueing. */
  orvaneos_transfer *transfer = calloc(1, sizeof *transfer);
  if (transfer == NULL)
    return -1;
  *transfer = (orvaneos_transfer){buffer, length, submit_cb, submit_cb_arg, complete_cb,
                                  complete_cb_arg,
                                  (int)mock_take_stream_fault(stream->context,
                                                              stream->direction, stream->id),
                                  NULL};
  if (orvaneos_queue_push(&stream->queue, transfer) != 0) {
    mock_error(stream->context, -1, "mock: transfer on stream %d that is closing", stream->id);
    return -1;
  }
  return 0;
}

int qor_stream_sync(qor_stream_handle_t *stream)
{
  if (mock_call(__func__, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  /* Passes on the queue's result once the worker has ended every queued transfer. */
  return orvaneos_queue_sync(&stream->queue);
}

int qor_stream_stop(qor_stream_handle_t *stream)
{
  if (mock_call(__func__, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  /* Transfers not yet in hand are dropped without callbacks. */
  orvaneos_queue_stop(&stream->queue);
  return 0;
}

int qor_stream_setup_ringbuffer(qor_stream_handle_t *stream, uint32_t buffer_num,
                                uint64_t *buffer_sizes, void **buffers,
                                volatile uint32_t **rd_idx, volatile uint32_t **wr_idx)
{
  if (mock_call(__func__, handle_context(stream), NULL, 1, LL(buffer_num))
      || stream == NULL || rd_idx == NULL || wr_idx == NULL)
    return -1;
  /* Each setup restarts both indices at 0. The pointers handed out point into the handle, so they
     are usable only while the handle exists. */
  stream->ring_index[0] = stream->ring_index[1] = 0;
  *rd_idx = &stream->ring_index[0];
  *wr_idx = &stream->ring_index[1];
  /* The ring counter rises once, however often setup is repeated. */
  if (!stream->has_ring)
    mock_live_add(LIVE_RING_BUFFERS, 1);
  stream->has_ring = 1;
  /* The stream is registered with the frame engine only when sizes and buffers are given;
     otherwise the caller only gets the indices. */
  if (buffer_sizes != NULL && buffers != NULL)
    mock_rings_register(stream, stream->context, stream->direction, stream->id, buffer_num,
                        buffer_sizes, buffers, &stream->ring_index[0], &stream->ring_index[1]);
  return 0;
}

int qor_stream_release_ringbuffer(qor_stream_handle_t *stream)
{
  if (mock_call(__func__, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  /* Undoes the ring part of mark_closed but leaves the stream open. */
  mock_rings_unregister(stream);
  if (stream->has_ring)
    mock_live_add(LIVE_RING_BUFFERS, -1);
  stream->has_ring = 0;
  return 0;
}

int qor_stream_set_persistent_dma_buffering(qor_stream_handle_t *stream, int enable)
{
  if (mock_call(__func__, handle_context(stream), NULL, 1, LL(enable)) || stream == NULL)
    return -1;
  stream->persistent = enable;
  return 0;
}

int qor_stream_set_per_stream_dma_timeout(qor_stream_handle_t *stream, int32_t milliseconds)
{
  if (mock_call(__func__, handle_context(stream), NULL, 1, LL(milliseconds))
      || stream == NULL)
    return -1;
  /* The time-out appears only in the text of a timed-out transfer's error; no transfer waits for
     it. */
  stream->timeout_ms = milliseconds;
  return 0;
}

size_t orvaneos_mock_stream_received(orvane_context_t *context, int id, void *buffer,
                                     size_t size)
{
  mock_board *board = mock_board_of(context);
  if (board == NULL || id < 0 || id >= ORVANEOS_MOCK_MAX_STREAMS)
    return 0;
  pthread_mutex_lock(&board->streams_lock);
  const mock_bytes *received = &board->received[id];
  /* Copies at most size bytes but returns the full total. With 100 bytes received and size 40, it
     copies 40 and returns 100, so a NULL buffer asks only for the total. */
  size_t n = received->size < size ? received->size : size;
  if (n > 0 && buffer != NULL)
    memcpy(buffer, received->data, n);
  size_t total = received->size;
  pthread_mutex_unlock(&board->streams_lock);
  return total;
}

int orvaneos_mock_stream_feed(orvane_context_t *context, int id, const void *data, size_t size)
{
  mock_board *board = mock_board_of(context);
  if (board == NULL || id < 0 || id >= ORVANEOS_MOCK_MAX_STREAMS || (data == NULL && size > 0))
    return -1;
  pthread_mutex_lock(&board->streams_lock);
  /* Fed bytes stay in the buffer after they are taken; feed_taken marks how far output transfers
     have read. */
  int result = mock_bytes_append(&board->feed[id], data, size);
  pthread_mutex_unlock(&board->streams_lock);
  return result;
}

void mock_streams_free_board(mock_board *board)
{
  /* Frees each stream's captured and fed bytes and rewinds feed_taken, so a reused board starts
     with empty streams. */
  for (int i = 0; i < ORVANEOS_MOCK_MAX_STREAMS; i++) {
    mock_bytes_free(&board->received[i]);
    mock_bytes_free(&board->feed[i]);
    board->feed_taken[i] = 0;
  }
}
