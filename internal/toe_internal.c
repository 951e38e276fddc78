/* Drives a TCP offload engine through its host-interface mapped memory, whose 36-bit entries are
   read and written on FPGA_A. Descriptor tables name each TOE's memory and its window budgets. A
   qor_tcp_t handle carries the per-connection window sizes and the full memory name used for every
   access. Connection operations select a connection, change fields of its control block, then
   issue a command. Events appear as status bits and are handled by flipping the matching toggle
   bits. A handle may also own an ARP client and its frame path, started at creation and stopped at
   destroy. Calls return early while errors are pending, and the connection and select calls also
   return at once in simulation. */
#define _POSIX_C_SOURCE 200809L
#include "toe_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <arpa/inet.h>

#include "arp_client.h"
#include "arp_internal.h"
#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_memories_internal.h"
#include "network_internal.h"
#include "pcie_streams_internal.h"
#include "qorfile_internal.h"
#include "utils_internal.h"

#define TOE_BUCKETS 5
#define RXDECODER_BUCKETS 32
/* The low 32 bits of an entry are its register part. */
#define WORD_MASK UINT64_C(0xFFFFFFFF)
/* An entry holds 36 bits; reads drop anything above bit 35. */
#define ENTRY_MASK ((UINT64_C(1) << 36) - 1)
/* Almost-full threshold in bytes used by the simple create; every window must be larger than it. */
#define DEFAULT_THRESHOLD 128
/* Sleep between status polls in select: 100 ms. */
#define SELECT_SLEEP_US 100000L

/* Entries of the host-interface memory. */
enum {
  /* Each status and toggle pair forms one 64-bit mask with bit n for connection n; LO holds
     connections 0-31 and HI holds 32-63. */
  E_STATUS_LO = 0, E_TOGGLE_LO = 1, E_STATUS_HI = 2, E_TOGGLE_HI = 3,
  E_TCPE_CFG = 1028,
  E_SA_TIM_CFG = 2308, E_SA_TIM_RES = 2312, E_SA_SEL = 2372, E_SA_CMD = 2392,
  E_TCB_RST = 2456, E_TCB_ACK = 2460, E_TCB_STATE = 2468,
  E_TCB_MAC_LOW = 2536, E_TCB_MAC_HIGH = 2540, E_TCB_REMOTE_IP = 2544,
  E_TCB_PORTS = 2552, E_TCB_FIN = 2556,
  E_ETLM_MAC_LSB = 4096, E_ETLM_MAC_MSB = 4100, E_ETLM_IP = 4104, E_ETLM_CORE = 4112,
  E_RX_CFG = 4352, E_RX_WIN_ID = 4356, E_RX_WIN_START = 4360, E_RX_WIN_SIZE = 4364,
  E_RX_SEQ = 4536,
  E_TX_WIN_ID = 4612, E_TX_WIN_START = 4616, E_TX_WIN_SIZE = 4620, E_TX_FIFO_CFG = 4624,
  E_TX_FIFO_PERIOD = 4628, E_TX_THRESH = 4632, E_TX_SEQ = 4780
};

/* ---- Descriptor tables ---- */

static void free_value(void *value) { free(value); }

void qor_jorl_init_toe(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_tcp", "qorfile");
  qorfile->toe = qor_jorl_new_table(TOE_BUCKETS, "Failed to initialise hashtable for QorFile toe.\n");
}

void qor_jorl_add_toe(qor_qorfile_t *qorfile, const char *name, const char *connection_name,
                      const char *memory_name, uint32_t rx_win_mem_kb, uint32_t tx_win_mem_kb)
{
  qor_jorl_require_argument(qorfile, "qor_add_tcp", "qorfile");
  qor_jorl_require_table(qorfile->toe,
                         "You cannot add a toe before initialisation. You need to call "
                         "qor_init_toe() first.\n");
  qor_toe_t *toe = qor_jorl_builder_alloc(sizeof *toe, "Failed to allocate toe structure.\n");
  *toe = (qor_toe_t){connection_name, memory_name, rx_win_mem_kb, tx_win_mem_kb};
  /* The old record is fetched before the put and freed after it, so re-adding a name replaces it
     without a leak. The name strings are kept as pointers and are not copied. */
  qor_toe_t *old = qor_hashtable_get(qorfile->toe, name);
  qor_jorl_table_put(qorfile->toe, name, toe);
  free(old);
}

/* Frees each record but not the strings it points to. */
void qor_jorl_destroy_toe(qor_qorfile_t *qorfile) { qor_jorl_destroy_table(&qorfile->toe, free_value); }

void qor_jorl_init_rxdecoder_sized(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_rxdecoder_sized", "qorfile");
  qorfile->rxdecoder_sized = qor_jorl_new_table(
      RXDECODER_BUCKETS, "Failed to allocate hashtable for rxdecoder_sized.\n");
}

void qor_jorl_add_rxdecoder_sized(qor_qorfile_t *qorfile, const char *stream_name,
                                  const char *mapped_memory_name, int stream_id)
{
  qor_jorl_require_argument(qorfile, "qor_add_rxdecoder_sized", "qorfile");
  qor_jorl_require_table(qorfile->rxdecoder_sized,
                         "You cannot add an rxdecoder sized before initialisation.You need to call "
                         "qor_init_rxdecoder_sized() first.\n");
  /* Keyed by the full stream name, which qor_jorl_tcp_sized_stream_setup looks up as
     "<toe>.<stream>". */
  qor_rxdecoder_sized_t *entry = qor_jorl_builder_alloc(
      sizeof *entry, "Failed to allocate rxdecoder_sized structure.\n");
  *entry = (qor_rxdecoder_sized_t){mapped_memory_name, stream_id};
  qor_rxdecoder_sized_t *old = qor_hashtable_get(qorfile->rxdecoder_sized, stream_name);
  qor_jorl_table_put(qorfile->rxdecoder_sized, stream_name, entry);
  free(old);
}

void qor_jorl_destroy_rxdecoder_sized(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->rxdecoder_sized, free_value);
}

/* ---- Host-interface words ---- */

