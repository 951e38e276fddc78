/*
 * The file-local part of every design's descriptor object: the callbacks
 * the runtime calls through the descriptor (init_pcie_streams at device
 * open, upload_runtime_params when parameters are uploaded), the
 * runtime-parameter helpers, the printer of the compiler release, the
 * embedded image `qorfile_bitstream` and the builder that fills a
 * descriptor from the design's values in the fixed order every design
 * follows. Nothing here is exported: a design object compiles this header
 * in and exports only its qor_qorfile_init_<Design> function.
 *
 * The helpers read:
 *   QORFILE_INPUT_STREAM, QORFILE_OUTPUT_STREAM  the host streams' names
 *   QORFILE_NEWER_TEMPLATE   1 for the edition whose init_pcie_streams
 *                            checks each stream's initialisation and whose
 *                            descriptors carry the receive-decoder table
 *                            and BOARD_MODEL; 0 for the older edition
 * A design object includes its generated design_chain.h before this header,
 * and the three are then its DESIGN_INPUT_STREAM, DESIGN_OUTPUT_STREAM and
 * DESIGN_NEWER_TEMPLATE; it defines none of them itself. A file without a
 * chain header defines the three before the include. Either way the
 * design's generated headers are on the include path (design_checksum.h,
 * design_image.h).
 */
#ifndef KELVRA_DESIGNS_QORFILEINIT_H
#define KELVRA_DESIGNS_QORFILEINIT_H

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "arp_client.h"
#include "bitstream.h"
#include "capabilities.h"
#include "constants.h"
#include "dump_debug.h"
#include "error_handling.h"
#include "kelvra_version.h"
#include "kernels.h"
#include "manager.h"
#include "manager_graph.h"
#include "manager_memory.h"
#include "mapped_memories.h"
#include "mapped_registers.h"
#include "memory_controller.h"
#include "network.h"
#include "numeric_exceptions.h"
#include "pcie_streams.h"
#include "qor_errors.h"
#include "qorfile.h"
#include "runtime_parameters.h"
#include "scalable_clocks.h"
#include "tcp.h"
#include "type_conversion.h"

#include "designs/common/register_chain.h"
#include "design_checksum.h"
#include "design_image.h"

#ifdef DESIGN_CHAIN_COUNT
#if defined(QORFILE_INPUT_STREAM) || defined(QORFILE_OUTPUT_STREAM) \
    || defined(QORFILE_NEWER_TEMPLATE)
#error "A design object takes its streams and its template edition from its design_chain.h alone"
#endif
#if !defined(DESIGN_INPUT_STREAM) || !defined(DESIGN_OUTPUT_STREAM) \
    || !defined(DESIGN_NEWER_TEMPLATE)
#error "design_chain.h lacks the design's streams or template edition"
#endif
#define QORFILE_INPUT_STREAM DESIGN_INPUT_STREAM
#define QORFILE_OUTPUT_STREAM DESIGN_OUTPUT_STREAM
#define QORFILE_NEWER_TEMPLATE DESIGN_NEWER_TEMPLATE
#endif

#if !defined(QORFILE_INPUT_STREAM) || !defined(QORFILE_OUTPUT_STREAM) \
    || !defined(QORFILE_NEWER_TEMPLATE)
#error "A design object includes its design_chain.h before QorFileInit.h"
#endif

/* Every helper is compiled into every design object, used or not. */
#define QORFILE_LOCAL static __attribute__((unused))

#define QORFILE_TEXT2(x) #x
#define QORFILE_TEXT(x) QORFILE_TEXT2(x)

/* ---- The image ----
   The design's stripped simulation model (design_image.h names the file),
   zero bytes up to BITSTREAM_SIZE when the model is shorter, and one zero
   byte that BITSTREAM_SIZE does not count. The label has no .globl, so the
   symbol stays local to the object; the runtime only keeps its address. */
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".type qorfile_bitstream, @object\n"
        "qorfile_bitstream:\n"
        ".incbin \"" DESIGN_IMAGE_PATH "\"\n"
        ".fill " QORFILE_TEXT(BITSTREAM_SIZE) " - (. - qorfile_bitstream), 1, 0\n"
        ".byte 0\n"
        ".size qorfile_bitstream, . - qorfile_bitstream\n"
        ".previous\n");
