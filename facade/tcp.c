/*
 * Exposes the TOE descriptor builders and the TCP handle calls. Each handle call forwards to the
 * runtime and then runs the handler of the handle's device. Create makes a handle and then runs
 * its set-up only when no errors are pending. The ARP calls first check that the handle has an ARP
 * client and record an error when it has none. The configuration calls and destroy run no handler.
 * Errors they record stay in the device's list until a later call runs it.
 */
#include "tcp.h"

#include "arp_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"
#include "toe_internal.h"

/* The error tail of a call on a TCP handle: the errors live on its device. */
static void run_handler_on_errors(qor_tcp_t *tcp)
{
  /* A NULL handle hands a NULL device on instead of reading through it. */
  qor_jorl_handle_errors(tcp != NULL ? tcp->device_handle : NULL);
}

void qor_init_tcp(qor_qorfile_t *qorfile) { qor_jorl_init_toe(qorfile); }

void qor_add_tcp(qor_qorfile_t *qorfile, const char *name, const char *connection_name,
                 const char *memory_name, uint32_t rx_win_mem_kb, uint32_t tx_win_mem_kb)
{
  qor_jorl_add_toe(qorfile, name, connection_name, memory_name, rx_win_mem_kb, tx_win_mem_kb);
}

void qor_destroy_tcp(qor_qorfile_t *qorfile) { qor_jorl_destroy_toe(qorfile); }

void qor_init_rxdecoder_sized(qor_qorfile_t *qorfile) { qor_jorl_init_rxdecoder_sized(qorfile); }

void qor_add_rxdecoder_sized(qor_qorfile_t *qorfile, const char *stream_name,
                             const char *mapped_memory_name, int stream_id)
{
  qor_jorl_add_rxdecoder_sized(qorfile, stream_name, mapped_memory_name, stream_id);
}

void qor_destroy_rxdecoder_sized(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_rxdecoder_sized(qorfile);
}

static qor_tcp_t *set_up(qor_device_handle_t *device, qor_tcp_t *tcp)
{
  /* Set-up runs only on a made handle and a device without pending errors, so it never follows a
     failed create. The handler then runs once for both steps, and the result, NULL included, is
     returned. */
  if (tcp != NULL && !qor_check_for_errors(device))
    qor_jorl_tcp_setup(tcp);
  qor_jorl_handle_errors(device);
  return tcp;
}

qor_tcp_t *qor_tcp_create(qor_device_handle_t *device, const char *name,
                          const struct in_addr *local_ip, uint16_t num_connections)
{
  return set_up(device,
                qor_jorl_tcp_create_handle(device, name, local_ip, num_connections, true));
}

qor_tcp_t *qor_tcp_create_advanced(qor_device_handle_t *device, const char *name,
                                   const struct in_addr *local_ip,
                                   const struct ether_addr *local_mac,
                                   const uint32_t *rx_window_size_bytes,
                                   const uint32_t *tx_window_size_bytes,
                                   uint16_t num_connections, uint32_t almost_full_thresh_bytes,
                                   qor_handle_up_packet_fn handle_up_packet,
                                   qor_log_arp_activity_fn log_arp_activity)
{
  return set_up(device, qor_jorl_tcp_create_handle_advanced(
                            device, name, local_ip, local_mac, rx_window_size_bytes,
                            tx_window_size_bytes, num_connections, almost_full_thresh_bytes,
                            handle_up_packet, log_arp_activity, true));
}

/* No handler runs afterwards, and the handle must not be used once this returns. */
void qor_tcp_destroy(qor_tcp_t *tcp) { qor_jorl_tcp_destroy_handle(tcp); }

void qor_tcp_connect_ether(qor_tcp_t *tcp, uint16_t connection_id,
                           const struct in_addr *remote_ip, const struct ether_addr *remote_mac,
                           uint16_t local_port, uint16_t remote_port)
{
  qor_jorl_tcp_connect_ether(tcp, connection_id, remote_ip, remote_mac, local_port,
                             remote_port);
  run_handler_on_errors(tcp);
}

#ifndef ORVANEOS_OLDER_EDITION
void qor_tcp_connect(qor_tcp_t *tcp, uint16_t connection_id, const struct in_addr *remote_ip,
                     uint16_t local_port, uint16_t remote_port)
{
  qor_jorl_tcp_connect(tcp, connection_id, remote_ip, local_port, remote_port);
  run_handler_on_errors(tcp);
}
#endif

void qor_tcp_listen(qor_tcp_t *tcp, uint16_t connection_id, uint16_t local_port)
{
  qor_jorl_tcp_listen(tcp, connection_id, local_port);
  run_handler_on_errors(tcp);
}

