/*
 * The graph of a design's manager as the descriptor describes it: blocks
 * as nodes with named input and output ports and text properties, streams
 * between ports as edges. Tools that draw the graph ask for the live status
 * of a node or a port (manager_graph_internal.h), built from the design's
 * registers.
 *
 * Builders take the descriptor being built; misuse prints a message on
 * standard error and aborts. Texts handed to the builders are kept, not
 * copied (property names excepted), and must outlive the descriptor.
 */
#ifndef KELVRA_MANAGER_GRAPH_H
#define KELVRA_MANAGER_GRAPH_H

#include <stdint.h>

#include "qor_list.h"
#include "qorfile.h"
#include "qorhashtable.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qor_manager_node_type {
  node_type_addr_gen = 0,
  node_type_addr_gen_2d_strided = 1,
  node_type_addr_gen_3d_blocking = 2,
  node_type_demux = 3,
  node_type_dual_aspect_mux = 4,
  node_type_dual_aspect_reg = 5,
  node_type_fanout = 6,
  node_type_fifo = 7,
  node_type_kernel = 8,
  node_type_loop_sink = 9,
  node_type_loop_source = 10,
  node_type_mux = 11,
  node_type_stream_status = 12,
  node_type_struct_to_group = 13,
  node_type_watch = 14,
  node_type_unknown_node = 15
} qor_manager_node_type;

typedef struct qor_manager_graph_node_value {
  const char *type_string; /* not copied */
  qor_manager_node_type type;
  qor_hash_table *in;         /* qor_manager_graph_node_io_value* by port name */
  qor_hash_table *out;        /* the same for outputs */
  qor_hash_table *properties; /* value texts (not copied) by property name */
} qor_manager_graph_node_value;

typedef struct qor_manager_graph_node_io_value {
  const char *clk;
  int width;
  const char *flow_ctrl;
  const char *parent_node;
  int in_not_out;      /* 1 for an input */
  int is_watch_output; /* 0 until marked */
} qor_manager_graph_node_io_value;

typedef struct qor_manager_graph_stream {
  const char *src_name;
  const char *src_io;
  const char *dest_name;
  const char *dest_io;
  int width;
} qor_manager_graph_stream;

/* A view of the descriptor's node table and edge list; owns neither. */
typedef struct qor_manager_graph {
  qor_hash_table *nodes;
  qor_list *streams; /* qor_manager_graph_stream*, in the order added */
} qor_manager_graph;

typedef enum qor_manager_graph_status_atom_type {
  type_long = 0,
  type_long_with_frac = 1,
  type_long_with_ref = 2,
  type_string = 3,
  type_bool = 4
} qor_manager_graph_status_atom_type;

typedef struct long_int_with_fraction {
  int64_t l;
  float frac;
} long_int_with_fraction;

typedef struct long_int_with_reference {
  int64_t l;
  int64_t ref;
} long_int_with_reference;

typedef union status_value_union {
  int64_t l;
  const char *str;
  long_int_with_fraction lwf;
  long_int_with_reference lwr;
  int b;
} status_value_union;

/* One named value of a status list. */
typedef struct qor_manager_graph_status_atom {
  const char *name; /* static, or owned when name_owned is set */
  int name_owned;
  qor_manager_graph_status_atom_type type;
  status_value_union value;
} qor_manager_graph_status_atom;

void qor_init_manager_graph(qor_qorfile_t *qorfile);
/* `type` selects the node type by exact comparison ("Kernel", "Fifo", ...);
   any other text makes an unknown node. A later node of the same name
   replaces the earlier one. */
void qor_add_manager_graph_node(qor_qorfile_t *qorfile, const char *name, const char *type);
void qor_add_manager_graph_node_property(qor_qorfile_t *qorfile, const char *name,
                                         const char *property, const char *value);
/* `direction` is "IN" or "OUT"; the width is the text's leading decimal
   digits (0 when there are none). */
void qor_add_manager_graph_node_io(qor_qorfile_t *qorfile, const char *name,
                                   const char *io_name, const char *direction,
                                   const char *clk, const char *width, const char *flow_ctrl);
void qor_add_manager_graph_stream(qor_qorfile_t *qorfile, const char *src_name,
                                  const char *src_io, const char *dest_name,
                                  const char *dest_io, int width);
/* Marks an output port as a watch output. */
void qor_set_manager_graph_node_io_watch_output(qor_qorfile_t *qorfile, const char *name,
                                                const char *io_name);
/* Frees the nodes, ports, edges and their tables; run by qor_destroy(). */
void qor_destroy_manager_graph(qor_qorfile_t *qorfile);

#ifdef __cplusplus
}
#endif

#endif
