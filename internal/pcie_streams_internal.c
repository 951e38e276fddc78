#include "pcie_streams_internal.h"

#include <stdio.h>
#include <stdlib.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"
#include "qorfile_internal.h"

#define NUM_STREAM_BUCKETS 30
#define UNKNOWN_STREAM "<unknown>"

/* ---- The table ---- */

void qor_jorl_set_init_pcie_streams_function(qor_qorfile_t *qorfile,
                                             qor_init_pcie_streams_fn fn)
{
  qor_jorl_require_argument(qorfile, "qor_set_init_pcie_streams_function", "qorfile");
  qorfile->init_pcie_streams = fn;
}

typedef struct name_search {
  const qor_stream_handle_t *handle;
  const char *name;
} name_search;

/* Visitor: remembers the first name under which the table holds the handle. */
static void match_handle(void *data, void *arg)
{
  const qor_hash_entry *entry = data;
  name_search *search = arg;
  if (search->name == NULL && entry->value == search->handle)
    search->name = entry->key;
}

/* The name a message shows for a stream: its name in the table, else
   "<unknown>"; never NULL, so it can always be printed. */
const char *qor_jorl_pcie_stream_name(const qor_device_handle_t *device,
                                      const qor_stream_handle_t *handle)
{
  name_search search = {handle, NULL};
  if (device != NULL && device->pcie_streams != NULL)
    qor_hashtable_visit_entries(device->pcie_streams, match_handle, &search);
  return search.name != NULL ? search.name : UNKNOWN_STREAM;
}


/* Table destructor: closes and frees one stream handle the table owns. */
static void close_and_free(void *value)
{
  qor_stream_handle_t *handle = value;
  if (handle == NULL)
    return;
  qor_stream_close(handle); /* result not examined: the table goes anyway */
  free(handle);
}

/* Runs even with errors pending, so a close always gives the streams back;
   the board's errors are looked at only once every stream is closed. */
void qor_jorl_destroy_pcie_streams(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (device->pcie_streams == NULL)
    return;
  qor_hashtable_destroy_cb(device->pcie_streams, close_and_free);
  free(device->pcie_streams);
  device->pcie_streams = NULL;
  if (device->board != NULL && qorrt_check_for_error(device->board))
    QOR_REPORT_ERROR(device, QOR_ERR_STREAMS_DESTROY, "Failed to destroy PCIe streams");
}

/* The table exists before the descriptor's callback runs, because the
   callback enters its streams in it; the default time-outs are set only
   when the callback left no errors. */
void qor_jorl_init_pcie_streams(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (!qor_jorl_require_qorfile(device))
    return;
  qor_jorl_destroy_pcie_streams(device);
  qor_hash_table *table = malloc(sizeof *table);
  if (table == NULL || qor_hashtable_init(table, NUM_STREAM_BUCKETS) != 0) {
    free(table);
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_INIT, "Error initialising stream");
    return;
  }
  device->pcie_streams = table;
  if (device->qorfile->init_pcie_streams != NULL)
    device->qorfile->init_pcie_streams(device);
  if (!qor_jorl_check_for_errors(device))
    qor_jorl_set_pcie_streams_timeout(device, QOR_DEFAULT_DMA_TIMEOUT_MS);
}

#ifndef ORVANEOS_OLDER_EDITION
/* Name of the system whose stream count limits the ids. */
static const char *system_name(const qor_device_handle_t *device)
{
  if (qor_is_simulation())
    return "Simulated System";
  return device->card_type == QOR_CARD_TYPE_ROWAN ? "Interface FPGA" : "bitstream";
}

/* Checks the direction, and the id against the board's stream count of that
   direction. Returns 0, or -1 after error 128. */