/* The whole entry, bits 0-35. */
static uint64_t read_whole_entry(qor_tcp_t *tcp, int entry)
{
  /* Initialised so the result is defined whatever the read does. */
  uint64_t value = 0;
  /* Every access in this file targets FPGA_A. */
  qor_jorl_get_mapped_memory_value(tcp->device_handle, tcp->toe_host_if, &value, entry, FPGA_A);
  return value & ENTRY_MASK;
}

/* The register bits of an entry, 0-31. */
static uint32_t read_entry(qor_tcp_t *tcp, int entry)
{
  return (uint32_t)(read_whole_entry(tcp, entry) & WORD_MASK);
}

static void write_entry(qor_tcp_t *tcp, int entry, uint64_t value)
{
  /* Writes the whole entry, so callers pass every bit they want to keep, up to 36. */
  qor_jorl_set_mapped_memory_value(tcp->device_handle, tcp->toe_host_if, value, entry, FPGA_A);
}

/* Read-modify-write of bits lo .. lo + width - 1 (within bits 0-31) of an
   entry; every other bit of the entry, 32-35 included, keeps its value. */
static void set_field(qor_tcp_t *tcp, int entry, unsigned lo, unsigned width, uint32_t value)
{
  /* Example: lo 24 and width 4 give mask 0x0F000000. Width 32 is handled separately because
     shifting 1u by 32 is undefined in C. */
  uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << lo;
  /* Reads all 36 bits so that bits 32-35 are written back unchanged. */
  uint64_t word = read_whole_entry(tcp, entry);
  /* Bits of value above the width are cut off by the mask: writing 0x1F into a 4-bit field stores
     0xF. */
  write_entry(tcp, entry, (word & ~(uint64_t)mask) | ((value << lo) & mask));
}

static uint32_t get_field(uint32_t word, unsigned lo, unsigned width)
{
  /* Uses the same mask rule as set_field, applied to a word that has already been read. */
  return (word >> lo) & (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u));
}

static void select_connection(qor_tcp_t *tcp, uint16_t connection)
{
  /* Every connection call writes this before it reads or writes TCB entries. */
  set_field(tcp, E_SA_SEL, 0, 16, connection);
}

static void issue_command(qor_tcp_t *tcp, uint16_t connection)
{
  /* The id goes into bits 0-11 and bit 14 is then set, in two separate read-modify-writes with the
     id written first. */
  set_field(tcp, E_SA_CMD, 0, 12, connection);
  set_field(tcp, E_SA_CMD, 14, 1, 1);
}

/* State code in bits 24-27 of the selected control block, compared against the QOR_TCP_* states. */
static uint32_t tcb_state(qor_tcp_t *tcp) { return get_field(read_entry(tcp, E_TCB_STATE), 24, 4); }

static uint64_t read_pair(qor_tcp_t *tcp, int low, int high)
{
  /* The high word is shifted left by 32 and joined to the low word. */
  return (uint64_t)read_entry(tcp, low) | (uint64_t)read_entry(tcp, high) << 32;
}

void qor_jorl_tcp_check_handle(const qor_tcp_t *tcp)
{
  /* A NULL tcp is passed on as a NULL device, so it gets the same handling as a NULL device. */
  qor_jorl_check_device_handle(tcp != NULL ? tcp->device_handle : NULL);
}

/* The common start: aborts on a NULL device; false with errors pending. */
static bool usable(qor_tcp_t *tcp)
{
  qor_jorl_tcp_check_handle(tcp);
  return !qor_jorl_check_for_errors(tcp->device_handle);
}

static bool simulated(qor_tcp_t *tcp)
{
  (void)tcp;
  /* Only the connection, close and select calls check this; setup, the config calls, status and
     printing still reach the memory. */
  return qor_is_simulation() != 0;
}

/* ---- Handles ---- */

qor_tcp_t *qor_jorl_tcp_create_handle(qor_device_handle_t *device, const char *toe_name,
                                      const struct in_addr *local_ip, uint16_t num_connections,
                                      bool enable_arp)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  /* Any missing link (no descriptor, no TOE table, or no name) reads as an unknown TOE. */
  const qor_toe_t *toe = device->qorfile != NULL && device->qorfile->toe != NULL && toe_name != NULL
                             ? qor_hashtable_get(device->qorfile->toe, toe_name)
                             : NULL;
  if (toe == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "There is no TOE called '%s'",
                     toe_name != NULL ? toe_name : "(null)");
    return NULL;
  }
  struct ether_addr mac = {{0}};
  /* The MAC is the default address of the network connection the TOE is attached to. */
  qor_jorl_get_default_network_mac_address_ether(device, toe->connection_name, &mac);
  /* The lookup's own error stays in the list, and a second error names the TOE and port. */
  if (qor_jorl_check_for_errors(device)) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE,
                     "Failed to get default Ethernet address for TOE '%s' (port '%s')", toe_name,
                     toe->connection_name);
    return NULL;
  }
  if (num_connections == 0) {
    /* Refused here, before the windows are divided among the connections. */
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Error generating tcp handle for TOE '%s'", toe_name);
    return NULL;
  }
  uint32_t rx[QOR_TCP_MAX_CONNECTIONS], tx[QOR_TCP_MAX_CONNECTIONS];
  /* Example: 512 KiB shared by 3 connections gives 524288 / 3 = 174762 bytes each, so the sum
     stays within the budget. The 64-bit product keeps kb * 1024 from overflowing. */
  uint32_t rx_each = (uint32_t)((uint64_t)toe->rx_win_mem_kb * 1024 / num_connections);
  uint32_t tx_each = (uint32_t)((uint64_t)toe->tx_win_mem_kb * 1024 / num_connections);
  /* Every slot is filled, although the advanced create reads only num_connections of them. */
  for (int i = 0; i < QOR_TCP_MAX_CONNECTIONS; i++) {
    rx[i] = rx_each;
    tx[i] = tx_each;
  }
  /* With the threshold fixed at 128, a budget that leaves any share at 128 bytes or less fails in
     the threshold check. */
  return qor_jorl_tcp_create_handle_advanced(device, toe_name, local_ip, &mac, rx, tx,
                                             num_connections, DEFAULT_THRESHOLD, NULL, NULL,
                                             enable_arp);
}

