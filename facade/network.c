/*
 * Thin wrappers over the qor_jorl_ network layer. Builders edit the descriptor's port table, and
 * each device call runs its inner call and then the handle's error handler. A failure value (0 for
 * the default MAC, -1 for a set, all bits for a statistic) therefore reaches the caller only after
 * the handler has run.
 */
#include "network.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "network_internal.h"

void qor_init_network(qor_qorfile_t *qorfile) { qor_jorl_init_network(qorfile); }

void qor_add_network(qor_qorfile_t *qorfile, const char *connection, const char *plugin,
                     const char *management_memory)
{
  qor_jorl_add_network(qorfile, connection, plugin, management_memory);
}

void qor_destroy_network(qor_qorfile_t *qorfile) { qor_jorl_destroy_network(qorfile); }

uint64_t qor_get_default_network_mac_address(qor_device_handle_t *device,
                                             const char *connection)
{
  uint64_t mac = qor_jorl_get_default_network_mac_address(device, connection);
  qor_jorl_handle_errors(device);
  return mac;
}

void qor_get_default_network_mac_address_ether(qor_device_handle_t *device,
                                               const char *connection,
                                               struct ether_addr *mac_address)
{
  /* The address is written into the caller's struct and nothing is returned, so a failure shows
     only in the error list. */
  qor_jorl_get_default_network_mac_address_ether(device, connection, mac_address);
  qor_jorl_handle_errors(device);
}

int qor_set_network_mac_address(qor_device_handle_t *device, const char *connection,
                                const uint64_t mac_address)
{
  return qor_jorl_checked(device,
                          qor_jorl_set_network_mac_address(device, connection, mac_address));
}

void qor_set_network_mac_address_ether(qor_device_handle_t *device, const char *connection,
                                       struct ether_addr *mac_address)
{
  /* Byte 0 of the struct goes to the lowest byte of word 512. The 64-bit form is different: its
     first byte sits in bits 40 to 47. */
  qor_jorl_set_network_mac_address_ether(device, connection, mac_address);
  qor_jorl_handle_errors(device);
}

uint64_t qor_get_network_statistic(qor_device_handle_t *device, const char *connection,
                                   qor_network_stat_t network_stat)
{
  uint64_t value = qor_jorl_get_network_statistic(device, connection, network_stat);
  qor_jorl_handle_errors(device);
  return value;
}
