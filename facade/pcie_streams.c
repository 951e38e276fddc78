/*
 * Thin public layer over the qor_jorl_ stream calls: each function passes its arguments through
 * unchanged, and most then call qor_jorl_handle_errors on the same device, so that errors recorded
 * by the forwarded call reach the handle's handler before control returns. Allocating a handle,
 * adding a stream to the table, forcing an IO disabled and setting the descriptor's callback skip
 * that step. Binding a handle runs it only when built with ORVANEOS_OLDER_EDITION. No state is
 * kept here; the device handle carries the stream table and the error list.
 */
#include "pcie_streams.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "pcie_streams_internal.h"

/* The error check comes after setup, so a failure while the descriptor's streams are created is
   handled before this call returns. */
void qor_init_pcie_streams(qor_device_handle_t *device)
{
  qor_jorl_init_pcie_streams(device);
  qor_jorl_handle_errors(device);
}

/* Errors from closing streams or freeing the table are handled here, after the table has been torn
   down. */
void qor_destroy_pcie_streams(qor_device_handle_t *device)
{
  qor_jorl_destroy_pcie_streams(device);
  qor_jorl_handle_errors(device);
}

/* The result goes back unchecked, so a NULL from the allocator reaches the caller as is. */
qor_stream_handle_t *qor_allocate_stream_handle(void) { return qor_stream_alloc_handle(); }

/* The current runtime leaves the error check to the caller (the
   descriptor's stream callback); the one built against the older device
   layer runs the handler itself. */
void qor_init_stream_handle(qor_device_handle_t *device, qor_stream_handle_t *handle, int dir,
                            int32_t id)
{
  qor_jorl_init_stream_handle(device, handle, dir, id);
#ifdef ORVANEOS_OLDER_EDITION
  qor_jorl_handle_errors(device);
#endif
}

void qor_add_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                         const char *name)
{
  /* No handler runs here. An error recorded while adding stays in the list until the next call
     that checks it. */
  qor_jorl_add_pcie_stream(device, handle, name);
}

void qor_open_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_open_pcie_stream(device, handle);
  qor_jorl_handle_errors(device);
}

qor_stream_handle_t *qor_get_pcie_stream(qor_device_handle_t *device, const char *name)
{
  /* The handler runs before the handle is returned. If the name is unknown and the handler
     returns, the caller gets NULL. */
  qor_stream_handle_t *handle = qor_jorl_get_pcie_stream(device, name);
  qor_jorl_handle_errors(device);
  return handle;
}

void qor_queue_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                           void *buffer, ssize_t length, uint8_t end_of_stream)
{
  /* The buffer and the signed length are forwarded as given; any check on them belongs to the
     device layer. */
  qor_jorl_queue_pcie_stream(device, handle, buffer, length, end_of_stream);
  qor_jorl_handle_errors(device);
}

void qor_queue_pcie_stream_with_cb(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                   void *buffer, ssize_t length, uint8_t end_of_stream,
                                   void (*submit_cb)(void *), void *submit_cb_arg,
                                   void (*complete_cb)(void *), void *complete_cb_arg)
{
  /* The callbacks and their arguments go through untouched. The check that follows covers queuing
     only; the outcome of the transfer is reported by qor_sync_pcie_stream. */
  qor_jorl_queue_pcie_stream_with_cb(device, handle, buffer, length, end_of_stream, submit_cb,
                                     submit_cb_arg, complete_cb, complete_cb_arg);
  qor_jorl_handle_errors(device);
}

void qor_sync_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_sync_pcie_stream(device, handle);
  qor_jorl_handle_errors(device);
}

void qor_stop_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_stop_pcie_stream(device, handle);
  qor_jorl_handle_errors(device);
}

void qor_close_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_close_pcie_stream(device, handle);
  qor_jorl_handle_errors(device);
}

void qor_set_pcie_streams_timeout(qor_device_handle_t *device, int32_t milliseconds)
{
  /* Applies to the board and to the whole stream table, unlike the per-handle variant below. */
  qor_jorl_set_pcie_streams_timeout(device, milliseconds);
  qor_jorl_handle_errors(device);
}

void qor_set_pcie_stream_timeout(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                 int32_t milliseconds)
{
  qor_jorl_set_pcie_stream_timeout(device, handle, milliseconds);
  qor_jorl_handle_errors(device);
}

void qor_setup_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                      qor_stream_handle_t *handle, uint32_t buffer_num,
                                      uint64_t *buffer_sizes, void **buffers,
                                      volatile uint32_t **rd_idx, volatile uint32_t **wr_idx)
{
  /* The index pointers are written by the device layer; they are meaningful only if setup recorded
     no error. */
  qor_jorl_setup_pcie_stream_ringbuffer(device, handle, buffer_num, buffer_sizes, buffers,
                                        rd_idx, wr_idx);
  qor_jorl_handle_errors(device);
}

void qor_release_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                        qor_stream_handle_t *handle)
{
  qor_jorl_release_pcie_stream_ringbuffer(device, handle);
  qor_jorl_handle_errors(device);
}

void qor_set_pcie_stream_persistent_dma_buffering(qor_device_handle_t *device,
                                                  qor_stream_handle_t *handle, int enable)
{
  qor_jorl_set_pcie_stream_persistent_dma_buffering(device, handle, enable);
  qor_jorl_handle_errors(device);
}

void qor_io_force_disabled(qor_device_handle_t *device, const char *kernel_name,
                           const char *io_name, bool disabled)
{
  /* No handler runs, so an error from the forwarded call stays pending in the list. */
  qor_jorl_io_force_disabled(device, kernel_name, io_name, disabled);
}

void qor_set_init_pcie_streams_function(qor_qorfile_t *qorfile, qor_init_pcie_streams_fn fn)
{
  /* Only the descriptor is touched; there is no device and no error list to check. */
  qor_jorl_set_init_pcie_streams_function(qorfile, fn);
}
