/*
 * PCIe streams: named host streams between host buffers and the design.
 *
 * The descriptor's init_pcie_streams callback allocates, binds, opens and
 * names the design's streams while the device is being opened; the table
 * of named streams then owns the handles until device close. Queued
 * transfers complete on threads of the device layer: the callbacks given to
 * qor_queue_pcie_stream_with_cb run there with their own argument, and the
 * host buffer must stay valid until qor_sync_pcie_stream() has returned.
 *
 * Unless said otherwise each call reports into the handle's error list
 * (codes 126-131, 138, 299, 300, 426, 439, 442, naming the stream where it
 * has a name) and then runs the handle's error handler when the list is
 * not empty. A handle is driven by one application thread at a time.
 */
#ifndef KELVRA_PCIE_STREAMS_H
#define KELVRA_PCIE_STREAMS_H

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#include "orvaneos.h" /* qor_stream_handle_t, STREAM_FROM_HOST, STREAM_TO_HOST */
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DMA time-out set on the board and every stream by qor_init_pcie_streams. */
#define QOR_DEFAULT_DMA_TIMEOUT_MS 30000

/* Descriptor builder: the callback that registers the design's streams. */
void qor_set_init_pcie_streams_function(qor_qorfile_t *qorfile, qor_init_pcie_streams_fn fn);

/* Creates the stream table, runs the descriptor's callback (a descriptor
   without one has no streams) and sets the default time-outs. Done by
   device open. */
void qor_init_pcie_streams(qor_device_handle_t *device);
/* Closes and frees every stream, then the table. */
void qor_destroy_pcie_streams(qor_device_handle_t *device);

/* A new stream handle of the device layer (NULL when it has none to give);
   no error check. */
qor_stream_handle_t *qor_allocate_stream_handle(void);
/* Binds `handle` to direction `dir` (STREAM_FROM_HOST 1 or STREAM_TO_HOST 2)
   and stream id `id` of that direction, which must lie from 0 to below the
   number of streams the board offers. Reports errors but runs no handler: the
   descriptor's callback checks the list itself.
   Built against the older device layer (ORVANEOS_OLDER_EDITION), which has
   no stream counts, only the layer's binding checks the id (128 "Error
   initialising stream"), and the handler runs when errors are pending. */
void qor_init_stream_handle(qor_device_handle_t *device, qor_stream_handle_t *handle, int dir,
                            int32_t id);
/* Enters the handle in the table under `name`; from then on the table owns
   it. A second stream of the same name replaces the first, which is closed
   and freed. No error check. */
void qor_add_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                         const char *name);
void qor_open_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
/* The named stream, or NULL after error 127. */
qor_stream_handle_t *qor_get_pcie_stream(qor_device_handle_t *device, const char *name);
/* Queues one transfer of `length` bytes (a negative length is refused). */
void qor_queue_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                           void *buffer, ssize_t length, uint8_t end_of_stream);
void qor_queue_pcie_stream_with_cb(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                   void *buffer, ssize_t length, uint8_t end_of_stream,
                                   void (*submit_cb)(void *), void *submit_cb_arg,
                                   void (*complete_cb)(void *), void *complete_cb_arg);
/* Waits for every transfer queued on the stream; a failed or timed-out
   transfer is error 131. */
void qor_sync_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
void qor_stop_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
void qor_close_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
/* DMA time-out of the board and of every stream in the table. */
void qor_set_pcie_streams_timeout(qor_device_handle_t *device, int32_t milliseconds);
void qor_set_pcie_stream_timeout(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                 int32_t milliseconds);
/* Turns the stream into a ring of host buffers; *rd_idx and *wr_idx are
   NULL until the device layer points them at the ring's index words. */
void qor_setup_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                      qor_stream_handle_t *handle, uint32_t buffer_num,
                                      uint64_t *buffer_sizes, void **buffers,
                                      volatile uint32_t **rd_idx,
                                      volatile uint32_t **wr_idx);
void qor_release_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                        qor_stream_handle_t *handle);
/* With errors already pending: runs the handler once and makes no call. */
void qor_set_pcie_stream_persistent_dma_buffering(qor_device_handle_t *device,
                                                  qor_stream_handle_t *handle, int enable);
/* Writes `disabled` to the scalar input kernel_name.io_<io_name>_force_disabled
   on FPGA A, provided a stream io_name exists (else error 127). Runs no
   handler. */
void qor_io_force_disabled(qor_device_handle_t *device, const char *kernel_name,
                           const char *io_name, bool disabled);

#ifdef __cplusplus
}
#endif

#endif
