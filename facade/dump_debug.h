/*
 * Kernel debug report: the stream-control state of every generated kernel,
 * read from its debug registers, with a derived status per stream and per
 * kernel. The descriptor names the streams to report per kernel.
 */
#ifndef KELVRA_DUMP_DEBUG_H
#define KELVRA_DUMP_DEBUG_H

#include <stdint.h>
#include <stdio.h>

#include "qor_device_handle.h"
#include "qor_fpga.h"
#include "qor_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* State machines of a kernel that a capture can hold. */
#define QOR_DEBUG_MAX_SM 16
/* Bytes of a read-pipe register a capture can hold. */
#define QOR_DEBUG_READ_PIPE_BYTES 16

typedef enum {
  STATUS_UNKNOWN = 0,
  STATUS_ERROR = 1,
  STATUS_DONE = 2,
  STATUS_STALLED = 3,
  STATUS_WRITING = 4,
  STATUS_READY = 5,
  STATUS_READING_DATA = 6,
  STATUS_READING_NO_DATA = 7,
  STATUS_NOT_READING_DATA = 8,
  STATUS_NOT_READING_NO_DATA = 9
} DerivedStatus;

/* Values of the last capture; bit i of the ctld_ words belongs to the
   stream of id i, bit i of stall_vector to output stream i. */
typedef struct qor_debug_scalars {
  uint64_t num_sm;
  uint64_t ctld_empty, ctld_almost_empty, ctld_done, ctld_read, ctld_request;
  uint64_t flush_start, full_level, flush_start_level;
  uint64_t done_out[QOR_DEBUG_MAX_SM];
  uint64_t flushing[QOR_DEBUG_MAX_SM];
  uint64_t fill_level[QOR_DEBUG_MAX_SM];
  uint64_t flush_level[QOR_DEBUG_MAX_SM];
  /* read-pipe value of each state machine, least significant byte first */
  uint8_t ctld_read_pipe_dbg[QOR_DEBUG_MAX_SM][QOR_DEBUG_READ_PIPE_BYTES];
  uint64_t ctld_read_pipe_dbg_size[QOR_DEBUG_MAX_SM];  /* bytes of the register */
  uint64_t ctld_read_pipe_dbg_valid[QOR_DEBUG_MAX_SM]; /* 1: buffer holds a fresh read */
  uint64_t active[QOR_DEBUG_MAX_SM];
  uint64_t first_dbg[QOR_DEBUG_MAX_SM];
  uint64_t last_dbg[QOR_DEBUG_MAX_SM];
  uint64_t out_stall, out_valid, stall_vector;
  uint64_t run_cycle_count, current_run_cycle_count;
} qor_debug_scalars_t;

typedef struct qor_debug_stream {
  const char *name; /* not copied */
  uint8_t id;
  uint8_t is_input;
  uint64_t ctld_almost_empty, ctld_empty, ctld_done, ctld_read;
  uint64_t ctld_read_pipe_dbg; /* the stream's read-pipe bits */
  uint64_t ctld_read_pipe_dbg_valid;
  uint64_t ctld_request, out_stall, out_valid;
  DerivedStatus derived_status;
} qor_debug_stream_t;

typedef struct qor_debug_bits {
  const char *kernel; /* not copied */
  int num_streams_in, num_streams_out;
  qor_list streams_in;  /* qor_debug_stream_t*, owned, in the order added */
  qor_list streams_out; /* the same for outputs */
  const char *prefix;   /* not copied; the kernel name until a capture finds its prefix */
  int is_host_controlled;
  qor_debug_scalars_t reg;   /* the last capture */
  const char *kernel_status; /* static text; "Unknown" until the first capture */
} qor_debug_bits_t;

/* Descriptor builders (print a message and abort on misuse). */
void qor_init_dump_debug(qor_qorfile_t *qorfile);
/* Adds stream `name` (id `idx`) to `kernel`; the 65th input or output of a
   kernel is refused with a message on standard error. */
void qor_add_dump_debug(qor_qorfile_t *qorfile, const char *kernel, const char *name,
                        uint8_t idx, uint8_t is_input);
void qor_destroy_dump_debug(qor_qorfile_t *qorfile);

/* Capture every kernel's debug registers, then print the report of kernel
   `kname` (NULL: every kernel) to `output`, short or with details. Aborts
   on a NULL handle; returns at once while the handle holds errors; read
   failures go to the handle's error list and then to its handler. */
void qor_dump_debug_values(qor_device_handle_t *device_handle, qor_fpga_t fpga,
                           const char *kname, FILE *output);
void qor_dump_debug_values_advanced(qor_device_handle_t *device_handle, qor_fpga_t fpga,
                                    const char *kname, FILE *output);

/* Static text of a status; "unknown" for any other value. */
const char *qor_get_derived_status_string(DerivedStatus status);
/* A title framed by rows of equals signs as long as the title. */
void qor_print_kernel_title(const char *string, FILE *output);

#ifdef __cplusplus
}
#endif

#endif