qor_tcp_t *qor_jorl_tcp_create_handle_advanced(
    qor_device_handle_t *device, const char *toe_name, const struct in_addr *local_ip,
    const struct ether_addr *local_mac, const uint32_t *rx_window_size_bytes,
    const uint32_t *tx_window_size_bytes, uint16_t num_connections,
    uint32_t almost_full_thresh_bytes, qor_handle_up_packet_fn handle_up_packet,
    qor_log_arp_activity_fn log_arp_activity, bool enable_arp)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  const char *shown = toe_name != NULL ? toe_name : "(null)";
  const qor_toe_t *toe = device->qorfile != NULL && device->qorfile->toe != NULL && toe_name != NULL
                             ? qor_hashtable_get(device->qorfile->toe, toe_name)
                             : NULL;
  if (toe == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "There is no TOE called '%s'", shown);
    return NULL;
  }
  /* A zero count or a zero threshold is refused along with any NULL argument. */
  if (local_ip == NULL || local_mac == NULL || rx_window_size_bytes == NULL
      || tx_window_size_bytes == NULL || num_connections == 0 || almost_full_thresh_bytes == 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Error generating tcp handle for TOE '%s'", shown);
    return NULL;
  }
  /* Bounds num_connections before the copy loop uses it as a count. */
  if (num_connections > QOR_TCP_MAX_CONNECTIONS) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE,
                     "Number of connections requested (%d) is greater than the maximum allowed "
                     "(%d)",
                     num_connections, QOR_TCP_MAX_CONNECTIONS);
    return NULL;
  }
  qor_tcp_t *tcp = calloc(1, sizeof *tcp);
  if (tcp == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Error generating tcp handle for TOE '%s'", shown);
    return NULL;
  }
  tcp->device_handle = device;
  /* The name is kept as a pointer, so it must outlive the handle. */
  tcp->toe_name = toe_name;
  tcp->local_ip = *local_ip;
  tcp->local_mac = *local_mac;
  tcp->num_connections = num_connections;
  tcp->almost_full_thresh_bytes = almost_full_thresh_bytes;
  uint64_t rx_sum = 0, tx_sum = 0; /* 64 connections of up to 4 GiB each */
  for (int i = 0; i < num_connections; i++) {
    tcp->rx_window_size_bytes[i] = rx_window_size_bytes[i];
    tcp->tx_window_size_bytes[i] = tx_window_size_bytes[i];
    rx_sum += rx_window_size_bytes[i];
    tx_sum += tx_window_size_bytes[i];
  }
  /* The sums are checked against the same 64-bit byte budgets as the simple create; when both are
     over, rx is reported. */
  uint64_t rx_available = (uint64_t)toe->rx_win_mem_kb * 1024;
  uint64_t tx_available = (uint64_t)toe->tx_win_mem_kb * 1024;
  if (rx_sum > rx_available || tx_sum > tx_available) {
    bool rx_over = rx_sum > rx_available;
    QOR_REPORT_ERROR(device, QOR_ERR_TOE,
                     "Total %s window memory allocated (%llu bytes) exceeds amount available "
                     "(%llu bytes) on TOE '%s'",
                     rx_over ? "rx" : "tx", (unsigned long long)(rx_over ? rx_sum : tx_sum),
                     (unsigned long long)(rx_over ? rx_available : tx_available), toe_name);
    free(tcp);
    return NULL;
  }
  /* Each window must be strictly larger than the threshold: a threshold of 128 with a 128-byte rx
     window fails. rx is checked before tx, and the first offending connection stops the create. */
  for (int i = 0; i < num_connections; i++) {
    const char *which = NULL;
    uint32_t window = 0;
    if (almost_full_thresh_bytes >= tcp->rx_window_size_bytes[i])
      which = "rx", window = tcp->rx_window_size_bytes[i];
    else if (almost_full_thresh_bytes >= tcp->tx_window_size_bytes[i])
      which = "tx", window = tcp->tx_window_size_bytes[i];
    if (which != NULL) {
      QOR_REPORT_ERROR(device, QOR_ERR_TOE,
                       "Almost full threshold (%u bytes) is invalid for the %s window size (%u "
                       "bytes) for connection %d on TOE '%s'",
                       almost_full_thresh_bytes, which, window, i, toe_name);
      free(tcp);
      return NULL;
    }
  }
  /* Builds the memory name "<toe>.<memory>" used by every entry access; a false return from the
     formatter fails the create. */
  if (!qor_jorl_str_format(tcp->toe_host_if, sizeof tcp->toe_host_if, "%s.%s", toe_name,
                           toe->memory_name != NULL ? toe->memory_name : "")) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Error generating tcp handle for TOE '%s'", toe_name);
    free(tcp);
    return NULL;
  }
  /* qorfile is known to be non-NULL here because the TOE was found in it. ARP clients are looked
     up under the TOE name. */
  const qor_arp_client_t *client =
      enable_arp && device->qorfile->arp_clients != NULL
          ? qor_hashtable_get(device->qorfile->arp_clients, toe_name)
          : NULL;
  if (client != NULL) {
    tcp->frame_context = qor_jorl_open_up_mac(device, client->port_name, client->sfh_name,
                                              client->sth_name, client->frame_reg_name);
    /* If the frame path does not open, the handle is still returned without ARP, and
       qor_jorl_tcp_connect then reports that there is no ARP client. */
    if (tcp->frame_context != NULL)
      tcp->arp_context = qor_jorl_arp_start_client(device, tcp->frame_context, local_mac,
                                                   local_ip, handle_up_packet, log_arp_activity);
  }
  /* Create does not touch the engine's memory; qor_jorl_tcp_setup is what writes the windows and
     addresses. */
  return tcp;
}

