/*
 * Stream switches of a design's manager: multiplexers (one of several
 * inputs), demultiplexers (one of several outputs) and fanouts (any subset
 * of their outputs). Each is steered by one scalar input; each port names
 * the value that selects it (for a fanout output, the number of the bit that
 * enables it, taken modulo 32).
 *
 * The set calls return 0 after writing the register (whatever that write
 * reported, which is in the error list), or -1: while errors are pending,
 * without descriptor (89), without the switch table (154), for an unknown
 * switch (155), or for an unknown port name, which writes nothing and
 * reports nothing. On a Rowan card the register of chip A is written.
 * Public calls run the handle's handler when errors are pending afterwards.
 */
#ifndef KELVRA_MANAGER_H
#define KELVRA_MANAGER_H

#include "qor_fpga.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_mdf_port {
  const char *port_name; /* not copied */
  int reg_value;
} qor_mdf_port_t;

typedef struct qor_mdf {
  const char *reg_name; /* full name of the steering scalar input, not copied */
  qor_list ports;       /* qor_mdf_port_t*, in the order added */
} qor_mdf_t;

/* Descriptor builders (print a message and abort on misuse). A second
   switch of the same name replaces the first. */
void qor_manager_init_muxes(qor_qorfile_t *qorfile);
void qor_manager_init_demuxes(qor_qorfile_t *qorfile);
void qor_manager_init_fanouts(qor_qorfile_t *qorfile);
void qor_manager_add_mux(qor_qorfile_t *qorfile, const char *name, const char *reg_name);
void qor_manager_add_demux(qor_qorfile_t *qorfile, const char *name, const char *reg_name);
void qor_manager_add_fanout(qor_qorfile_t *qorfile, const char *name, const char *reg_name);
void qor_manager_add_mux_ip(qor_qorfile_t *qorfile, const char *name, const char *port_name,
                            int reg_value);
void qor_manager_add_demux_op(qor_qorfile_t *qorfile, const char *name, const char *port_name,
                              int reg_value);
void qor_manager_add_fanout_op(qor_qorfile_t *qorfile, const char *name, const char *port_name,
                               int reg_value);

/* Selects an input (the first port of that name). */
int qor_manager_set_mux(qor_device_handle_t *device, const char *mux_name, const char *ip_name,
                        qor_fpga_t fpga);
int qor_manager_set_demux(qor_device_handle_t *device, const char *demux_name,
                          const char *op_name, qor_fpga_t fpga);
/* Enables exactly the named outputs (NULL-ended array; none disables all). */
int qor_manager_set_fanoutv(qor_device_handle_t *device, const char *fanout_name,
                            qor_fpga_t fpga, const char **op_names);
/* The same with the names as further arguments, ended by NULL. */
int qor_manager_set_fanoutl(qor_device_handle_t *device, const char *fanout_name,
                            qor_fpga_t fpga, ...);

#ifdef __cplusplus
}
#endif

#endif
