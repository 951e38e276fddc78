/*
 * TCP offload engines (TOE) of a design: the descriptor's TOE and sized
 * receive-decoder tables, and the TCP handle that programs one TOE through
 * its host-interface memory and drives its connections.
 *
 * A handle is made by qor_tcp_create*() and must be destroyed before the
 * device is closed; while it lives its ARP client thread (when the design
 * has a frame path for the TOE) runs beside the application's thread. The
 * connection calls take no lock: a host that drives one TOE from several
 * threads serialises them itself. Errors go to the device's list (446, 538)
 * and the calls marked so run the handler afterwards.
 */
#ifndef KELVRA_TCP_H
#define KELVRA_TCP_H

#include <netinet/in.h>
#include <net/ethernet.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QOR_TCP_MAX_CONNECTIONS 64

/* The frame path and the ARP client that a handle owns (runtime records). */
typedef struct qor_up_mac_frame_context qor_up_mac_frame_context_t;
typedef struct qor_arp_context qor_arp_context_t;
/* Receives, on the ARP client's thread, every frame of the handle's path
   that the client does not consume itself. */
typedef void (*qor_handle_up_packet_fn)(const void *frame, size_t length);
/* Receives one line of text for each ARP action of the client. */
typedef void (*qor_log_arp_activity_fn)(const char *text);

typedef enum {
  QOR_TCP_CLOSED = 0, QOR_TCP_LISTEN = 1, QOR_TCP_SYN_SENT = 2, QOR_TCP_SYN_RCVD = 3,
  QOR_TCP_ESTABLISHED = 4, QOR_TCP_CLOSE_WAIT = 5, QOR_TCP_FIN_WAIT_1 = 6,
  QOR_TCP_CLOSING = 7, QOR_TCP_LAST_ACK = 8, QOR_TCP_FIN_WAIT_2 = 9,
  QOR_TCP_TIME_WAIT = 10, QOR_TCP_CLEAR_TCB = 11
} qor_tcp_connection_state_t;

typedef enum {
  QOR_TCP_CLOSE_GRACEFUL = 0,
  QOR_TCP_CLOSE_ABORT_RESET = 1,
  QOR_TCP_CLOSE_ABORT_NO_RESET = 2
} qor_tcp_close_mode_t;

/* Receive decoders of a connection routed to a sized stream: the decoder's
   id already shifted into bits 5 and up of the "rx_decode" entry. */
typedef enum {
  QOR_TCP_FIX_4_2 = 0x5203180,   /* decoder 0x29018C */
  QOR_TCP_SOUPBINTCP = 0x800800  /* decoder 0x40040 */
} qor_tcp_sized_config_t;

typedef struct qor_tcp_connection_status {
  qor_tcp_connection_state_t state;
  uint32_t input_sequence;
  uint32_t output_sequence;
  uint32_t window_space_left; /* always 0: the engine has no register for it */
  struct in_addr remote_ip;
  uint16_t remote_port;
  struct ether_addr remote_mac;
} qor_tcp_connection_status_t;

typedef struct qor_tcp_handle {
  qor_device_handle_t *device_handle;
  const char *toe_name;
  char toe_host_if[256];
  struct in_addr local_ip;
  struct ether_addr local_mac;
  uint32_t rx_window_size_bytes[QOR_TCP_MAX_CONNECTIONS];
  uint32_t tx_window_size_bytes[QOR_TCP_MAX_CONNECTIONS];
  uint16_t num_connections;
  uint32_t almost_full_thresh_bytes;
  qor_up_mac_frame_context_t *frame_context;
  qor_arp_context_t *arp_context;
} qor_tcp_t, qor_tcp_handle_t;

typedef struct qor_toe {
  const char *connection_name;
  const char *memory_name;
  uint32_t rx_win_mem_kb;
  uint32_t tx_win_mem_kb;
} qor_toe_t;

typedef struct qor_rxdecoder_sized {
  const char *mapped_memory_name;
  int stream_id;
} qor_rxdecoder_sized_t;

/* ---- Descriptor builders (print a message and abort on misuse) ---- */

void qor_init_tcp(qor_qorfile_t *qorfile);
void qor_add_tcp(qor_qorfile_t *qorfile, const char *name, const char *connection_name,
                 const char *memory_name, uint32_t rx_win_mem_kb, uint32_t tx_win_mem_kb);
