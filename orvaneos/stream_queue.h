/*
 * Transfer queue of a host stream, shared by every edition of the device
 * layer. Private to the layer's own sources.
 *
 * An open stream has one worker thread that takes the queued transfers in
 * order and hands each to the edition's `run`; sync and close wait until
 * the worker has ended every queued transfer, by the edition's `wait`.
 * Closing lets the worker finish what is queued and joins it.
 */
#ifndef ORVANEOS_STREAM_QUEUE_H
#define ORVANEOS_STREAM_QUEUE_H

#include <pthread.h>
#include <stddef.h>
#include <time.h>

#include "orvaneos.h"

typedef struct orvaneos_transfer {
  void *buffer;
  size_t length;
  qor_stream_callback_t submit_cb;
  void *submit_cb_arg;
  qor_stream_callback_t complete_cb;
  void *complete_cb_arg;
  int fault; /* a failure the edition injects into this transfer; 0: none */
  struct orvaneos_transfer *next;
} orvaneos_transfer;

/* Carries out one transfer on the worker, without the queue's lock.
   Returns nonzero when it failed. */
typedef int (*orvaneos_transfer_runner)(void *owner, orvaneos_transfer *transfer);
/* Waits, with the queue's lock held, until `unfinished` is 0. */
typedef void (*orvaneos_queue_waiter)(void *owner);

typedef struct orvaneos_stream_queue {
  orvaneos_transfer_runner run;
  orvaneos_queue_waiter wait; /* NULL: waits on `changed` alone */
  void *owner;                /* handed to run and wait */
  /* `lock` guards everything below. */
  pthread_mutex_t lock;
  pthread_cond_t changed; /* broadcast whenever a field below changes */
  orvaneos_transfer *head;
  orvaneos_transfer *tail;
  int unfinished;        /* queued or in hand */
  int failed;            /* failures since the last sync */
  int in_hand;           /* the worker is running a transfer */
  struct timespec since; /* start of the transfer in hand (CLOCK_MONOTONIC) */
  int closing;
  int has_worker;
  pthread_t worker;
} orvaneos_stream_queue;

/* Prepares a zeroed queue. Its lock and condition are of the kinds that
   need no destruction, so a queue inside a handle released with free()
   leaks nothing once its worker is joined. */
void orvaneos_queue_init(orvaneos_stream_queue *queue, orvaneos_transfer_runner run,
                         orvaneos_queue_waiter wait, void *owner);
/* Starts the worker. Returns 0, or -1 when the thread cannot be created.
   Requires: no worker is running. */
int orvaneos_queue_start(orvaneos_stream_queue *queue);
/* Takes a transfer allocated with malloc and queues it for the worker.
   Returns 0, or -1 when the queue is closing (the transfer is freed). */
int orvaneos_queue_push(orvaneos_stream_queue *queue, orvaneos_transfer *transfer);
/* Waits until every queued transfer has ended. Returns 0, or -1 when any
   failed since the last sync. */
int orvaneos_queue_sync(orvaneos_stream_queue *queue);
/* Drops the transfers not yet in hand, without their callbacks. */
void orvaneos_queue_stop(orvaneos_stream_queue *queue);
/* Refuses further transfers; the worker ends once the queue is empty. */
void orvaneos_queue_close_submit(orvaneos_stream_queue *queue);
/* Closes, waits until every queued transfer has ended and joins the worker,
   if one runs. */
void orvaneos_queue_close_join(orvaneos_stream_queue *queue);

#endif