void qor_jorl_tcp_destroy_handle(qor_tcp_t *tcp)
{
  /* NULL is a no-op, so destroy can follow a failed create. */
  if (tcp == NULL)
    return;
  qor_device_handle_t *device = tcp->device_handle;
  qor_jorl_check_device_handle(device);
  /* Always torn down: a handle left alive would keep its thread running on
     a path the device close then frees. A thread that could not be joined
     may still read the frame path, so that is kept with its context. */
  if (!qor_jorl_arp_stop_client(tcp->arp_context)) {
    free(tcp);
    return;
  }
  if (tcp->frame_context != NULL) {
    /* Both ring buffers are released while the context that refers to them still exists;
       padder_destroy comes last. */
    qor_jorl_release_pcie_stream_ringbuffer(device, tcp->frame_context->sfh->stream);
    qor_jorl_release_pcie_stream_ringbuffer(device, tcp->frame_context->sth->stream);
    padder_destroy(device, tcp->frame_context);
  }
  free(tcp);
}

/* ---- Connections ---- */

void qor_jorl_tcp_setup(qor_tcp_t *tcp)
{
  if (!usable(tcp))
    return;
  qor_device_handle_t *device = tcp->device_handle;
  /* The identity is checked before any write: unless the core type field is 18 and the major
     version field is 10, nothing is programmed. */
  uint32_t core = read_entry(tcp, E_ETLM_CORE);
  if (qor_jorl_check_for_errors(device))
    return;
  if (get_field(core, 24, 8) != 18) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Core Type invalid on TOE '%s'", tcp->toe_name);
    return;
  }
  if (get_field(core, 16, 8) != 10) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Major Version invalid on TOE '%s'", tcp->toe_name);
    return;
  }
  uint32_t rx_start = 0, tx_start = 0;
  /* Windows are packed back to back: rx sizes 4096 and 8192 give starts 0 and 4096. */
  for (uint32_t i = 0; i < tcp->num_connections; i++) {
    uint32_t rx = tcp->rx_window_size_bytes[i], tx = tcp->tx_window_size_bytes[i];
    /* Each window's id is written first, followed by its start and size. */
    set_field(tcp, E_TX_WIN_ID, 0, 32, i);
    set_field(tcp, E_TX_WIN_START, 0, 32, tx_start);
    /* A 65536-byte window is written as 0xFFFF; any other size is written as it is. */
    set_field(tcp, E_TX_WIN_SIZE, 0, 32, tx == 65536 ? 0xFFFF : tx);
    set_field(tcp, E_RX_WIN_ID, 0, 32, i);
    set_field(tcp, E_RX_WIN_START, 0, 32, rx_start);
    set_field(tcp, E_RX_WIN_SIZE, 0, 32, rx == 65536 ? 0xFFFF : rx);
    rx_start += rx;
    tx_start += tx;
  }
  set_field(tcp, E_ETLM_IP, 0, 32, ntohl(tcp->local_ip.s_addr));
  const uint8_t *m = tcp->local_mac.ether_addr_octet;
  /* The MAC aa:bb:cc:dd:ee:ff splits into MSB 0xaabbcc and LSB 0xddeeff. */
  set_field(tcp, E_ETLM_MAC_LSB, 0, 24, (uint32_t)m[3] << 16 | (uint32_t)m[4] << 8 | m[5]);
  set_field(tcp, E_ETLM_MAC_MSB, 0, 24, (uint32_t)m[0] << 16 | (uint32_t)m[1] << 8 | m[2]);
  set_field(tcp, E_TX_THRESH, 0, 32, tcp->almost_full_thresh_bytes);
  /* The timer resolution and interval fields get fixed values here; qor_jorl_tcp_timer_config can
     rewrite the interval fields later. */
  set_field(tcp, E_SA_TIM_RES, 0, 28, 0x9C4);
  set_field(tcp, E_SA_TIM_CFG, 8, 4, 0xA);
  set_field(tcp, E_SA_TIM_CFG, 4, 2, 2);
  set_field(tcp, E_SA_TIM_CFG, 0, 2, 1);
  set_field(tcp, E_SA_TIM_CFG, 31, 1, 1);
  set_field(tcp, E_RX_CFG, 3, 1, 1);
  set_field(tcp, E_RX_CFG, 1, 1, 0);
  set_field(tcp, E_RX_CFG, 2, 1, 0);
  /* Flips all 64 toggle bits in the same way poll_events flips the pending ones. Each half is
     written as a 32-bit value. */
  uint64_t toggle = ~read_pair(tcp, E_TOGGLE_LO, E_TOGGLE_HI);
  write_entry(tcp, E_TOGGLE_LO, (uint32_t)(toggle & WORD_MASK));
  write_entry(tcp, E_TOGGLE_HI, (uint32_t)(toggle >> 32));
}

void qor_jorl_tcp_listen(qor_tcp_t *tcp, uint16_t connection_id, uint16_t local_port)
{
  if (!usable(tcp) || simulated(tcp))
    return;
  select_connection(tcp, connection_id);
  /* Listen is only allowed from CLOSED, read from the connection just selected. */
  if (tcb_state(tcp) != QOR_TCP_CLOSED) {
    QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE,
                     "Connection %d not in CLOSED state when attempting to listen on TOE '%s'",
                     connection_id, tcp->toe_name);
    return;
  }
  set_field(tcp, E_TCB_PORTS, 0, 16, local_port);
  /* LISTEN is written into the control block, and the command for the connection follows. */
  set_field(tcp, E_TCB_STATE, 24, 4, QOR_TCP_LISTEN);
  issue_command(tcp, connection_id);
}

