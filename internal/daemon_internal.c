/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L
#include "daemon_internal.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "capabilities_internal.h"
#include "constants.h"
#include "device_control_internal.h"
#include "device_handle_internal.h"
#include "error_handlers.h"
#include "error_handling_internal.h"
#include "manager_memory_internal.h"
#include "mapped_registers_internal.h"
#include "pcie_streams_internal.h"
#include "qorfile_internal.h"
#include "register_cache_internal.h"
#include "runtime_parameters_internal.h"

/* A checksum text of 64 digits and its terminator. */
#define CHECKSUM_SIZE 65

/* ---- Handles ---- */

qor_device_handle_t *qor_jorl_init_device_handle(qor_qorfile_t *qorfile, const char *name,
                                                 qor_error_handler_t handler, int flags)
{
  if (handler == NULL && (flags & QOR_OPEN_CONTINUE_ON_ERROR))
    handler = qor_ignore_errors;
  qor_device_handle_t *device = qor_jorl_new_device_handle(qorfile, name, handler);
  if (qorfile == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NULL_QORFILE,
                     "Device opening function was passed a NULL pointer for a "
                     "qorfile.");
    return device;
  }
  int score = qor_get_constant_from_qorfile(qorfile, "TIMING_SCORE");
  int limit = qorfile->maximum_runnable_timing_score;
  if (limit >= 0 && limit < score)
    QOR_REPORT_ERROR(device, QOR_ERR_TIMING_SCORE,
                     "Tried to use a qorfile with a timing score of %d while opening device. "
                     "Current maximum runnable timing score for this qorfile is %d.",
                     score, limit);
  return device;
}

int qor_jorl_vet_qorfile(const qor_qorfile_t *qorfile, qor_device_handle_t *device)
{
  if (qorfile == NULL) {
    if (device != NULL && !qor_jorl_check_for_errors(device))
      QOR_REPORT_ERROR(device, QOR_ERR_NULL_QORFILE,
                       "Device opening function was passed a NULL pointer for a "
                       "qorfile.");
    else if (device == NULL)
      fprintf(stderr, "Device opening function was passed a NULL pointer for a qorfile.\n");
    return -1;
  }
  const char *failure = NULL;
  int simulation_design = qor_jorl_is_simulation_qorfile(qorfile);
  int simulated_layer = qor_is_simulation();
  if (simulated_layer && !simulation_design)
    failure = "Attempt to load a hardware bitstream on a simulated system. Did you forget to "
              "set LD_LIBRARY_PATH or LD_PRELOAD to point to hardware liborvaneos.so ?";
  else if (!simulated_layer && simulation_design)
    failure = "Attempt to load a simulation bitstream on real hardware. Did you forget to set "
              "LD_LIBRARY_PATH or LD_PRELOAD to point to simulated liborvaneos.so ?";
  else if (!(qorfile->kelvra_ver_year > 2011
             || (qorfile->kelvra_ver_year == 2011 && qorfile->kelvra_ver_num >= 2)))
    failure = "Bitstreams built with kelvra version earlier than 2011.2 are not supported.";
  if (failure == NULL)
    return 0;
  if (device != NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_BAD_DESCRIPTOR, "%s", failure);
  else
    fprintf(stderr, "%s\n", failure);
  return -1;
}

/* ---- Control streams ---- */

/* Closes and frees the control stream of `mode`, if any, and empties its
   slot; the handle's current stream pointer is cleared when it was that one. */
static void free_control_stream(qor_device_handle_t *device, mec_control_stream_mode_t mode)
{
  qor_control_stream_t *stream = device->mec_ctl_streams[mode];
  if (stream == NULL)
    return;
  if (device->ctl == stream)
    device->ctl = NULL;
  qor_mec_close_control_stream(stream);
  qor_mec_free_control_stream(stream);
  device->mec_ctl_streams[mode] = NULL;
}

/* Allocates, initialises and opens the control stream of `mode` into its
   slot. Returns 0, or -1 after errors 298 and 514 (nothing is left). */
