/*
 * Interface of the card's device layer, liborvaneos.so.0.
 *
 * Every host program reaches a card (or its simulation) through these
 * calls: the device-allocation daemon, the board, its mapped-element (MEC)
 * control streams, register and memory transfers, host streams, resets,
 * simulation control and the layer's own error list. Every edition (the
 * card's, orvaneos/sim, orvaneos/mock) defines every function declared here,
 * under one soname and symbol version; which edition answers is decided by
 * the dynamic linker's library search path, not by the program.
 *
 * The interface comes in two generations. Built with ORVANEOS_OLDER_EDITION
 * defined, this header declares the older one, which editions built with the
 * same definition provide: no stream counts (qor_context_input_streams,
 * qor_context_output_streams), no software reset (qorrt_sw_reset), and
 * mapped-memory transfers without the flags argument
 * (qor_mec_mapped_memories_read, qor_mec_mapped_memories_write). Everything
 * else, soname and symbol version included, is the same in both.
 *
 * Conventions: calls returning int give 0 (or a non-negative count) on
 * success and a negative value on failure; a failure also leaves an entry on
 * the board context's error list where a context is involved. Records are
 * opaque unless defined here. Stream handles come from malloc() and are
 * released by the caller with free() after qor_stream_close().
 * Calls on one context are made from one thread at a time.
 */
#ifndef ORVANEOS_H
#define ORVANEOS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orvane_context orvane_context_t;
typedef struct qor_control_stream qor_control_stream_t;
typedef struct qor_allocation_pool qor_allocation_pool_t;
typedef struct qor_stream_handle qor_stream_handle_t;

typedef enum {
  QOR_CARD_TYPE_ALDER = 0,
  QOR_CARD_TYPE_LARCH = 1,
  QOR_CARD_TYPE_ROWAN = 2,
  QOR_CARD_TYPE_UNKNOWN = 3
} orvane_card_type_t;

/* Control-stream modes; also the index of a handle's stream slots. */
typedef enum { MEC_CONTROL_DMA = 0, MEC_CONTROL_PIO = 1 } mec_control_stream_mode_t;

typedef enum { STREAM_FROM_HOST = 1, STREAM_TO_HOST = 2 } qor_stream_direction;

/* Register transfer item: data byte in bits 0-7, valid flag in bit 8. */
typedef uint32_t mapped_registers_data_t;
/* Memory transfer item: data in bits 0-35. */
typedef uint64_t mapped_memories_data_t;

/* One design image handed to the daemon with a pool request. */
typedef struct qor_daemon_bitstream {
  char *checksum;
  int bitstream_length;
  const char *bitstream;
} qor_daemon_bitstream;

/* One record of the daemon's device list (184 bytes). */
typedef struct qortop_device {
  int bitstream_app_id;
  int bitstream_app_rev;
  char bitstream_checksum[128];
  int part_number;
  int serial_number;
  uint32_t user;
  int32_t pid;
  int64_t since;
  int pcie_link_width;
  int pcie_link_gen;
  float vccint;
  float vccaux;
  float temp_fpga;
  int32_t padding;
} qortop_device;

/* Called once per stream transfer event with the argument given at queue,
   on a thread of the layer. */
typedef void (*qor_stream_callback_t)(void *arg);

/* Receives one device-layer error: the list given to qorrt_copy_error_list,
   the error's code and its text (valid only during the call). */
typedef void (*qorrt_error_receiver_t)(void *list, int code, const char *text);

/* ---- Device-allocation daemon ---- */

/* Connects to the daemon; NULL socket name means the default socket.
   Returns the connection number (>= 0) or a negative error. */
int qor_daemon_connect(const char *socket_name);
/* Returns a new, empty pool record or NULL. */
qor_allocation_pool_t *qor_daemon_pool_alloc(void);
/* Asks the daemon for a pool of devices matching `topology`, loaded with the
   given images. `share_mode` -2 asks for a private pool; `timeout` 0 means
   fail at once when no device is free, -1 wait. Returns >= 0 or an error
   number for qor_daemon_error(). */
