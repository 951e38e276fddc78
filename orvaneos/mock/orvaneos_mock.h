/*
 * Test control of the mock-card edition of the device layer.
 *
 * The mock card lives in memory. Each board context has a store (the
 * register chain of each chip, the register-space words and the mapped
 * memories' items) that register and memory calls write and read, and a
 * card description (type, MEC support, stream counts, chip ids, checksum)
 * that board queries answer from. Every call is logged with the arguments
 * that matter; any call can be made to fail. Host streams complete their
 * transfers on a worker thread per stream, capturing what the host sends
 * and delivering what a test fed in.
 *
 * Only tests include this header; it exists only in the mock edition, and
 * its functions carry a version node of their own (ORVANEOS_MOCK_1).
 * Configure the mock from one thread while no device-layer call is in
 * flight; the call log, the live counters and the error lists are locked,
 * so device-layer calls may come from several threads.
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
/* Code of the error a timed-out stream transfer leaves. */
#define ORVANEOS_MOCK_TIMEOUT_CODE 9998
#define ORVANEOS_MOCK_MAX_ARGS 8
#define ORVANEOS_MOCK_TEXT_SIZE 256
/* Bytes of the register chain of each chip. */
#define ORVANEOS_MOCK_CHAIN_BYTES 65536
/* Stream ids per direction whose data the mock captures and feeds. */
#define ORVANEOS_MOCK_MAX_STREAMS 16

/* ---- Cards ---- */

/* What a board context answers. */
typedef struct orvaneos_mock_card {
  orvane_card_type_t card_type;
  int mec_supported;
  int mec_mode_supported[2]; /* by mec_control_stream_mode_t; needs MEC */
  int input_streams;
  int output_streams;
  int fpga_id;     /* result of qor_get_fpga_id() */
  int chip_ids[2]; /* qor_translate_chip_id() of chip index 0 and 1 */
  char checksum[128];
} orvaneos_mock_card;

/* Restores every default, forgets failures, cards, hooks, stream faults
   and the log. Defaults: hardware (not simulation); the default card is an
   Alder card without MEC, both control-stream modes offered, 4 input and 4
   output streams, fpga id 0, chip ids 0 and 1, empty checksum; one quantum
   granted on device "mock0" without a paired device; no daemon devices.
   The live-object counters are not reset. */
void orvaneos_mock_reset(void);

/* The default card: every context without a card of its own answers from
   it as it stands at the time of each call. */
void orvaneos_mock_get_default_card(orvaneos_mock_card *card);
void orvaneos_mock_set_default_card(const orvaneos_mock_card *card);
/* The card that a context takes when it is opened on `device_name` (up to
   8 names; a second call for a name replaces its card). Returns 0 or -1. */
int orvaneos_mock_set_device_card(const char *device_name,
                                  const orvaneos_mock_card *card);
/* Gives one context a card of its own. */
void orvaneos_mock_set_context_card(orvane_context_t *context,
                                    const orvaneos_mock_card *card);

/* Shorthands that change one field of the default card. */
void orvaneos_mock_set_card_type(orvane_card_type_t type);
void orvaneos_mock_set_mec_supported(int supported);
void orvaneos_mock_set_mec_mode_supported(mec_control_stream_mode_t mode,
                                          int supported);
void orvaneos_mock_set_stream_counts(int inputs, int outputs);
void orvaneos_mock_set_fpga_id(int id);
/* Checksum text every chip reports (cut to 127 characters). */
void orvaneos_mock_set_bitstream_checksum(const char *checksum);

/* Result of qor_is_simulation(): nonzero poses as the simulated edition. */
void orvaneos_mock_set_simulation(int simulation);

/* ---- Daemon ---- */

/* Devices of a granted quantum; `paired` NULL means none. */
void orvaneos_mock_set_pool_devices(const char *main_device, const char *paired);
/* Number of quanta qor_daemon_allocate_quanta() grants (at most asked). */
void orvaneos_mock_set_quanta_granted(int count);
/* Device list of the daemon (copied, at most 64 records). */
void orvaneos_mock_set_devices(const qortop_device *devices, int count);

/* ---- Failures ---- */

/* Makes the named device-layer function fail: the next `skip` calls succeed,
   then `count` calls fail (count < 0: every later call). So skip n - 1,
   count 1 fails the n-th call only. A failing call returns its failure value
   (negative, or NULL, or 0 for a query) and leaves error
   ORVANEOS_MOCK_FAILURE_CODE on its context when it has one. */