static int open_control_stream(qor_device_handle_t *device, mec_control_stream_mode_t mode)
{
  qor_control_stream_t *stream = qor_mec_alloc_control_stream();
  int initialised = stream != NULL
                    && qor_mec_init_control_stream(device->board, stream, mode) == 0;
  if (initialised && qor_mec_open_control_stream(stream) == 0) {
    device->mec_ctl_streams[mode] = stream;
    return 0;
  }
  if (stream != NULL)
    qor_mec_free_control_stream(stream);
  if (initialised)
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_STREAM, "Failed to open MEC control stream (type%d).",
                     (int)mode);
  else
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_STREAM, "Failed to init MEC control stream (type%d).",
                     (int)mode);
  QOR_REPORT_ERROR(device, QOR_ERR_MEC_STREAM_OPEN, "Could not open MEC control stream");
  return -1;
}

/* Opens the streams the interface offers and selects the one of the
   handle's mode. Returns 0 or -1. */
static int open_control_streams(qor_device_handle_t *device, int arbiter_mode,
                                int force_mec_pio)
{
  orvane_context_t *board = device->board;
  if (!arbiter_mode && !force_mec_pio && qor_is_mec_mode_supported(board, MEC_CONTROL_DMA)) {
    if (open_control_stream(device, MEC_CONTROL_DMA) != 0)
      return -1;
  } else if (device->mec_ctl_mode == MEC_CONTROL_DMA)
    device->mec_ctl_mode = MEC_CONTROL_PIO;
  if (qor_is_mec_mode_supported(board, MEC_CONTROL_PIO)
      && open_control_stream(device, MEC_CONTROL_PIO) != 0)
    return -1;
  device->ctl = device->mec_ctl_streams[device->mec_ctl_mode];
  if (device->ctl == NULL) {
    /* An interface with MEC that offers no stream of the mode in use:
       register traffic would have no path, so the open fails here. */
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_STREAM_OPEN, "Could not open MEC control stream");
    return -1;
  }
  if (!arbiter_mode && qor_mec_reset(device->ctl) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_STREAM, "Failed to reset MEC control stream (type%d).",
                     (int)device->mec_ctl_mode);
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_STREAM_OPEN, "Could not open MEC control stream");
    return -1;
  }
  return 0;
}

/* Card facts, the descriptor's MEC claim and the control streams.
   Returns 0 when the board is set up, -1 when the open must be undone. */
static int setup_device_without_daemon(qor_device_handle_t *device, int arbiter_mode,
                                       int force_mec_pio)
{
  orvane_context_t *board = device->board;
  device->card_type = qor_get_card_type(board);
  device->is_mec_supported = qor_is_mec_supported(board);
  if (!qor_is_simulation() && device->card_type == QOR_CARD_TYPE_ROWAN) {
    int bitstream_mec = qor_get_constant(device, "MEC_SUPPORTED");
    if ((bitstream_mec > 0) != (device->is_mec_supported != 0)) {
      QOR_REPORT_ERROR(device, QOR_ERR_OPEN_BOARD,
                       "Invalid bitstream configured: MEC Support mismatch: Interface [%s], "
                       "Bitstream [%s]",
                       device->is_mec_supported ? "yes" : "no", bitstream_mec > 0 ? "yes" : "no");
      return -1;
    }
  }
  if (!device->is_mec_supported)
    return 0;
  if (open_control_streams(device, arbiter_mode, force_mec_pio) != 0)
    return -1;
  /* The DMA control stream starts from a reset card; the older generation
     of the device layer has no software reset to follow the lock reset. */
  if (device->mec_ctl_mode == MEC_CONTROL_DMA) {
    qor_reset_lock(board, -1);
#ifndef ORVANEOS_OLDER_EDITION
    if (qorrt_sw_reset(board) != 0)
      QOR_REPORT_ERROR(device, QOR_ERR_RESET, "OrvaneOS software reset failed");
#endif
  }
  return 0;
}

/* Reads register 1 of the design's chip and compares the image checksum
   the device reports with the descriptor's. Returns 0 or -1 (97). */
static int check_bitstream_checksum(qor_device_handle_t *device)
{
  int chip_id = qor_translate_chip_id(device->board, 0);
  uint32_t value = 0;
  char checksum[CHECKSUM_SIZE] = "";
  int failed;
  if (device->is_mec_supported && device->ctl != NULL)
    failed = qor_mec_mapped_registers_read_legacy(device->ctl, chip_id, 1, &value) != 0
             || qor_get_bitstream_checksum_mec(device->ctl, chip_id, checksum, sizeof checksum)
                    != 0;
  else
    failed = qor_register_read_check_lock(device->board, ((uint32_t)chip_id << 23) + 1, &value,
                                          device->device_to_lock)
                 < 0
             || qor_get_bitstream_checksum_lock(device->board, chip_id, checksum,
                                                sizeof checksum, device->device_to_lock)
                    != 0;
  if (failed) {
    QOR_REPORT_ERROR(device, QOR_ERR_BITSTREAM_CHECKSUM, "Failed to read bitstream checksum");
    return -1;
  }
  const char *expected = device->qorfile->bitstream_checksum;
  if (expected == NULL || strcmp(checksum, expected) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_BITSTREAM_CHECKSUM,
                     "Bitstream checksum mismatch on device %s: device [%s], qorfile [%s]",
                     device->device, checksum, expected != NULL ? expected : "");
    return -1;
  }
  return 0;
}