void qor_jorl_tcp_connect_ether(qor_tcp_t *tcp, uint16_t connection_id,
                                const struct in_addr *remote_ip,
                                const struct ether_addr *remote_mac, uint16_t local_port,
                                uint16_t remote_port)
{
  if (!usable(tcp) || simulated(tcp))
    return;
  select_connection(tcp, connection_id);
  if (tcb_state(tcp) != QOR_TCP_CLOSED) {
    QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE,
                     "Connection %d not in CLOSED state when attempting to connect on TOE '%s'",
                     connection_id, tcp->toe_name);
    return;
  }
  const uint8_t *m = remote_mac->ether_addr_octet;
  set_field(tcp, E_TCB_PORTS, 0, 16, local_port);
  set_field(tcp, E_TCB_PORTS, 16, 16, remote_port);
  set_field(tcp, E_TCB_REMOTE_IP, 0, 32, ntohl(remote_ip->s_addr));
  /* For aa:bb:cc:dd:ee:ff the low entry is written whole as 0xccddeeff and the high field gets
     0xaabb. */
  write_entry(tcp, E_TCB_MAC_LOW,
              (uint32_t)m[2] << 24 | (uint32_t)m[3] << 16 | (uint32_t)m[4] << 8 | m[5]);
  set_field(tcp, E_TCB_MAC_HIGH, 0, 16, (uint32_t)m[0] << 8 | m[1]);
  set_field(tcp, E_TCB_STATE, 24, 4, QOR_TCP_SYN_SENT);
  set_field(tcp, E_TCB_ACK, 30, 1, 1);
  issue_command(tcp, connection_id);
}

void qor_jorl_tcp_connect(qor_tcp_t *tcp, uint16_t connection_id,
                          const struct in_addr *remote_ip, uint16_t local_port,
                          uint16_t remote_port)
{
  /* The ARP lookup comes before the checks of the open with a known MAC,
     so the handle is checked here first. */
  qor_jorl_tcp_check_handle(tcp);
  /* In simulation no lookup is made, and qor_jorl_tcp_connect_ether then returns without writing. */
  struct ether_addr mac = {{0}};
  if (!simulated(tcp)) {
    if (tcp->arp_context == NULL) {
      QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE,
                       "Failed to lookup MAC address - no ARP client. Are you using manual "
                       "passthrough on QorTCP?");
      return;
    }
    /* A false return leaves the connection untouched. */
    if (!qor_jorl_arp_lookup_entry(tcp->arp_context, remote_ip, &mac)) {
      QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE, "Failed to lookup MAC address");
      return;
    }
  }
  qor_jorl_tcp_connect_ether(tcp, connection_id, remote_ip, &mac, local_port, remote_port);
}

void qor_jorl_tcp_close(qor_tcp_t *tcp, uint16_t connection_id,
                        qor_tcp_close_mode_t close_mode)
{
  if (!usable(tcp) || simulated(tcp))
    return;
  select_connection(tcp, connection_id);
  /* ABORT_RESET sets the reset flag and ABORT_NO_RESET writes CLEAR_TCB. Both issue the command
     whatever the current state. */
  switch (close_mode) {
  case QOR_TCP_CLOSE_ABORT_RESET:
    set_field(tcp, E_TCB_RST, 23, 1, 1);
    break;
  case QOR_TCP_CLOSE_ABORT_NO_RESET:
    set_field(tcp, E_TCB_STATE, 24, 4, QOR_TCP_CLEAR_TCB);
    break;
  case QOR_TCP_CLOSE_GRACEFUL: {
    /* A graceful close depends on the state: a listener is cleared, an established or CLOSE_WAIT
       connection gets the FIN flag, and any other state is refused without a command. */
    uint32_t state = tcb_state(tcp);
    if (state == QOR_TCP_LISTEN) {
      set_field(tcp, E_TCB_STATE, 24, 4, QOR_TCP_CLEAR_TCB);
    } else if (state == QOR_TCP_ESTABLISHED || state == QOR_TCP_CLOSE_WAIT) {
      set_field(tcp, E_TCB_FIN, 19, 1, 1);
    } else {
      QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_TOE,
                       "Connection %d not in LISTEN, ESTABLISHED or CLOSE_WAIT state when "
                       "attempting to close on TOE '%s'",
                       connection_id, tcp->toe_name);
      return;
    }
    break;
  }
  default:
    /* An unknown mode issues no command. */
    QOR_REPORT_ERROR(tcp->device_handle, QOR_ERR_CLOSE_MODE, "Unknown close mode: %d",
                     (int)close_mode);
    return;
  }
  issue_command(tcp, connection_id);
}

void qor_jorl_tcp_status(qor_tcp_t *tcp, uint16_t connection_id,
                         qor_tcp_connection_status_t *status)
{
  /* A NULL status is ignored without any report. Unlike the other connection calls, this one also
     runs in simulation. */
  if (!usable(tcp) || status == NULL)
    return;
  select_connection(tcp, connection_id);
  status->state = (qor_tcp_connection_state_t)tcb_state(tcp);
  status->input_sequence = read_entry(tcp, E_RX_SEQ);
  status->output_sequence = read_entry(tcp, E_TX_SEQ);
  /* Always 0; no window figure is read. */
  status->window_space_left = 0;
  /* The stored value is in host order, and htonl turns it back into the network order that in_addr
     holds. */
  status->remote_ip.s_addr = htonl(read_entry(tcp, E_TCB_REMOTE_IP));
  status->remote_port = (uint16_t)get_field(read_entry(tcp, E_TCB_PORTS), 16, 16);
  uint32_t high = read_entry(tcp, E_TCB_MAC_HIGH), low = read_entry(tcp, E_TCB_MAC_LOW);
  uint8_t *m = status->remote_mac.ether_addr_octet;
  m[0] = (uint8_t)(high >> 8);
  m[1] = (uint8_t)high;
  m[2] = (uint8_t)(low >> 24);
  m[3] = (uint8_t)(low >> 16);
  m[4] = (uint8_t)(low >> 8);
  m[5] = (uint8_t)low;
}

/* One poll; true when events were pending (then stored and acknowledged). */
static bool poll_events(qor_tcp_t *tcp, uint64_t mask, uint64_t *connection_set)
{
  uint64_t status = read_pair(tcp, E_STATUS_LO, E_STATUS_HI);
  /* Only bits of connections that are both within the mask and in the caller's set count. */
  uint64_t pending = status & mask & *connection_set;
  if (pending == 0)
    return false;
  /* Flipping exactly the pending toggle bits handles those events and leaves every other bit as it
     was. */
  uint64_t toggle = read_pair(tcp, E_TOGGLE_LO, E_TOGGLE_HI) ^ pending;
  write_entry(tcp, E_TOGGLE_LO, (uint32_t)(toggle & WORD_MASK));
  write_entry(tcp, E_TOGGLE_HI, (uint32_t)(toggle >> 32));
  *connection_set = pending;
  return true;
}

