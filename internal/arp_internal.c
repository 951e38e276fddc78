#define _POSIX_C_SOURCE 200809L
#include "arp_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers.h"
#include "pcie_streams.h"
#include "threading_internal.h"
#include "utils_internal.h"

#define SLOT_BYTES 16
#define SLOT_EOF 0x1u
#define SLOT_SOF 0x2u
#define PHASE_BIT 0x200u
#define BUFFER_BITS 0x1FFu
#define BUFFER_MEMORY 1024
#define BUFFER_ALIGN 4096
#define SEND_POLLS 999999
#define ARP_FRAME_BYTES 42
#define CLIENT_FRAME_BYTES 1500
#define CLIENT_RECV_POLLS 10000
#define LEARNED_LIFETIME 60
#define LOOKUP_ATTEMPTS 5
#define ARP_BUCKETS 100
#define IP_TEXT 16

static void sleep_microseconds(long microseconds)
{
  struct timespec delay = {microseconds / 1000000, (microseconds % 1000000) * 1000};
  nanosleep(&delay, NULL);
}

/* ---- Ring indices ---- */

/* The card's index is read with acquire so that the buffer contents it
   announces are seen; the host's is published with release after the
   buffer is written (or read out). */
static uint32_t load_index(volatile uint32_t *index)
{
  return __atomic_load_n(index, __ATOMIC_ACQUIRE);
}

static void publish_index(pcie_ring_stream_t *ring, uint32_t value)
{
  __atomic_store_n(ring->card_sw_idx, value, __ATOMIC_RELEASE);
  ring->sw_idx = value;
}

/* The index after `index`: the buffer number counts up to buffer_num - 1,
   then wraps to 0 with the phase bit flipped, so that a host one lap ahead
   of the card (same buffer, other phase: ring full) differs from a host
   level with it (equal indices: ring empty). */
static uint32_t next_index(uint32_t index, uint32_t buffer_num)
{
  uint32_t next = index + 1;
  if (((next & ~PHASE_BIT) % buffer_num) == 0)
    next = (index & PHASE_BIT) ? 0 : PHASE_BIT;
  return next;
}

static uint64_t get_le64(const uint8_t *bytes)
{
  uint64_t value = 0;
  for (int k = 7; k >= 0; k--)
    value = value << 8 | bytes[k];
  return value;
}

static void put_le64(uint8_t *bytes, uint64_t value)
{
  for (int k = 0; k < 8; k++)
    bytes[k] = (uint8_t)(value >> (8 * k));
}

/* ---- Frame path ---- */

/* Frees a ring and whatever of its buffers was allocated; NULL is skipped. */
static void free_ring(pcie_ring_stream_t *ring)
{
  if (ring == NULL)
    return;
  if (ring->buffers != NULL)
    for (uint32_t i = 0; i < ring->buffer_num; i++)
      free(ring->buffers[i]);
  free(ring->buffers);
  free(ring->buffer_sizes);
  free(ring);
}

void padder_destroy(qor_device_handle_t *device, qor_up_mac_frame_context_t *context)
{
  (void)device;
  if (context == NULL)
    return;
  free_ring(context->sfh);
  free_ring(context->sth);
  free(context->remainder_buffer);
  free(context);
}

/* A ring of QOR_UP_MAC_BUFFERS empty buffer slots, or NULL with nothing
   left allocated. */
static pcie_ring_stream_t *new_ring(const char *name)
{
  pcie_ring_stream_t *ring = calloc(1, sizeof *ring);
  if (ring == NULL)
    return NULL;
  ring->name = name;
  ring->buffer_num = QOR_UP_MAC_BUFFERS;
  ring->buffer_sizes = calloc(QOR_UP_MAC_BUFFERS, sizeof *ring->buffer_sizes);
  ring->buffers = calloc(QOR_UP_MAC_BUFFERS, sizeof *ring->buffers);
  if (ring->buffer_sizes == NULL || ring->buffers == NULL) {
    free_ring(ring);
    return NULL;
  }
  return ring;
}

