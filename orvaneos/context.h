/*
 * Board context and its error list, shared by every edition of the device
 * layer. Private to the layer's own sources.
 */
#ifndef ORVANEOS_CONTEXT_H
#define ORVANEOS_CONTEXT_H

#include <pthread.h>

#include "orvaneos.h"

#define ORVANEOS_NAME_SIZE 256
#define ORVANEOS_SIM_PARAMS 16
#define ORVANEOS_PARAM_SIZE 4096

typedef struct orvaneos_error {
  int code;
  char *text;
  struct orvaneos_error *next;
} orvaneos_error;

typedef struct orvaneos_sim_param {
  char name[64];
  char value[ORVANEOS_PARAM_SIZE];
} orvaneos_sim_param;

struct orvane_context {
  int is_open;
  char name[ORVANEOS_NAME_SIZE];
  /* The layer's worker threads record errors too, so the list has a lock. */
  pthread_mutex_t errors_lock;
  orvaneos_error *errors_head; /* pending errors, oldest first */
  orvaneos_error *errors_tail;
  orvaneos_sim_param sim_params[ORVANEOS_SIM_PARAMS];
  int num_sim_params;
  void *edition; /* the edition's own state of this context */
};

/* Prepares a zeroed context record (its lock). Returns 0 or -1. */
int orvaneos_context_init(orvane_context_t *context);
/* Forgets the pending errors and releases the lock; the record stays. */
void orvaneos_context_destroy(orvane_context_t *context);
/* Appends a pending error with a copy of `text`. Returns 0 or -1.
   Safe from any thread. */
int orvaneos_push_error(orvane_context_t *context, int code, const char *text);

#endif