int qor_daemon_create_pool_with_flags(int daemon_fd, qor_allocation_pool_t *pool,
                                      int share_mode, int max_quanta,
                                      const char *topology, int num_bitstreams,
                                      const qor_daemon_bitstream *bitstreams,
                                      int timeout, int flags);
/* Takes up to `count` quanta of the pool into `quanta`. Returns how many
   were granted, or a negative error number. */
int qor_daemon_allocate_quanta(qor_allocation_pool_t *pool, int count,
                               int *quanta, int flags);
/* Name of device `index` of a granted quantum (0 the main device, 1 its
   paired device), or NULL. The text belongs to the pool. */
const char *qor_daemon_pool_device(qor_allocation_pool_t *pool, int quantum,
                                   int index);
int qor_daemon_release_quantum(qor_allocation_pool_t *pool, int quantum);
int qor_daemon_release_pool(qor_allocation_pool_t *pool);
void qor_daemon_pool_free(qor_allocation_pool_t *pool);
int qor_daemon_disconnect(int daemon_fd);
/* Text of a daemon error number; never NULL. */
const char *qor_daemon_error(int error);
/* Number of devices the daemon manages, or negative. */
int qor_daemon_device_count(int daemon_fd);
/* Fills up to `count` device records. Returns 0 or negative. */
int qor_daemon_enumerate(int daemon_fd, qortop_device *devices, int count);

/* ---- Board ---- */

/* Returns a closed board context or NULL; release with qor_context_free(). */
orvane_context_t *qor_context_alloc(void);
void qor_context_free(orvane_context_t *context);
/* Opens the named device on the context. Returns 0 or negative. */
int qor_open(orvane_context_t *context, const char *device_name);
int qor_open_with_flags(orvane_context_t *context, const char *device_name,
                        int flags);
int qor_close(orvane_context_t *context);
orvane_card_type_t qor_get_card_type(orvane_context_t *context);
/* Nonzero in the simulated edition of the layer. */
int qor_is_simulation(void);
/* 1 when the board's interface has MEC control streams. */
int qor_is_mec_supported(orvane_context_t *context);
/* 1 when the interface offers control streams of the given mode. */
int qor_is_mec_mode_supported(orvane_context_t *context,
                              mec_control_stream_mode_t mode);
#ifndef ORVANEOS_OLDER_EDITION
/* Number of host streams of each direction the board offers. */
int qor_context_input_streams(orvane_context_t *context);
int qor_context_output_streams(orvane_context_t *context);
#endif
/* Chip id (0 or 1) of chip index 0 (FPGA A) or 1 (FPGA B). */
int qor_translate_chip_id(orvane_context_t *context, int chip_index);
/* Chip the board drives: 0 or 1, negative on failure. */
int qor_get_fpga_id(orvane_context_t *context);

/* ---- Control streams ---- */

qor_control_stream_t *qor_mec_alloc_control_stream(void);
int qor_mec_init_control_stream(orvane_context_t *context,
                                qor_control_stream_t *stream,
                                mec_control_stream_mode_t mode);
int qor_mec_open_control_stream(qor_control_stream_t *stream);
int qor_mec_close_control_stream(qor_control_stream_t *stream);
void qor_mec_free_control_stream(qor_control_stream_t *stream);
int qor_mec_reset(qor_control_stream_t *stream);
/* Pulses a control signal (0: design reset) of the given chip. */
int qor_mec_signal_toggle(qor_control_stream_t *stream, int chip, int signal);

/* ---- Registers and mapped elements ---- */

/* Word access to the board's register space; `lock_mask` selects the
   devices to lock during the access (-1 all). */
int qor_register_read_check_lock(orvane_context_t *context, uint32_t address,
                                 uint32_t *value, int lock_mask);
