/*
 * Builds a descriptor's manager graph and turns register reads into status lists for each node and
 * port. The graph is a set of nodes, each with input, output and property tables, plus a list of
 * streams between node ports. qor_jorl_init_manager_graph must run first, and a node must exist
 * before its ports, properties or watch marks are added. The builders abort on misuse instead of
 * reporting an error. The graph view shares the descriptor's tables, so it must not outlive them.
 * Status lists are built from atoms that are freed together by qor_jorl_free_manager_graph_status.
 */
#include "manager_graph_internal.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "dump_debug_internal.h"
#include "error_handling_internal.h"
#include "manager.h"
#include "mapped_registers_internal.h"
#include "qorfile_internal.h"

/* Bucket count for the node table and for each node's port and property tables. */
#define GRAPH_BUCKETS 30
/* Register names are at most 255 characters. */
#define REGISTER_NAME_SIZE 256

static const char NO_TABLE_FOR_NODE[] =
    "Manager stream info must be initialised before a node can be added. You must call "
    "qor_init_manager_graph()\n";
static const char NO_NODE_FOR_IO[] =
    "Manager node must be added before adding an IO port. Call qor_add_manager_graph_node "
    "first through MANAGER_NODE\n";

/* ---- Builders ---- */

static const struct {
  /* The node type's name as written in the descriptor. It is matched exactly, including case. */
  const char *text;
  qor_manager_node_type type;
} node_types[] = {
    {"AddrGen", node_type_addr_gen},
    {"AddrGen2DStrided", node_type_addr_gen_2d_strided},
    {"AddrGen3DBlocking", node_type_addr_gen_3d_blocking},
    {"Demux", node_type_demux},
    {"DualAspectMux", node_type_dual_aspect_mux},
    {"DualAspectReg", node_type_dual_aspect_reg},
    {"Fanout", node_type_fanout},
    {"Fifo", node_type_fifo},
    {"Kernel", node_type_kernel},
    {"LoopSink", node_type_loop_sink},
    {"LoopSource", node_type_loop_source},
    {"Mux", node_type_mux},
    {"StreamStatus", node_type_stream_status},
    {"StructToGroup", node_type_struct_to_group},
    {"WatchBlock", node_type_watch},
};

/* Linear search of node_types. A NULL or unlisted type, such as "fifo" in lower case, gives
   node_type_unknown_node instead of failing. */
qor_manager_node_type qor_jorl_manager_node_type(const char *type)
{
  for (size_t i = 0; type != NULL && i < sizeof node_types / sizeof node_types[0]; i++)
    if (strcmp(type, node_types[i].text) == 0)
      return node_types[i].type;
  return node_type_unknown_node;
}

void qor_jorl_init_manager_graph(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_manager_graph", "qorfile");
  /* Initialising again frees any earlier nodes and streams, so graph data built before this call
     is lost. */
  qor_jorl_destroy_manager_graph(qorfile);
  qorfile->manager_nodes =
      qor_jorl_new_table(GRAPH_BUCKETS, "Failed to initialise hashtable for QorFile manager "
                                        "graph nodes.");
  qorfile->manager_streams = malloc(sizeof *qorfile->manager_streams);
  if (qorfile->manager_streams == NULL)
    qor_jorl_abort("Failed to initialise list for QorFile manager graph streams.");
  qor_list_init(qorfile->manager_streams);
}

static qor_manager_graph_node_value *find_node(const qor_qorfile_t *qorfile, const char *name)
{
  /* A missing descriptor, an uninitialised node table or a NULL name all count as no such node.
     Callers turn that into an abort or a NULL status. */
  if (qorfile == NULL || qorfile->manager_nodes == NULL || name == NULL)
    return NULL;
  return qor_hashtable_get(qorfile->manager_nodes, name);
}

static void free_node(void *value)
{
  qor_manager_graph_node_value *node = value;
  qor_jorl_destroy_table(&node->in, free);
  qor_jorl_destroy_table(&node->out, free);
  /* Property values are the caller's strings, so only the table is freed. Port records are freed
     with free. */
  qor_jorl_destroy_table(&node->properties, NULL);
  free(node);
}