/* ---- Close ---- */

/* Control streams and board; the handle keeps its name and errors. */
static void release_board(qor_device_handle_t *device)
{
  /* Streams are released whenever present: a reopen gives even a board
     without MEC a PIO stream. */
  free_control_stream(device, MEC_CONTROL_DMA);
  free_control_stream(device, MEC_CONTROL_PIO);
  device->ctl = NULL;
  device->is_mec_supported = 0;
  if (device->board != NULL) {
    qor_close(device->board);
    qor_context_free(device->board);
    device->board = NULL;
  }
}

/* Gives back everything a handle holds beyond its descriptor tables, in the
   reverse order of an open: board, quantum, pool, daemon connection, name.
   Failures are recorded and the teardown goes on. */
static void close_unfinished_device_handle(qor_device_handle_t *device)
{
  release_board(device);
  if (device->pool != NULL) {
    if (device->quantum >= 0) {
      if (qor_daemon_release_quantum(device->pool, device->quantum) != 0)
        QOR_REPORT_ERROR(device, QOR_ERR_QUANTUM_RELEASE, "Error releasing the quantum");
      device->quantum = -1;
    }
    if (qor_daemon_release_pool(device->pool) != 0)
      QOR_REPORT_ERROR(device, QOR_ERR_POOL_RELEASE, "Error releasing the pool");
    qor_daemon_pool_free(device->pool);
    device->pool = NULL;
  }
  if (device->daemon_fd >= 0) {
    if (qor_daemon_disconnect(device->daemon_fd) != 0)
      QOR_REPORT_ERROR(device, QOR_ERR_DAEMON_DISCONNECT, "Error disconnecting from daemon");
    device->daemon_fd = -1;
  }
  free(device->device);
  device->device = NULL;
}

/* Order matters: the caches and streams use the board, so they go before
   the board and the daemon's allocation are released. */
void qor_jorl_close_device(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  qor_jorl_destroy_register_read_cache(device);
  qor_jorl_destroy_register_cache(device);
  qor_jorl_destroy_pcie_streams(device);
  qor_jorl_destroy_runtime_params(device);
  close_unfinished_device_handle(device);
}

/* ---- Open without the daemon ---- */

/* Digits of the checksum that name a design in an error text. */
#define CHECKSUM_DIGITS_SHOWN 16

/* Records, after the errors of a failed step, which design could not be
   opened: the device name is often one the daemon made up, so the line
   names the descriptor's kernels and the start of its checksum. */
static void report_design_not_opened(qor_device_handle_t *device, const char *name)
{
  const qor_qorfile_t *qorfile = device->qorfile;
  if (qorfile == NULL)
    return;
  char kernels[256] = "";
  size_t used = 0;
  int count = 0;
  if (qorfile->kernels != NULL)
    for (const qor_list *node = &qorfile->kernels->valid_keys_head;
         node != NULL && node->data != NULL; node = node->next) {
      int n = snprintf(kernels + used, sizeof kernels - used, "%s%s", count > 0 ? ", " : "",
                       (const char *)node->data);
      count++;
      if (n < 0 || (size_t)n >= sizeof kernels - used) {
        used = sizeof kernels - 1;
        break;
      }
      used += (size_t)n;
    }
  char checksum[CHECKSUM_DIGITS_SHOWN + 16] = "";
  const char *digits = qorfile->bitstream_checksum;
  if (digits != NULL && digits[0] != '\0')
    snprintf(checksum, sizeof checksum, " (checksum %.*s%s)", CHECKSUM_DIGITS_SHOWN, digits,
             strlen(digits) > CHECKSUM_DIGITS_SHOWN ? "..." : "");
  QOR_REPORT_ERROR(device, QOR_ERR_OPEN_BOARD, "Cannot open the design%s%s%s on device \"%s\"",
                   count == 0 ? "" : count == 1 ? " of kernel " : " of kernels ", kernels,
                   checksum, name != NULL ? name : "");
}