int qor_register_write_lock(orvane_context_t *context, uint32_t address,
                            uint32_t value, uint32_t byte_mask, int lock_mask);
/* Word access to the design's register chain of one chip. */
int qor_register_read_user_check_lock(orvane_context_t *context, int chip_id,
                                      uint32_t address, uint32_t *value,
                                      int lock_mask);
int qor_register_write_user_lock(orvane_context_t *context, int chip_id,
                                 uint32_t address, uint32_t value,
                                 uint32_t byte_mask, int lock_mask);
/* Ranged byte transfers of the register chain through a control stream. */
int qor_mec_mapped_registers_read(qor_control_stream_t *stream, int chip_id,
                                  uint32_t first_address,
                                  mapped_registers_data_t *items, size_t count);
int qor_mec_mapped_registers_write(qor_control_stream_t *stream, int chip_id,
                                   uint32_t first_address,
                                   const mapped_registers_data_t *items,
                                   size_t count);
int qor_mec_mapped_registers_read_legacy(qor_control_stream_t *stream,
                                         int chip_id, uint32_t address,
                                         uint32_t *value);
int qor_mec_mapped_registers_write_legacy(qor_control_stream_t *stream,
                                          int chip_id, uint32_t address,
                                          uint32_t value, uint32_t byte_mask);
/* Mapped-memory transfers addressed by high byte, memory id and item index;
   the current generation's take a flags argument as well, the older
   generation's none. */
#ifdef ORVANEOS_OLDER_EDITION
int qor_mec_mapped_memories_read(qor_control_stream_t *stream, int chip_id,
                                 uint8_t high_byte, uint8_t memory_id,
                                 uint32_t first_item, mapped_memories_data_t *items,
                                 size_t count);
int qor_mec_mapped_memories_write(qor_control_stream_t *stream, int chip_id,
                                  uint8_t high_byte, uint8_t memory_id,
                                  uint32_t first_item,
                                  const mapped_memories_data_t *items, size_t count);
#else
int qor_mec_mapped_memories_read_with_flags(qor_control_stream_t *stream,
                                            int chip_id, uint8_t high_byte,
                                            uint8_t memory_id,
                                            uint32_t first_item,
                                            mapped_memories_data_t *items,
                                            size_t count, int flags);
int qor_mec_mapped_memories_write_with_flags(qor_control_stream_t *stream,
                                             int chip_id, uint8_t high_byte,
                                             uint8_t memory_id,
                                             uint32_t first_item,
                                             const mapped_memories_data_t *items,
                                             size_t count, int flags);
#endif
int qor_mec_mapped_memories_write_legacy(qor_control_stream_t *stream,
                                         int chip_id, uint32_t address,
                                         uint32_t value, uint32_t byte_mask);
/* Checksum text of the image loaded on a chip, written with its terminator
   into `buffer` of `size` bytes (65 hold a full checksum). */
int qor_get_bitstream_checksum_lock(orvane_context_t *context, int chip_id,
                                    char *buffer, size_t size, int lock_mask);
int qor_get_bitstream_checksum_mec(qor_control_stream_t *stream, int chip_id,
                                   char *buffer, size_t size);

/* ---- Host streams ---- */

qor_stream_handle_t *qor_stream_alloc_handle(void);
int qor_stream_init_handle(qor_stream_handle_t *stream, orvane_context_t *context,
                           qor_stream_direction direction, int id);
int qor_stream_open(qor_stream_handle_t *stream);
int qor_stream_close(qor_stream_handle_t *stream);
/* The two halves of a close: submit stops new transfers, join waits. */
int qor_stream_close_submit(qor_stream_handle_t *stream);
int qor_stream_close_join(qor_stream_handle_t *stream);
/* Queues one transfer of `length` bytes and returns without waiting; the
   callbacks (may be NULL) run on a thread of the layer when the transfer is
   submitted and when it has completed. A transfer that fails or times out
   runs no completion callback; the next qor_stream_sync() reports it. */