void qor_jorl_add_manager_graph_node(qor_qorfile_t *qorfile, const char *name,
                                     const char *type)
{
  qor_jorl_require_argument(qorfile, "qor_add_manager_graph_node", "qorfile");
  qor_jorl_require_argument(name, "qor_add_manager_graph_node", "name");
  qor_jorl_require_argument(type, "qor_add_manager_graph_node", "type");
  qor_jorl_require_table(qorfile->manager_nodes, "%s", NO_TABLE_FOR_NODE);
  qor_manager_graph_node_value *node =
      qor_jorl_builder_alloc(sizeof *node, "Failed to allocate memory for a QorFile table "
                                           "entry.\n");
  /* The caller's type string is kept by pointer. The enum is derived once here so the status code
     can switch on it. */
  node->type_string = type;
  node->type = qor_jorl_manager_node_type(type);
  node->in = qor_jorl_new_table(GRAPH_BUCKETS,
                                "Failed to initialise hashtable for QorFile manager graph node "
                                "IO.");
  node->out = qor_jorl_new_table(GRAPH_BUCKETS,
                                 "Failed to initialise hashtable for QorFile manager graph "
                                 "node IO.");
  node->properties = qor_jorl_new_table(GRAPH_BUCKETS,
                                        "Failed to initialise hashtable for QorFile manager "
                                        "graph node properties.");
  /* The replaced node would otherwise be lost with its tables. */
  qor_manager_graph_node_value *previous = qor_hashtable_get(qorfile->manager_nodes, name);
  qor_jorl_table_put(qorfile->manager_nodes, name, node);
  if (previous != NULL && previous != node)
    free_node(previous);
}

void qor_jorl_add_manager_graph_node_property(qor_qorfile_t *qorfile, const char *name,
                                              const char *property, const char *value)
{
  qor_jorl_require_argument(qorfile, "qor_add_manager_graph_node_property", "qorfile");
  qor_jorl_require_argument(property, "qor_add_manager_graph_node_property", "property");
  qor_jorl_require_table(
      qorfile->manager_nodes,
      "Manager node info must be initialised before a property can be added. You "
      "must call qor_init_manager_graph()");
  qor_manager_graph_node_value *node = find_node(qorfile, name);
  if (node == NULL)
    qor_jorl_abort("Manager node must be added before adding a node property. Call "
                   "qor_add_manager_graph_node first through MANAGER_NODE\n");
  /* Values are stored by pointer, and free_node never frees them. */
  qor_jorl_table_put(node->properties, property, (void *)value);
}

void qor_jorl_add_manager_graph_node_io(qor_qorfile_t *qorfile, const char *name,
                                        const char *io_name, const char *direction,
                                        const char *clk, const char *width,
                                        const char *flow_ctrl)
{
  qor_jorl_require_argument(qorfile, "qor_add_manager_graph_node_io", "qorfile");
  qor_jorl_require_argument(io_name, "qor_add_manager_graph_node_io", "io_name");
  qor_jorl_require_table(qorfile->manager_nodes, "%s", NO_TABLE_FOR_NODE);
  int input;
  /* Only the exact strings "IN" and "OUT" are accepted. "in", "Out" or NULL aborts. */
  if (direction != NULL && strcmp(direction, "IN") == 0)
    input = 1;
  else if (direction != NULL && strcmp(direction, "OUT") == 0)
    input = 0;
  else
    qor_jorl_abort("Direction of node IO must be IN or OUT.\n");
  qor_manager_graph_node_value *node = find_node(qorfile, name);
  if (node == NULL)
    qor_jorl_abort(NO_NODE_FOR_IO);
  qor_manager_graph_node_io_value *port =
      qor_jorl_builder_alloc(sizeof *port, "Failed to allocate memory for a QorFile table "
                                           "entry.\n");
  /* Leading digits only, saturating rather than overflowing. */
  long value = 0;
  /* Example: "32" gives 32, "16x4" stops at the x and gives 16, and NULL or "" gives 0. Once the
     value reaches 100000000, further digits are ignored, which keeps it within an int. */
  for (const char *c = width; c != NULL && isdigit((unsigned char)*c); c++)
    value = value < 100000000L ? value * 10 + (*c - '0') : value;
  port->clk = clk;
  port->width = (int)value;
  port->flow_ctrl = flow_ctrl;
  /* The node name is kept by pointer as the port's link back to its node. */
  port->parent_node = name;
  port->in_not_out = input;
  port->is_watch_output = 0;
  qor_hash_table *ports = input ? node->in : node->out;
  /* A port added again with the same name and direction replaces the old record, which is freed
     here. */
  qor_manager_graph_node_io_value *previous = qor_hashtable_get(ports, io_name);
  qor_jorl_table_put(ports, io_name, port);
  free(previous);
}