/* Gives every buffer of the ring page-aligned, zeroed memory and a size of
   `frame_size` bytes; false after error 312 (buffers already made stay for
   padder_destroy). */
static bool align_buffers(qor_device_handle_t *device, pcie_ring_stream_t *ring,
                          const char *which, uint8_t frame_size)
{
  for (uint32_t i = 0; i < ring->buffer_num; i++) {
    ring->buffer_sizes[i] = frame_size;
    int result = posix_memalign(&ring->buffers[i], BUFFER_ALIGN, BUFFER_MEMORY);
    if (result != 0) {
      ring->buffers[i] = NULL;
      QOR_REPORT_ERROR(device, QOR_ERR_PADDER_ALLOCATION,
                       "Failed to page align %s %s ring buffers (%s)", which, ring->name,
                       strerror(result));
      return false;
    }
    memset(ring->buffers[i], 0, BUFFER_MEMORY);
  }
  return true;
}

qor_up_mac_frame_context_t *qor_jorl_open_up_mac(qor_device_handle_t *device,
                                                 const char *ch2_port,
                                                 const char *sfh_name,
                                                 const char *sth_name,
                                                 const char *frame_reg)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  if (ch2_port == NULL || sfh_name == NULL || sth_name == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_PADDER_ARGUMENT, "Error generating padder context");
    return NULL;
  }
  qor_up_mac_frame_context_t *context = calloc(1, sizeof *context);
  if (context != NULL) {
    context->sfh = new_ring(sfh_name);
    context->sth = new_ring(sth_name);
  }
  if (context == NULL || context->sfh == NULL || context->sth == NULL) {
    padder_destroy(device, context);
    QOR_REPORT_ERROR(device, QOR_ERR_PADDER_ALLOCATION, "Error generating padder context");
    return NULL;
  }
  context->port = ch2_port;
  context->frame_size = QOR_UP_MAC_FRAME_SIZE;
  context->frame_reg = frame_reg;
  context->sfh->stream = qor_get_pcie_stream(device, sfh_name);
  context->sth->stream = qor_get_pcie_stream(device, sth_name);
  if (!align_buffers(device, context->sfh, "SFH", context->frame_size)
      || !align_buffers(device, context->sth, "STH", context->frame_size)) {
    padder_destroy(device, context);
    return NULL;
  }
  if (frame_reg != NULL)
    qor_set_scalar(device, frame_reg, context->frame_size / SLOT_BYTES, FPGA_ANY);
  qor_setup_pcie_stream_ringbuffer(device, context->sfh->stream, context->sfh->buffer_num,
                                   context->sfh->buffer_sizes, context->sfh->buffers,
                                   &context->sfh->hw_idx, &context->sfh->card_sw_idx);
  qor_setup_pcie_stream_ringbuffer(device, context->sth->stream, context->sth->buffer_num,
                                   context->sth->buffer_sizes, context->sth->buffers,
                                   &context->sth->card_sw_idx, &context->sth->hw_idx);
  pcie_ring_stream_t *rings[2] = {context->sfh, context->sth};
  for (int r = 0; r < 2; r++) {
    if (rings[r]->card_sw_idx == NULL || rings[r]->hw_idx == NULL) {
      /* The layer gave no index words: the set-up failed and said why. */
      qor_release_pcie_stream_ringbuffer(device, rings[0]->stream);
      qor_release_pcie_stream_ringbuffer(device, rings[1]->stream);
      padder_destroy(device, context);
      return NULL;
    }
  }
  /* Both indices start at 0 only once the card has seen the host's 0:
     a frame sent before that would be announced at a stale index. */
  for (int r = 0; r < 2; r++) {
    publish_index(rings[r], 0);
    while (load_index(rings[r]->hw_idx) != 0)
      ;
  }
  context->remainder_buffer = calloc(1, context->frame_size);
  if (context->remainder_buffer == NULL) {
    qor_release_pcie_stream_ringbuffer(device, context->sfh->stream);
    qor_release_pcie_stream_ringbuffer(device, context->sth->stream);
    padder_destroy(device, context);
    QOR_REPORT_ERROR(device, QOR_ERR_PADDER_ALLOCATION, "Error generating padder context");
    return NULL;
  }
  context->remainder_buffer_size = 0;
  return context;
}