extern const char qorfile_bitstream[BITSTREAM_SIZE + 1] __asm__("qorfile_bitstream");

/* ---- Release printer ---- */

/* Writes "year.num", then ".point" when point is not 0, then the patch
   character when it is not 0; no newline. */
QORFILE_LOCAL void stderrPrintKelvraVersion(int year, int num, int point, char patch)
{
  fprintf(stderr, "%d.%d", year, num);
  if (point != 0)
    fprintf(stderr, ".%d", point);
  if (patch != 0)
    fputc(patch, stderr);
}

/* ---- Runtime-parameter helpers ----
   The designs of this system declare no runtime parameters: their record
   has no fields and the generated reading code is empty. */

typedef struct params_mgr_s {
  char unused;
} params_mgr_s;

static params_mgr_s eq_regs_mgr __attribute__((unused));

/* The value of runtime parameter `name`. When the handle then holds
   errors, runs its handler and jumps back to `env` (whose setjmp then
   returns 1). */
QORFILE_LOCAL int checked_get(qor_device_handle_t *device, jmp_buf env, const char *name)
{
  int value = qor_get_runtime_param(device, name);
  if (qor_check_for_errors(device)) {
    qor_call_error_handler(device);
    longjmp(env, 1);
  }
  return value;
}

/* A parameter's register of a type that takes no integer: the code that
   the runtime also gives to a reset before the parameters are ready. */
#define QORFILE_ERR_REGISTER_TYPE QOR_ERR_RESET_WITHOUT_PARAMETERS

/* Writes `value` to an integer register (HWUINT, or HWFIX without fraction
   bits); a value of exactly 2^width, one past the register's range, writes
   0. Any other type records error 108 naming the register and writes
   nothing. */
QORFILE_LOCAL void set_reg_from_eq(qor_device_handle_t *device, void *handle, char *name,
                                   int value, qor_fpga_t chip)
{
  HWType type = qor_get_scalar_type_handle(device, handle);
  if (qor_check_for_errors(device))
    return;
  int width;
  if (type.id == HWUINT)
    width = type.type.hwuint.bits;
  else if (type.id == HWFIX && type.type.hwfix.fraction_bits == 0)
    width = type.type.hwfix.integer_bits;
  else {
    static const char format[] = "Invalid type for register '%s'";
    int length = snprintf(NULL, 0, format, name);
    char *text = length >= 0 ? malloc((size_t)length + 1) : NULL;
    if (text == NULL) {
      qor_report_error(device, __BASE_FILE__, __LINE__, QORFILE_ERR_REGISTER_TYPE,
                       "Invalid type for register");
    } else {
      snprintf(text, (size_t)length + 1, format, name);
      qor_report_error(device, __BASE_FILE__, __LINE__, QORFILE_ERR_REGISTER_TYPE, text);
      free(text);
    }
    return;
  }
  /* 2^width in 64 bits: exact for every width an int can reach. */
  if (width >= 0 && width < 63 && (int64_t)value == ((int64_t)1 << width))
    value = 0;
  qor_set_scalar_handle(device, handle, name, (uint64_t)(int64_t)value, chip);
}

/* Sets the jump point that checked_get returns to; reads nothing, as
   there are no parameters. */
QORFILE_LOCAL void cache_runtime_params(qor_device_handle_t *device, params_mgr_s *params)
{
  (void)device;
  (void)params;
  jmp_buf env;
  if (setjmp(env) != 0)
    return;
}

/* Stores in *out a new empty text, which the caller frees. */
QORFILE_LOCAL void create_parameter_values_string(params_mgr_s *params, char **out)
{
  (void)params;
  char *text = malloc(1);
  if (text == NULL) {
    fputs("Failed to allocate memory for the parameter values string.\n", stderr);
    abort();
  }
  text[0] = 0;
  *out = text;
}

/* The runtime-parameter callback. */
QORFILE_LOCAL void upload_runtime_params(qor_device_handle_t *device, qor_fpga_t chip)
{
  (void)chip;
  params_mgr_s params;
  cache_runtime_params(device, &params);
}

/* ---- Stream callback ---- */

/* Closes and releases a stream handle that did not make it into the
   device's table, so that a failed open leaves no stream behind. */
QORFILE_LOCAL void qorfile_release_stream(qor_device_handle_t *device,
                                          qor_stream_handle_t *handle)
{
  if (handle == NULL)
    return;
  qor_close_pcie_stream(device, handle);
  free(handle);
}