/* Allocates the board context and opens it with `open`. Returns 0, or -1
   after 92 or 99 with nothing left allocated. */
static int open_board(qor_device_handle_t *device, const char *name, int readonly)
{
  device->board = qor_context_alloc();
  if (device->board == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_OPEN_BOARD,
                     "Failed malloc when allocating context for device\n");
    return -1;
  }
  int failed = readonly ? qor_open_with_flags(device->board, name, 0) != 0
                        : qor_open(device->board, name) != 0;
  if (!failed)
    return 0;
  /* Reported while the context is still there, so its own errors come
     first; a board that did not open is not closed. */
  QOR_REPORT_ERROR(device, QOR_ERR_OPEN_BOARD, "Failed to open board on device %s\n", name);
  report_design_not_opened(device, name);
  qor_context_free(device->board);
  device->board = NULL;
  return -1;
}

static void set_default_interrupt_timeout(qor_device_handle_t *device)
{
  qor_jorl_set_interrupt_timeout(device, QOR_DEFAULT_INTERRUPT_TIMEOUT_MS);
}

/* The steps of an open after the board is set up, in order; a step that
   leaves errors adds its own message with code 0 and ends the open. A step
   that fails on what the design itself describes (its host streams against
   the streams of the loaded design) also names the design. */
static const struct {
  void (*run)(qor_device_handle_t *device);
  const char *failure;
  int names_design;
} prepare_steps[] = {
    {qor_jorl_init_runtime_params, "Error initialising runtime parameters", 0},
    {qor_jorl_init_pcie_streams, "Error initialising PCIe streams", 1},
    {set_default_interrupt_timeout, "Error setting default interrupt timeout", 0},
    {qor_jorl_init_register_cache, "Error initialising register cache", 0},
    {qor_jorl_init_register_read_cache, "Error initialising register read_cache", 0},
};

/* Runs the open's steps in order and stops at the first that leaves errors;
   the handle then holds that step's own errors followed by a code-0 line. */
static void prepare_device(qor_device_handle_t *device)
{
  for (size_t i = 0; i < sizeof prepare_steps / sizeof prepare_steps[0]; i++) {
    prepare_steps[i].run(device);
    if (qor_jorl_check_for_errors(device)) {
      QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "%s", prepare_steps[i].failure);
      if (prepare_steps[i].names_design)
        report_design_not_opened(device, device->device);
      return;
    }
  }
  if (device->card_type == QOR_CARD_TYPE_ROWAN) {
    if (device->is_mec_supported)
      qor_jorl_set_mapped_register(device, "SignalForwardingAdapter.SFA_FORWARD_EN", 6, FPGA_A);
    else
      qor_jorl_set_mapped_register(device, "ifpga.ifpga_ctrl", 64, FPGA_A);
    if (qor_jorl_check_for_errors(device))
      QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "Error enabling signal forwarding");
  }
}

/* Always returns a handle: one whose list is empty is open and prepared; one
   with errors is closed and freed by the caller (it holds no board unless a
   preparation step failed). */
qor_device_handle_t *qor_jorl_open_device_without_daemon_ext(qor_qorfile_t *qorfile,
                                                             const char *name,
                                                             qor_error_handler_t handler,
                                                             mec_control_stream_mode_t mode,
                                                             int check, int arbiter_mode)
{
  qor_device_handle_t *device = qor_jorl_init_device_handle(qorfile, name, handler, 0);
  device->mec_ctl_mode = mode;
  if (qor_jorl_check_for_errors(device) || open_board(device, device->device, 0) != 0)
    return device;
  if (setup_device_without_daemon(device, arbiter_mode, mode == MEC_CONTROL_PIO) != 0
      || (check && check_bitstream_checksum(device) != 0)) {
    release_board(device);
    return device;
  }
  prepare_device(device);
  return device;
}

/* A read-only open of the device part of `name` (up to a colon): board and
   control stream only, none of the open's preparation steps. NULL for any
   mode but PIO. */