static int check_stream_id(qor_device_handle_t *device, int dir, int32_t id)
{
  int count;
  if (dir == STREAM_FROM_HOST)
    count = qor_context_input_streams(device->board);
  else if (dir == STREAM_TO_HOST)
    count = qor_context_output_streams(device->board);
  else {
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_INIT, "Invalid stream direction %d", dir);
    return -1;
  }
  /* On hardware with MEC one stream of each direction carries the control
     stream. */
  if (device->is_mec_supported && !qor_is_simulation())
    count--;
  if (id < 0 || id >= count) {
    const char *way = dir == STREAM_FROM_HOST ? "from" : "to";
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_INIT,
                     "Tried to initialise stream %s host ID %d but %s only supports %d streams "
                     "%s host (maximum ID %d)",
                     way, id, system_name(device), count, way, count - 1);
    return -1;
  }
  return 0;
}
#endif

/* Binds the handle to direction and id. The older generation of the device
   layer has no stream counts: there the layer's own binding is the only
   check. */
void qor_jorl_init_stream_handle(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                 int dir, int32_t id)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (!qor_jorl_require_board(device))
    return;
#ifndef ORVANEOS_OLDER_EDITION
  if (check_stream_id(device, dir, id) != 0)
    return;
#endif
  if (handle == NULL
      || qor_stream_init_handle(handle, device->board, (qor_stream_direction)dir, id) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_INIT, "Error initialising stream");
}

void qor_jorl_add_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                              const char *name)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (device->pcie_streams == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_INIT,
                     "Cannot add stream '%s': the device has no stream table",
                     name != NULL ? name : "(null)");
    return;
  }
  qor_stream_handle_t *old = qor_hashtable_get(device->pcie_streams, name);
  if (qor_hashtable_put(device->pcie_streams, name, handle) == NULL && handle != NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_INIT, "Error initialising stream");
    return;
  }
  /* The table owned the stream it no longer holds. */
  if (old != handle)
    close_and_free(old);
}

/* The named stream, or NULL after error 127 (also for a device without a
   table, which qor_hashtable_get treats as empty). */
qor_stream_handle_t *qor_jorl_get_pcie_stream(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  qor_stream_handle_t *handle = qor_hashtable_get(device->pcie_streams, name);
  if (handle == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_STREAM, "No such stream '%s'.",
                     name != NULL ? name : "(null)");
  return handle;
}

/* ---- Calls passed straight to the device layer ---- */

void qor_jorl_open_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_open(handle) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_OPEN, "Error opening stream");
}

void qor_jorl_close_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_close(handle) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_CLOSE, "Error closing stream");
}

void qor_jorl_close_pcie_stream_submit(qor_device_handle_t *device,
                                       qor_stream_handle_t *handle)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_close_submit(handle) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_CLOSE, "Error closing stream");
}

void qor_jorl_close_pcie_stream_join(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_close_join(handle) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_CLOSE, "Error closing stream");
}

void qor_jorl_queue_pcie_stream_with_cb(qor_device_handle_t *device,
                                        qor_stream_handle_t *handle, void *buffer,
                                        ssize_t length, uint8_t end_of_stream,
                                        void (*submit_cb)(void *), void *submit_cb_arg,
                                        void (*complete_cb)(void *), void *complete_cb_arg)
{
  qor_jorl_check_device_handle(device);
  /* A negative length would reach the device layer as a huge size. */
  if (length < 0
      || qor_stream_queue_with_cb(handle, buffer, (size_t)length, end_of_stream, submit_cb,
                                  submit_cb_arg, complete_cb, complete_cb_arg)
             != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_QUEUE, "Error queuing IO request on stream \"%s\"",
                     qor_jorl_pcie_stream_name(device, handle));
}

void qor_jorl_queue_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle,
                                void *buffer, ssize_t length, uint8_t end_of_stream)
{
  qor_jorl_queue_pcie_stream_with_cb(device, handle, buffer, length, end_of_stream, NULL, NULL,
                                     NULL, NULL);
}

void qor_jorl_sync_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_sync(handle) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_SYNC, "Error syncing stream \"%s\"",
                     qor_jorl_pcie_stream_name(device, handle));
}

void qor_jorl_stop_pcie_stream(qor_device_handle_t *device, qor_stream_handle_t *handle)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_stop(handle) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_STOP, "Error stopping stream \"%s\"",
                     qor_jorl_pcie_stream_name(device, handle));
}