#if QORFILE_NEWER_TEMPLATE
/* Binds, opens and names one host stream. A stream that cannot be
   initialised records error 128 naming it and runs the handler; a stream
   that cannot be opened runs the handler. Either way its handle is
   released. Returns 0 when the stream was added. */
QORFILE_LOCAL int qorfile_add_stream(qor_device_handle_t *device, int dir, const char *name,
                                     const char *failure)
{
  qor_stream_handle_t *handle = qor_allocate_stream_handle();
  qor_init_stream_handle(device, handle, dir, 0);
  if (qor_check_for_errors(device)) {
    /* The error names the design object's own source, which includes
       this file. */
    qor_report_error(device, __BASE_FILE__, __LINE__, QOR_ERR_STREAM_INIT, failure);
    qor_call_error_handler(device);
    qorfile_release_stream(device, handle);
    return -1;
  }
  qor_open_pcie_stream(device, handle);
  if (qor_check_for_errors(device)) {
    qor_call_error_handler(device);
    qorfile_release_stream(device, handle);
    return -1;
  }
  qor_add_pcie_stream(device, handle, name);
  return 0;
}
#else
/* Binds, opens and names one host stream; errors of the binding surface in
   the check after the open, which runs the handler and releases the
   handle. Returns 0 when the stream was added. */
QORFILE_LOCAL int qorfile_add_stream(qor_device_handle_t *device, int dir, const char *name)
{
  qor_stream_handle_t *handle = qor_allocate_stream_handle();
  qor_init_stream_handle(device, handle, dir, 0);
  qor_open_pcie_stream(device, handle);
  if (qor_check_for_errors(device)) {
    qor_call_error_handler(device);
    qorfile_release_stream(device, handle);
    return -1;
  }
  qor_add_pcie_stream(device, handle, name);
  return 0;
}
#endif

/* The stream callback: the input stream (host to card, id 0), then the
   output stream (card to host, id 0), under the design's names. */
QORFILE_LOCAL void init_pcie_streams(qor_device_handle_t *device)
{
#if QORFILE_NEWER_TEMPLATE
  if (qorfile_add_stream(device, STREAM_FROM_HOST, QORFILE_INPUT_STREAM,
                         "Failed to initialise stream '" QORFILE_INPUT_STREAM "'") != 0)
    return;
  qorfile_add_stream(device, STREAM_TO_HOST, QORFILE_OUTPUT_STREAM,
                     "Failed to initialise stream '" QORFILE_OUTPUT_STREAM "'");
#else
  if (qorfile_add_stream(device, STREAM_FROM_HOST, QORFILE_INPUT_STREAM) != 0)
    return;
  qorfile_add_stream(device, STREAM_TO_HOST, QORFILE_OUTPUT_STREAM);
#endif
}

/* ---- The descriptor builder ---- */

/* The two manager topologies. Host-side blocks move 128-bit words; in
   topology B the host streams themselves are 64 bits wide. */
typedef enum { QORFILE_TOPOLOGY_A, QORFILE_TOPOLOGY_B } qorfile_topology;

/* The topology that a chain header's DESIGN_TOPOLOGY (A or B) names. */
#define QORFILE_TOPOLOGY2(letter) QORFILE_TOPOLOGY_##letter
#define QORFILE_TOPOLOGY(letter) QORFILE_TOPOLOGY2(letter)

/* What a design supplies; every text lives as long as the program, since
   the runtime keeps most of them by pointer. */
typedef struct {
  const char *kernel;       /* kernel, its register prefix and its node */
  const char *width_text;   /* W in decimal: QORFILE_TEXT(DESIGN_WIDTH) */
  int width;                /* W */
  qorfile_topology topology;
} qorfile_design;

/* Who a topology entry names: the kernel, a host stream, or a block of its
   own name. A port of the kernel or of a host stream node carries the
   stream's name, the ports of other blocks "input" and "output". */
typedef enum { QF_KERNEL, QF_INPUT, QF_OUTPUT, QF_BLOCK } qorfile_role;

typedef struct {
  qorfile_role role;
  const char *name; /* QF_BLOCK: the block's name */
  const char *type;
} qorfile_node;

