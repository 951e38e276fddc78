/*
 * Board context and its error list, shared by every edition of the device
 * layer. Private to the layer's own sources.
 */
#ifndef ORVANEOS_CONTEXT_H
#define ORVANEOS_CONTEXT_H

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
  orvaneos_error *errors_head; /* pending errors, oldest first */
  orvaneos_error *errors_tail;
  orvaneos_sim_param sim_params[ORVANEOS_SIM_PARAMS];
  int num_sim_params;
};

/* Appends a pending error with a copy of `text`. Returns 0 or -1. */
int orvaneos_push_error(orvane_context_t *context, int code, const char *text);

#endif