qor_device_handle_t *qor_jorl_open_device_readonly_without_daemon_ext(
    qor_qorfile_t *qorfile, const char *name, qor_error_handler_t handler,
    mec_control_stream_mode_t mode, int check)
{
  if (mode != MEC_CONTROL_PIO)
    return NULL;
  char *cut = strdup(name != NULL ? name : "");
  if (cut == NULL)
    qor_jorl_abort("qor_jorl_open_device_readonly_without_daemon_ext(): strdup() failed\n");
  char *colon = strchr(cut, ':');
  if (colon != NULL)
    *colon = '\0';
  qor_device_handle_t *device = qor_jorl_init_device_handle(qorfile, cut, handler, 0);
  device->mec_ctl_mode = MEC_CONTROL_PIO;
  if (!qor_jorl_check_for_errors(device) && open_board(device, cut, 1) == 0
      && (setup_device_without_daemon(device, 0, 1) != 0
          || (check && check_bitstream_checksum(device) != 0)))
    release_board(device);
  free(cut);
  return device;
}

/* ---- Open through the daemon ---- */

/* Gives back what the negotiation holds so far. */
static void release_negotiation(int daemon_fd, qor_allocation_pool_t *pool)
{
  if (pool != NULL) {
    qor_daemon_release_pool(pool);
    qor_daemon_pool_free(pool);
  }
  qor_daemon_disconnect(daemon_fd);
}

/* Whether the open must ask the daemon for a pair of chips joined by a link. */
static int is_paired_open(const qor_qorfile_t *qorfile, int flags)
{
  return qorfile->capabilities != NULL
         && qor_hashtable_get_entry(qorfile->capabilities, "LARCHFPGA") != NULL
         && qor_get_constant_from_qorfile(qorfile, "NUM_IFPGA_LINKS") > 0
         && !(flags & QOR_OPEN_NO_PAIRING);
}

/* The daemon's negotiation runs on a temporary handle, so that its errors
   stand on the handle returned; on success the returned handle takes over
   the connection, pool and quantum, which its close gives back. */
qor_device_handle_t *qor_jorl_open_device_ext(qor_qorfile_t *qorfile, const char *name,
                                              qor_error_handler_t handler, int flags)
{
  qor_device_handle_t *temporary = qor_jorl_init_device_handle(qorfile, name, handler, flags);
  if (qor_jorl_check_for_errors(temporary) || qor_jorl_vet_qorfile(qorfile, temporary) != 0)
    return temporary;
  if ((flags & QOR_OPEN_FORCE_PIO) && (flags & QOR_OPEN_FORCE_DMA)) {
    QOR_REPORT_ERROR(temporary, QOR_ERR_MEC_MODE_CONFLICT,
                     "Cannot for PIO and DMA mode at the same time.");
    return temporary;
  }
  char *device_part = strdup(temporary->device);
  if (device_part == NULL)
    qor_jorl_abort("qor_jorl_open_device_ext(): strdup() failed\n");
  char *socket_name = strchr(device_part, ':');
  if (socket_name != NULL)
    *socket_name++ = '\0';

  int daemon_fd = qor_daemon_connect(socket_name);
  if (daemon_fd < 0) {
    free(device_part);
    QOR_REPORT_ERROR(temporary, QOR_ERR_DAEMON_CONNECT,
                     "qor_jorl_open_device_ext(): qor_daemon_connect() failed");
    return temporary;
  }
  qor_allocation_pool_t *pool = qor_daemon_pool_alloc();
  if (pool == NULL) {
    free(device_part);
    QOR_REPORT_ERROR(temporary, QOR_ERR_DAEMON_POOL_ALLOC,
                     "qor_jorl_open_device_ext(): qor_daemon_pool_alloc() "
                     "failed");
    release_negotiation(daemon_fd, NULL);
    return temporary;
  }
  int paired = is_paired_open(qorfile, flags);
  char *topology = qor_jorl_build_topology_string(qorfile, device_part, paired);
  free(device_part);
  if (topology == NULL)
    qor_jorl_abort("qor_jorl_open_device_ext(): failed to build the topology text\n");

  qor_daemon_bitstream image = {qorfile->bitstream_checksum,
                                qor_get_constant_from_qorfile(qorfile, "BITSTREAM_SIZE"),
                                qorfile->bitstream};
  int created = qor_daemon_create_pool_with_flags(
      daemon_fd, pool, -2, 1, topology, 1, &image, (flags & QOR_OPEN_WAIT_FOR_POOL) ? -1 : 0,
      (flags & QOR_OPEN_CONTINUE_ON_ERROR) ? 1 : 0);
  free(topology);
  if (created < 0) {
    QOR_REPORT_ERROR(temporary, QOR_ERR_DAEMON_CREATE_POOL,
                     "qor_jorl_open_device_ext(): qor_daemon_create_pool_with_flags() failed: %s",
                     qor_daemon_error(created));
    release_negotiation(daemon_fd, pool);
    return temporary;
  }
  int quantum = -1;
  int granted = qor_daemon_allocate_quanta(pool, 1, &quantum, 0);
  if (granted < 0)
    QOR_REPORT_ERROR(temporary, QOR_ERR_DAEMON_ALLOCATE_QUANTA,
                     "qor_jorl_open_device_ext(): qor_daemon_allocate_quanta() failed: %s",
                     qor_daemon_error(granted));
  else if (granted != 1)
    QOR_REPORT_ERROR(temporary, QOR_ERR_DAEMON_ALLOCATE_QUANTA,
                     "qor_jorl_open_device_ext(): qor_daemon_allocate_quanta() returned no "
                     "quanta");
  const char *granted_name = granted == 1 ? qor_daemon_pool_device(pool, quantum, 0) : NULL;
  if (granted == 1 && granted_name == NULL)
    QOR_REPORT_ERROR(temporary, QOR_ERR_DAEMON_ALLOCATE_QUANTA,
                     "qor_jorl_open_device_ext(): qor_daemon_pool_device() named no device");
  if (qor_jorl_check_for_errors(temporary)) {
    release_negotiation(daemon_fd, pool);
    return temporary;
  }

  mec_control_stream_mode_t mode = (flags & QOR_OPEN_FORCE_DMA) ? MEC_CONTROL_DMA
                                                                : MEC_CONTROL_PIO;
  qor_device_handle_t *device =
      qor_jorl_open_device_without_daemon_ext(qorfile, granted_name, handler, mode, 0, 0);
  close_unfinished_device_handle(temporary);
  qor_jorl_free_device_handle(temporary);
  device->daemon_fd = daemon_fd;
  device->pool = pool;
  device->quantum = quantum;
  if (paired)
    device->has_ifpga_link = 1;
  return device;
}