typedef struct {
  qorfile_role role;
  const char *node;    /* QF_BLOCK: the block's name */
  qorfile_role stream; /* QF_INPUT, QF_OUTPUT or, on a block, QF_BLOCK */
  const char *port;    /* QF_BLOCK: "input" or "output" */
  const char *direction;
  const char *width;   /* NULL: the kernel width W */
  const char *flow;
} qorfile_port;

typedef struct {
  qorfile_role src_role;
  const char *src; /* QF_BLOCK: the block's name */
  qorfile_role src_stream;
  const char *src_port;
  qorfile_role dest_role;
  const char *dest;
  qorfile_role dest_stream;
  const char *dest_port;
  int width; /* 0: the kernel width W */
} qorfile_edge;

#define QF_NODE(name, type) {QF_BLOCK, name, type}
#define QF_PORT_OF(role, stream, dir, width, flow) {role, NULL, stream, NULL, dir, width, flow}
#define QF_BLOCK_PORT(node, port, dir, width, flow) {QF_BLOCK, node, QF_BLOCK, port, dir, width, flow}

static const qorfile_node qorfile_nodes_a[] = {
    {QF_KERNEL, NULL, "Kernel"},
    {QF_INPUT, NULL, "PCIe_From_Host_fwd"},
    {QF_OUTPUT, NULL, "PCIe_To_Host_fwd"},
    QF_NODE("Stream_1", "DualAspectMux"),
    QF_NODE("Stream_6", "DualAspectReg"),
    QF_NODE("Stream_14", "StreamPullPushAdapter"),
    QF_NODE("Stream_10", "Fifo"),
    QF_NODE("Stream_12", "Fifo"),
};

static const qorfile_port qorfile_ports_a[] = {
    QF_PORT_OF(QF_KERNEL, QF_INPUT, "IN", NULL, "PULL"),
    QF_PORT_OF(QF_KERNEL, QF_OUTPUT, "OUT", NULL, "PUSH"),
    QF_PORT_OF(QF_INPUT, QF_INPUT, "OUT", "128", "PULL"),
    QF_PORT_OF(QF_OUTPUT, QF_OUTPUT, "IN", "128", "PUSH"),
    QF_BLOCK_PORT("Stream_1", "input", "IN", "128", "PULL"),
    QF_BLOCK_PORT("Stream_1", "output", "OUT", NULL, "PUSH"),
    QF_BLOCK_PORT("Stream_6", "input", "IN", NULL, "PULL"),
    QF_BLOCK_PORT("Stream_6", "output", "OUT", "128", "PULL"),
    QF_BLOCK_PORT("Stream_14", "input", "IN", "128", "PULL"),
    QF_BLOCK_PORT("Stream_14", "output", "OUT", "128", "PUSH"),
    QF_BLOCK_PORT("Stream_10", "input", "IN", NULL, "PUSH"),
    QF_BLOCK_PORT("Stream_10", "output", "OUT", NULL, "PULL"),
    QF_BLOCK_PORT("Stream_12", "input", "IN", NULL, "PUSH"),
    QF_BLOCK_PORT("Stream_12", "output", "OUT", NULL, "PULL"),
};

#define QF_FROM_BLOCK(node, port) QF_BLOCK, node, QF_BLOCK, port
#define QF_FROM(role, stream) role, NULL, stream, NULL

static const qorfile_edge qorfile_edges_a[] = {
    {QF_FROM(QF_INPUT, QF_INPUT), QF_FROM_BLOCK("Stream_1", "input"), 128},
    {QF_FROM(QF_KERNEL, QF_OUTPUT), QF_FROM_BLOCK("Stream_12", "input"), 0},
    {QF_FROM_BLOCK("Stream_1", "output"), QF_FROM_BLOCK("Stream_10", "input"), 0},
    {QF_FROM_BLOCK("Stream_6", "output"), QF_FROM_BLOCK("Stream_14", "input"), 128},
    {QF_FROM_BLOCK("Stream_14", "output"), QF_FROM(QF_OUTPUT, QF_OUTPUT), 128},
    {QF_FROM_BLOCK("Stream_10", "output"), QF_FROM(QF_KERNEL, QF_INPUT), 0},
    {QF_FROM_BLOCK("Stream_12", "output"), QF_FROM_BLOCK("Stream_6", "input"), 0},
};

