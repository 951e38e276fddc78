/*
 * Public entry points for building and freeing the manager graph held in a descriptor. Each
 * function hands its arguments unchanged to the matching qor_jorl_ function and returns nothing,
 * so no device handle or error list is involved, and misuse aborts inside the callee.
 */
#include "manager_graph.h"

#include "manager_graph_internal.h"

void qor_init_manager_graph(qor_qorfile_t *qorfile) { qor_jorl_init_manager_graph(qorfile); }

void qor_add_manager_graph_node(qor_qorfile_t *qorfile, const char *name, const char *type)
{
  qor_jorl_add_manager_graph_node(qorfile, name, type);
}

void qor_add_manager_graph_node_property(qor_qorfile_t *qorfile, const char *name,
                                         const char *property, const char *value)
{
  qor_jorl_add_manager_graph_node_property(qorfile, name, property, value);
}

void qor_add_manager_graph_node_io(qor_qorfile_t *qorfile, const char *name,
                                   const char *io_name, const char *direction,
                                   const char *clk, const char *width, const char *flow_ctrl)
{
  /* The port width arrives here as text and is reduced to its leading decimal digits, while
     qor_add_manager_graph_stream takes its width already as an int. */
  qor_jorl_add_manager_graph_node_io(qorfile, name, io_name, direction, clk, width, flow_ctrl);
}

void qor_add_manager_graph_stream(qor_qorfile_t *qorfile, const char *src_name,
                                  const char *src_io, const char *dest_name,
                                  const char *dest_io, int width)
{
  qor_jorl_add_manager_graph_stream(qorfile, src_name, src_io, dest_name, dest_io, width);
}

void qor_set_manager_graph_node_io_watch_output(qor_qorfile_t *qorfile, const char *name,
                                                const char *io_name)
{
  qor_jorl_set_manager_graph_node_io_watch_output(qorfile, name, io_name);
}

void qor_destroy_manager_graph(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_manager_graph(qorfile);
}