void qor_jorl_add_manager_graph_stream(qor_qorfile_t *qorfile, const char *src_name,
                                       const char *src_io, const char *dest_name,
                                       const char *dest_io, int width)
{
  qor_jorl_require_argument(qorfile, "qor_add_manager_graph_stream", "qorfile");
  qor_jorl_require_table(
      qorfile->manager_streams,
      "Manager stream info must be initialised before a stream can be added. You "
      "must call qor_init_manager_graph()");
  qor_manager_graph_stream *stream =
      qor_jorl_builder_alloc(sizeof *stream, "Failed to allocate memory for a QorFile table "
                                             "entry.\n");
  stream->src_name = src_name;
  stream->src_io = src_io;
  stream->dest_name = dest_name;
  stream->dest_io = dest_io;
  stream->width = width;
  /* Streams keep the order they were added in. If the list cannot grow, the record is freed before
     aborting. */
  if (qor_list_add_tail(qorfile->manager_streams, stream) == NULL) {
    free(stream);
    qor_jorl_abort("Failed to allocate memory for a QorFile table entry.\n");
  }
}

void qor_jorl_set_manager_graph_node_io_watch_output(qor_qorfile_t *qorfile, const char *name,
                                                     const char *io_name)
{
  qor_jorl_require_argument(qorfile, "qor_set_manager_graph_node_io_watch_output", "qorfile");
  qor_jorl_require_table(qorfile->manager_nodes, "%s", NO_TABLE_FOR_NODE);
  qor_manager_graph_node_value *node = find_node(qorfile, name);
  if (node == NULL)
    qor_jorl_abort(NO_NODE_FOR_IO);
  qor_manager_graph_node_io_value *port =
      io_name != NULL ? qor_hashtable_get(node->out, io_name) : NULL;
  if (port == NULL)
    qor_jorl_abort("IO port must be added before setting to watch output.\n");
  /* A watched port then gets no kernel port status (see kernel_port_status). */
  port->is_watch_output = 1;
}

void qor_jorl_destroy_manager_graph(qor_qorfile_t *qorfile)
{
  if (qorfile == NULL)
    return;
  /* Nodes are freed first, each with its port and property tables, then the stream records and
     their list. manager_streams is reset to NULL, so a later init or destroy does not free it
     again. */
  qor_jorl_destroy_table(&qorfile->manager_nodes, free_node);
  if (qorfile->manager_streams != NULL) {
    qor_list_destroy_cb(qorfile->manager_streams, free);
    free(qorfile->manager_streams);
    qorfile->manager_streams = NULL;
  }
}

/* ---- Graph view ---- */

qor_manager_graph *qor_jorl_create_manager_graph(qor_qorfile_t *qorfile)
{
  if (qorfile == NULL)
    return NULL;
  qor_manager_graph *graph = malloc(sizeof *graph);
  if (graph == NULL)
    return NULL;
  /* The view shares the descriptor's node table and stream list and copies nothing. Destroying the
     graph therefore invalidates the view. */
  graph->nodes = qorfile->manager_nodes;
  graph->streams = qorfile->manager_streams;
  return graph;
}