static const qorfile_node qorfile_nodes_b[] = {
    {QF_KERNEL, NULL, "Kernel"},
    {QF_INPUT, NULL, "PCIe_From_Host_fwd"},
    {QF_OUTPUT, NULL, "PCIe_To_Host_fwd"},
    QF_NODE("node8_ln111_WrapperNode", "DualAspectReg"),
    QF_NODE("node14_ln111_WrapperNode", "DualAspectMux"),
    QF_NODE("Stream_12", "DualAspectMux"),
    QF_NODE("Stream_15", "DualAspectReg"),
    QF_NODE("Stream_9", "Fifo"),
    QF_NODE("Stream_19", "Fifo"),
    QF_NODE("Stream_21", "Fifo"),
    QF_NODE("Stream_23", "Fifo"),
    QF_NODE("Stream_25", "Fifo"),
};

static const qorfile_port qorfile_ports_b[] = {
    QF_PORT_OF(QF_KERNEL, QF_INPUT, "IN", NULL, "PULL"),
    QF_PORT_OF(QF_KERNEL, QF_OUTPUT, "OUT", NULL, "PUSH"),
    QF_PORT_OF(QF_INPUT, QF_INPUT, "OUT", "64", "PUSH"),
    QF_PORT_OF(QF_OUTPUT, QF_OUTPUT, "IN", "64", "PUSH"),
    QF_BLOCK_PORT("node8_ln111_WrapperNode", "input", "IN", "64", "PULL"),
    QF_BLOCK_PORT("node8_ln111_WrapperNode", "output", "OUT", "128", "PULL"),
    QF_BLOCK_PORT("node14_ln111_WrapperNode", "input", "IN", "128", "PULL"),
    QF_BLOCK_PORT("node14_ln111_WrapperNode", "output", "OUT", "64", "PUSH"),
    QF_BLOCK_PORT("Stream_12", "input", "IN", "128", "PULL"),
    QF_BLOCK_PORT("Stream_12", "output", "OUT", NULL, "PUSH"),
    QF_BLOCK_PORT("Stream_15", "input", "IN", NULL, "PULL"),
    QF_BLOCK_PORT("Stream_15", "output", "OUT", "128", "PULL"),
    QF_BLOCK_PORT("Stream_9", "input", "IN", "64", "PUSH"),
    QF_BLOCK_PORT("Stream_9", "output", "OUT", "64", "PULL"),
    QF_BLOCK_PORT("Stream_19", "input", "IN", "128", "PULL"),
    QF_BLOCK_PORT("Stream_19", "output", "OUT", "128", "PULL"),
    QF_BLOCK_PORT("Stream_21", "input", "IN", NULL, "PUSH"),
    QF_BLOCK_PORT("Stream_21", "output", "OUT", NULL, "PULL"),
    QF_BLOCK_PORT("Stream_23", "input", "IN", NULL, "PUSH"),
    QF_BLOCK_PORT("Stream_23", "output", "OUT", NULL, "PULL"),
    QF_BLOCK_PORT("Stream_25", "input", "IN", "128", "PULL"),
    QF_BLOCK_PORT("Stream_25", "output", "OUT", "128", "PULL"),
};

static const qorfile_edge qorfile_edges_b[] = {
    {QF_FROM(QF_KERNEL, QF_OUTPUT), QF_FROM_BLOCK("Stream_23", "input"), 0},
    {QF_FROM(QF_INPUT, QF_INPUT), QF_FROM_BLOCK("Stream_9", "input"), 64},
    {QF_FROM_BLOCK("node8_ln111_WrapperNode", "output"), QF_FROM_BLOCK("Stream_19", "input"), 128},
    {QF_FROM_BLOCK("node14_ln111_WrapperNode", "output"), QF_FROM(QF_OUTPUT, QF_OUTPUT), 64},
    {QF_FROM_BLOCK("Stream_12", "output"), QF_FROM_BLOCK("Stream_21", "input"), 0},
    {QF_FROM_BLOCK("Stream_15", "output"), QF_FROM_BLOCK("Stream_25", "input"), 128},
    {QF_FROM_BLOCK("Stream_9", "output"), QF_FROM_BLOCK("node8_ln111_WrapperNode", "input"), 64},
    {QF_FROM_BLOCK("Stream_19", "output"), QF_FROM_BLOCK("Stream_12", "input"), 128},
    {QF_FROM_BLOCK("Stream_21", "output"), QF_FROM(QF_KERNEL, QF_INPUT), 0},
    {QF_FROM_BLOCK("Stream_23", "output"), QF_FROM_BLOCK("Stream_15", "input"), 0},
    {QF_FROM_BLOCK("Stream_25", "output"), QF_FROM_BLOCK("node14_ln111_WrapperNode", "input"), 128},
};

