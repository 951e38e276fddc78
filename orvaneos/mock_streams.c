/*
 * Mock edition: host streams. Every queued transfer completes at once: its
 * submit and then its complete callback run inside the queue call.
 */
#include "mock.h"

#include <stdlib.h>

#define LL(x) ((long long)(x))

/* Per-handle mock state: the binding set by init, flags set by open, close and the ring calls,
   stored DMA settings, and the two index words handed out by setup_ringbuffer. */
struct qor_stream_handle {
  orvane_context_t *context;
  qor_stream_direction direction;
  int id;
  int is_open;
  int has_ring;
  int persistent;
  int32_t timeout_ms;
  /* Index 0 is handed out as *rd_idx and index 1 as *wr_idx. Both live inside the handle, so the
     pointers are valid only until the handle is freed. */
  volatile uint32_t ring_index[2]; /* read, write */
};

static orvane_context_t *handle_context(qor_stream_handle_t *stream)
{
  return stream != NULL ? stream->context : NULL;
}

qor_stream_handle_t *qor_stream_alloc_handle(void)
{
  if (mock_call(__func__, NULL, NULL, 0))
    return NULL;
  return calloc(1, sizeof(qor_stream_handle_t));
}

int qor_stream_init_handle(qor_stream_handle_t *stream, orvane_context_t *context,
                           qor_stream_direction direction, int id)
{
  if (mock_call(__func__, context, NULL, 2, LL(direction), LL(id)) || stream == NULL)
    return -1;
  /* Valid ids run from 0 to count - 1 for the configured direction. With the default 4 input
     streams, ids 0 to 3 pass and 4 fails; an unknown direction has no streams. */
  int count = direction == STREAM_FROM_HOST  ? mock_state.input_streams
              : direction == STREAM_TO_HOST ? mock_state.output_streams
                                            : 0;
  if (id < 0 || id >= count) {
    orvaneos_push_error(context, -1, "no such stream");
    return -1;
  }
  stream->context = context;
  stream->direction = direction;
  stream->id = id;
  return 0;
}

/* Stream calls whose only effect the mock models is one flag. */
static int flag_call(const char *function, qor_stream_handle_t *stream, int *flag,
                     int value)
{
  /* Logs under the caller's function name. A NULL flag means the call only logs, and it can fail
     only by injection. */
  if (mock_call(function, handle_context(stream), NULL, 0) || stream == NULL)
    return -1;
  if (flag != NULL)
    *flag = value;
  return 0;
}

int qor_stream_open(qor_stream_handle_t *stream)
{
  return flag_call(__func__, stream, stream ? &stream->is_open : NULL, 1);
}

int qor_stream_close(qor_stream_handle_t *stream)
{
  return flag_call(__func__, stream, stream ? &stream->is_open : NULL, 0);
}

int qor_stream_close_submit(qor_stream_handle_t *stream)
{
  /* Close submit has no modelled effect; is_open stays set until close_join or close. */
  return flag_call(__func__, stream, NULL, 0);
}

int qor_stream_close_join(qor_stream_handle_t *stream)
{
  return flag_call(__func__, stream, stream ? &stream->is_open : NULL, 0);
}

int qor_stream_sync(qor_stream_handle_t *stream)
{
  return flag_call(__func__, stream, NULL, 0);
}

int qor_stream_stop(qor_stream_handle_t *stream)
{
  return flag_call(__func__, stream, NULL, 0);
}

int qor_stream_queue_with_cb(qor_stream_handle_t *stream, void *buffer, size_t length,
                             int end_of_stream, qor_stream_callback_t submit_cb,
                             void *submit_cb_arg, qor_stream_callback_t complete_cb,
                             void *complete_cb_arg)
{
  (void)buffer;
  /* The transfer data is never read; only the length and the end-of-stream flag are logged. */
  if (mock_call(__func__, handle_context(stream), NULL, 2, LL(length), LL(end_of_stream))
      || stream == NULL)
    return -1;
  /* Both callbacks run on the calling thread before this returns, submit first, so a test sees
     completion as soon as the queue call ends. */
  if (submit_cb != NULL)
    submit_cb(stream, submit_cb_arg);
  if (complete_cb != NULL)
    complete_cb(stream, complete_cb_arg);
  return 0;
}

int qor_stream_setup_ringbuffer(qor_stream_handle_t *stream, uint32_t buffer_num,
                                uint64_t *buffer_sizes, void **buffers,
                                volatile uint32_t **rd_idx, volatile uint32_t **wr_idx)
{
  (void)buffer_sizes;
  (void)buffers;
  if (mock_call(__func__, handle_context(stream), NULL, 1, LL(buffer_num))
      || stream == NULL || rd_idx == NULL || wr_idx == NULL)
    return -1;
  /* Both indices start at 0, so the ring begins empty; buffer sizes and buffers are ignored. */
  stream->ring_index[0] = stream->ring_index[1] = 0;
  *rd_idx = &stream->ring_index[0];
  *wr_idx = &stream->ring_index[1];
  stream->has_ring = 1;
  return 0;
}

int qor_stream_release_ringbuffer(qor_stream_handle_t *stream)
{
  return flag_call(__func__, stream, stream ? &stream->has_ring : NULL, 0);
}

int qor_stream_set_persistent_dma_buffering(qor_stream_handle_t *stream, int enable)
{
  if (mock_call(__func__, handle_context(stream), NULL, 1, LL(enable)) || stream == NULL)
    return -1;
  /* Stored on the handle only; mock transfers behave the same either way. */
  stream->persistent = enable;
  return 0;
}

int qor_stream_set_per_stream_dma_timeout(qor_stream_handle_t *stream, int32_t milliseconds)
{
  if (mock_call(__func__, handle_context(stream), NULL, 1, LL(milliseconds))
      || stream == NULL)
    return -1;
  stream->timeout_ms = milliseconds;
  return 0;
}
