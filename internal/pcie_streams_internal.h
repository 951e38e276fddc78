/*
 * PCIe streams: the qor_jorl_ calls behind pcie_streams.h. They report into
 * the handle's error list and never run its handler (except where noted).
 * A NULL device handle aborts.
 */
#ifndef PCIE_STREAMS_INTERNAL_H
#define PCIE_STREAMS_INTERNAL_H

#include "pcie_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Descriptor builder: stores `fn` as the descriptor's stream callback; a
   NULL descriptor is builder misuse (message and abort). */
void qor_jorl_set_init_pcie_streams_function(qor_qorfile_t *qorfile,
                                             qor_init_pcie_streams_fn fn);
void qor_jorl_init_pcie_streams(qor_device_handle_t *device);
void qor_jorl_destroy_pcie_streams(qor_device_handle_t *device);
void qor_jorl_init_stream_handle(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                 int dir, int32_t id);
void qor_jorl_add_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                              const char *name);
void qor_jorl_open_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
qor_stream_handle_t *qor_jorl_get_pcie_stream(qor_device_handle_t *device, const char *name);
void qor_jorl_queue_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                void *buffer, ssize_t length, uint8_t end_of_stream);
void qor_jorl_queue_pcie_stream_with_cb(qor_device_handle_t *device,
                                        qor_stream_handle_t *handle, void *buffer,
                                        ssize_t length, uint8_t end_of_stream,
                                        void (*submit_cb)(void *), void *submit_cb_arg,
                                        void (*complete_cb)(void *), void *complete_cb_arg);
void qor_jorl_sync_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
void qor_jorl_stop_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
void qor_jorl_close_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle);
/* The two halves of a close; device close runs the submit half of every
   stream, then the join half of every stream. */
void qor_jorl_close_pcie_stream_submit(qor_device_handle_t *device,
                                       qor_stream_handle_t *handle);
void qor_jorl_close_pcie_stream_join(qor_device_handle_t *device, qor_stream_handle_t *handle);
void qor_jorl_set_pcie_streams_timeout(qor_device_handle_t *device, int32_t milliseconds);
void qor_jorl_set_pcie_stream_timeout(qor_device_handle_t *device,
                                      qor_stream_handle_t *handle, int32_t milliseconds);
void qor_jorl_setup_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                           qor_stream_handle_t *handle, uint32_t buffer_num,
                                           uint64_t *buffer_sizes, void **buffers,
                                           volatile uint32_t **rd_idx,
                                           volatile uint32_t **wr_idx);
void qor_jorl_release_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                             qor_stream_handle_t *handle);
/* Returns at once, calling nothing, when errors are pending. */
void qor_jorl_set_pcie_stream_persistent_dma_buffering(qor_device_handle_t *device,
                                                       qor_stream_handle_t *handle,
                                                       int enable);
void qor_jorl_io_force_disabled(qor_device_handle_t *device, const char *kernel_name,
                                const char *io_name, bool disabled);
/* The name the handle stands under in the device's table (buckets in
   order, each bucket's list in order), or "<unknown>". */
const char *qor_jorl_pcie_stream_name(const qor_device_handle_t *device,
                                      const qor_stream_handle_t *handle);

#ifdef __cplusplus
}
#endif

#endif