#undef QF_NODE
#undef QF_PORT_OF
#undef QF_BLOCK_PORT
#undef QF_FROM_BLOCK
#undef QF_FROM

/* The name an entry's role stands for. */
QORFILE_LOCAL const char *qorfile_name(const qorfile_design *design, qorfile_role role,
                                const char *block)
{
  switch (role) {
  case QF_KERNEL:
    return design->kernel;
  case QF_INPUT:
    return QORFILE_INPUT_STREAM;
  case QF_OUTPUT:
    return QORFILE_OUTPUT_STREAM;
  default:
    return block;
  }
}

#define QORFILE_COUNT(table) (sizeof(table) / sizeof((table)[0]))

QORFILE_LOCAL void qorfile_add_topology(qor_qorfile_t *qorfile, const qorfile_design *design)
{
  int b = design->topology == QORFILE_TOPOLOGY_B;
  const qorfile_node *nodes = b ? qorfile_nodes_b : qorfile_nodes_a;
  size_t node_count = b ? QORFILE_COUNT(qorfile_nodes_b) : QORFILE_COUNT(qorfile_nodes_a);
  const qorfile_port *ports = b ? qorfile_ports_b : qorfile_ports_a;
  size_t port_count = b ? QORFILE_COUNT(qorfile_ports_b) : QORFILE_COUNT(qorfile_ports_a);
  const qorfile_edge *edges = b ? qorfile_edges_b : qorfile_edges_a;
  size_t edge_count = b ? QORFILE_COUNT(qorfile_edges_b) : QORFILE_COUNT(qorfile_edges_a);

  for (size_t i = 0; i < node_count; i++)
    qor_add_manager_graph_node(qorfile, qorfile_name(design, nodes[i].role, nodes[i].name),
                               nodes[i].type);
  for (size_t i = 0; i < port_count; i++) {
    const qorfile_port *port = &ports[i];
    qor_add_manager_graph_node_io(qorfile, qorfile_name(design, port->role, port->node),
                                  qorfile_name(design, port->stream, port->port),
                                  port->direction, "STREAM",
                                  port->width != NULL ? port->width : design->width_text,
                                  port->flow);
  }
  for (size_t i = 0; i < edge_count; i++) {
    const qorfile_edge *edge = &edges[i];
    qor_add_manager_graph_stream(qorfile, qorfile_name(design, edge->src_role, edge->src),
                                 qorfile_name(design, edge->src_stream, edge->src_port),
                                 qorfile_name(design, edge->dest_role, edge->dest),
                                 qorfile_name(design, edge->dest_stream, edge->dest_port),
                                 edge->width != 0 ? edge->width : design->width);
  }
  qor_add_manager_graph_node_property(qorfile, design->kernel, "control_pipelining_depth", "2");
}

/* The register chain of design_chain.h, in its order. */
QORFILE_LOCAL void qorfile_add_chain(qor_qorfile_t *qorfile, const kelvra_chain_register *chain,
                              size_t count)
{
  for (size_t i = 0; i < count; i++) {
    const kelvra_chain_register *reg = &chain[i];
    HWType type;
    switch (reg->kind) {
    case KELVRA_CHAIN_OFFSET_FIX:
      type = hwOffsetFix(reg->a, reg->b, (SignMode)reg->c);
      break;
    case KELVRA_CHAIN_FLOAT:
      type = hwFloat(reg->a, reg->b);
      break;
    default:
      type = hwBits(reg->a);
      break;
    }
    qor_add_register(qorfile, reg->name, reg->address, reg->size, type);
  }
}

/* The release check: the runtime's release is read in full; a runtime
   whose year or number is 0 is an unreleased build, which is told that
   the descriptor was built for 2011.3.1. Nothing else follows from it. */