/* Frees only the view wrapper, never the shared tables. */
void qor_jorl_free_manager_graph(qor_manager_graph *graph) { free(graph); }

/* ---- Status lists ---- */

static void free_atom(void *data)
{
  qor_manager_graph_status_atom *atom = data;
  /* Only checksum names built at run time are owned. Every other name is a string literal. */
  if (atom->name_owned)
    free((char *)atom->name);
  free(atom);
}

void qor_jorl_free_manager_graph_status(qor_list *status)
{
  if (status == NULL)
    return;
  qor_list_destroy_cb(status, free_atom);
  free(status);
}

static qor_list *new_status(void)
{
  qor_list *status = malloc(sizeof *status);
  if (status == NULL)
    qor_jorl_abort("Failed to allocate memory for a manager graph status.\n");
  qor_list_init(status);
  return status;
}

static qor_manager_graph_status_atom *add_atom(qor_list *status, const char *name,
                                               qor_manager_graph_status_atom_type type)
{
  /* calloc leaves name_owned and the value zeroed, so an atom owns its name only when a caller
     sets the flag. The atom is linked into the list before its fields are set, and a failed
     allocation or link aborts. */
  qor_manager_graph_status_atom *atom = calloc(1, sizeof *atom);
  if (atom == NULL || qor_list_add_tail(status, atom) == NULL)
    qor_jorl_abort("Failed to allocate memory for a manager graph status.\n");
  atom->name = name;
  atom->type = type;
  return atom;
}

static void add_long(qor_list *status, const char *name, int64_t value)
{
  add_atom(status, name, type_long)->value.l = value;
}

static void add_bool(qor_list *status, const char *name, int value)
{
  /* Any nonzero value is stored as 1. */
  add_atom(status, name, type_bool)->value.b = value != 0;
}

static void add_fraction(qor_list *status, const char *name, int64_t value, float fraction)
{
  qor_manager_graph_status_atom *atom = add_atom(status, name, type_long_with_frac);
  atom->value.lwf.l = value;
  atom->value.lwf.frac = fraction;
}

/* ---- Kernel status from the last debug capture ---- */

/* Slots of a kernel shown in its node status. */
#define SHOWN_SLOTS 8

/* Names for each slot, used when a kernel has two or more state machines. They are literals, so
   these atoms never own their names. */
static const char *const fill_names[SHOWN_SLOTS] = {
    "fill level 0", "fill level 1", "fill level 2", "fill level 3",
    "fill level 4", "fill level 5", "fill level 6", "fill level 7"};
static const char *const flush_names[SHOWN_SLOTS] = {
    "flush level 0", "flush level 1", "flush level 2", "flush level 3",
    "flush level 4", "flush level 5", "flush level 6", "flush level 7"};
static const char *const flushing_names[SHOWN_SLOTS] = {
    "flushing 0", "flushing 1", "flushing 2", "flushing 3",
    "flushing 4", "flushing 5", "flushing 6", "flushing 7"};
static const char *const done_names[SHOWN_SLOTS] = {
    "done out 0", "done out 1", "done out 2", "done out 3",
    "done out 4", "done out 5", "done out 6", "done out 7"};

static void add_with_ref(qor_list *status, const char *name, uint64_t value, uint64_t ref)
{
  qor_manager_graph_status_atom *atom = add_atom(status, name, type_long_with_ref);
  atom->value.lwr.l = (int64_t)value;
  atom->value.lwr.ref = (int64_t)ref;
}

static void add_string(qor_list *status, const char *name, const char *text)
{
  add_atom(status, name, type_string)->value.str = text;
}