uint32_t qor_jorl_close_up_mac(qor_device_handle_t *device, qor_up_mac_frame_context_t *context)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return QOR_ERR_ARP_SESSION_CLOSE;
  if (context == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_ARP_SESSION_CLOSE, "Error closing arp query session");
    return 1;
  }
  qor_release_pcie_stream_ringbuffer(device, context->sfh->stream);
  qor_release_pcie_stream_ringbuffer(device, context->sth->stream);
  padder_destroy(device, context);
  return 0;
}

uint32_t qor_jorl_up_mac_send(qor_device_handle_t *device,
                              qor_up_mac_frame_context_t *context, const void *packet,
                              size_t packet_size)
{
  if (packet_size == 0)
    return 0;
  pcie_ring_stream_t *ring = context->sfh;
  const uint8_t *bytes = packet;
  size_t offset = 0;
  unsigned long polls = 0;
  bool first = true;
  while (offset < packet_size) {
    uint32_t next = next_index(ring->sw_idx, ring->buffer_num);
    while ((load_index(ring->hw_idx) ^ PHASE_BIT) == next) {
      if (++polls > SEND_POLLS) {
        QOR_REPORT_ERROR(device, QOR_ERR_RING_BUFFER_TIMEOUT, "Timeout on ring buffer for SFH %s",
                         ring->name);
        return 1;
      }
    }
    uint32_t b = ring->sw_idx & BUFFER_BITS;
    uint8_t *buffer = ring->buffers[b];
    uint64_t slots = ring->buffer_sizes[b] / SLOT_BYTES;
    for (uint64_t s = 0; s < slots; s++) {
      uint8_t *slot = buffer + s * SLOT_BYTES;
      size_t remaining = packet_size - offset;
      size_t n = remaining < 8 ? remaining : 8;
      memset(slot, 0, 8);
      memcpy(slot, bytes + offset, n);
      uint64_t flags = (uint64_t)((n - 1) & 7) << 2;
      if (first)
        flags |= SLOT_SOF;
      if (remaining <= 8)
        flags |= SLOT_EOF;
      put_le64(slot + 8, flags);
      first = false;
      offset += n;
    }
    publish_index(ring, next);
  }
  return 0;
}

/* One receive call's progress through the caller's buffer. */
typedef struct receive_state {
  uint8_t *packet;
  size_t capacity;
  size_t stored;
  bool in_frame; /* consumed part of a frame without its end */
  bool eof;
} receive_state;

/* Takes one to-host slot. A start slot always carries 8 bytes; bytes
   beyond the caller's capacity are dropped but the frame's slots are still
   consumed up to its end. */
static void consume_slot(qor_up_mac_frame_context_t *context, receive_state *state,
                         const uint8_t *slot)
{
  uint64_t flags = get_le64(slot + 8);
  if (context->skipping) {
    if (flags & SLOT_EOF)
      context->skipping = false;
    return;
  }
  size_t n = (flags & SLOT_SOF) ? 8 : (size_t)((flags >> 2) & 7) + 1;
  for (size_t k = 0; k < n && state->stored < state->capacity; k++)
    state->packet[state->stored++] = slot[k];
  state->in_frame = true;
  if (flags & SLOT_EOF)
    state->eof = true;
}

/* Ends a receive that ran out of slots: a frame cut off before its end is
   skipped to its end by the next call, never returned in two parts. */
static size_t finish_receive(qor_up_mac_frame_context_t *context, const receive_state *state)
{
  if (state->in_frame && !state->eof)
    context->skipping = true;
  return state->stored;
}

