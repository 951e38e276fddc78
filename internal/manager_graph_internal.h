/*
 * Work behind manager_graph.h, and the graph queries of debugging tools.
 * Status lists are new on every call and belong to the caller, who frees
 * them with qor_jorl_free_manager_graph_status(); the graph view is freed
 * with qor_jorl_free_manager_graph(). Queries record no errors of their
 * own: register reads record theirs in the handle's list.
 */
#ifndef MANAGER_GRAPH_INTERNAL_H
#define MANAGER_GRAPH_INTERNAL_H

#include "manager_graph.h"
#include "qor_device_handle.h"
#include "qor_fpga.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_manager_graph(qor_qorfile_t *qorfile);
void qor_jorl_add_manager_graph_node(qor_qorfile_t *qorfile, const char *name,
                                     const char *type);
void qor_jorl_add_manager_graph_node_property(qor_qorfile_t *qorfile, const char *name,
                                              const char *property, const char *value);
void qor_jorl_add_manager_graph_node_io(qor_qorfile_t *qorfile, const char *name,
                                        const char *io_name, const char *direction,
                                        const char *clk, const char *width,
                                        const char *flow_ctrl);
void qor_jorl_add_manager_graph_stream(qor_qorfile_t *qorfile, const char *src_name,
                                       const char *src_io, const char *dest_name,
                                       const char *dest_io, int width);
void qor_jorl_set_manager_graph_node_io_watch_output(qor_qorfile_t *qorfile, const char *name,
                                                     const char *io_name);
void qor_jorl_destroy_manager_graph(qor_qorfile_t *qorfile);

/* The node type a type text selects. */
qor_manager_node_type qor_jorl_manager_node_type(const char *type);

/* A new view of the descriptor's graph, or NULL when memory runs out. */
qor_manager_graph *qor_jorl_create_manager_graph(qor_qorfile_t *qorfile);
/* Frees the view only. */
void qor_jorl_free_manager_graph(qor_manager_graph *graph);
/* Live status of a node: a new list of new atoms, or NULL (NULL name or
   handle, unknown node, a type without status, missing registers). A
   stream monitor without a "chunks" property above 0 aborts. */
qor_list *qor_jorl_create_node_runtime_status(const char *node_name, qor_device_handle_t *device,
                                              qor_fpga_t which_chip);
/* Live status of a port (inputs searched first): a new list, empty for
   node types without port status, or NULL. */
qor_list *qor_jorl_create_node_io_runtime_status(const char *node_name, const char *io_name,
                                                 qor_device_handle_t *device,
                                                 qor_fpga_t which_chip);
/* Frees every atom (and owned names), the list and its head; NULL is
   ignored. */
void qor_jorl_free_manager_graph_status(qor_list *status);

#ifdef __cplusplus
}
#endif

#endif