static qor_list *kernel_status(qor_device_handle_t *device, const char *node_name)
{
  const qor_debug_bits_t *bits = qor_jorl_find_debug_bits(device->qorfile, node_name);
  if (bits == NULL)
    return NULL;
  const qor_debug_scalars_t *reg = &bits->reg;
  /* num_sm is the state-machine count from the capture. At most SHOWN_SLOTS of them appear in the
     status. */
  uint64_t n = reg->num_sm;
  uint64_t shown = n < SHOWN_SLOTS ? n : SHOWN_SLOTS;
  qor_list *status = new_status();
  add_string(status, "kernel status", bits->kernel_status);
  /* With zero or one state machine, the fields get unnumbered names and slot 0 is read. With
     three, slots 0 to 2 appear as "fill level 0" to "fill level 2". With twelve, only slots 0 to 7
     appear. */
  if (n < 2) {
    add_with_ref(status, "fill level", reg->fill_level[0], reg->full_level);
    add_with_ref(status, "flush level", reg->flush_level[0], reg->full_level);
  } else {
    for (uint64_t i = 0; i < shown; i++) {
      add_with_ref(status, fill_names[i], reg->fill_level[i], reg->full_level);
      add_with_ref(status, flush_names[i], reg->flush_level[i], reg->full_level);
    }
  }
  add_long(status, "full level", (int64_t)reg->full_level);
  if (n < 2)
    add_bool(status, "flushing", reg->flushing[0] != 0);
  else
    for (uint64_t i = 0; i < shown; i++)
      add_bool(status, flushing_names[i], reg->flushing[i] != 0);
  /* The current count carries the programmed run cycle count as its reference value. */
  add_with_ref(status, "current run cycle count", reg->current_run_cycle_count,
               reg->run_cycle_count);
  add_long(status, "run cycle count", (int64_t)reg->run_cycle_count);
  if (n < 2)
    add_bool(status, "done out", reg->done_out[0] != 0);
  else
    for (uint64_t i = 0; i < shown; i++)
      add_bool(status, done_names[i], reg->done_out[i] != 0);
  add_bool(status, "host controlled", bits->is_host_controlled);
  /* The warning goes to standard output, and the list stays capped at eight slots. */
  if (n > SHOWN_SLOTS)
    printf("There are %d PDC state machines present in kernel %s, but the status of only %d of "
           "these will be shown on the debug graph",
           (int)n, node_name, SHOWN_SLOTS);
  return status;
}

/* Largest control-pipelining depth a port status counts reads for. */
#define MAX_PORT_DEPTH 64

/* Counts the set bits among bits 0 to depth of read_pipe, where depth is the kernel's
   control_pipelining_depth. Returns -1 when that property is missing or lies outside 2 to 64. */
static int64_t outstanding_reads(const qor_qorfile_t *qorfile, const char *kernel,
                                 uint64_t read_pipe)
{
  int depth = 0;
  if (!qor_jorl_kernel_pipelining_depth(qorfile, kernel, &depth, NULL)) {
    fprintf(stderr, "warning: could not find property control_pipelining_depth for kernel %s\n",
            kernel);
    return -1;
  }
  if (depth < 2 || depth > MAX_PORT_DEPTH) {
    fprintf(stderr,
            "warning: property control_pipelining_depth for kernel %s must be between 2 and "
            "%d\n",
            kernel, MAX_PORT_DEPTH);
    return -1;
  }
  int64_t count = 0;
  /* Example: depth 3 and read_pipe 0b11011 count bits 0 to 3, giving 3. The bit < 64 test keeps a
     depth of 64 from shifting by 64, which C leaves undefined. */
  for (int bit = 0; bit <= depth && bit < 64; bit++)
    count += (int64_t)((read_pipe >> bit) & 1u);
  return count;
}