/* The index pointers are cleared first: a caller tells a failed set-up by
   the NULL it finds there, whatever the device layer did. */
void qor_jorl_setup_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                           qor_stream_handle_t *handle, uint32_t buffer_num,
                                           uint64_t *buffer_sizes, void **buffers,
                                           volatile uint32_t **rd_idx,
                                           volatile uint32_t **wr_idx)
{
  qor_jorl_check_device_handle(device);
  if (rd_idx != NULL)
    *rd_idx = NULL;
  if (wr_idx != NULL)
    *wr_idx = NULL;
  if (qor_stream_setup_ringbuffer(handle, buffer_num, buffer_sizes, buffers, rd_idx, wr_idx)
      != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_RING_BUFFER_SETUP,
                     "Error setting up Ring Buffer for stream \"%s\"",
                     qor_jorl_pcie_stream_name(device, handle));
}

void qor_jorl_release_pcie_stream_ringbuffer(qor_device_handle_t *device,
                                             qor_stream_handle_t *handle)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_release_ringbuffer(handle) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_RING_BUFFER_RELEASE,
                     "Error releasing Ring Buffer for stream \"%s\"",
                     qor_jorl_pcie_stream_name(device, handle));
}

void qor_jorl_set_pcie_stream_persistent_dma_buffering(qor_device_handle_t *device,
                                                       qor_stream_handle_t *handle,
                                                       int enable)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (qor_stream_set_persistent_dma_buffering(handle, enable) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_PERSISTENT_BUFFERING,
                     "Error enabling persistent buffering \"%s\"",
                     qor_jorl_pcie_stream_name(device, handle));
}

void qor_jorl_set_pcie_stream_timeout(qor_device_handle_t *device,
                                      qor_stream_handle_t *handle, int32_t milliseconds)
{
  qor_jorl_check_device_handle(device);
  if (qor_stream_set_per_stream_dma_timeout(handle, milliseconds) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_TIMEOUT, "Error setting timeout");
}

typedef struct timeout_arg {
  qor_device_handle_t *device;
  int32_t milliseconds;
} timeout_arg;

/* Visitor: sets the time-out of one named stream. */
static void set_entry_timeout(void *data, void *arg)
{
  const qor_hash_entry *entry = data;
  timeout_arg *timeout = arg;
  qor_jorl_set_pcie_stream_timeout(timeout->device, entry->value, timeout->milliseconds);
}

/* The board's time-out, then every named stream's; a failure of one is
   recorded and the others are still set. */
void qor_jorl_set_pcie_streams_timeout(qor_device_handle_t *device, int32_t milliseconds)
{
  qor_jorl_check_device_handle(device);
  if (qor_set_pcie_dma_timeout(device->board, milliseconds) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_STREAM_TIMEOUT, "Error setting timeout");
  timeout_arg arg = {device, milliseconds};
  if (device->pcie_streams != NULL)
    qor_hashtable_visit_entries(device->pcie_streams, set_entry_timeout, &arg);
}

/* Writes "<kernel>.io_<stream>_force_disabled" for a stream the table
   knows; a name that cannot be built counts as a missing register (117). */
void qor_jorl_io_force_disabled(qor_device_handle_t *device, const char *kernel_name,
                                const char *io_name, bool disabled)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (qor_jorl_get_pcie_stream(device, io_name) == NULL)
    return;
  const char *format = "%s.%s%s%s";
  int length = snprintf(NULL, 0, format, kernel_name, "io_", io_name, "_force_disabled");
  char *name = length >= 0 ? malloc((size_t)length + 1) : NULL;
  if (name == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER, "There is no scalar input called '%s'",
                     kernel_name);
    return;
  }
  snprintf(name, (size_t)length + 1, format, kernel_name, "io_", io_name, "_force_disabled");
  qor_jorl_set_mapped_register(device, name, disabled ? 1 : 0, FPGA_A);
  free(name);
}
