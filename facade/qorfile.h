/*
 * qor_qorfile_t: the in-memory description of one design, filled by the
 * design's generated init function through the builder calls and owned by
 * the application until qor_destroy(). Device handles refer to it without
 * owning it. Tables copy their keys; images, checksum, patch text and the
 * other texts the builders take are kept as pointers into the design
 * object's static data and never freed here.
 *
 * Builder conventions: adding to a table before its init builder ran, and
 * running out of memory in a builder, print a message to standard error and
 * abort; adding an existing name replaces its value in place.
 */
#ifndef KELVRA_QORFILE_H
#define KELVRA_QORFILE_H

#include "qor_device_handle.h"
#include "qor_fpga.h"
#include "qorhashtable.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*qor_upload_runtime_params_fn)(qor_device_handle_t *device, qor_fpga_t chip);
typedef void (*qor_init_pcie_streams_fn)(qor_device_handle_t *device);

struct qor_qorfile {
  int kelvra_ver_year;
  int kelvra_ver_num;
  int kelvra_ver_point;
  const char *kelvra_ver_patch;
  qor_hash_table *regs;
  qor_hash_table *mems;
  qor_hash_table *constants;
  qor_hash_table *string_constants;
  qor_hash_table *memory_controller_streams;
  qor_hash_table *memory_controller_addrgen_2dstrided;
  qor_hash_table *memory_controller_addrgen_3dblocking;
  qor_hash_table *numeric_exceptions;
  qor_hash_table *capabilities;
  qor_hash_table *scalable_clocks;
  qor_hash_table *network;
  qor_hash_table *toe;
  qor_hash_table *arp_clients;
  qor_hash_table *rxdecoder_sized;
  qor_hash_table *muxes;
  qor_hash_table *demuxes;
  qor_hash_table *fanouts;
  qor_hash_table *memctls;
  qor_hash_table *kernels;
  qor_hash_table *stream_vars;
  qor_hash_table *stream_offset_vars;
  qor_hash_table *debug;
  qor_hash_table *manager_nodes;
  qor_list *manager_streams;
  char *bitstream_checksum;
  char *bitstream;
  int maximum_runnable_timing_score;
  qor_upload_runtime_params_fn upload_runtime_params;
  qor_init_pcie_streams_fn init_pcie_streams;
};

/* Returns a record with no tables, texts or callbacks and version 0.0.0.
   Aborts when memory runs out. */
qor_qorfile_t *qor_allocate_qorfile(void);
/* Destroys every table that was created, in the fixed teardown order, then
   the record. NULL is ignored. */
void qor_destroy(qor_qorfile_t *qorfile);
/* Largest TIMING_SCORE a device open accepts; negative means no limit. */
void qor_set_maximum_runnable_timing_score(qor_qorfile_t *qorfile, int score);

#ifdef __cplusplus
}
#endif

#endif