void qor_destroy_tcp(qor_qorfile_t *qorfile);
void qor_init_rxdecoder_sized(qor_qorfile_t *qorfile);
void qor_add_rxdecoder_sized(qor_qorfile_t *qorfile, const char *stream_name,
                             const char *mapped_memory_name, int stream_id);
void qor_destroy_rxdecoder_sized(qor_qorfile_t *qorfile);

/* ---- Handles ---- */

/* Windows split evenly from the TOE's window memories, threshold 128, MAC
   of the TOE's port. Runs the set-up. NULL when no handle was made. */
qor_tcp_t *qor_tcp_create(qor_device_handle_t *device, const char *name,
                          const struct in_addr *local_ip, uint16_t num_connections);
qor_tcp_t *qor_tcp_create_advanced(qor_device_handle_t *device, const char *name,
                                   const struct in_addr *local_ip,
                                   const struct ether_addr *local_mac,
                                   const uint32_t *rx_window_size_bytes,
                                   const uint32_t *tx_window_size_bytes,
                                   uint16_t num_connections, uint32_t almost_full_thresh_bytes,
                                   qor_handle_up_packet_fn handle_up_packet,
                                   qor_log_arp_activity_fn log_arp_activity);
/* Stops the ARP client, closes the frame path and frees the handle. */
void qor_tcp_destroy(qor_tcp_t *tcp);

/* ---- Connections ---- */

/* Active open with a known MAC. */
void qor_tcp_connect_ether(qor_tcp_t *tcp, uint16_t connection_id,
                           const struct in_addr *remote_ip, const struct ether_addr *remote_mac,
                           uint16_t local_port, uint16_t remote_port);
#ifndef ORVANEOS_OLDER_EDITION
/* Active open by address, the MAC from the ARP client. The runtime built
   against the older device layer has the older function of this name
   instead (tcp_legacy.h). */
void qor_tcp_connect(qor_tcp_t *tcp, uint16_t connection_id, const struct in_addr *remote_ip,
                     uint16_t local_port, uint16_t remote_port);
#endif
void qor_tcp_listen(qor_tcp_t *tcp, uint16_t connection_id, uint16_t local_port);
void qor_tcp_close(qor_tcp_t *tcp, uint16_t connection_id, qor_tcp_close_mode_t close_mode);
void qor_tcp_status(qor_tcp_t *tcp, uint16_t connection_id,
                    qor_tcp_connection_status_t *status);
/* Waits up to `timeout` for events of the connections in *connection_set
   (among the first num_connections); stores and acknowledges those seen. */
void qor_tcp_select(qor_tcp_t *tcp, uint16_t num_connections, uint64_t *connection_set,
                    const struct timeval *timeout);
/* Prints the engine's registers, field by field, to standard output. */
void qor_tcp_print_regs(qor_tcp_t *tcp);
void qor_tcp_tcpe_config(qor_tcp_t *tcp, bool disable_silly_window_avoidance,
                         bool disable_slow_start);
void qor_tcp_tx_config(qor_tcp_t *tcp, bool disable_timeout_flush,
                       bool disable_fifo2klvl_flush, uint32_t flush_timeout_period);
void qor_tcp_timer_config(qor_tcp_t *tcp, bool timEna, uint32_t slowUpdInterval,
                          uint32_t fastUpdInterval, uint32_t updInterval);
void qor_tcp_sized_stream_setup(qor_tcp_t *tcp, uint16_t connection_id,
                                const char *dest_stream, int enable,
                                qor_tcp_sized_config_t config);

/* ---- ARP table of a handle ---- */

int qor_tcp_arp_get_entry(qor_tcp_t *tcp, const struct in_addr *ip, struct ether_addr *mac);
void qor_tcp_arp_set_entry(qor_tcp_t *tcp, const struct in_addr *ip,
                           const struct ether_addr *local_mac);
void qor_tcp_arp_delete_entry(qor_tcp_t *tcp, const struct in_addr *ip);
int qor_tcp_arp_lookup_entry(qor_tcp_t *tcp, const struct in_addr *ip, struct ether_addr *mac);

#ifdef __cplusplus
}
#endif

#endif
