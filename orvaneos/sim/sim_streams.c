/*
 * Simulated edition: host streams and interrupt waits (see sim.h).
 */
#define _POSIX_C_SOURCE 200809L

#include "sim.h"
#include "stream_queue.h"

#include <stdlib.h>
#include <time.h>

/* One per host stream, tying a context, a direction and a stream number to a transfer queue whose
   worker moves each transfer through the model; the handle is the owner passed back to
   run_transfer and wait_for_queue. */
struct qor_stream_handle {
  orvane_context_t *context;
  qor_stream_direction direction;
  int id;
  int is_open;
  int32_t timeout_ms; /* 0: the context's; guarded by the queue's lock */
  /* Read and write indices handed out by qor_stream_setup_ringbuffer, in that order; they live as
     long as the handle. */
  volatile uint32_t ring_index[2];
  orvaneos_stream_queue queue; /* the worker and its transfers */
};

/* Elapsed time in seconds on the monotonic clock; a start of 5 s 900000000 ns and a now of 7 s
   100000000 ns give 2 - 0.8 = 1.2 s. */
static double seconds_since(const struct timespec *start)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) * 1e-9;
}

/* Accepts an id only below the board's count for its direction: with 2 inputs, ids 0 and 1 are
   streams from the host. Any other direction counts 0, so every id is refused. */
int qor_stream_init_handle(qor_stream_handle_t *stream, orvane_context_t *context,
                           qor_stream_direction direction, int id)
{
  sim_board *board = sim_open_board(context, __func__);
  if (stream == NULL || board == NULL)
    return -1;
  int count = direction == STREAM_FROM_HOST ? board->inputs
              : direction == STREAM_TO_HOST ? board->outputs
                                            : 0;
  if (id < 0 || id >= count) {
    sim_error(context, -1, "The simulated design has no stream %d %s the host", id,
              direction == STREAM_FROM_HOST ? "from" : "to");
    return -1;
  }
  stream->context = context;
  stream->direction = direction;
  stream->id = id;
  return 0;
}

static const char *direction_word(const qor_stream_handle_t *stream)
{
  return stream->direction == STREAM_FROM_HOST ? "from" : "to";
}

/* Moves one transfer through the model, on the stream's worker. Returns
   nonzero when it failed. */
static int run_transfer(void *owner, orvaneos_transfer *transfer)
{
  qor_stream_handle_t *stream = owner;
  orvane_context_t *context = stream->context;
  sim_board *board = sim_board_of(context);
  /* The submit callback runs on the worker, just before the model is called. */
  if (transfer->submit_cb != NULL)
    transfer->submit_cb(transfer->submit_cb_arg);
  int status;
  const char *call;
  if (stream->direction == STREAM_FROM_HOST) {
    call = "qor_zolt_stream_in";
    status = board->api.stream_in(board->model, stream->id, transfer->length, transfer->buffer);
  } else {
    call = "qor_zolt_stream_out";
    status = board->api.stream_out(board->model, stream->id, transfer->length, transfer->buffer);
  }
  if (status != 0) {
    /* The model refuses a size its stream block cannot move (a block of
       128-bit words, or of 64-bit words that the design pairs, takes whole
       16-byte words) before it touches the buffer. */
    sim_error(context, status,
              "Transfer of %zu bytes on stream %d %s the host refused by the simulated design"
              " (%s returned %d)",
              transfer->length, stream->id, direction_word(stream), call, status);
    return 1;
  }
  /* An aborted model ends transfers with 0 as well. */
  if (sim_aborted(board)) {
    sim_error(context, -1, "Transfer of %zu bytes on stream %d %s the host was aborted",
              transfer->length, stream->id, direction_word(stream));
    return 1;
  }
  /* The complete callback runs only after a transfer the model accepted and that no abort ended; a
     failed one gets none. */
  if (transfer->complete_cb != NULL)
    transfer->complete_cb(transfer->complete_cb_arg);
  return 0;
}

/* A per-stream time-out above 0 wins; otherwise the board's DMA time-out, or 0 when the context
   has no board. Callers treat 0 or less as no time-out. */
static int32_t timeout_of(const qor_stream_handle_t *stream)
{
  if (stream->timeout_ms > 0)
    return stream->timeout_ms;
  sim_board *board = sim_board_of(stream->context);
  return board != NULL ? board->dma_timeout_ms : 0;
}

/* Aborts the model's streams: the transfer in hand ran out of time. */
static void abort_streams(qor_stream_handle_t *stream, int32_t timeout_ms)
{
  orvane_context_t *context = stream->context;
  sim_board *board = sim_board_of(context);
  sim_error(context, -1, "Transfer on stream %d %s the host timed out after %d ms", stream->id,
            direction_word(stream), (int)timeout_ms);
  /* The aborted flag is set before the model aborts, so a transfer the abort ends with status 0 is
     still reported as failed by run_transfer. */
  sim_set_aborted(board, 1);
  /* The model is called under the board's lock; the queue's lock is not held here. */
  pthread_mutex_lock(&board->lock);
  int status = board->api.stream_abort(board->model);
  pthread_mutex_unlock(&board->lock);
  sim_status(context, "qor_zolt_stream_abort", status);
}

