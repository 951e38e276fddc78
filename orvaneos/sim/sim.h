/*
 * Simulated edition of the device layer: liborvaneos.so.0 (version
 * LIBORVANEOS_2010.1) built into lib/orvaneos-sim. A host program picks it
 * with the library search path (LD_LIBRARY_PATH) and then runs, unchanged,
 * against the simulation model carried in its descriptor's image.
 *
 * Daemon. Served in process, nothing is contacted. Connections are numbers
 * from 200 up. Creating a pool copies the first image (checksum, length,
 * bytes) and names one device, "simulated<N>"; the pool grants one quantum
 * (index 0, no paired device). The device list is empty.
 *
 * Board. qor_open looks the device name up among the live pools, checks
 * that the pool's image is an ELF shared object whose headers and segments
 * lie within it (sim_image.h), writes it into an anonymous memory file
 * (memfd, close-on-exec), loads it with dlopen (RTLD_NOW |
 * RTLD_LOCAL, so two open boards have separate models and no symbol of one
 * binds to the other) under a name that no loaded object carries (so that
 * every open runs the model of its own image, whatever other models are
 * loaded), resolves the 23 qor_zolt_ functions and initialises
 * the model under the device name. Any failure leaves a text on the
 * context's error list and -1. qor_close destroys the model and unloads
 * it. Facts: the card type follows the topology text of the pool, which
 * the runtime writes from the descriptor's capabilities: a Rowan card when
 * a chip's words name a V6 part (or the Rowan family), a Larch card for a
 * V5 part (or the Larch family), otherwise an Alder card; one chip (chip index i is
 * chip id i, the board drives chip 0); MEC supported with PIO control
 * streams only; stream counts are the model's capabilities 0 and 1.
 *
 * Registers (chip 0 only; chip 1 is an error). User register words at a
 * design address a (qor_register_*_user_*, the legacy MEC calls) and the
 * ranged MEC transfers become qor_zolt_mec_*_mapped_registers from design
 * address a (the model adds the capability-register offset of 64): a word
 * is four register bytes, byte k valid when bit k of the mask is set.
 * Board-space words (qor_register_*_check_lock / _write_lock, chip in bits
 * 23 and up) are the model's 32-bit mapped elements at the address as
 * given. Memories: entry i of the memory at (high byte h, memory id m) is
 * model memory address (h << 24 | m << 16) + i; the legacy memory write
 * stores one entry at its address (a partial mask merges with the entry
 * read first). The image checksum is the pool's checksum text.
 *
 * Host streams. Each open stream has one worker thread and a queue. The
 * worker runs the submit callback, calls the blocking qor_zolt_stream_in or
 * qor_zolt_stream_out and, when the transfer succeeded, the completion
 * callback. qor_stream_sync (and close) waits for the queue; while a
 * transfer is in hand longer than the stream's time-out (per stream, else
 * the context's qor_set_pcie_dma_timeout value; 0 or less waits for ever)
 * the waiter aborts the model's streams. The model reports 0 for a transfer
 * ended by an abort, so the board remembers the abort until the next reset
 * and every transfer that ends meanwhile counts as failed. A failed
 * transfer leaves (code, text) on the error list and makes the next sync
 * return -1. A size the design cannot move ends at once, never by the
 * time-out: one that is not a whole number of 8-byte words is refused by
 * the queue call itself, and one that the model's stream block refuses
 * (a block of 128-bit words, or of 64-bit words that the design pairs
 * into 128-bit words, takes whole 16-byte words) fails the transfer as
 * soon as the worker hands it over, with a text naming stream and size.
 * qor_stream_stop drops what is not yet in hand. Ring buffers and
 * persistent buffering are accepted and have no effect.
 *
 * Interrupts. qor_wait_stream_interrupt uses the model's cancel-able wait,
 * cancelled at the context's interrupt time-out (qor_set_stream_interrupt_
 * timeout; 0 or less waits for ever); a wait that ran out returns -1 with
 * an error, as does a design without an interrupt block.
 *
 * Reset: qor_reset_lock and qor_mec_signal_toggle(signal 0) reset the
 * model (and clear the remembered abort); qorrt_sw_reset (not in the older
 * generation), qor_mec_reset and the remaining card calls succeed without
 * effect; rowan_ch2_get_mac_address
 * gives a fixed local address per port. Parameters, watch nodes, printf
 * directory and debug output map onto their qor_zolt_ calls (standard output
 * is descriptor 1).
 *
 * Errors. Every model status other than 0 appends (status, text naming the
 * call) to the context's error list; the edition's own failures use -1.
 *
 * Locks. One lock per model handle is held around every model call except
 * the stream transfers and the interrupt wait, which the model lets run
 * beside the others; destroy happens after every worker has been joined.
 */