qor_device_handle_t *qor_jorl_open_device(qor_qorfile_t *qorfile, const char *name,
                                          qor_error_handler_t handler)
{
  return qor_jorl_open_device_ext(qorfile, name, handler, 0);
}

/* ---- Other handles ---- */

/* Opens the second device of the main handle's quantum; errors of the
   search are recorded on the main handle, those of the open on the new one. */
qor_device_handle_t *qor_jorl_open_paired_device(qor_device_handle_t *main_device,
                                                 const char *name)
{
  qor_jorl_check_device_handle(main_device);
  if (qor_jorl_check_for_errors(main_device))
    return NULL;
  const char *paired = main_device->pool != NULL
                           ? qor_daemon_pool_device(main_device->pool, main_device->quantum, 1)
                           : NULL;
  if (paired == NULL) {
    QOR_REPORT_ERROR(main_device, QOR_ERR_PAIRED_DEVICE, "No paired device in the quantum");
    return NULL;
  }
  if (name != NULL && strcmp(name, paired) != 0) {
    QOR_REPORT_ERROR(main_device, QOR_ERR_PAIRED_DEVICE,
                     "Given device name `%s' does not match the paired device name `%s'", name,
                     paired);
    return NULL;
  }
  qor_device_handle_t *device = qor_jorl_open_device_without_daemon_ext(
      main_device->qorfile, paired, main_device->error_handler, main_device->mec_ctl_mode, 0, 0);
  device->has_ifpga_link = 1;
  device->is_paired_device = 1;
  /* The main handle keeps its lock mask when the second device failed. */
  if (!qor_jorl_check_for_errors(device)) {
    main_device->device_to_lock &= ~1;
    device->device_to_lock = main_device->device_to_lock;
  }
  return device;
}

/* Closes the board but keeps the handle for a reopen. Every stream's close is
   submitted before any is joined, so the closes proceed together. */
void qor_jorl_close_device_without_daemon(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  free_control_stream(device, MEC_CONTROL_PIO);
  if (device->pcie_streams != NULL) {
    qor_hash_table *table = device->pcie_streams;
    for (int pass = 0; pass < 2; pass++)
      for (const qor_list *node = &table->valid_keys_head;
           node != NULL && node->data != NULL; node = node->next) {
        qor_stream_handle_t *stream = qor_hashtable_get(table, node->data);
        if (pass == 0)
          qor_jorl_close_pcie_stream_submit(device, stream);
        else
          qor_jorl_close_pcie_stream_join(device, stream);
      }
  }
  if (device->board != NULL)
    qor_close(device->board);
}