/* Waits, with the queue's lock held, until the queue is empty, aborting
   the model's streams when the transfer in hand runs out of time. */
static void wait_for_queue(void *owner)
{
  qor_stream_handle_t *stream = owner;
  orvaneos_stream_queue *queue = &stream->queue;
  while (queue->unfinished > 0) {
    /* Read afresh on each pass, with the queue's lock held as
       qor_stream_set_per_stream_dma_timeout needs, so a new time-out applies at once. */
    int32_t timeout_ms = timeout_of(stream);
    if (timeout_ms <= 0 || !queue->in_hand) {
      /* The worker broadcasts when it takes a transfer, which starts the
         time-out. */
      pthread_cond_wait(&queue->changed, &queue->lock);
      continue;
    }
    /* The time left counts from when the worker took the transfer in hand: with 500 ms and 0.2 s
       gone, 0.3 s is left. */
    double left = (double)timeout_ms / 1000.0 - seconds_since(&queue->since);
    if (left <= 0) {
      /* The queue's lock is let go during the abort and taken back after it, since the caller
         expects it held on return. */
      pthread_mutex_unlock(&queue->lock);
      abort_streams(stream, timeout_ms);
      pthread_mutex_lock(&queue->lock);
      /* The abort ends the transfer in hand and, until a reset, every
         later one at once. */
      while (queue->unfinished > 0)
        pthread_cond_wait(&queue->changed, &queue->lock);
      return;
    }
    struct timespec until;
    /* The condition uses the default clock, so the deadline is an absolute realtime instant. With
       tv_nsec 900000000 and 1.25 s left, nanoseconds is 1150000000, so tv_sec grows by 2 and
       tv_nsec becomes 150000000. */
    clock_gettime(CLOCK_REALTIME, &until);
    long nanoseconds = until.tv_nsec + (long)((left - (double)(long)left) * 1e9);
    until.tv_sec += (time_t)left + nanoseconds / 1000000000L;
    until.tv_nsec = nanoseconds % 1000000000L;
    /* Wakes on a broadcast or at the deadline. The loop then recomputes, since a new transfer in
       hand restarts its own count. */
    pthread_cond_timedwait(&queue->changed, &queue->lock, &until);
  }
}

qor_stream_handle_t *qor_stream_alloc_handle(void)
{
  /* calloc gives the zeroed queue that orvaneos_queue_init requires, and a timeout_ms of 0, which
     means the context's time-out. */
  qor_stream_handle_t *stream = calloc(1, sizeof *stream);
  if (stream == NULL)
    return NULL;
  /* Callers release handles with free(). */
  orvaneos_queue_init(&stream->queue, run_transfer, wait_for_queue, stream);
  return stream;
}

int qor_stream_open(qor_stream_handle_t *stream)
{
  if (stream == NULL || stream->context == NULL)
    return -1;
  /* Opening an open stream does nothing and succeeds. */
  if (stream->is_open)
    return 0;
  /* Starting the queue clears its closing flag, so a stream closed and joined can be opened again. */
  if (orvaneos_queue_start(&stream->queue) != 0) {
    sim_error(stream->context, -1, "Cannot start the worker of stream %d", stream->id);
    return -1;
  }
  stream->is_open = 1;
  return 0;
}

int qor_stream_close_submit(qor_stream_handle_t *stream)
{
  if (stream == NULL)
    return -1;
  /* Further transfers are refused from here on; the worker still finishes what is queued. */
  orvaneos_queue_close_submit(&stream->queue);
  return 0;
}

int qor_stream_close_join(qor_stream_handle_t *stream)
{
  if (stream == NULL)
    return -1;
  /* Waits through wait_for_queue, with its time-out and abort, then joins the worker. Clearing
     is_open makes later transfers fail until the stream is reopened. */
  orvaneos_queue_close_join(&stream->queue);
  stream->is_open = 0;
  return 0;
}

int qor_stream_close(qor_stream_handle_t *stream)
{
  if (qor_stream_close_submit(stream) != 0)
    return -1;
  return qor_stream_close_join(stream);
}