static qor_list *kernel_port_status(qor_device_handle_t *device, const char *node_name,
                                    const char *io_name,
                                    const qor_manager_graph_node_io_value *port)
{
  /* Watch outputs get no status. */
  if (port->is_watch_output)
    return NULL;
  const qor_debug_bits_t *bits = qor_jorl_find_debug_bits(device->qorfile, node_name);
  if (bits == NULL)
    return NULL;
  const qor_debug_stream_t *stream = NULL;
  /* The port's direction picks which stream list to search. Each list keeps its first entry in the
     head node and ends at a NULL link or NULL data. */
  for (const qor_list *item = port->in_not_out ? &bits->streams_in : &bits->streams_out;
       item != NULL && item->data != NULL; item = item->next) {
    const qor_debug_stream_t *candidate = item->data;
    if (strcmp(candidate->name, io_name) == 0) {
      stream = candidate;
      break;
    }
  }
  if (stream == NULL)
    return NULL;
  qor_list *status = new_status();
  if (port->in_not_out) {
    add_bool(status, "almost empty", stream->ctld_almost_empty != 0);
    add_bool(status, "empty", stream->ctld_empty != 0);
    add_bool(status, "read", stream->ctld_read != 0);
    add_bool(status, "request", stream->ctld_request != 0);
    add_bool(status, "done", stream->ctld_done != 0);
    /* A -1 from outstanding_reads is stored as it is and marks the count as unknown. */
    add_long(status, "outstanding reads",
             outstanding_reads(device->qorfile, node_name, stream->ctld_read_pipe_dbg));
  } else {
    add_bool(status, "valid", stream->out_valid != 0);
    add_bool(status, "stall", stream->out_stall != 0);
  }
  add_string(status, "status", qor_jorl_get_derived_status_string(stream->derived_status));
  return status;
}

/* The node's multiplexer or demultiplexer entry, or NULL. */
static const qor_mdf_t *switch_entry(const qor_qorfile_t *qorfile, const char *name,
                                     qor_manager_node_type type)
{
  /* Any type other than mux looks in the demux table, so callers must pass only the two switch
     types. */
  const qor_hash_table *table = type == node_type_mux ? qorfile->muxes : qorfile->demuxes;
  return table != NULL ? qor_hashtable_get(table, name) : NULL;
}

static qor_list *switch_status(qor_device_handle_t *device, const char *name,
                               qor_manager_node_type type, qor_fpga_t which_chip)
{
  const qor_mdf_t *entry = switch_entry(device->qorfile, name, type);
  if (entry == NULL)
    return NULL;
  qor_list *status = new_status();
  /* "select" shows the raw value of the switch's selection register on the chosen chip. */
  add_long(status, "select",
           (int64_t)qor_jorl_read_mapped_register(device, entry->reg_name, which_chip));
  return status;
}

static qor_list *fifo_status(qor_device_handle_t *device, const char *name,
                             qor_fpga_t which_chip)
{
  char reg_name[REGISTER_NAME_SIZE];
  /* The flags register is named "<node>.<node>_flags". If the name does not fit in 256 bytes, or
     the descriptor has no such register, the FIFO gets no status instead of a failed read. */
  int length = snprintf(reg_name, sizeof reg_name, "%s.%s_flags", name, name);
  if (length < 0 || length >= (int)sizeof reg_name
      || qor_jorl_find_register(device->qorfile, reg_name) == NULL)
    return NULL;
  qor_list *status = new_status();
  add_bool(status, "error underflow",
           (int)qor_jorl_read_mapped_register_bitfield(device, reg_name, "error_fifo_underflow",
                                                       which_chip));
  add_bool(status, "error overflow",
           (int)qor_jorl_read_mapped_register_bitfield(device, reg_name, "error_fifo_overflow",
                                                       which_chip));
  return status;
}

/* The monitor's register "<node>.StreamStatus_OUT_<suffix>" into `buffer`;
   0 when the name does not fit. */
static int monitor_register(char *buffer, const char *node, const char *suffix)
{
  int length = snprintf(buffer, REGISTER_NAME_SIZE, "%s.StreamStatus_OUT_%s", node, suffix);
  /* snprintf returns the full length, so a result of REGISTER_NAME_SIZE or more means the name was
     cut short. */
  return length > 0 && length < REGISTER_NAME_SIZE;
}

