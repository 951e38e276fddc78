/*
 * Shared state of the mock-card edition. Private to the edition's sources.
 */
#ifndef ORVANEOS_MOCK_PRIVATE_H
#define ORVANEOS_MOCK_PRIVATE_H

#include "context.h"
#include "orvaneos_mock.h"

#define MOCK_MAX_DEVICES 64

typedef struct mock_config {
  orvane_card_type_t card_type;
  int mec_supported;
  int mec_mode_supported[2];
  int input_streams;
  int output_streams;
  int fpga_id;
  char pool_device[ORVANEOS_NAME_SIZE];
  char paired_device[ORVANEOS_NAME_SIZE];
  int has_paired_device;
  int quanta_granted;
  qortop_device devices[MOCK_MAX_DEVICES];
  int num_devices;
  char checksum[128];
} mock_config;

extern mock_config mock_state;

/* Logs a call of `function` (a string literal) with its first text argument
   (or NULL) and `num_args` long long arguments. Returns nonzero when the
   call is to fail, after leaving the injected error on `context`. */
int mock_call(const char *function, orvane_context_t *context,
              const char *text, int num_args, ...);

#endif