void qor_jorl_tcp_select(qor_tcp_t *tcp, uint16_t num_connections, uint64_t *connection_set,
                         const struct timeval *timeout)
{
  if (!usable(tcp) || simulated(tcp) || connection_set == NULL || timeout == NULL)
    return;
  /* Example: 3 connections give mask 0b111. At 64 or more all bits are taken, since shifting by 64
     is undefined. */
  uint64_t mask = num_connections >= 64 ? UINT64_MAX : (UINT64_C(1) << num_connections) - 1;
  struct timeval now, end;
  gettimeofday(&now, NULL);
  end.tv_sec = now.tv_sec + timeout->tv_sec;
  /* Microseconds past a second carry into seconds: now 0.9 s plus a 0.3 s timeout gives an end of
     1.2 s. */
  end.tv_usec = now.tv_usec + timeout->tv_usec;
  end.tv_sec += end.tv_usec / 1000000;
  end.tv_usec %= 1000000;
  /* A zero timeout polls exactly once. */
  if (timeout->tv_sec == 0 && timeout->tv_usec == 0) {
    if (!poll_events(tcp, mask, connection_set))
      *connection_set = 0;
    return;
  }
  /* Polls until the deadline passes; a timeout shorter than the sleep still allows a single poll. */
  while (now.tv_sec < end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_usec < end.tv_usec)) {
    if (poll_events(tcp, mask, connection_set))
      return;
    /* Sleeps 100 ms between polls, so an event can go unseen for up to that long. */
    struct timespec delay = {0, SELECT_SLEEP_US * 1000};
    nanosleep(&delay, NULL);
    gettimeofday(&now, NULL);
  }
  *connection_set = 0;
}

void qor_jorl_tcp_tcpe_config(qor_tcp_t *tcp, bool disable_silly_window_avoidance,
                              bool disable_slow_start)
{
  if (!usable(tcp))
    return;
  /* Each bool is written into a single bit as 1 or 0. */
  set_field(tcp, E_TCPE_CFG, 1, 1, disable_silly_window_avoidance);
  set_field(tcp, E_TCPE_CFG, 0, 1, disable_slow_start);
}

void qor_jorl_tcp_tx_config(qor_tcp_t *tcp, bool disable_timeout_flush,
                            bool disable_fifo2klvl_flush, uint32_t flush_timeout_period)
{
  if (!usable(tcp))
    return;
  set_field(tcp, E_TX_FIFO_CFG, 1, 1, disable_timeout_flush);
  set_field(tcp, E_TX_FIFO_CFG, 0, 1, disable_fifo2klvl_flush);
  set_field(tcp, E_TX_FIFO_PERIOD, 0, 32, flush_timeout_period);
}

void qor_jorl_tcp_timer_config(qor_tcp_t *tcp, bool timEna, uint32_t slowUpdInterval,
                               uint32_t fastUpdInterval, uint32_t updInterval)
{
  /* Aborts on a NULL handle but, unlike the other calls, still writes while errors are pending. */
  qor_jorl_tcp_check_handle(tcp);
  set_field(tcp, E_SA_TIM_CFG, 31, 1, timEna);
  /* Values are masked to their field widths first: slowUpdInterval 0x13 stores 0x3. */
  set_field(tcp, E_SA_TIM_CFG, 8, 4, slowUpdInterval & 0xF);
  set_field(tcp, E_SA_TIM_CFG, 4, 2, fastUpdInterval & 3);
  set_field(tcp, E_SA_TIM_CFG, 0, 2, updInterval & 3);
}

void qor_jorl_tcp_sized_stream_setup(qor_tcp_t *tcp, uint16_t connection_id,
                                     const char *dest_stream, int enable,
                                     qor_tcp_sized_config_t config)
{
  qor_device_handle_t *device = tcp->device_handle;
  char name[128];
  /* The table key is the stream name with the TOE name as a prefix. */
  if (!qor_jorl_str_format(name, sizeof name, "%s.%s", tcp->toe_name,
                           dest_stream != NULL ? dest_stream : "")) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Failed to format stream name (%s).",
                     dest_stream != NULL ? dest_stream : "(null)");
    return;
  }
  const qor_rxdecoder_sized_t *entry =
      device->qorfile->rxdecoder_sized != NULL
          ? qor_hashtable_get(device->qorfile->rxdecoder_sized, name)
          : NULL;
  if (entry == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_TOE, "Unable to find rxdecoder_sized stream '%s'", name);
    return;
  }
  /* Bit 0 carries enable and bits 1-4 carry the stream id, with config added rather than ORed.
     Example: config 0, stream id 5 and enable 1 give 2*5 + 1 = 11. */
  uint32_t word = config + 2u * ((uint32_t)entry->stream_id & 0xFu);
  word = enable ? (word | 1u) : (word & ~1u);
  /* Stored at the connection's index in the named memory, on FPGA_A. */
  qor_jorl_set_mapped_memory_value(device, entry->mapped_memory_name, word, connection_id,
                                   FPGA_A);
}

/* ---- Printing ---- */

typedef struct toe_field {
  const char *name;
  uint16_t entry;
  /* Lowest bit of the field within the entry's 32-bit word. */
  uint8_t lo;
  uint8_t width;
} toe_field;

/* Field tables for qor_jorl_tcp_print_regs. Fields are printed in table order, each read
   separately even when several share an entry. */
static const toe_field tcpe_fields[] = {
    {"TcpeCoreType", 1024, 24, 8}, {"TcpeCoreMajorVers", 1024, 16, 8},
    {"TcpeCoreMinorVers", 1024, 0, 16}, {"SkipTimeWait", 1028, 8, 1},
    {"TcpeKeepTcb", 1028, 3, 1}, {"TcpePushDis", 1028, 2, 1},
    {"TcpeSillyWindowDis", 1028, 1, 1}, {"TcpeSlowStartDis", 1028, 0, 1},
};