void orvaneos_mock_fail(const char *function, int skip, int count);

/* Leaves a pending error on the context as a failing operation would.
   Returns 0, or -1 when it cannot be stored. */
int orvaneos_mock_push_error(orvane_context_t *context, int code,
                             const char *text);

/* ---- Store ---- */

/* Bytes of the register chain of chip id `chip` (0 or 1) from `address` on.
   Returns 0, or -1 for a bad chip or a range outside the chain. */
int orvaneos_mock_get_register_bytes(orvane_context_t *context, int chip,
                                     uint32_t address, uint8_t *bytes,
                                     size_t count);
int orvaneos_mock_set_register_bytes(orvane_context_t *context, int chip,
                                     uint32_t address, const uint8_t *bytes,
                                     size_t count);
/* Word of the register space at a word address (0 until written). */
uint32_t orvaneos_mock_get_space_word(orvane_context_t *context, uint32_t address);
void orvaneos_mock_set_space_word(orvane_context_t *context, uint32_t address,
                                  uint32_t value);
/* Item of a mapped memory addressed as the MEC memory calls address it
   (0 until written; items keep their low 36 bits). */
uint64_t orvaneos_mock_get_memory_item(orvane_context_t *context, int chip,
                                       uint8_t high_byte, uint8_t memory_id,
                                       uint32_t index);
void orvaneos_mock_set_memory_item(orvane_context_t *context, int chip,
                                   uint8_t high_byte, uint8_t memory_id,
                                   uint32_t index, uint64_t item);

typedef enum {
  ORVANEOS_MOCK_REGISTERS = 0, /* register chain: `address` is a byte address */
  ORVANEOS_MOCK_SPACE = 1,     /* register space: a word address */
  ORVANEOS_MOCK_MEMORY = 2     /* mapped memory: the first item index */
} orvaneos_mock_store_kind;

/* One host write the card has just stored. */
typedef struct orvaneos_mock_write {
  orvaneos_mock_store_kind kind;
  int chip; /* chip id; 0 for the register space */
  uint8_t high_byte; /* memories only */
  uint8_t memory_id; /* memories only */
  uint32_t address;
  size_t count; /* bytes, words or items, from `address` on */
} orvaneos_mock_write;

/* Called on the writing thread after each host write was stored; it may
   change the store through the setters above (which call no hook), so a
   test scripts a card that reacts: a status that comes up, a command bit
   that the card clears. */
typedef void (*orvaneos_mock_write_hook)(orvane_context_t *context,
                                         const orvaneos_mock_write *write,
                                         void *arg);
/* Installs the hook of every context (NULL removes it). */
void orvaneos_mock_set_write_hook(orvaneos_mock_write_hook hook, void *arg);

/* Called on the reading thread before a host read takes words from the
   store; `read` says which (kind, chip, memory and range, as for a write).
   It may refresh them through the setters above, so a test puts a card
   whose state moves on its own behind the store: the host then reads what
   that card holds at the time of the read. */
typedef void (*orvaneos_mock_read_hook)(orvane_context_t *context,
                                        const orvaneos_mock_write *read,
                                        void *arg);
/* Installs the read hook of every context (NULL removes it). */
void orvaneos_mock_set_read_hook(orvaneos_mock_read_hook hook, void *arg);

/* ---- Host streams ---- */

/* Copies up to `size` bytes of what the card has received on input stream
   `id` of the context (in order, over every transfer) into `buffer`.
   Returns the number of bytes received in all. */
size_t orvaneos_mock_stream_received(orvane_context_t *context, int id,
                                     void *buffer, size_t size);
/* Appends bytes that output stream `id` of the context delivers to the host,
   in order; a transfer that finds too few gets zeros for the rest.
   Returns 0 or -1. */
int orvaneos_mock_stream_feed(orvane_context_t *context, int id,
                              const void *data, size_t size);

typedef enum {
  ORVANEOS_MOCK_TRANSFER_FAILS = 1,    /* ends with an error */
  ORVANEOS_MOCK_TRANSFER_TIMES_OUT = 2 /* never finishes: ends at its time-out */
} orvaneos_mock_transfer_fault;

/* Makes transfer number skip + 1 (counted from now) of stream `id` in
   `direction` fail; `context` NULL means on any context. The transfer moves
   no data, runs no completion callback and leaves an error
   (ORVANEOS_MOCK_FAILURE_CODE or ORVANEOS_MOCK_TIMEOUT_CODE) on the context;
   the next sync of the stream returns -1. Up to 16 faults are pending. */