#ifndef ORVANEOS_SIM_H
#define ORVANEOS_SIM_H

#include <pthread.h>

#include "context.h"

/* The model's handle; the model's header cannot be included beside the
   layer's (both name the transfer items), so items pass as words of the
   same layout: register byte in bits 0-7 with the valid flag in bit 8, a
   memory entry in bits 0-35. */
typedef struct qor_zolt_handle qor_zolt_handle;

/* Capabilities of the model: its input and output stream counts. */
#define QOR_ZOLT_CAP_INPUTS 0
#define QOR_ZOLT_CAP_OUTPUTS 1

/* The model's functions, resolved by name. */
typedef struct sim_model_api {
  int (*initialize)(qor_zolt_handle **, const char *);
  int (*destroy)(qor_zolt_handle *);
  int (*reset)(qor_zolt_handle *);
  int (*get_capability)(qor_zolt_handle *, int);
  int (*set_sim_parameter)(qor_zolt_handle *, const char *, const char *);
  int (*get_sim_parameter)(qor_zolt_handle *, const char *, char *, size_t);
  int (*enable_watchnodes)(qor_zolt_handle *, const char *);
  int (*disable_watchnodes)(qor_zolt_handle *);
  int (*flush_watchnodes)(qor_zolt_handle *);
  int (*restrict_watchnodes)(qor_zolt_handle *, const char *, int, int);
  int (*enable_fprintf)(qor_zolt_handle *, const char *);
  int (*redirect_debug_output)(qor_zolt_handle *, const char *);
  int (*redirect_debug_output_to_fd)(qor_zolt_handle *, int);
  int (*set_mapped_element)(qor_zolt_handle *, int, uint32_t, int);
  int (*get_mapped_element)(qor_zolt_handle *, int, uint32_t *);
  int (*mec_write_mapped_registers)(qor_zolt_handle *, uint32_t, const uint32_t *,
                                    size_t);
  int (*mec_read_mapped_registers)(qor_zolt_handle *, uint32_t, uint32_t *,
                                   size_t);
  int (*mec_write_mapped_memories)(qor_zolt_handle *, uint32_t, const uint64_t *,
                                   size_t);
  int (*mec_read_mapped_memories)(qor_zolt_handle *, uint32_t, uint64_t *,
                                  size_t);
  int (*stream_in)(qor_zolt_handle *, int, size_t, const uint64_t *);
  int (*stream_out)(qor_zolt_handle *, int, size_t, uint64_t *);
  int (*stream_abort)(qor_zolt_handle *);
  int (*wait_stream_irq_cb)(qor_zolt_handle *, int, const void *, int (*)(const void *));
} sim_model_api;

/* The edition's state of one context. */
typedef struct sim_board {
  pthread_mutex_t lock; /* around every model call but transfers and waits */
  void *library;        /* dlopen handle, NULL while closed */
  qor_zolt_handle *model;
  sim_model_api api;
  orvane_card_type_t card_type;
  int inputs;
  int outputs;
  char checksum[128];
  int32_t dma_timeout_ms;
  int32_t irq_timeout_ms;
  pthread_mutex_t abort_lock;
  int aborted; /* streams aborted by a time-out, until the next reset */
} sim_board;

sim_board *sim_board_of(orvane_context_t *context);
/* Leaves an error on the context with a formatted text. */
void sim_error(orvane_context_t *context, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* Appends an error when `status` (of model call `call`) is not 0; returns
   0 when it is, -1 otherwise. */
int sim_status(orvane_context_t *context, const char *call, int status);
/* The board of an open context, or NULL after an error. */
sim_board *sim_open_board(orvane_context_t *context, const char *function);

int sim_aborted(sim_board *board);
void sim_set_aborted(sim_board *board, int aborted);

#endif
