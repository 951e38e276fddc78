/*
 * qor_device_handle_t: one open device. Created by the device-open calls,
 * owned by the runtime until qor_close_device(); applications treat it as
 * opaque and reach it only through qor_ calls. Driven by one application
 * thread at a time.
 */
#ifndef KELVRA_QOR_DEVICE_HANDLE_H
#define KELVRA_QOR_DEVICE_HANDLE_H

#include "orvaneos.h" /* the device layer: every qor_ call reaches the card through it */
#include "qor_list.h"
#include "qorhashtable.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_qorfile qor_qorfile_t;
typedef struct qor_device_handle qor_device_handle_t;

/* Error handler of a handle: called with the newest message and the whole
   trace (both "" when the list is empty). */
typedef void (*qor_error_handler_t)(qor_device_handle_t *device,
                                    const char *message, const char *trace);

struct qor_mapped_registers_cache;
struct qor_mapped_registers_read_cache;

struct qor_device_handle {
  qor_qorfile_t *qorfile; /* not owned */
  orvane_context_t *board;
  orvane_card_type_t card_type;
  struct qor_mapped_registers_cache *reg_cache;
  struct qor_mapped_registers_read_cache *reg_read_cache;
  qor_hash_table *pcie_streams;
  qor_hash_table *runtime_params;
  int runtime_params_uploaded;
  char *device; /* own copy of the device name */
  qor_list error_list; /* orvane_error_t*, oldest first */
  int error_list_is_empty;
  int error_verbosity;
  qor_error_handler_t error_handler;
  int has_ifpga_link;
  int is_paired_device;
  int serial_number;
  int part_number;
  int device_to_lock;
  int is_mec_supported;
  qor_control_stream_t *ctl;
  qor_control_stream_t *mec_ctl_streams[2]; /* by mec_control_stream_mode_t */
  mec_control_stream_mode_t mec_ctl_mode;
  int daemon_fd;
  qor_allocation_pool_t *pool;
  int quantum;
  int arbiter_quantum;
};

#ifdef __cplusplus
}
#endif

#endif