static const toe_field tcpi_fields[] = {
    {"TcpiTimKeepAlive", 1280, 8, 8}, {"TcpiDupAckThresh", 1280, 4, 4},
    {"TcpiFastRecovEna", 1280, 3, 1}, {"TcpiFastReXmitEna", 1280, 22, 1},
    {"TcpiTimDelAck", 1280, 16, 2}, {"TcpiDelAckDis", 1284, 5, 1},
    {"TcpiProcAckCause", 1304, 8, 8}, {"TcpiProcDropCause", 1304, 16, 8},
    {"TcpiProcSendCause", 1304, 0, 8}, {"TcpiTimPersistMax", 1308, 8, 8},
    {"TcpiTimReXmitMax", 1308, 24, 8}, {"TcpiTimReXmitMin", 1308, 16, 8},
    {"TcpiTimPersistMin", 1308, 0, 8},
};

/* Followed by the 34 words of the control-block window. */
static const toe_field sa_fields[] = {
    {"SaTimSlowUpdInterval", 2308, 8, 4}, {"SaTimFastUpdInterval", 2308, 4, 2},
    {"SaTimEna", 2308, 31, 1}, {"SaTimIdleEna", 2308, 23, 1},
    {"SaTimReXmitEna", 2308, 21, 1}, {"SaTimKeepAliveEna", 2308, 20, 1},
    {"SaTimPushEna", 2308, 19, 1}, {"SaTimPersistEna", 2308, 18, 1},
    {"SaTimDelAckEna", 2308, 17, 1}, {"SaTimReXmitShiftMax", 2308, 12, 4},
    {"SaTimUpdInterval", 2308, 0, 2}, {"SaTimRes", 2312, 0, 28},
    {"SaTimPersistMax", 2316, 8, 8}, {"SaTimReXmitMax", 2316, 24, 8},
    {"SaTimReXmitMin", 2316, 16, 8}, {"SaTimPersistMin", 2316, 0, 8},
    {"SaProcConnOvflwDet", 2320, 6, 1}, {"SaProcConnFillLvl", 2320, 16, 10},
    {"SaTcbSelConnId", 2372, 0, 16}, {"SaReqStateTcpe", 2388, 9, 1},
    {"SaReqStateTcpi", 2388, 8, 1}, {"SaTcbAccSaDis", 2388, 6, 1},
    {"SaTcbAccTcpeDis", 2388, 5, 1}, {"SaTcbAccTcpiDis", 2388, 4, 1},
    {"SaTcbAccSglStepEna", 2388, 30, 1}, {"SaTcbAccSglStepStopSa", 2388, 2, 1},
    {"SaTcbAccSglStepMode", 2388, 29, 1}, {"SaTcbAccSglStepStopTcpe", 2388, 1, 1},
    {"SaTcbAccSglStepCnt", 2388, 16, 12}, {"SaLastClient", 2388, 12, 2},
    {"SaReqStateSa", 2388, 10, 1}, {"SaTcbAccSglStepStopTcpi", 2388, 0, 1},
    {"SaProcConnStatRdy", 2392, 30, 1}, {"SaProcConnStatId", 2392, 16, 12},
    {"SaProcConnDis", 2392, 15, 1}, {"SaProcConnId", 2392, 0, 12},
    {"SaTimerTickCnt", 2412, 0, 32},
};

static const toe_field tcb_fields[] = {
    {"TcbTimeReXmit", 2452, 24, 8}, {"TcbFlSndRst", 2456, 23, 1},
    {"TcbFlAckNow", 2460, 30, 1}, {"TcbState", 2468, 24, 4},
    {"TcbL23RemoteMacAddrLow", 2536, 0, 32}, {"TcbL23RemoteMacAddrHigh", 2540, 0, 16},
    {"TcbL23RemoteIp", 2544, 0, 32}, {"TcbL23LocalPort", 2552, 0, 16},
    {"TcbL23RemotePort", 2552, 16, 16}, {"TcbFlSndFinReqSw", 2556, 19, 1},
    {"TcbMaxSegSize", 2556, 0, 16},
};

static const toe_field etlm_fields[] = {
    {"EtlmLocMacAddrLsb", 4096, 0, 24}, {"EtlmLocMacAddrMsb", 4100, 0, 24},
    {"EtlmLocIpAddr", 4104, 0, 32}, {"EtlmCoreType", 4112, 24, 8},
    {"EtlmCoreMajorVers", 4112, 16, 8}, {"EtlmCoreMinorVers", 4112, 0, 16},
};

static const toe_field etlm_rx_fields[] = {
    {"EtlmEvNewBytes", 4352, 3, 1}, {"EtlmInbandFcsEn", 4352, 2, 1},
    {"EtlmDisRxCsum", 4352, 1, 1}, {"EtlmDisArpReply", 4352, 0, 1},
    {"EtlmRxInputFillLvl", 4512, 1, 8}, {"EtlmRxInputEmpty", 4512, 0, 1},
    {"EtlmRxInputCntFull", 4516, 0, 32}, {"EtlmRxInputCntOvflw", 4520, 0, 32},
    {"EtlmRxInputCntTrunc", 4524, 0, 32}, {"EtlmRxInputCntDiscd", 4528, 0, 32},
    {"EtlmRxMatchUnitPktCount", 4532, 0, 32}, {"EtlmRxFifoCtrlReadSeqNr", 4536, 0, 32},
    {"EtlmRxFifoCtrlRcvSeqOff", 4540, 0, 32},
};

static const toe_field etlm_tx_fields[] = {
    {"EtlmTxCfgBit", 4608, 0, 1}, {"EtlmTxWinSize", 4620, 0, 32},
    {"EtlmTxFifoCtrlDisTimeoutFlush", 4624, 1, 1},
    {"EtlmTxFifoCtrlDisFifo2kLvlFlush", 4624, 0, 1},
    {"EtlmTxFifoCtrlTimeoutPeriod", 4628, 0, 32},
    {"EtlmTxFifoCtrlAlmostFullThresh", 4632, 0, 32}, {"EtlmTxStatTxPck", 4768, 0, 32},
    {"EtlmTxStatBuildPktIpId", 4772, 16, 16}, {"EtlmTxStatBuildPktBytC", 4772, 4, 12},
    {"EtlmTxStatBuildPktPckTx", 4772, 0, 4}, {"EtlmTxStatBufRdAssertSizeFifo", 4776, 2, 1},
    {"EtlmTxStatBufRdAssertDataFifo", 4776, 1, 1},
    {"EtlmTxStatBufRdAssertDataRdFifo", 4776, 0, 1},
    {"EtlmTxFifoCtrlWriteSeqNr", 4780, 0, 32}, {"EtlmTxFifoCtrlSndSeqOff", 4784, 0, 32},
};