int qor_stream_queue_with_cb(qor_stream_handle_t *stream, void *buffer, size_t length,
                             int end_of_stream, qor_stream_callback_t submit_cb,
                             void *submit_cb_arg, qor_stream_callback_t complete_cb,
                             void *complete_cb_arg)
{
  (void)end_of_stream;
  if (stream == NULL || stream->context == NULL)
    return -1;
  /* A NULL buffer is allowed only for a transfer of 0 bytes. */
  if (!stream->is_open || (buffer == NULL && length > 0)) {
    sim_error(stream->context, -1, "Transfer on stream %d %s", stream->id,
              stream->is_open ? "without a buffer" : "that is not open");
    return -1;
  }
  /* Every stream of a model moves whole 64-bit host words: a transfer of
     any other size could never complete, so it is refused here, before it
     is queued, rather than left to the model. */
  if (length % sizeof(uint64_t) != 0) {
    sim_error(stream->context, -1,
              "Transfer of %zu bytes on stream %d %s the host refused: the simulated design"
              " moves whole 8-byte words",
              length, stream->id, direction_word(stream));
    return -1;
  }
  /* The queue owns the transfer from here: the worker frees it after running it, and a refused
     push frees it too. */
  orvaneos_transfer *transfer = malloc(sizeof *transfer);
  if (transfer == NULL)
    return -1;
  *transfer = (orvaneos_transfer){buffer, length, submit_cb, submit_cb_arg, complete_cb,
                                  complete_cb_arg, 0, NULL};
  /* Push fails only when the stream is closing. */
  if (orvaneos_queue_push(&stream->queue, transfer) != 0) {
    sim_error(stream->context, -1, "Transfer on stream %d that is closing", stream->id);
    return -1;
  }
  return 0;
}

int qor_stream_sync(qor_stream_handle_t *stream)
{
  if (stream == NULL)
    return -1;
  /* Returns -1 when any transfer failed since the last sync, and clears that count. */
  return orvaneos_queue_sync(&stream->queue);
}

int qor_stream_stop(qor_stream_handle_t *stream)
{
  if (stream == NULL)
    return -1;
  /* The transfer in hand runs on; only those still queued are dropped. */
  orvaneos_queue_stop(&stream->queue);
  return 0;
}

int qor_stream_setup_ringbuffer(qor_stream_handle_t *stream, uint32_t buffer_num,
                                uint64_t *buffer_sizes, void **buffers,
                                volatile uint32_t **rd_idx, volatile uint32_t **wr_idx)
{
  (void)buffer_num, (void)buffer_sizes, (void)buffers;
  if (stream == NULL || rd_idx == NULL || wr_idx == NULL)
    return -1;
  /* The indices are reset on every setup. The buffers are not used, and the indices are not
     advanced here. */
  stream->ring_index[0] = stream->ring_index[1] = 0;
  *rd_idx = &stream->ring_index[0];
  *wr_idx = &stream->ring_index[1];
  return 0;
}

/* Only checks the handle. */
int qor_stream_release_ringbuffer(qor_stream_handle_t *stream) { return stream != NULL ? 0 : -1; }

int qor_stream_set_persistent_dma_buffering(qor_stream_handle_t *stream, int enable)
{
  (void)enable;
  return stream != NULL ? 0 : -1;
}

int qor_stream_set_per_stream_dma_timeout(qor_stream_handle_t *stream, int32_t milliseconds)
{
  if (stream == NULL)
    return -1;
  /* Taken under the queue's lock because wait_for_queue reads timeout_ms under it. A value of 0 or
     less falls back to the board's time-out. */
  pthread_mutex_lock(&stream->queue.lock);
  stream->timeout_ms = milliseconds;
  pthread_mutex_unlock(&stream->queue.lock);
  return 0;
}

/* ---- Interrupts ---- */

typedef struct irq_deadline {
  struct timespec start;
  double seconds; /* 0: none */
} irq_deadline;

/* The model polls this during its wait. Seconds of 0 never passes. */
static int deadline_passed(const void *arg)
{
  const irq_deadline *deadline = arg;
  return deadline->seconds > 0 && seconds_since(&deadline->start) >= deadline->seconds;
}

int qor_wait_stream_interrupt(orvane_context_t *context, int id)
{
  sim_board *board = sim_open_board(context, __func__);
  if (board == NULL)
    return -1;
  /* An irq_timeout_ms of 2500 gives 2.5 s; 0 or less gives no deadline. */
  irq_deadline deadline = {.seconds = board->irq_timeout_ms > 0 ? board->irq_timeout_ms / 1000.0
                                                                : 0};
  clock_gettime(CLOCK_MONOTONIC, &deadline.start);
  int status = board->api.wait_stream_irq_cb(board->model, id, &deadline, deadline_passed);
  if (sim_status(context, "qor_zolt_wait_stream_irq_cb", status) != 0)
    return -1;
  /* Checked again after a successful wait: a deadline passed by now counts as a time-out, whatever
     ended the model's wait. */
  if (deadline_passed(&deadline)) {
    sim_error(context, -1, "Wait for the interrupt of the simulated design timed out after %d ms",
              (int)board->irq_timeout_ms);
    return -1;
  }
  return 0;
}
