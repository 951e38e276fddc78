/*
 * Entry points of the older runtime edition on the same TCP handle and
 * tables (tcp.h): addresses passed by value, set-up called by the program
 * itself after creating the handle, and ARP table calls that return a
 * pointer to a MAC address kept in the table entry. The runtime built
 * against the older device layer (ORVANEOS_OLDER_EDITION) has the older
 * qor_tcp_connect as well.
 */
#ifndef KELVRA_TCP_LEGACY_H
#define KELVRA_TCP_LEGACY_H

#include "tcp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every connection (at most 64) gets window_size_bytes both ways,
   threshold 128, ARP enabled; no set-up. */
qor_tcp_t *qor_tcp_create_handle(qor_device_handle_t *device, const char *name,
                                 struct in_addr local_ip, struct ether_addr local_mac,
                                 uint32_t window_size_bytes, uint16_t num_connections);
qor_tcp_t *qor_tcp_create_handle_advanced(qor_device_handle_t *device, const char *name,
                                          struct in_addr local_ip, struct ether_addr local_mac,
                                          const uint32_t *rx_window_size_bytes,
                                          const uint32_t *tx_window_size_bytes,
                                          uint16_t num_connections,
                                          uint32_t almost_full_thresh_bytes,
                                          qor_handle_up_packet_fn handle_up_packet,
                                          qor_log_arp_activity_fn log_arp_activity);
void qor_tcp_setup(qor_tcp_t *tcp);
void qor_tcp_destroy_handle(qor_tcp_t *tcp);
#ifdef ORVANEOS_OLDER_EDITION
/* Active open with a known MAC, addresses by value: the steps of
   qor_tcp_connect_ether. Only in the runtime built against the older device
   layer, where this name is not the current open by address. */
void qor_tcp_connect(qor_tcp_t *tcp, uint16_t connection_id, struct in_addr remote_ip,
                     struct ether_addr remote_mac, uint16_t local_port, uint16_t remote_port);
#endif
/* Active open by address: the MAC from the ARP client (all zero under a
   simulated device layer, where the open itself is skipped), then the open
   with that MAC (the older qor_tcp_connect where the runtime has it). */
void qor_tcp_connect_ip(qor_tcp_t *tcp, uint16_t connection_id, struct in_addr remote_ip,
                        uint16_t local_port, uint16_t remote_port);
/* Abort with a reset / silently, whatever the connection's state. */
void qor_tcp_abort(qor_tcp_t *tcp, uint16_t connection_id);
void qor_tcp_abort_silent(qor_tcp_t *tcp, uint16_t connection_id);
/* The entry's MAC as it is at the call, in a copy that the table entry
   keeps; NULL when not found. Replies the ARP client learns later do not
   change the bytes held: only the next get or lookup of the same address
   refreshes them. Valid until the entry is deleted or found stale. */
const struct ether_addr *qor_arp_get_entry(qor_tcp_t *tcp, struct in_addr *ip);
const struct ether_addr *qor_arp_lookup_entry(qor_tcp_t *tcp, struct in_addr *ip);
void qor_arp_set_entry(qor_tcp_t *tcp, struct in_addr *ip, struct ether_addr *local_mac);
void qor_arp_delete_entry(qor_tcp_t *tcp, struct in_addr *ip);

#ifdef __cplusplus
}
#endif

#endif