static uint64_t read_monitor(qor_device_handle_t *device, const char *node, const char *suffix,
                             qor_fpga_t which_chip)
{
  char name[REGISTER_NAME_SIZE];
  /* A name that does not fit reads as 0 without touching the device. */
  if (!monitor_register(name, node, suffix))
    return 0;
  return qor_jorl_read_mapped_register(device, name, which_chip);
}

static uint64_t read_monitor_flag(qor_device_handle_t *device, const char *node,
                                  const char *field, qor_fpga_t which_chip)
{
  char name[REGISTER_NAME_SIZE];
  if (!monitor_register(name, node, "flags"))
    return 0;
  return qor_jorl_read_mapped_register_bitfield(device, name, field, which_chip);
}

static qor_list *stream_monitor_status(qor_device_handle_t *device, const char *name,
                                       const qor_manager_graph_node_value *node,
                                       qor_fpga_t which_chip)
{
  const char *chunks_text = qor_hashtable_get(node->properties, "chunks");
  if (chunks_text == NULL) {
    fprintf(stderr, "Could not find MANAGER_NODE_PROPERTY 'chunks' for %s\n", name);
    abort();
  }
  /* Working cycles are counted per chunk, so dividing by the chunk count gives words: 400 working
     cycles with 4 chunks make 100 words. A missing or non-positive chunk count aborts. */
  long long chunks = strtoll(chunks_text, NULL, 10);
  if (chunks <= 0) {
    fprintf(stderr, "MANAGER_NODE_PROPERTY 'chunks' must be > 0 for %s\n", name);
    abort();
  }
  uint64_t words = read_monitor(device, name, "working_cycles", which_chip)
                   / (uint64_t)chunks;
  uint64_t waiting = read_monitor(device, name, "waiting_cycles", which_chip);
  /* Example: active 999, working 400 with 4 chunks, and waiting 300 give total 1000, words 100 and
     idle 600, so the fractions are 0.1, 0.3 and 0.6. */
  uint64_t total = read_monitor(device, name, "active_cycles", which_chip) + 1;
  uint64_t idle = total - words - waiting;
  float words_fraction = 0, waiting_fraction = 0, idle_fraction = 0;
  if (total != 0) {
    words_fraction = (float)words / (float)total;
    waiting_fraction = (float)waiting / (float)total;
    idle_fraction = (float)idle / (float)total;
  }
  qor_list *status = new_status();
  const qor_manager_graph_node_io_value *output = qor_hashtable_get(node->out, "output");
  if (output != NULL) {
    /* There is one checksum register per 32 bits of output width, rounded up: width 64 gives two,
       width 70 gives three, and width 0 gives one. The loop stops at the first checksum the
       descriptor lacks. */
    int checksums = output->width > 0 ? (output->width + 31) / 32 : 1;
    for (int i = 0; i < checksums; i++) {
      char suffix[32], reg_name[REGISTER_NAME_SIZE];
      snprintf(suffix, sizeof suffix, "checksum%d", i);
      if (!monitor_register(reg_name, name, suffix)
          || qor_jorl_find_register(device->qorfile, reg_name) == NULL)
        break;
      /* The name sits in a stack buffer, so the atom gets its own copy and owns it. */
      char *atom_name = malloc(strlen(suffix) + 1);
      if (atom_name == NULL)
        qor_jorl_abort("Failed to allocate memory for a manager graph status.\n");
      strcpy(atom_name, suffix);
      qor_manager_graph_status_atom *atom = add_atom(status, atom_name, type_long);
      atom->name_owned = 1;
      atom->value.l = (int64_t)qor_jorl_read_mapped_register(device, reg_name, which_chip);
    }
  }
  int working_and_waiting =
      (int)read_monitor_flag(device, name, "error_working_and_waiting", which_chip);
  int working_after_done =
      (int)read_monitor_flag(device, name, "error_working_after_done", which_chip);
  /* Push interfaces label waiting as stalls and pull interfaces label it as empty cycles. The same
     register values feed both sets of labels below. */
  int push = (int)read_monitor_flag(device, name, "is_push_interface", which_chip);
  int is_waiting = (int)read_monitor_flag(device, name, "is_waiting", which_chip);
  int is_done = (int)read_monitor_flag(device, name, "is_done", which_chip);
  /* The total is given fraction 1 so that all four rows share one form. */
  add_fraction(status, "total cycles", (int64_t)total, 1.0f);
  add_fraction(status, "words transferred", (int64_t)words, words_fraction);
  add_fraction(status, push ? "stalled cycles" : "empty cycles", (int64_t)waiting,
               waiting_fraction);
  add_fraction(status, push ? "source throttling" : "destination throttling", (int64_t)idle,
               idle_fraction);
  add_bool(status, push ? "stalling now" : "empty now", is_waiting);
  add_bool(status, "done now", is_done);
  add_bool(status, push ? "error valid and stalled" : "error read and empty",
           working_and_waiting);
  add_bool(status, push ? "error valid after done" : "error read after done",
           working_after_done);
  return status;
}

