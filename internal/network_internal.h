/* Implementations of the calls of network.h, reporting under the unit
   "network_internal"; they run no handler. */
#ifndef NETWORK_INTERNAL_H
#define NETWORK_INTERNAL_H

#include "network.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the connection table; qor_jorl_add_network refuses to run until this has been called. */
void qor_jorl_init_network(qor_qorfile_t *qorfile);
/* Stores the plugin and memory pointers without copying; a repeated connection name replaces the
   earlier record. */
void qor_jorl_add_network(qor_qorfile_t *qorfile, const char *connection, const char *plugin,
                          const char *management_memory);
/* Frees each connection record but not the strings it points to. */
void qor_jorl_destroy_network(qor_qorfile_t *qorfile);
/* Returns 0 on failure; the device's error state tells that apart from a MAC of 0. */
uint64_t qor_jorl_get_default_network_mac_address(qor_device_handle_t *device,
                                                  const char *connection);
void qor_jorl_get_default_network_mac_address_ether(qor_device_handle_t *device,
                                                    const char *connection,
                                                    struct ether_addr *mac_address);
/* Returns 0 on success and -1 after an error has been reported on the device. */
int qor_jorl_set_network_mac_address(qor_device_handle_t *device, const char *connection,
                                     const uint64_t mac_address);
int qor_jorl_set_network_mac_address_ether(qor_device_handle_t *device,
                                           const char *connection,
                                           const struct ether_addr *mac_address);
/* Returns UINT64_MAX on failure; otherwise the counter's low 32 bits. */
uint64_t qor_jorl_get_network_statistic(qor_device_handle_t *device, const char *connection,
                                        qor_network_stat_t network_stat);

#ifdef __cplusplus
}
#endif

#endif