/* Opens the board again under `name`, with a new PIO control stream, opens
   every named stream again and drops the register cache's knowledge of the
   old board. */
void qor_jorl_reopen_device_without_daemon(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (!qor_jorl_require_board(device))
    return;
  char *copy = strdup(name != NULL ? name : "");
  if (copy == NULL)
    qor_jorl_abort("qor_jorl_reopen_device_without_daemon(): strdup() failed\n");
  free(device->device);
  device->device = copy;
  if (qor_open(device->board, copy) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_OPEN_BOARD, "Failed to reopen board on device %s\n", copy);
    return;
  }
  /* A stream still in the slot belongs to the board as it was. */
  free_control_stream(device, MEC_CONTROL_PIO);
  if (open_control_stream(device, MEC_CONTROL_PIO) != 0)
    return;
  device->ctl = device->mec_ctl_streams[MEC_CONTROL_PIO];
  device->mec_ctl_mode = MEC_CONTROL_PIO;
  if (device->pcie_streams != NULL)
    for (const qor_list *node = &device->pcie_streams->valid_keys_head;
         node != NULL && node->data != NULL; node = node->next)
      qor_jorl_open_pcie_stream(device, qor_hashtable_get(device->pcie_streams, node->data));
  qor_jorl_forget_register_cache(device);
}

/* ---- Control-stream modes and accessors ---- */

int qor_jorl_mec_select_control_stream_mode(qor_device_handle_t *device,
                                            mec_control_stream_mode_t mode)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return -1;
  if ((unsigned)mode > MEC_CONTROL_PIO) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_MODE, "Unknown MEC control stream mode: %d\n", (int)mode);
    return -1;
  }
  if (device->mec_ctl_streams[mode] == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_MODE,
                     "Could not select control stream %d - Handle is NULL\n", (int)mode);
    return -1;
  }
  device->ctl = device->mec_ctl_streams[mode];
  device->mec_ctl_mode = mode;
  return 0;
}

mec_control_stream_mode_t qor_jorl_mec_get_control_stream_mode(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  return device->mec_ctl_mode;
}

int qor_jorl_is_mec_mode_available(qor_device_handle_t *device, mec_control_stream_mode_t mode)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return -1;
  if ((unsigned)mode > MEC_CONTROL_PIO) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_MODE, "%s(): Unknown MEC control stream mode: %d\n",
                     __func__, (int)mode);
    return -1;
  }
  if (!qor_jorl_require_board(device))
    return -1;
  int supported = qor_is_mec_mode_supported(device->board, mode);
  if (qorrt_check_for_error(device->board)) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEC_STREAM, "%s(): Failed to check for MEC mode support",
                     __func__);
    return -1;
  }
  return supported ? 1 : 0;
}

const char *qor_jorl_get_device_name(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  return qor_jorl_require_qorfile(device) ? device->device : NULL;
}

/* ---- Topology text and probing ---- */

char *qor_jorl_build_topology_string(const qor_qorfile_t *qorfile, const char *device_name,
                                     int paired)
{
  char *chip = qor_jorl_build_topology_string_for_chip(qorfile, device_name);
  if (chip == NULL || !paired)
    return chip;
  char *second = qor_jorl_build_topology_string_for_chip(qorfile, "");
  static const char link[] = "C:0:1:FPGA_ON_LOCAL_CARD";
  char *text = NULL;
  if (second != NULL) {
    size_t size = strlen(chip) + strlen(second) + sizeof link + 2;
    text = malloc(size);
    if (text != NULL)
      snprintf(text, size, "%s-%s-%s", chip, second, link);
  }
  free(chip);
  free(second);
  return text;
}

/* ---- Bring-up check ---- */

#define BRINGUP_ATTEMPTS 5
/* Address of register 1 of chip 1 in the locked register space. */
#define CHIP1_REGISTER1 0x800001u

static void sleep_seconds(unsigned seconds) { sleep(seconds); }

static qor_jorl_sleep_fn bringup_sleep = sleep_seconds;

qor_jorl_sleep_fn qor_jorl_set_bringup_sleep(qor_jorl_sleep_fn sleep_fn)
{
  qor_jorl_sleep_fn previous = bringup_sleep;
  bringup_sleep = sleep_fn != NULL ? sleep_fn : sleep_seconds;
  return previous;
}