qor_list *qor_jorl_create_node_runtime_status(const char *node_name, qor_device_handle_t *device,
                                              qor_fpga_t which_chip)
{
  if (node_name == NULL || device == NULL)
    return NULL;
  const qor_manager_graph_node_value *node = find_node(device->qorfile, node_name);
  if (node == NULL)
    return NULL;
  /* Only muxes, demuxes, FIFOs, stream monitors and kernels get a node status. Any other type, or
     a node lacking its register or debug record, gives NULL. */
  switch (node->type) {
  case node_type_mux:
  case node_type_demux:
    return switch_status(device, node_name, node->type, which_chip);
  case node_type_fifo:
    return fifo_status(device, node_name, which_chip);
  case node_type_stream_status:
    return stream_monitor_status(device, node_name, node, which_chip);
  case node_type_kernel:
    /* Kernel status comes from the last debug capture, so which_chip is not used. */
    return kernel_status(device, node_name);
  default:
    return NULL;
  }
}

qor_list *qor_jorl_create_node_io_runtime_status(const char *node_name, const char *io_name,
                                                 qor_device_handle_t *device,
                                                 qor_fpga_t which_chip)
{
  if (node_name == NULL || io_name == NULL || device == NULL)
    return NULL;
  const qor_manager_graph_node_value *node = find_node(device->qorfile, node_name);
  if (node == NULL)
    return NULL;
  /* Inputs are searched before outputs, so a name used in both directions resolves to the input. */
  const qor_manager_graph_node_io_value *port = qor_hashtable_get(node->in, io_name);
  if (port == NULL)
    port = qor_hashtable_get(node->out, io_name);
  if (port == NULL)
    return NULL;
  switch (node->type) {
  case node_type_mux:
  case node_type_demux: {
    /* A mux selects among its inputs and a demux among its outputs. Ports on the other side have
       no selection and give NULL. */
    if (port->in_not_out != (node->type == node_type_mux))
      return NULL;
    const qor_mdf_t *entry = switch_entry(device->qorfile, node_name, node->type);
    if (entry == NULL)
      return NULL;
    const qor_mdf_port_t *selector = NULL;
    /* The switch entry's ports are matched to the graph port by name. */
    for (const qor_list *item = &entry->ports; item != NULL && item->data != NULL;
         item = item->next) {
      const qor_mdf_port_t *candidate = item->data;
      if (candidate->port_name != NULL && strcmp(candidate->port_name, io_name) == 0) {
        selector = candidate;
        break;
      }
    }
    if (selector == NULL)
      return NULL;
    uint64_t selected = qor_jorl_read_mapped_register(device, entry->reg_name, which_chip);
    qor_list *status = new_status();
    /* The port counts as selected when the selection register equals that port's reg_value. */
    add_bool(status, "selected", selected == (uint64_t)(int64_t)selector->reg_value);
    return status;
  }
  case node_type_kernel:
    return kernel_port_status(device, node_name, io_name, port);
  default:
    /* Other node types give an empty list rather than NULL, unlike the node status. */
    return new_status();
  }
}