int qor_stream_queue_with_cb(qor_stream_handle_t *stream, void *buffer,
                             size_t length, int end_of_stream,
                             qor_stream_callback_t submit_cb, void *submit_cb_arg,
                             qor_stream_callback_t complete_cb,
                             void *complete_cb_arg);
/* Waits until every queued transfer has ended. Returns 0, or negative when
   one of them failed or timed out since the last sync. */
int qor_stream_sync(qor_stream_handle_t *stream);
int qor_stream_stop(qor_stream_handle_t *stream);
/* Turns the stream into a ring of `buffer_num` host buffers; the layer
   points *rd_idx and *wr_idx at the ring's read and write index words. */
int qor_stream_setup_ringbuffer(qor_stream_handle_t *stream, uint32_t buffer_num,
                                uint64_t *buffer_sizes, void **buffers,
                                volatile uint32_t **rd_idx,
                                volatile uint32_t **wr_idx);
int qor_stream_release_ringbuffer(qor_stream_handle_t *stream);
int qor_stream_set_persistent_dma_buffering(qor_stream_handle_t *stream,
                                            int enable);
int qor_stream_set_per_stream_dma_timeout(qor_stream_handle_t *stream,
                                          int32_t milliseconds);
int qor_set_pcie_dma_timeout(orvane_context_t *context, int32_t milliseconds);
/* Waits for interrupt `id` (bit set of chips); negative on time-out. */
int qor_wait_stream_interrupt(orvane_context_t *context, int id);
int qor_set_stream_interrupt_timeout(orvane_context_t *context,
                                     int32_t milliseconds);

/* ---- Card ---- */

int qor_reset_lock(orvane_context_t *context, int lock_mask);
#ifndef ORVANEOS_OLDER_EDITION
int qorrt_sw_reset(orvane_context_t *context);
#endif
int rowan_reset_compute_fpga(orvane_context_t *context);
int rowan_set_iface_ifpga_session_key(orvane_context_t *context, int key);
int qor_leds(orvane_context_t *context, int32_t leds);
int qor_enable_shutdown_on_exit(orvane_context_t *context, int32_t enable,
                                uint64_t timeout_us);
/* Factory MAC address of port 0 or 1, in the low 48 bits of *mac. */
int rowan_ch2_get_mac_address(orvane_context_t *context, int port,
                              uint64_t *mac);

/* ---- Simulation and debug control ---- */

int qor_enable_fprintf(orvane_context_t *context, const char *directory);
int qor_enable_watchnodes(orvane_context_t *context, const char *directory);
int qor_disable_watchnodes(orvane_context_t *context);
int qor_flush_watchnodes(orvane_context_t *context);
int qor_restrict_watchnodes(orvane_context_t *context, const char *kernel,
                            int first_cycle, int last_cycle);
int qor_redirect_debug_output(orvane_context_t *context, const char *file);
int qor_redirect_debug_output_to_stdout(orvane_context_t *context);
/* Copies the parameter's text (terminated, cut to `size`) into `buffer`. */
int qor_get_sim_param(orvane_context_t *context, const char *name,
                      char *buffer, size_t size);
int qor_set_sim_param(orvane_context_t *context, const char *name,
                      const char *value);

/* ---- Error list of a context ---- */

/* Hands every pending error of the context, oldest first, to `receive`
   together with `list`; handed-over errors are no longer pending.
   Returns the number handed over. */
int qorrt_copy_error_list(orvane_context_t *context, void *list,
                          qorrt_error_receiver_t receive);
/* Forgets every pending error of the context. */
void qorrt_clear_all_errors(orvane_context_t *context);
/* Nonzero while the context holds pending errors. */
int qorrt_check_for_error(orvane_context_t *context);

#ifdef __cplusplus
}
#endif

#endif
