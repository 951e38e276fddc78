/* Stream switches: implementation of manager.h. */
#ifndef MANAGER_INTERNAL_H
#define MANAGER_INTERNAL_H

#include <stdarg.h>

#include "manager.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One kind value selects whether a call works on muxes, demuxes or fanouts, so the init, add and
   set functions below share one signature across the three switch types. */
typedef enum { QOR_MDF_MUX = 0, QOR_MDF_DEMUX = 1, QOR_MDF_FANOUT = 2 } qor_mdf_kind;

void qor_jorl_manager_init_mdfs(qor_qorfile_t *qorfile, qor_mdf_kind kind);
void qor_jorl_manager_add_mdf(qor_qorfile_t *qorfile, qor_mdf_kind kind, const char *name,
                              const char *reg_name);
void qor_jorl_manager_add_mdf_port(qor_qorfile_t *qorfile, qor_mdf_kind kind, const char *name,
                                   const char *port_name, int reg_value);
/* Teardown has one function per switch type, while init, add and set take the kind as an argument. */
void qor_jorl_manager_destroy_muxes(qor_qorfile_t *qorfile);
void qor_jorl_manager_destroy_demuxes(qor_qorfile_t *qorfile);
void qor_jorl_manager_destroy_fanouts(qor_qorfile_t *qorfile);

int qor_jorl_manager_set_mdf(qor_device_handle_t *device, qor_mdf_kind kind, const char *name,
                             const char *port_name, qor_fpga_t fpga);
/* The two fanout setters differ only in how the output names arrive: as an array of strings or as
   a va_list. */
int qor_jorl_manager_set_fanoutv(qor_device_handle_t *device, const char *fanout_name,
                                 qor_fpga_t fpga, const char **op_names);
int qor_jorl_manager_set_fanoutl(qor_device_handle_t *device, const char *fanout_name,
                                 qor_fpga_t fpga, va_list op_names);

#ifdef __cplusplus
}
#endif

#endif