QORFILE_LOCAL void qorfile_check_release(void)
{
  int year = qor_compiler_version_year();
  int num = qor_compiler_version_num();
  (void)qor_compiler_version_point();
  (void)qor_compiler_version_patch();
  if (year == 0 || num == 0) {
    static const char before[] = "\n\nunreleased KelvraRT but qorfile built for version ";
    fwrite(before, 1, sizeof before - 1, stderr);
    stderrPrintKelvraVersion(2011, 3, 1, 0);
    fwrite("\n\n\n", 1, 3, stderr);
  }
}

/* A new descriptor of the design: the tables, the constants, the kernel,
   the manager graph, the debug entries, the register chain, the image's
   identity, the callbacks and the release stamp, in this order. The
   checksum, the chain and the image are the object's generated data. */
QORFILE_LOCAL qor_qorfile_t *qorfile_build(const qorfile_design *design,
                                    const kelvra_chain_register *chain, size_t chain_count,
                                    int chain_length)
{
  static const char checksum[] = DESIGN_CHECKSUM;
  static const char patch[] = "";

  qor_qorfile_t *qorfile = qor_allocate_qorfile();
  qor_init_memories(qorfile);
  qor_init_memory_controller(qorfile);
  qor_init_numeric_ex(qorfile);
  qor_init_constants(qorfile);
  qor_init_registers(qorfile);
  qor_init_capabilities(qorfile);
  qor_init_scalable_clocks(qorfile);
  qor_init_network(qorfile);
  qor_init_arp_clients(qorfile);
  qor_init_tcp(qorfile);
#if QORFILE_NEWER_TEMPLATE
  qor_init_rxdecoder_sized(qorfile);
#endif
  qor_manager_init_muxes(qorfile);
  qor_manager_init_demuxes(qorfile);
  qor_manager_init_fanouts(qorfile);
  qor_manager_init_memctls(qorfile);
  qor_init_kernels(qorfile);
  qor_init_stream_vars(qorfile);
  qor_init_stream_offset_vars(qorfile);
  qor_init_dump_debug(qorfile);
  qor_init_manager_graph(qorfile);

  qor_add_constant(qorfile, "APP_ID", 0);
  qor_add_constant(qorfile, "REV_ID", 0);
  qor_add_constant(qorfile, "CHAIN_LENGTH", chain_length);
  qor_add_constant(qorfile, "IS_SIMULATION", 1);
  qor_add_constant(qorfile, "MEC_SUPPORTED", 1);
  qor_add_constant(qorfile, "NUM_IFPGA_LINKS", 0);
#if QORFILE_NEWER_TEMPLATE
  qor_add_string_constant(qorfile, "BOARD_MODEL", "ROWANQA");
#endif

  /* The second call finds the kernel and keeps its prefix. */
  qor_add_kernel(qorfile, design->kernel, design->kernel);
  qor_add_kernel(qorfile, design->kernel, NULL);

  /* The property comes before the input debug entry, which reads it. */
  qorfile_add_topology(qorfile, design);
  qor_add_dump_debug(qorfile, design->kernel, QORFILE_INPUT_STREAM, 0, 1);
  qor_add_dump_debug(qorfile, design->kernel, QORFILE_OUTPUT_STREAM, 0, 0);

  qorfile_add_chain(qorfile, chain, chain_count);

  /* The runtime keeps these pointers and never writes through them. */
  qor_set_bitstream_checksum(qorfile, (char *)checksum);
  qor_add_capability(qorfile, "ROWANREV", "ROWANREVA");
  qor_add_capability(qorfile, "ROWANRAM", "DDR3_24GB");
  qor_add_capability(qorfile, "ROWANFPGA", "SXT475_2ES");
  qor_add_constant(qorfile, "TIMING_SCORE", 0);
  qor_add_constant(qorfile, "BITSTREAM_SIZE", BITSTREAM_SIZE);
  qor_set_bitstream(qorfile, (char *)qorfile_bitstream);

  qor_set_runtime_params_upload_function(qorfile, upload_runtime_params);
  qor_set_init_pcie_streams_function(qorfile, init_pcie_streams);

  qor_qorfile_set_kelvra_version_year(qorfile, 2011);
  qor_qorfile_set_kelvra_version_num(qorfile, 3);
  qor_qorfile_set_kelvra_version_point(qorfile, 1);
  qor_qorfile_set_kelvra_version_patch(qorfile, patch);
  qorfile_check_release();

  qor_set_maximum_runnable_timing_score(qorfile, 0);
  return qorfile;
}

#endif
