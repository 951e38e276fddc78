/* Transfer queue of a host stream, common to every edition. */

/* clock_gettime is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "stream_queue.h"

#include <stdlib.h>

/* The queue must already be zeroed: head, tail, counts and has_worker are not set here. */
void orvaneos_queue_init(orvaneos_stream_queue *queue, orvaneos_transfer_runner run,
                         orvaneos_queue_waiter wait, void *owner)
{
  queue->run = run;
  queue->wait = wait;
  queue->owner = owner;
  /* Static initializers are assigned through compound literals, giving a mutex and condition that
     need no destroy call. */
  queue->lock = (pthread_mutex_t)PTHREAD_MUTEX_INITIALIZER;
  queue->changed = (pthread_cond_t)PTHREAD_COND_INITIALIZER;
}

static void *queue_worker(void *arg)
{
  orvaneos_stream_queue *queue = arg;
  pthread_mutex_lock(&queue->lock);
  for (;;) {
    /* The worker sleeps until a transfer is queued or close is asked. */
    while (queue->head == NULL && !queue->closing)
      pthread_cond_wait(&queue->changed, &queue->lock);
    /* Reached with closing set. Because this is checked only once the queue is empty, close drains
       every queued transfer first. */
    if (queue->head == NULL)
      break;
    orvaneos_transfer *transfer = queue->head;
    queue->head = transfer->next;
    if (queue->head == NULL)
      queue->tail = NULL;
    /* in_hand and since are set under the lock, so a waiter with a time-out sees both together. */
    queue->in_hand = 1;
    clock_gettime(CLOCK_MONOTONIC, &queue->since);
    /* A waiter with a time-out starts counting from here. */
    pthread_cond_broadcast(&queue->changed);
    /* The transfer runs without the lock, so pushes, stop and sync's waiters can proceed
       meanwhile. */
    pthread_mutex_unlock(&queue->lock);
    int failed = queue->run(queue->owner, transfer);
    free(transfer);
    pthread_mutex_lock(&queue->lock);
    queue->in_hand = 0;
    /* The failure is counted before unfinished drops, so a sync woken by the broadcast sees it. */
    queue->failed += failed;
    queue->unfinished--;
    pthread_cond_broadcast(&queue->changed);
  }
  pthread_mutex_unlock(&queue->lock);
  return NULL;
}

int orvaneos_queue_start(orvaneos_stream_queue *queue)
{
  /* Cleared so that a queue closed before can run again. */
  queue->closing = 0;
  if (pthread_create(&queue->worker, NULL, queue_worker, queue) != 0)
    return -1;
  /* Marks a worker for close_join to join; it is not set when creation fails. */
  queue->has_worker = 1;
  return 0;
}

int orvaneos_queue_push(orvaneos_stream_queue *queue, orvaneos_transfer *transfer)
{
  /* Cleared first, since the worker follows next from head. */
  transfer->next = NULL;
  pthread_mutex_lock(&queue->lock);
  /* A refused transfer is freed here, so the caller must not touch it afterwards. */
  if (queue->closing) {
    pthread_mutex_unlock(&queue->lock);
    free(transfer);
    return -1;
  }
  if (queue->tail != NULL)
    queue->tail->next = transfer;
  else
    queue->head = transfer;
  queue->tail = transfer;
  /* unfinished counts queued and in-hand transfers. The worker decrements it after run, and stop
     decrements it when dropping. */
  queue->unfinished++;
  pthread_cond_broadcast(&queue->changed);
  pthread_mutex_unlock(&queue->lock);
  return 0;
}

/* Waits, with the lock held, until no transfer is unfinished. */
static void wait_for_queue(orvaneos_stream_queue *queue)
{
  /* An edition's waiter replaces the plain wait entirely and must return with the lock still held. */
  if (queue->wait != NULL) {
    queue->wait(queue->owner);
    return;
  }
  while (queue->unfinished > 0)
    pthread_cond_wait(&queue->changed, &queue->lock);
}

int orvaneos_queue_sync(orvaneos_stream_queue *queue)
{
  pthread_mutex_lock(&queue->lock);
  wait_for_queue(queue);
  /* Read and cleared under one lock: two failures make this sync return -1, and the next returns 0
     unless more fail. */
  int failed = queue->failed;
  queue->failed = 0;
  pthread_mutex_unlock(&queue->lock);
  return failed ? -1 : 0;
}

void orvaneos_queue_stop(orvaneos_stream_queue *queue)
{
  pthread_mutex_lock(&queue->lock);
  while (queue->head != NULL) {
    orvaneos_transfer *transfer = queue->head;
    queue->head = transfer->next;
    free(transfer);
    /* Each dropped transfer leaves unfinished here, so waiters count only the one in hand. */
    queue->unfinished--;
  }
  queue->tail = NULL;
  pthread_cond_broadcast(&queue->changed);
  pthread_mutex_unlock(&queue->lock);
}

void orvaneos_queue_close_submit(orvaneos_stream_queue *queue)
{
  pthread_mutex_lock(&queue->lock);
  queue->closing = 1;
  pthread_cond_broadcast(&queue->changed);
  pthread_mutex_unlock(&queue->lock);
}

void orvaneos_queue_close_join(orvaneos_stream_queue *queue)
{
  /* With no worker, nothing was started or it was already joined; a second call returns at once. */
  if (!queue->has_worker)
    return;
  pthread_mutex_lock(&queue->lock);
  queue->closing = 1;
  pthread_cond_broadcast(&queue->changed);
  wait_for_queue(queue);
  /* The lock is let go before the join, because the worker must take it to see closing and leave. */
  pthread_mutex_unlock(&queue->lock);
  pthread_join(queue->worker, NULL);
  queue->has_worker = 0;
}
