/*
 * Raw Ethernet frames over a pair of PCIe ring-buffer streams, and the ARP
 * client that runs on them.
 *
 * Frame path: the SFH ring carries frames from the host to the card, the
 * STH ring from the card to the host, in 16-byte slots (data word, flags
 * word: bit 0 end of frame, bit 1 start of frame, bits 2-4 valid bytes
 * minus 1), 8 buffers of 8 slots per ring. The two directions share no
 * state: one thread may send while another receives.
 *
 * ARP client: a thread that receives every frame of a path, learns the
 * senders of ARP replies aimed at the local address into a table and hands
 * every other frame to the application's callback. Table calls come from
 * the application's thread; the context's lock guards the table.
 *
 * Errors go to the device's list under the unit "arp_internal"; these
 * functions never run the handler themselves.
 */
#ifndef ARP_INTERNAL_H
#define ARP_INTERNAL_H

#include <netinet/in.h>
#include <net/ethernet.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "qor_device_handle.h"
#include "qorhashtable.h"
#include "tcp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QOR_UP_MAC_BUFFERS 8
#define QOR_UP_MAC_FRAME_SIZE 128

typedef struct pcie_ring_stream {
  const char *name;
  volatile uint32_t *card_sw_idx; /* where the host publishes its index */
  volatile uint32_t *hw_idx;      /* where the card publishes its index */
  uint32_t sw_idx;
  uint64_t *buffer_sizes;
  uint32_t buffer_num;
  void **buffers;
  qor_stream_handle_t *stream;
} pcie_ring_stream_t;

typedef struct qor_up_mac_frame_context {
  const char *port;
  pcie_ring_stream_t *sfh;
  pcie_ring_stream_t *sth;
  uint8_t frame_size;
  const char *frame_reg;
  uint8_t *remainder_buffer;
  uint32_t remainder_buffer_size; /* slots */
  bool skipping; /* a receive returned inside a frame: drop up to its end */
} qor_up_mac_frame_context_t;

/* qor_handle_up_packet_fn and qor_log_arp_activity_fn come from tcp.h. */

typedef struct arp_entry {
  struct ether_addr mac;
  struct in_addr ip;
  time_t timeout; /* 0: static */
  /* The copy of `mac` that qor_jorl_arp_get_entry_pointer hands out:
     written only by the application's thread, under the lock, so the
     client thread's learning never changes bytes a caller holds. */
  struct ether_addr handed_out;
} arp_entry_t;

typedef struct qor_arp_context {
  qor_device_handle_t *device_handle;
  qor_up_mac_frame_context_t *up_mac;
  struct ether_addr local_mac;
  struct in_addr local_ip;
  qor_hash_table arp_table;
  pthread_mutex_t arp_mutex;
  pthread_cond_t arp_cv;
  pthread_t client_thread;
  qor_handle_up_packet_fn handle_up_packet;
  qor_log_arp_activity_fn log_arp_activity;
  bool client_running; /* read and written with atomic builtins */
} qor_arp_context_t;

/* Opens the path on the two named streams and writes 8 to `frame_reg`.
   Returns the context, or NULL after an error (309, 312). */
qor_up_mac_frame_context_t *qor_jorl_open_up_mac(qor_device_handle_t *device,
                                                 const char *ch2_port,
                                                 const char *sfh_name,
                                                 const char *sth_name,
                                                 const char *frame_reg);
/* Releases both rings and the context. 0, 310 with errors pending, 1 for
   a NULL context (error 310). */
uint32_t qor_jorl_close_up_mac(qor_device_handle_t *device,
                               qor_up_mac_frame_context_t *context);
/* Frees whatever of the path was allocated. */
void padder_destroy(qor_device_handle_t *device, qor_up_mac_frame_context_t *context);
/* Sends one frame. 0, or 1 after error 313 when the card took no buffer. */
uint32_t qor_jorl_up_mac_send(qor_device_handle_t *device,
                              qor_up_mac_frame_context_t *context,
                              const void *packet, size_t packet_size);
/* Receives one frame into `packet` (at most size_bytes bytes; the rest of a
   longer frame is dropped). Returns the bytes stored, 0 when `timeout`
   empty polls (at least one) found nothing. Reports nothing. */
size_t qor_jorl_up_mac_recv(qor_device_handle_t *device, qor_up_mac_frame_context_t *context,
                            void *packet, size_t size_bytes, uint32_t timeout);

/* The 42-byte ARP request of `local` asking for `target`. */
void qor_jorl_arp_build_request(uint8_t frame[42], const struct ether_addr *local_mac,
                                const struct in_addr *local_ip, const struct in_addr *target);

/* Starts the client thread. Returns the context, or NULL (526, 539-541). */
qor_arp_context_t *qor_jorl_arp_start_client(qor_device_handle_t *device,
                                             qor_up_mac_frame_context_t *frame_context,
                                             const struct ether_addr *local_mac,
                                             const struct in_addr *local_ip,
                                             qor_handle_up_packet_fn handle_up_packet,
                                             qor_log_arp_activity_fn log_arp_activity);
/* Stops and joins the thread, then frees the table and the context; true
   then (and for NULL). When the join fails (reported by the thread
   wrapper) the thread may still use the context and its frame path:
   nothing is freed and the result is false. */
bool qor_jorl_arp_stop_client(qor_arp_context_t *context);
/* Copies the MAC of a valid entry (static, or learned and not stale);
   removes a stale one. */
bool qor_jorl_arp_get_entry(qor_arp_context_t *context, const struct in_addr *ip,
                            struct ether_addr *mac);
/* Stores a static entry (error 545 when it cannot). */
void qor_jorl_arp_set_entry(qor_arp_context_t *context, const struct in_addr *ip,
                            const struct ether_addr *mac);
void qor_jorl_arp_delete_entry(qor_arp_context_t *context, const struct in_addr *ip);
/* Get, else up to 5 requests, each waiting up to about a second for a
   reply. */
bool qor_jorl_arp_lookup_entry(qor_arp_context_t *context, const struct in_addr *ip,
                               struct ether_addr *mac);
/* The MAC of a valid entry as it is now, in a copy kept in the entry;
   NULL when none. The copy changes only when this function is called again
   for the entry, and lives until the entry is deleted or found stale.
   Requires: called from the application's thread only. */
const struct ether_addr *qor_jorl_arp_get_entry_pointer(qor_arp_context_t *context,
                                                        const struct in_addr *ip);
void *arp_client_thread(void *context);

#ifdef __cplusplus
}
#endif

#endif