size_t qor_jorl_up_mac_recv(qor_device_handle_t *device, qor_up_mac_frame_context_t *context,
                            void *packet, size_t size_bytes, uint32_t timeout)
{
  (void)device;
  receive_state state = {packet, size_bytes, 0, false, false};
  uint32_t used = 0;
    /* Slots kept back by the previous call come before anything new on the
       ring, so a frame's bytes stay in order. */
  while (used < context->remainder_buffer_size && !state.eof)
    consume_slot(context, &state, context->remainder_buffer + SLOT_BYTES * used++);
  memmove(context->remainder_buffer, context->remainder_buffer + SLOT_BYTES * used,
          SLOT_BYTES * (context->remainder_buffer_size - used));
  context->remainder_buffer_size -= used;
  if (state.eof)
    return state.stored;

  pcie_ring_stream_t *ring = context->sth;
  uint32_t remainder_slots = context->frame_size / SLOT_BYTES;
  uint32_t empty_polls = 0;
  for (;;) {
    if (load_index(ring->hw_idx) == ring->sw_idx) {
      empty_polls++;
      if (empty_polls >= timeout)
        return finish_receive(context, &state);
      sleep_microseconds(1);
      continue;
    }
    uint32_t b = ring->sw_idx & BUFFER_BITS;
    const uint8_t *buffer = ring->buffers[b];
    uint64_t slots = ring->buffer_sizes[b] / SLOT_BYTES;
    /* The count comes from the card: never beyond the slots before it. */
    uint64_t count = get_le64(buffer + ring->buffer_sizes[b] - SLOT_BYTES) & 0xFFFFFFFFu;
    if (count > slots - 1)
      count = slots - 1;
    uint64_t s = 0;
    while (s < count && !state.eof)
      consume_slot(context, &state, buffer + SLOT_BYTES * s++);
    uint64_t left = count - s;
    if (left > remainder_slots - context->remainder_buffer_size)
      left = remainder_slots - context->remainder_buffer_size;
    memcpy(context->remainder_buffer + SLOT_BYTES * context->remainder_buffer_size,
           buffer + SLOT_BYTES * s, SLOT_BYTES * left);
    context->remainder_buffer_size += (uint32_t)left;
    publish_index(ring, next_index(ring->sw_idx, ring->buffer_num));
    if (state.eof)
      return state.stored;
  }
}

/* ---- ARP ---- */

