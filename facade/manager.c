/*
 * Builds descriptor tables of muxes, demuxes and fanouts and selects their ports on a device. Each
 * public call forwards to one generic routine together with its kind, and the setters pass the
 * result through the handle's error handling.
 */
#include "manager.h"

#include <stdarg.h>

#include "error_handling.h"
#include "error_handling_internal.h"
#include "manager_internal.h"

/* The three initialisers differ only in the kind they pass to the generic routine. */
void qor_manager_init_muxes(qor_qorfile_t *qorfile) { qor_jorl_manager_init_mdfs(qorfile, QOR_MDF_MUX); }
void qor_manager_init_demuxes(qor_qorfile_t *qorfile) { qor_jorl_manager_init_mdfs(qorfile, QOR_MDF_DEMUX); }
void qor_manager_init_fanouts(qor_qorfile_t *qorfile) { qor_jorl_manager_init_mdfs(qorfile, QOR_MDF_FANOUT); }

void qor_manager_add_mux(qor_qorfile_t *qorfile, const char *name, const char *reg_name)
{
  qor_jorl_manager_add_mdf(qorfile, QOR_MDF_MUX, name, reg_name);
}

void qor_manager_add_demux(qor_qorfile_t *qorfile, const char *name, const char *reg_name)
{
  qor_jorl_manager_add_mdf(qorfile, QOR_MDF_DEMUX, name, reg_name);
}

void qor_manager_add_fanout(qor_qorfile_t *qorfile, const char *name, const char *reg_name)
{
  qor_jorl_manager_add_mdf(qorfile, QOR_MDF_FANOUT, name, reg_name);
}

void qor_manager_add_mux_ip(qor_qorfile_t *qorfile, const char *name, const char *port_name,
                            int reg_value)
{
  qor_jorl_manager_add_mdf_port(qorfile, QOR_MDF_MUX, name, port_name, reg_value);
}

void qor_manager_add_demux_op(qor_qorfile_t *qorfile, const char *name, const char *port_name,
                              int reg_value)
{
  qor_jorl_manager_add_mdf_port(qorfile, QOR_MDF_DEMUX, name, port_name, reg_value);
}

void qor_manager_add_fanout_op(qor_qorfile_t *qorfile, const char *name, const char *port_name,
                               int reg_value)
{
  qor_jorl_manager_add_mdf_port(qorfile, QOR_MDF_FANOUT, name, port_name, reg_value);
}

int qor_manager_set_mux(qor_device_handle_t *device, const char *mux_name, const char *ip_name,
                        qor_fpga_t fpga)
{
  return qor_jorl_checked(device,
                          qor_jorl_manager_set_mdf(device, QOR_MDF_MUX, mux_name, ip_name, fpga));
}

int qor_manager_set_demux(qor_device_handle_t *device, const char *demux_name,
                          const char *op_name, qor_fpga_t fpga)
{
  return qor_jorl_checked(
      device, qor_jorl_manager_set_mdf(device, QOR_MDF_DEMUX, demux_name, op_name, fpga));
}

/* Takes the output names as an array, while the list form below passes them as a va_list instead. */
int qor_manager_set_fanoutv(qor_device_handle_t *device, const char *fanout_name,
                            qor_fpga_t fpga, const char **op_names)
{
  return qor_jorl_checked(device,
                          qor_jorl_manager_set_fanoutv(device, fanout_name, fpga, op_names));
}

/* A variadic function cannot forward its arguments directly, so it captures them in a va_list for
   the generic routine. */
int qor_manager_set_fanoutl(qor_device_handle_t *device, const char *fanout_name,
                            qor_fpga_t fpga, ...)
{
  va_list op_names;
  va_start(op_names, fpga);
  int result = qor_jorl_manager_set_fanoutl(device, fanout_name, fpga, op_names);
  /* The list is ended before the handler runs, since the default handler does not return. */
  va_end(op_names);
  /* Unlike the other setters, this one runs the handler itself and then returns the routine's
     result. */
  qor_jorl_handle_errors(device);
  return result;
}