/* Expands to the table and its element count, the last two arguments of print_section. */
#define FIELDS(table) table, sizeof table / sizeof table[0]

/* 34 consecutive words starting at entry 2432, spaced four entries apart. */
#define TCB_WINDOW_WORDS 34
#define E_TCB_WINDOW 2432

/* Prints one field; false once a read has left errors (nothing printed
   for it, so a failed read never shows as a value). */
static bool print_field(qor_tcp_t *tcp, const char *name, int entry, unsigned lo,
                        unsigned width)
{
  uint32_t word = read_entry(tcp, entry);
  if (qor_jorl_check_for_errors(tcp->device_handle))
    return false;
  /* Only the field is printed, shifted down to bit 0, as 8 hex digits. */
  printf("%40s: %08x\n", name, get_field(word, lo, width));
  return true;
}

static bool print_section(qor_tcp_t *tcp, const char *heading, const toe_field *fields,
                          size_t count)
{
  /* The heading is printed even when the first read then fails. */
  puts(heading);
  for (size_t i = 0; i < count; i++)
    if (!print_field(tcp, fields[i].name, fields[i].entry, fields[i].lo, fields[i].width))
      return false;
  return true;
}

void qor_jorl_tcp_print_regs(qor_tcp_t *tcp)
{
  if (!usable(tcp))
    return;
  /* Sections print in order and stop at the first failed read, so the output ends at the last good
     field. */
  if (!print_section(tcp, "TCPE Registers", FIELDS(tcpe_fields))
      || !print_section(tcp, "TCPI Registers", FIELDS(tcpi_fields))
      || !print_section(tcp, "SA Registers", FIELDS(sa_fields)))
    return;
  for (int k = 0; k < TCB_WINDOW_WORDS; k++) {
    char name[24];
    snprintf(name, sizeof name, "SaTcbAccData%d", k);
    /* Names run from SaTcbAccData0 to SaTcbAccData33. */
    if (!print_field(tcp, name, E_TCB_WINDOW + 4 * k, 0, 32))
      return;
  }
  if (!print_section(tcp, "Mapped TCB Registers", FIELDS(tcb_fields))
      || !print_section(tcp, "ETLM Registers", FIELDS(etlm_fields))
      || !print_section(tcp, "ETLM_RX Registers", FIELDS(etlm_rx_fields)))
    return;
  print_section(tcp, "ETLM_TX Registers", FIELDS(etlm_tx_fields));
}

/* Names of the state codes; code 12 and codes above 13 have none. */
static const char *state_name(uint32_t state)
{
  /* The index is the state code, from 0 for CLOSED up to 13 for CLOSED_DATA_PENDING. */
  static const char *const names[] = {
      "CLOSED",     "LISTEN",  "SYN_SENT", "SYN_RECEIVED", "ESTABLISHED",
      "CLOSE_WAIT", "FIN_WAIT", "CLOSING", "LAST_ACK",     "FIN_WAIT_2",
      "TIME_WAIT",  "CLEAR_TCB", "",       "CLOSED_DATA_PENDING"};
  /* Codes out of range print as an empty name. */
  return state < sizeof names / sizeof names[0] ? names[state] : "";
}

/* "address:port" into a buffer of 32 bytes, which always holds it. */
static void format_endpoint(char *buffer, size_t size, const struct in_addr *address,
                            unsigned port)
{
  char dotted[16];
  /* A failed conversion prints an empty address but keeps the row. */
  if (!qor_jorl_ip_addr_to_str(dotted, sizeof dotted, address))
    dotted[0] = '\0';
  if (!qor_jorl_str_format(buffer, size, "%s:%u", dotted, port))
    buffer[0] = '\0';
}

void qor_jorl_tcp_print_status(qor_tcp_t *tcp)
{
  if (!usable(tcp))
    return;
  puts("QorTCP Connections");
  puts("Conn ID     Local Address             Foreign Address           State               "
       "TX window size");
  /* The local IP is read once from the engine, not taken from the handle. */
  struct in_addr local_ip = {htonl(read_entry(tcp, E_ETLM_IP))};
  /* Every slot up to QOR_TCP_MAX_CONNECTIONS is listed, not just the handle's connections. */
  for (uint16_t connection = 0; connection < QOR_TCP_MAX_CONNECTIONS; connection++) {
    qor_tcp_connection_status_t status = {0};
    /* Status selects the connection, so the port read next belongs to it. */
    qor_jorl_tcp_status(tcp, connection, &status);
    uint32_t local_port = get_field(read_entry(tcp, E_TCB_PORTS), 0, 16);
    /* Writes the tx window id so that the size read back belongs to this connection; the selected
       window stays changed afterwards. */
    set_field(tcp, E_TX_WIN_ID, 0, 32, connection);
    uint32_t window = read_entry(tcp, E_TX_WIN_SIZE);
    /* Checked once per row after all its reads, so a failure drops the whole row and ends the
       table without the closing rule. */
    if (qor_jorl_check_for_errors(tcp->device_handle))
      return;
    char local[32], remote[32];
    format_endpoint(local, sizeof local, &local_ip, local_port);
    format_endpoint(remote, sizeof remote, &status.remote_ip, status.remote_port);
    /* Address columns are padded to 21 characters and the state to 19. */
    printf("%7d     %-21s     %-21s     %-19s %ld\n", connection, local, remote,
           state_name(status.state), (long)window);
  }
  /* A rule of 75 dashes; the last byte holds the terminator. */
  char rule[76];
  memset(rule, '-', sizeof rule - 1);
  rule[sizeof rule - 1] = '\0';
  puts(rule);
}