void qor_jorl_arp_build_request(uint8_t frame[42], const struct ether_addr *local_mac,
                                const struct in_addr *local_ip, const struct in_addr *target)
{
  static const uint8_t head[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
  memset(frame, 0xFF, 6);
  memcpy(frame + 6, local_mac->ether_addr_octet, 6);
  memcpy(frame + 12, head, sizeof head);
  memcpy(frame + 22, local_mac->ether_addr_octet, 6);
  memcpy(frame + 28, &local_ip->s_addr, 4);
  memset(frame + 32, 0, 6);
  memcpy(frame + 38, &target->s_addr, 4);
}

/* Whether the client should go on; written by qor_jorl_arp_stop_client. */
static bool is_running(qor_arp_context_t *context)
{
  return __atomic_load_n(&context->client_running, __ATOMIC_ACQUIRE);
}

/* Hands one line to the application's log callback, when it gave one. */
static void log_text(qor_arp_context_t *context, const char *text)
{
  if (context->log_arp_activity != NULL)
    context->log_arp_activity(text);
}

/* Learns an ARP reply. Returns false when the thread must end. */
/* Takes the table's lock itself; the log callback runs after the lock is
   released, so a callback that calls back into the table cannot deadlock. */
static bool learn_reply(qor_arp_context_t *context, const uint8_t *frame)
{
  struct ether_addr mac;
  struct in_addr ip;
  memcpy(mac.ether_addr_octet, frame + 22, 6);
  memcpy(&ip.s_addr, frame + 28, 4);
  char key[IP_TEXT];
  int error = pthread_mutex_lock(&context->arp_mutex);
  if (error != 0) {
    char text[128];
    snprintf(text, sizeof text, "Error receiving ARP reply: %s", strerror(error));
    log_text(context, text);
    return false;
  }
  if (!qor_jorl_ip_addr_to_str(key, sizeof key, &ip)) {
    pthread_mutex_unlock(&context->arp_mutex);
    log_text(context, "Failed to update ARP table.");
    return false;
  }
  arp_entry_t *entry = qor_hashtable_get(&context->arp_table, key);
  time_t now = time(NULL);
  if (entry != NULL) {
    /* An entry the application set stays as it set it. */
    if (entry->timeout != 0) {
      entry->mac = mac;
      entry->timeout = now + LEARNED_LIFETIME;
    }
  } else {
    entry = malloc(sizeof *entry);
    if (entry == NULL || qor_hashtable_put(&context->arp_table, key, entry) == NULL) {
      free(entry);
      pthread_mutex_unlock(&context->arp_mutex);
      log_text(context, "Failed to update ARP table.");
      return false;
    }
    *entry = (arp_entry_t){.mac = mac, .ip = ip, .timeout = now + LEARNED_LIFETIME};
  }
  error = pthread_cond_broadcast(&context->arp_cv);
  int unlock_error = pthread_mutex_unlock(&context->arp_mutex);
  if (error == 0)
    error = unlock_error;
  if (error != 0) {
    char text[128];
    snprintf(text, sizeof text, "Error receiving ARP reply: %s", strerror(error));
    log_text(context, text);
    return false;
  }
  if (context->log_arp_activity != NULL) {
    char mac_text[18], ip_text[IP_TEXT], text[128];
    qor_jorl_ether_addr_to_str(mac_text, sizeof mac_text, &mac);
    qor_jorl_ip_addr_to_str(ip_text, sizeof ip_text, &ip);
    snprintf(text, sizeof text, "ARP REPLY: from %s (%s)\n", mac_text, ip_text);
    context->log_arp_activity(text);
  }
  return true;
}

/* An ARP reply: EtherType 0x0806, hardware 1, protocol 0x0800, operation
   2, and only when it is long enough to hold the whole ARP packet. */
static bool is_arp_reply(const uint8_t *frame, size_t length)
{
  return length >= ARP_FRAME_BYTES && frame[12] == 0x08 && frame[13] == 0x06
         && frame[14] == 0x00 && frame[15] == 0x01 && frame[16] == 0x08 && frame[17] == 0x00
         && frame[20] == 0x00 && frame[21] == 0x02;
}

/* The client thread: the only receiver on the path while the handle lives.
   Runs until qor_jorl_arp_stop_client clears client_running (seen once the
   current receive has returned) or the table can no longer be updated. */
void *arp_client_thread(void *arg)
{
  qor_arp_context_t *context = arg;
  uint8_t *frame = malloc(CLIENT_FRAME_BYTES);
  if (frame == NULL) {
    log_text(context, "Failed to update ARP table.");
    return NULL;
  }
  while (is_running(context)) {
    size_t length = qor_jorl_up_mac_recv(context->device_handle, context->up_mac, frame,
                                         CLIENT_FRAME_BYTES, CLIENT_RECV_POLLS);
    if (length == 0) {
      sleep_microseconds(10000);
      continue;
    }
    if (!is_arp_reply(frame, length)) {
      if (context->handle_up_packet != NULL)
        context->handle_up_packet(frame, length);
      continue;
    }
    /* Only replies to this host are learned: a reply aimed elsewhere must
       not redirect this host's traffic. */
    if (memcmp(frame + 38, &context->local_ip.s_addr, 4) != 0)
      continue;
    if (!learn_reply(context, frame))
      break;
  }
  free(frame);
  return NULL;
}

static void free_entry(void *value) { free(value); }

/* Every resource is made before the thread starts and released in reverse
   order when a later step fails, so a NULL result leaves nothing behind. */
qor_arp_context_t *qor_jorl_arp_start_client(qor_device_handle_t *device,
                                             qor_up_mac_frame_context_t *frame_context,
                                             const struct ether_addr *local_mac,
                                             const struct in_addr *local_ip,
                                             qor_handle_up_packet_fn handle_up_packet,
                                             qor_log_arp_activity_fn log_arp_activity)
{
  qor_arp_context_t *context = calloc(1, sizeof *context);
  if (context == NULL || qor_hashtable_init(&context->arp_table, ARP_BUCKETS) != 0) {
    free(context);
    QOR_REPORT_ERROR(device, QOR_ERR_ARP_ALLOCATION, "Failed to allocate memory for ARP context.");
    return NULL;
  }
  context->device_handle = device;
  context->up_mac = frame_context;
  context->local_mac = *local_mac;
  context->local_ip = *local_ip;
  context->handle_up_packet = handle_up_packet;
  context->log_arp_activity = log_arp_activity;
  context->client_running = true;
  if (!qor_jorl_thread_mutex_init(device, &context->arp_mutex, NULL)) {
    qor_hashtable_destroy(&context->arp_table);
    free(context);
    return NULL;
  }
  if (!qor_jorl_thread_cond_init(device, &context->arp_cv, NULL)) {
    pthread_mutex_destroy(&context->arp_mutex);
    qor_hashtable_destroy(&context->arp_table);
    free(context);
    return NULL;
  }
  if (!qor_jorl_thread_create(device, &context->client_thread, NULL, arp_client_thread,
                              context)) {
    pthread_cond_destroy(&context->arp_cv);
    pthread_mutex_destroy(&context->arp_mutex);
    qor_hashtable_destroy(&context->arp_table);
    free(context);
    return NULL;
  }
  return context;
}

/* Order matters: the thread is joined before the table, the condition and
   the lock it uses are destroyed. */
bool qor_jorl_arp_stop_client(qor_arp_context_t *context)
{
  if (context == NULL)
    return true;
  __atomic_store_n(&context->client_running, false, __ATOMIC_RELEASE);
  if (!qor_jorl_thread_join(context->device_handle, context->client_thread, NULL))
    return false;
  qor_hashtable_destroy_cb(&context->arp_table, free_entry);
  pthread_cond_destroy(&context->arp_cv);
  pthread_mutex_destroy(&context->arp_mutex);
  free(context);
  return true;
}

/* The valid entry of `ip`, removing a stale one. Requires: the lock held. */
static arp_entry_t *get_entry_locked(qor_arp_context_t *context, const struct in_addr *ip)
{
  char key[IP_TEXT];
  if (!qor_jorl_ip_addr_to_str(key, sizeof key, ip))
    return NULL;
  arp_entry_t *entry = qor_hashtable_get(&context->arp_table, key);
  if (entry == NULL || entry->timeout == 0)
    return entry;
  if (entry->timeout < time(NULL)) {
    qor_hashtable_remove(&context->arp_table, key);
    free(entry);
    return NULL;
  }
  return entry;
}

bool qor_jorl_arp_get_entry(qor_arp_context_t *context, const struct in_addr *ip,
                            struct ether_addr *mac)
{
  if (!qor_jorl_thread_mutex_lock(context->device_handle, &context->arp_mutex))
    return false;
  arp_entry_t *entry = get_entry_locked(context, ip);
  if (entry != NULL && mac != NULL)
    *mac = entry->mac;
  bool unlocked = qor_jorl_thread_mutex_unlock(context->device_handle, &context->arp_mutex);
  return entry != NULL && unlocked;
}

const struct ether_addr *qor_jorl_arp_get_entry_pointer(qor_arp_context_t *context,
                                                        const struct in_addr *ip)
{
  if (!qor_jorl_thread_mutex_lock(context->device_handle, &context->arp_mutex))
    return NULL;
  arp_entry_t *entry = get_entry_locked(context, ip);
  if (entry != NULL)
    entry->handed_out = entry->mac;
  bool unlocked = qor_jorl_thread_mutex_unlock(context->device_handle, &context->arp_mutex);
  return entry != NULL && unlocked ? &entry->handed_out : NULL;
}

void qor_jorl_arp_set_entry(qor_arp_context_t *context, const struct in_addr *ip,
                            const struct ether_addr *mac)
{
  qor_device_handle_t *device = context->device_handle;
  if (!qor_jorl_thread_mutex_lock(device, &context->arp_mutex))
    return;
  char key[IP_TEXT];
  if (!qor_jorl_ip_addr_to_str(key, sizeof key, ip)) {
    QOR_REPORT_ERROR(device, QOR_ERR_ARP_TABLE_UPDATE, "Failed to update ARP table");
  } else {
    arp_entry_t *entry = qor_hashtable_get(&context->arp_table, key);
    if (entry != NULL) {
      entry->mac = *mac;
      entry->timeout = 0;
    } else if ((entry = malloc(sizeof *entry)) == NULL
               || qor_hashtable_put(&context->arp_table, key, entry) == NULL) {
      free(entry);
      QOR_REPORT_ERROR(device, QOR_ERR_ARP_TABLE_UPDATE, "Failed to update ARP table");
    } else {
      *entry = (arp_entry_t){.mac = *mac, .ip = *ip, .timeout = 0};
    }
  }
  qor_jorl_thread_mutex_unlock(device, &context->arp_mutex);
}

/* Removes the entry of `ip`, static or learned; no entry is no error. */
void qor_jorl_arp_delete_entry(qor_arp_context_t *context, const struct in_addr *ip)
{
  qor_device_handle_t *device = context->device_handle;
  char key[IP_TEXT];
  if (!qor_jorl_ip_addr_to_str(key, sizeof key, ip)) {
    QOR_REPORT_ERROR(device, QOR_ERR_ADDRESS_FORMAT, "Failed to format IPv4 address as string: %s",
                     strerror(errno));
    return;
  }
  if (!qor_jorl_thread_mutex_lock(device, &context->arp_mutex))
    return;
  arp_entry_t *entry = qor_hashtable_get(&context->arp_table, key);
  if (entry != NULL) {
    qor_hashtable_remove(&context->arp_table, key);
    free(entry);
  }
  qor_jorl_thread_mutex_unlock(device, &context->arp_mutex);
}

bool qor_jorl_arp_lookup_entry(qor_arp_context_t *context, const struct in_addr *ip,
                               struct ether_addr *mac)
{
  qor_device_handle_t *device = context->device_handle;
  if (qor_jorl_arp_get_entry(context, ip, mac))
    return true;
  if (qor_jorl_check_for_errors(device))
    return false;
  uint8_t *request = malloc(CLIENT_FRAME_BYTES);
  if (request == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_ARP_ALLOCATION, "Failed to allocate memory for ARP packet.");
    return false;
  }
  qor_jorl_arp_build_request(request, &context->local_mac, &context->local_ip, ip);
    /* The lock is held from sending the request to waiting on the condition,
       so a reply that the client thread learns in between cannot be missed:
       its broadcast needs the lock that the wait releases. */
  for (int attempt = 0; attempt < LOOKUP_ATTEMPTS; attempt++) {
    if (!qor_jorl_thread_mutex_lock(device, &context->arp_mutex)) {
      free(request);
      return false;
    }
    qor_jorl_up_mac_send(device, context->up_mac, request, ARP_FRAME_BYTES);
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    thread_attempt_t waited =
        qor_jorl_thread_cond_timedwait(device, &context->arp_cv, &context->arp_mutex, &until);
    arp_entry_t *entry = waited == THREAD_ERROR ? NULL : get_entry_locked(context, ip);
    if (entry != NULL && mac != NULL)
      *mac = entry->mac;
    qor_jorl_thread_mutex_unlock(device, &context->arp_mutex);
    if (entry != NULL) {
      free(request);
      return true;
    }
  }
  free(request);
  return false;
}