void qor_tcp_close(qor_tcp_t *tcp, uint16_t connection_id, qor_tcp_close_mode_t close_mode)
{
  qor_jorl_tcp_close(tcp, connection_id, close_mode);
  run_handler_on_errors(tcp);
}

void qor_tcp_status(qor_tcp_t *tcp, uint16_t connection_id,
                    qor_tcp_connection_status_t *status)
{
  qor_jorl_tcp_status(tcp, connection_id, status);
  run_handler_on_errors(tcp);
}

void qor_tcp_select(qor_tcp_t *tcp, uint16_t num_connections, uint64_t *connection_set,
                    const struct timeval *timeout)
{
  qor_jorl_tcp_select(tcp, num_connections, connection_set, timeout);
  run_handler_on_errors(tcp);
}

void qor_tcp_print_regs(qor_tcp_t *tcp)
{
  qor_jorl_tcp_print_regs(tcp);
  run_handler_on_errors(tcp);
}

void qor_tcp_tcpe_config(qor_tcp_t *tcp, bool disable_silly_window_avoidance,
                         bool disable_slow_start)
{
  /* The three configuration calls skip the handler, so their errors wait for the next call that
     runs it. */
  qor_jorl_tcp_tcpe_config(tcp, disable_silly_window_avoidance, disable_slow_start);
}

void qor_tcp_tx_config(qor_tcp_t *tcp, bool disable_timeout_flush,
                       bool disable_fifo2klvl_flush, uint32_t flush_timeout_period)
{
  qor_jorl_tcp_tx_config(tcp, disable_timeout_flush, disable_fifo2klvl_flush,
                         flush_timeout_period);
}

void qor_tcp_timer_config(qor_tcp_t *tcp, bool timEna, uint32_t slowUpdInterval,
                          uint32_t fastUpdInterval, uint32_t updInterval)
{
  qor_jorl_tcp_timer_config(tcp, timEna, slowUpdInterval, fastUpdInterval, updInterval);
}

void qor_tcp_sized_stream_setup(qor_tcp_t *tcp, uint16_t connection_id,
                                const char *dest_stream, int enable,
                                qor_tcp_sized_config_t config)
{
  qor_jorl_tcp_sized_stream_setup(tcp, connection_id, dest_stream, enable, config);
  run_handler_on_errors(tcp);
}

static bool has_arp_client(qor_tcp_t *tcp, const char *action)
{
  /* The handle is checked before arp_context is read. The error below runs no handler, so it stays
     pending when the caller returns early. */
  qor_jorl_tcp_check_handle(tcp);
  if (tcp->arp_context != NULL)
    return true;
  QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE,
                   "Failed to %s ARP entry - no ARP client. Are you using manual passthrough "
                   "on QorTCP?",
                   action);
  return false;
}

int qor_tcp_arp_get_entry(qor_tcp_t *tcp, const struct in_addr *ip, struct ether_addr *mac)
{
  /* Without a client, the result is 0 (not found), with the error left pending. */
  if (!has_arp_client(tcp, "get"))
    return 0;
  /* Any nonzero result from the runtime is narrowed to exactly 1. */
  int found = qor_jorl_arp_get_entry(tcp->arp_context, ip, mac) ? 1 : 0;
  run_handler_on_errors(tcp);
  return found;
}

void qor_tcp_arp_set_entry(qor_tcp_t *tcp, const struct in_addr *ip,
                           const struct ether_addr *local_mac)
{
  if (!has_arp_client(tcp, "set"))
    return;
  qor_jorl_arp_set_entry(tcp->arp_context, ip, local_mac);
  run_handler_on_errors(tcp);
}

void qor_tcp_arp_delete_entry(qor_tcp_t *tcp, const struct in_addr *ip)
{
  if (!has_arp_client(tcp, "delete"))
    return;
  /* Delete runs the handler only when a client exists; otherwise the error waits in the list. */
  qor_jorl_arp_delete_entry(tcp->arp_context, ip);
  run_handler_on_errors(tcp);
}

int qor_tcp_arp_lookup_entry(qor_tcp_t *tcp, const struct in_addr *ip, struct ether_addr *mac)
{
  if (!has_arp_client(tcp, "get"))
    return 0;
  /* Same 0/1 narrowing as the get form. */
  int found = qor_jorl_arp_lookup_entry(tcp->arp_context, ip, mac) ? 1 : 0;
  run_handler_on_errors(tcp);
  return found;
}
