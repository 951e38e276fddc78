/*
 * Gives the older by-value forms of the TCP and ARP calls on top of the same runtime calls as the
 * pointer forms. Each call runs the device's handler before returning, including when an ARP
 * client is missing. The legacy create does not run set-up, so callers pair it with qor_tcp_setup.
 * Connecting by address fetches the MAC first and then uses whichever connect form the build
 * provides.
 */
#define _DEFAULT_SOURCE
#include "tcp_legacy.h"

#include <netinet/ether.h>

#include "arp_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"
#include "toe_internal.h"

/* The same threshold as qor_tcp_create's default. */
#define DEFAULT_THRESHOLD 128

qor_tcp_t *qor_tcp_create_handle(qor_device_handle_t *device, const char *name,
                                 struct in_addr local_ip, struct ether_addr local_mac,
                                 uint32_t window_size_bytes, uint16_t num_connections)
{
  uint32_t windows[QOR_TCP_MAX_CONNECTIONS];
  /* One window size fills all 64 slots, and the single array serves both the receive and transmit
     sides. */
  for (int i = 0; i < QOR_TCP_MAX_CONNECTIONS; i++)
    windows[i] = window_size_bytes;
  /* The by-value address copies are passed by pointer and last only for the call. */
  qor_tcp_t *tcp = qor_jorl_tcp_create_handle_advanced(device, name, &local_ip, &local_mac,
                                                       windows, windows, num_connections,
                                                       DEFAULT_THRESHOLD, NULL, NULL, true);
  qor_jorl_handle_errors(device);
  return tcp;
}

qor_tcp_t *qor_tcp_create_handle_advanced(qor_device_handle_t *device, const char *name,
                                          struct in_addr local_ip, struct ether_addr local_mac,
                                          const uint32_t *rx_window_size_bytes,
                                          const uint32_t *tx_window_size_bytes,
                                          uint16_t num_connections,
                                          uint32_t almost_full_thresh_bytes,
                                          qor_handle_up_packet_fn handle_up_packet,
                                          qor_log_arp_activity_fn log_arp_activity)
{
  qor_tcp_t *tcp = qor_jorl_tcp_create_handle_advanced(
      device, name, &local_ip, &local_mac, rx_window_size_bytes, tx_window_size_bytes,
      num_connections, almost_full_thresh_bytes, handle_up_packet, log_arp_activity, true);
  qor_jorl_handle_errors(device);
  return tcp;
}

void qor_tcp_setup(qor_tcp_t *tcp)
{
  qor_jorl_tcp_setup(tcp);
  /* The handler is reached through the handle, so tcp must be a made handle. */
  qor_jorl_handle_errors(tcp->device_handle);
}

void qor_tcp_destroy_handle(qor_tcp_t *tcp) { qor_jorl_tcp_destroy_handle(tcp); }

#ifdef ORVANEOS_OLDER_EDITION
void qor_tcp_connect(qor_tcp_t *tcp, uint16_t connection_id, struct in_addr remote_ip,
                     struct ether_addr remote_mac, uint16_t local_port, uint16_t remote_port)
{
  /* Adapts the by-value arguments to the pointer form, which runs the handler. */
  qor_tcp_connect_ether(tcp, connection_id, &remote_ip, &remote_mac, local_port, remote_port);
}
#endif

void qor_tcp_connect_ip(qor_tcp_t *tcp, uint16_t connection_id, struct in_addr remote_ip,
                        uint16_t local_port, uint16_t remote_port)
{
  qor_jorl_tcp_check_handle(tcp);
  /* The MAC starts zeroed so that a failed ether_aton leaves a defined value. */
  struct ether_addr mac = {{0}};
  /* In simulation, no ARP client is asked; the MAC comes from ether_aton instead. */
  if (qor_is_simulation()) {
    const struct ether_addr *zero = ether_aton("00:00:00:00:00:00");
    if (zero != NULL)
      mac = *zero;
  } else if (tcp->arp_context == NULL) {
    QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE,
                     "Failed to lookup MAC address - no ARP client. Are you using manual "
                     "passthrough on QorTCP?");
    qor_jorl_handle_errors(tcp->device_handle);
    return;
  } else if (!qor_jorl_arp_lookup_entry(tcp->arp_context, &remote_ip, &mac)) {
    QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE, "Failed to lookup MAC address");
    qor_jorl_handle_errors(tcp->device_handle);
    return;
  }
#ifdef ORVANEOS_OLDER_EDITION
  qor_tcp_connect(tcp, connection_id, remote_ip, mac, local_port, remote_port);
#else
  qor_tcp_connect_ether(tcp, connection_id, &remote_ip, &mac, local_port, remote_port);
#endif
}

void qor_tcp_abort(qor_tcp_t *tcp, uint16_t connection_id)
{
  /* Abort is a close that sends a reset; the silent form below closes without one. */
  qor_jorl_tcp_close(tcp, connection_id, QOR_TCP_CLOSE_ABORT_RESET);
  qor_jorl_handle_errors(tcp->device_handle);
}

void qor_tcp_abort_silent(qor_tcp_t *tcp, uint16_t connection_id)
{
  qor_jorl_tcp_close(tcp, connection_id, QOR_TCP_CLOSE_ABORT_NO_RESET);
  qor_jorl_handle_errors(tcp->device_handle);
}

/* Unlike tcp.c's helper, this runs the handler itself before returning false, so the callers just
   return. */
static bool has_arp_client(qor_tcp_t *tcp, const char *action)
{
  qor_jorl_tcp_check_handle(tcp);
  if (tcp->arp_context != NULL)
    return true;
  QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE,
                   "Failed to %s ARP entry - no ARP client. Are you using manual passthrough "
                   "on QorTCP?",
                   action);
  qor_jorl_handle_errors(tcp->device_handle);
  return false;
}

const struct ether_addr *qor_arp_get_entry(qor_tcp_t *tcp, struct in_addr *ip)
{
  if (!has_arp_client(tcp, "get"))
    return NULL;
  /* The entry pointer comes straight from the client's table and is returned as is. */
  const struct ether_addr *mac = qor_jorl_arp_get_entry_pointer(tcp->arp_context, ip);
  qor_jorl_handle_errors(tcp->device_handle);
  return mac;
}

const struct ether_addr *qor_arp_lookup_entry(qor_tcp_t *tcp, struct in_addr *ip)
{
  if (!has_arp_client(tcp, "lookup"))
    return NULL;
  const struct ether_addr *mac = NULL;
  /* The entry pointer is fetched only after the lookup succeeds; otherwise the result stays NULL. */
  if (qor_jorl_arp_lookup_entry(tcp->arp_context, ip, NULL))
    mac = qor_jorl_arp_get_entry_pointer(tcp->arp_context, ip);
  qor_jorl_handle_errors(tcp->device_handle);
  return mac;
}

void qor_arp_set_entry(qor_tcp_t *tcp, struct in_addr *ip, struct ether_addr *local_mac)
{
  if (!has_arp_client(tcp, "set"))
    return;
  /* Set and delete run the handler only once a client was found; the missing-client case ran it
     already. */
  qor_jorl_arp_set_entry(tcp->arp_context, ip, local_mac);
  qor_jorl_handle_errors(tcp->device_handle);
}

void qor_arp_delete_entry(qor_tcp_t *tcp, struct in_addr *ip)
{
  if (!has_arp_client(tcp, "delete"))
    return;
  qor_jorl_arp_delete_entry(tcp->arp_context, ip);
  qor_jorl_handle_errors(tcp->device_handle);
}