void orvaneos_mock_stream_fault(orvane_context_t *context,
                                qor_stream_direction direction, int id,
                                int skip, orvaneos_mock_transfer_fault fault);
/* While held, the stream workers take no transfer in hand, so a test sees
   queued transfers before they complete. Releasing wakes them. */
void orvaneos_mock_hold_transfers(int hold);

/* ---- Call log ---- */

/* One logged call: the function's name, the context it concerns (NULL when
   none), its first and second text arguments ("" when none), its integer
   arguments in declaration order, and a copy of the data it carried: the
   items of a ranged register or memory write, the bytes queued on an input
   stream. */
typedef struct orvaneos_mock_call {
  const char *function;
  orvane_context_t *context;
  char text[ORVANEOS_MOCK_TEXT_SIZE];
  char text2[ORVANEOS_MOCK_TEXT_SIZE];
  long long args[ORVANEOS_MOCK_MAX_ARGS];
  int num_args;
  void *data; /* owned by the log */
  size_t data_size;
} orvaneos_mock_call;

/* Call log, oldest first. Entries stay valid until the next call that
   clears the log; the log may move while device-layer calls are made. */
size_t orvaneos_mock_call_count(void);
const orvaneos_mock_call *orvaneos_mock_call_at(size_t index);
/* How often the named function was called since the log was cleared. */
size_t orvaneos_mock_calls_named(const char *function);
/* The newest call of the named function, or NULL. */
const orvaneos_mock_call *orvaneos_mock_last_call(const char *function);
void orvaneos_mock_clear_calls(void);

/* ---- Live objects ---- */

/* Objects made by the layer and not yet released, counted since the
   library was loaded (never reset): compare before and after. */
typedef struct orvaneos_mock_live {
  int contexts;            /* qor_context_alloc without qor_context_free */
  int open_boards;         /* qor_open without qor_close */
  int daemon_connections;  /* qor_daemon_connect without qor_daemon_disconnect */
  int pools;               /* qor_daemon_pool_alloc without qor_daemon_pool_free */
  int quanta;              /* granted, not released (quantum or pool) */
  int control_streams;     /* allocated, not freed */
  int open_control_streams;
  int open_streams;        /* qor_stream_open without a close */
  int ring_buffers;        /* set up, not released */
} orvaneos_mock_live;

void orvaneos_mock_get_live(orvaneos_mock_live *live);

/* ---- Frame rings (the card's frame engines) ---- */

/* A stream turned into a ring with qor_stream_setup_ringbuffer() carries
   whole frames in 16-byte slots (data word, then flags: bit 0 end of frame,
   bit 1 start of frame, bits 2-4 valid bytes minus 1). The card side of
   each ring moves only when stepped, by a test or by the card thread. */

/* One pass over every ring: takes each buffer the host has published on a
   to-card ring (reassembling its frames) and fills the to-host buffers the
   host has room for from the queued frames, up to size / 16 - 1 slots each
   with the slot count in the last slot. Returns the buffers moved. */
int orvaneos_mock_ring_step(void);
/* A card thread that steps every ring until stopped; start returns 0 or
   -1, a second start keeps the running thread. */
int orvaneos_mock_ring_engine_start(void);
void orvaneos_mock_ring_engine_stop(void);
/* Takes the oldest frame the card has received on to-card stream `id` of
   the context, copying up to `size` bytes. Returns its length, or -1 when
   there is none. */
long orvaneos_mock_ring_take_frame(orvane_context_t *context, int id,
                                   void *buffer, size_t size);
/* Queues a frame (1 to 16384 bytes) for to-host stream `id` of the context.
   Returns 0, or -1 when the stream is not a ring or the frame is refused. */
int orvaneos_mock_ring_queue_frame(orvane_context_t *context, int id,
                                   const void *data, size_t size);
/* Answers every ARP request for `ip` (network order) that arrives on
   to-card stream `sfh_id` with a 42-byte reply from `mac` on to-host stream
   `sth_id`; the request is still kept for take_frame. Up to 8 responders,
   forgotten by orvaneos_mock_reset(). Returns 0 or -1. */
int orvaneos_mock_arp_responder(orvane_context_t *context, int sfh_id,
                                int sth_id, const uint8_t ip[4],
                                const uint8_t mac[6]);

#ifdef __cplusplus
}
#endif

#endif
