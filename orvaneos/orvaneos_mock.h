/*
 * Test control of the mock-card edition of the device layer.
 *
 * The mock card lives in memory: it answers every device-layer call, logs
 * each call with its arguments, and fails the calls a test asks it to fail.
 * Only tests include this header; it exists only in the mock edition.
 * Not thread-safe against concurrent configuration; the call log itself is
 * guarded, so device-layer calls may come from several threads.
 */
#ifndef ORVANEOS_MOCK_H
#define ORVANEOS_MOCK_H

#include "orvaneos.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Code of the device-layer error that an injected failure leaves on the
   context it was called with. */
#define ORVANEOS_MOCK_FAILURE_CODE 9999
#define ORVANEOS_MOCK_MAX_ARGS 8
#define ORVANEOS_MOCK_TEXT_SIZE 256

/* One logged call: the function's name, its first text argument ("" when
   none) and its integer arguments in declaration order. */
typedef struct orvaneos_mock_call {
  const char *function;
  char text[ORVANEOS_MOCK_TEXT_SIZE];
  long long args[ORVANEOS_MOCK_MAX_ARGS];
  int num_args;
} orvaneos_mock_call;

/* Restores the defaults below, forgets every failure and clears the log.
   Defaults: Alder card, no MEC, both control-stream modes offered, 4 input
   and 4 output streams, chip id 0, one quantum granted on device "mock0"
   without a paired device, no daemon devices, empty checksum. */
void orvaneos_mock_reset(void);

void orvaneos_mock_set_card_type(orvane_card_type_t type);
void orvaneos_mock_set_mec_supported(int supported);
void orvaneos_mock_set_mec_mode_supported(mec_control_stream_mode_t mode,
                                          int supported);
void orvaneos_mock_set_stream_counts(int inputs, int outputs);
/* Result of qor_get_fpga_id(). */
void orvaneos_mock_set_fpga_id(int id);
/* Devices of a granted quantum; `paired` NULL means none. */
void orvaneos_mock_set_pool_devices(const char *main_device, const char *paired);
/* Number of quanta qor_daemon_allocate_quanta() grants (at most asked). */
void orvaneos_mock_set_quanta_granted(int count);
/* Device list of the daemon (copied, at most 64 records). */
void orvaneos_mock_set_devices(const qortop_device *devices, int count);
/* Checksum text every chip reports (cut to 127 characters). */
void orvaneos_mock_set_bitstream_checksum(const char *checksum);

/* Makes the named device-layer function fail: the next `skip` calls succeed,
   then `count` calls fail (count < 0: every later call). A failing call
   returns its failure value (negative, or NULL, or 0 for a query) and leaves
   error ORVANEOS_MOCK_FAILURE_CODE on its context when it has one. */
void orvaneos_mock_fail(const char *function, int skip, int count);

/* Leaves a pending error on the context as a failing operation would.
   Returns 0, or -1 when it cannot be stored. */
int orvaneos_mock_push_error(orvane_context_t *context, int code,
                             const char *text);

/* Call log, oldest first. Entries stay valid until the next call that
   clears the log; the log may move while device-layer calls are made. */
size_t orvaneos_mock_call_count(void);
const orvaneos_mock_call *orvaneos_mock_call_at(size_t index);
/* How often the named function was called since the log was cleared. */
size_t orvaneos_mock_calls_named(const char *function);
/* The newest call of the named function, or NULL. */
const orvaneos_mock_call *orvaneos_mock_last_call(const char *function);
void orvaneos_mock_clear_calls(void);

#ifdef __cplusplus
}
#endif

#endif