/* Whether register 1 of chip 1 can be read, through the control stream
   when the card has one. */
static int interface_link_up(qor_device_handle_t *device)
{
  uint32_t value = 0;
  if (device->is_mec_supported) {
    qor_control_stream_t *stream = qor_jorl_read_control_stream(device);
    return stream != NULL && qor_mec_mapped_registers_read_legacy(stream, 1, 1, &value) == 0;
  }
  return qor_register_read_check_lock(device->board, CHIP1_REGISTER1, &value,
                                      device->device_to_lock)
         >= 0;
}

/* Gives a Rowan card its tries. Returns 0 or -1 (315). */
static int bring_up(qor_device_handle_t *device)
{
  int link_up = 0;
  int memory_up = 0;
  for (int attempt = 0; attempt < BRINGUP_ATTEMPTS; attempt++) {
    if (!link_up)
      link_up = interface_link_up(device);
    if (!memory_up)
      memory_up = qor_jorl_get_memory_status(device, FPGA_A) == 0;
    if (link_up && memory_up)
      return 0;
    qor_jorl_clear_error_trace(device);
    if (attempt + 1 < BRINGUP_ATTEMPTS)
      bringup_sleep(1);
  }
  if (!link_up)
    QOR_REPORT_ERROR(device, QOR_ERR_BRING_UP, "Failed to bring up IFPGA link on dev %s",
                     device->device);
  else
    QOR_REPORT_ERROR(device, QOR_ERR_BRING_UP,
                     "Failed to bring up FPGA A memory controller on dev %s", device->device);
  return -1;
}

/* Every Rowan card's compute chip is reset first, then all wait one second
   together, then each card gets its bring-up tries; -1 at the first failure. */
int qor_jorl_check_topology(qor_device_handle_t *handles[], int count)
{
  if (count > 0 && handles == NULL)
    qor_jorl_abort("Device handle is a NULL pointer.\n");
  int reset = 0;
  for (int i = 0; i < count; i++) {
    qor_device_handle_t *device = handles[i];
    qor_jorl_check_device_handle(device);
    if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device)
        || !qor_jorl_require_board(device))
      return -1;
    if (device->card_type != QOR_CARD_TYPE_ROWAN)
      continue;
    if (rowan_reset_compute_fpga(device->board) != 0) {
      QOR_REPORT_ERROR(device, QOR_ERR_BRING_UP, "Failed to reset device %s", device->device);
      return -1;
    }
    reset = 1;
  }
  if (reset)
    bringup_sleep(1);
  for (int i = 0; i < count; i++)
    if (handles[i]->card_type == QOR_CARD_TYPE_ROWAN && bring_up(handles[i]) != 0)
      return -1;
  return 0;
}

/* The number the trailing decimal digits of `text` form, or -1 when there
   are none or it is too large for an index. */
static long trailing_index(const char *text)
{
  size_t end = strlen(text);
  size_t start = end;
  while (start > 0 && isdigit((unsigned char)text[start - 1]))
    start--;
  if (start == end || end - start > 9)
    return -1;
  return strtol(text + start, NULL, 10);
}

/* Asks the daemon for the serial and part numbers of the device whose name
   ends in its index; 0, or -1 with the outputs untouched. */
int qor_jorl_probe_device(const char *name, int *serial_number, int *part_number)
{
  char *device_part = strdup(name != NULL ? name : "");
  if (device_part == NULL)
    return -1;
  char *socket_name = strchr(device_part, ':');
  if (socket_name != NULL)
    *socket_name++ = '\0';
  int result = -1;
  int daemon_fd = qor_daemon_connect(socket_name);
  if (daemon_fd >= 0) {
    int count = qor_daemon_device_count(daemon_fd);
    qortop_device *devices = count >= 1 ? calloc((size_t)count, sizeof *devices) : NULL;
    long index = trailing_index(device_part);
    if (devices != NULL && qor_daemon_enumerate(daemon_fd, devices, count) == 0 && index >= 0
        && index < count) {
      if (serial_number != NULL)
        *serial_number = devices[index].serial_number;
      if (part_number != NULL)
        *part_number = devices[index].part_number;
      result = 0;
    }
    free(devices);
    qor_daemon_disconnect(daemon_fd);
  }
  free(device_part);
  return result;
}
