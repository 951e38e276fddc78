/*
 * Mock edition: the card's frame engines on ring-buffer streams. A stream
 * turned into a ring registers here; stepping moves whole buffers between
 * the host's ring and the card: to-card buffers are taken and their slots
 * reassembled into frames, queued to-host frames are packed into slots and
 * published with their slot count in the buffer's last slot. Ring indices
 * are read with acquire and published with release, as the card's DMA
 * engine orders its index writes after the data. An optional card thread
 * steps every ring until stopped; the ARP responder answers requests for
 * its address on the paired to-host ring.
 */
#define _POSIX_C_SOURCE 200809L
#include "mock.h"

#include <sched.h>
#include <stdlib.h>
#include <string.h>

/* One global list of rings, the responder table and the engine flags all share rings_lock, and
   every function that walks or changes them holds it. Each step drains every to-card ring before
   filling to-host rings, so a reply a responder queues while frames are taken can leave in that
   same step. Test code can also bypass the host rings: orvaneos_mock_ring_queue_frame feeds frames
   to a to-host ring, and orvaneos_mock_ring_take_frame pops frames the card took from a to-card
   ring. Registering a stream again replaces its earlier entry. */
#define SLOT_BYTES 16
/* An index keeps its buffer number in BUFFER_BITS and a phase bit that flips on each wrap, so a
   full ring and an empty one look different. */
#define PHASE_BIT 0x200u
#define BUFFER_BITS 0x1FFu
/* These flags sit in the little-endian second half of a slot, whose bits 2 to 4 hold the data byte
   count minus one. */
#define SLOT_EOF 0x1u
#define SLOT_SOF 0x2u
#define MAX_FRAME_BYTES 16384

typedef struct mock_frame {
  unsigned char *data;
  size_t size;
  struct mock_frame *next;
} mock_frame;

typedef struct mock_ring {
  qor_stream_handle_t *stream;
  orvane_context_t *context;
  qor_stream_direction direction;
  int id;
  uint32_t buffer_num;
  /* The host's arrays are borrowed, not copied, so the host must keep them alive until it
     unregisters. */
  const uint64_t *buffer_sizes; /* the host's arrays, valid while registered */
  void *const *buffers;
  volatile uint32_t *read_index;
  volatile uint32_t *write_index;
  uint32_t card_index;
  mock_frame *head, *tail; /* to-card: frames taken; to-host: frames queued */
  size_t sent; /* to-host: bytes of the head frame already placed */
  mock_bytes partial; /* to-card: the frame being reassembled */
  /* Set from a SOF slot until the next EOF slot, and slots outside a frame are skipped. */
  int in_frame;
  struct mock_ring *next;
} mock_ring;

typedef struct mock_responder {
  orvane_context_t *context;
  int sfh_id, sth_id;
  uint8_t ip[4];
  uint8_t mac[6];
} mock_responder;

#define MAX_RESPONDERS 8

static pthread_mutex_t rings_lock = PTHREAD_MUTEX_INITIALIZER;
static mock_ring *rings;
static mock_responder responders[MAX_RESPONDERS];
static int num_responders;
static pthread_t engine;
static int engine_running;
static int engine_stop;

static uint32_t load_index(volatile uint32_t *index)
{
  return __atomic_load_n(index, __ATOMIC_ACQUIRE);
}

static void publish_index(volatile uint32_t *index, uint32_t value)
{
  __atomic_store_n(index, value, __ATOMIC_RELEASE);
}

static uint32_t advance(uint32_t index, uint32_t buffer_num)
{
  /* For example, with three buffers the index runs 0, 1, 2, 0x200, 0x201, 0x202 and back to 0.
     With zero buffers it alternates between 0 and PHASE_BIT. */
  uint32_t next = index + 1;
  if (buffer_num == 0 || ((next & ~PHASE_BIT) % buffer_num) == 0)
    next = (index & PHASE_BIT) ? 0 : PHASE_BIT;
  return next;
}

static uint64_t get_le64(const unsigned char *bytes)
{
  uint64_t value = 0;
  for (int k = 7; k >= 0; k--)
    value = value << 8 | bytes[k];
  return value;
}

static void put_le64(unsigned char *bytes, uint64_t value)
{
  for (int k = 0; k < 8; k++)
    bytes[k] = (unsigned char)(value >> (8 * k));
}

static void free_frames(mock_frame *frame)
{
  while (frame != NULL) {
    mock_frame *next = frame->next;
    free(frame->data);
    free(frame);
    frame = next;
  }
}

static int append_frame(mock_ring *ring, const void *data, size_t size)
{
  mock_frame *frame = calloc(1, sizeof *frame);
  /* On allocation failure this returns -1 and the queue is left unchanged. */
  if (frame == NULL || (frame->data = malloc(size)) == NULL) {
    free(frame);
    return -1;
  }
  memcpy(frame->data, data, size);
  frame->size = size;
  if (ring->tail != NULL)
    ring->tail->next = frame;
  else
    ring->head = frame;
  ring->tail = frame;
  return 0;
}

static mock_ring *find_ring(orvane_context_t *context, qor_stream_direction direction, int id)
{
  /* The caller must hold rings_lock. */
  for (mock_ring *ring = rings; ring != NULL; ring = ring->next)
    if (ring->context == context && ring->direction == direction && ring->id == id)
      return ring;
  return NULL;
}

void mock_rings_register(qor_stream_handle_t *stream, orvane_context_t *context,
                         qor_stream_direction direction, int id, uint32_t buffer_num,
                         const uint64_t *buffer_sizes, void *const *buffers,
                         volatile uint32_t *read_index, volatile uint32_t *write_index)
{
  /* Dropping any earlier entry first means a stream appears at most once. If calloc then fails,
     the stream is left with no ring. */
  mock_rings_unregister(stream);
  mock_ring *ring = calloc(1, sizeof *ring);
  if (ring == NULL)
    return;
  *ring = (mock_ring){stream, context, direction, id, buffer_num, buffer_sizes, buffers,
                      read_index, write_index, 0, NULL, NULL, 0, {NULL, 0, 0}, 0, NULL};
  pthread_mutex_lock(&rings_lock);
  ring->next = rings;
  rings = ring;
  pthread_mutex_unlock(&rings_lock);
}

void mock_rings_unregister(qor_stream_handle_t *stream)
{
  pthread_mutex_lock(&rings_lock);
  for (mock_ring **slot = &rings; *slot != NULL; slot = &(*slot)->next)
    if ((*slot)->stream == stream) {
      mock_ring *ring = *slot;
      *slot = ring->next;
      /* Frames still queued and a half-built frame are freed along with the ring. */
      free_frames(ring->head);
      mock_bytes_free(&ring->partial);
      free(ring);
      break;
    }
  pthread_mutex_unlock(&rings_lock);
}

/* The reply of a responder to an ARP request frame, or 0 when it is none. */
static int arp_reply(const mock_responder *responder, const unsigned char *frame, size_t size,
                     unsigned char reply[42])
{
  static const unsigned char arp_head[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0, 1};
  /* A frame qualifies only if it is at least 42 bytes, bytes 12 to 21 equal arp_head, and bytes 38
     to 41 equal the responder's ip. */
  if (size < 42 || memcmp(frame + 12, arp_head, sizeof arp_head) != 0
      || memcmp(frame + 38, responder->ip, 4) != 0)
    return 0;
  /* The reply goes back to the MAC found at bytes 22 to 27 of the request. Byte 21 changes from
     arp_head's 1 to 2, and the requester's MAC and ip become the reply's target fields. */
  memcpy(reply, frame + 22, 6);
  memcpy(reply + 6, responder->mac, 6);
  memcpy(reply + 12, arp_head, sizeof arp_head);
  reply[21] = 2;
  memcpy(reply + 22, responder->mac, 6);
  memcpy(reply + 28, responder->ip, 4);
  memcpy(reply + 32, frame + 22, 10);
  return 1;
}

static void frame_arrived(mock_ring *ring, const unsigned char *data, size_t size)
{
  /* Every frame is queued for orvaneos_mock_ring_take_frame, whether or not a responder answers
     it. */
  append_frame(ring, data, size);
  for (int i = 0; i < num_responders; i++) {
    const mock_responder *responder = &responders[i];
    unsigned char reply[42];
    /* Only responders with the same context and this ring's id answer. A reply is dropped if no
       to-host ring is registered under sth_id. */
    if (responder->context != ring->context || responder->sfh_id != ring->id
        || !arp_reply(responder, data, size, reply))
      continue;
    mock_ring *sth = find_ring(ring->context, STREAM_TO_HOST, responder->sth_id);
    if (sth != NULL)
      append_frame(sth, reply, sizeof reply);
  }
}

/* Takes every buffer the host has published on a to-card ring. */
static int take_buffers(mock_ring *ring)
{
  int moved = 0;
  /* Loops until the card's index reaches the host's published write index. A buffer number beyond
     buffer_num stops the loop without advancing. */
  while (ring->card_index != load_index(ring->write_index)) {
    uint32_t b = ring->card_index & BUFFER_BITS;
    if (b >= ring->buffer_num)
      break;
    const unsigned char *buffer = ring->buffers[b];
    uint64_t slots = ring->buffer_sizes[b] / SLOT_BYTES;
    for (uint64_t s = 0; s < slots; s++) {
      const unsigned char *slot = buffer + s * SLOT_BYTES;
      uint64_t flags = get_le64(slot + 8);
      if (flags & SLOT_SOF) {
        ring->partial.size = 0;
        ring->in_frame = 1;
      }
      if (!ring->in_frame)
        continue; /* padding after the end of a frame */
      /* The count of 1 to 8 bytes comes from bits 2 to 4. For example, flags 0x1F is a single-slot
         frame of 8 bytes. */
      size_t n = (size_t)((flags >> 2) & 7) + 1;
      /* Bytes past MAX_FRAME_BYTES are dropped, and the frame is still delivered truncated at EOF. */
      if (ring->partial.size + n <= MAX_FRAME_BYTES)
        mock_bytes_append(&ring->partial, slot, n);
      if (flags & SLOT_EOF) {
        frame_arrived(ring, ring->partial.data, ring->partial.size);
        ring->partial.size = 0;
        ring->in_frame = 0;
      }
    }
    ring->card_index = advance(ring->card_index, ring->buffer_num);
    /* The read index is published after each buffer, so the host can reuse it right away. */
    publish_index(ring->read_index, ring->card_index);
    moved++;
  }
  return moved;
}

/* Packs queued frames into the to-host buffers the host has room for. */
static int fill_buffers(mock_ring *ring)
{
  int moved = 0;
  while (ring->head != NULL) {
    uint32_t next = advance(ring->card_index, ring->buffer_num);
    /* For example, with four buffers and the host's read index at 0, the card stops at index 3,
       since advancing would give 0x200, which equals 0 ^ PHASE_BIT. */
    if ((load_index(ring->read_index) ^ PHASE_BIT) == next)
      break; /* the host holds every other buffer */
    uint32_t b = ring->card_index & BUFFER_BITS;
    /* A buffer needs one data slot and the count slot. Anything smaller stops filling. */
    if (b >= ring->buffer_num || ring->buffer_sizes[b] < 2 * SLOT_BYTES)
      break;
    unsigned char *buffer = ring->buffers[b];
    uint64_t slots = ring->buffer_sizes[b] / SLOT_BYTES - 1;
    uint64_t placed = 0;
    while (placed < slots && ring->head != NULL) {
      mock_frame *frame = ring->head;
      /* sent carries a frame's progress across buffers, so a long frame can span several of them. */
      size_t remaining = frame->size - ring->sent;
      size_t n = remaining < 8 ? remaining : 8;
      unsigned char *slot = buffer + placed * SLOT_BYTES;
      /* Zeroing first leaves the bytes past n in a short slot as zero. */
      memset(slot, 0, SLOT_BYTES);
      memcpy(slot, frame->data + ring->sent, n);
      uint64_t flags = (uint64_t)((n - 1) & 7) << 2;
      if (ring->sent == 0)
        flags |= SLOT_SOF;
      ring->sent += n;
      if (ring->sent == frame->size) {
        flags |= SLOT_EOF;
        ring->head = frame->next;
        if (ring->head == NULL)
          ring->tail = NULL;
        free(frame->data);
        free(frame);
        ring->sent = 0;
      }
      put_le64(slot + 8, flags);
      placed++;
    }
    /* The last slot holds the number of data slots placed, little-endian in its first 8 bytes, and
       its other bytes are zero. */
    unsigned char *count = buffer + ring->buffer_sizes[b] - SLOT_BYTES;
    memset(count, 0, SLOT_BYTES);
    put_le64(count, placed);
    ring->card_index = next;
    publish_index(ring->write_index, ring->card_index);
    moved++;
  }
  return moved;
}

static int step_locked(void)
{
  int moved = 0;
  /* Taking runs before filling so that responder replies queued by the take phase go out in the
     same step. */
  for (mock_ring *ring = rings; ring != NULL; ring = ring->next)
    if (ring->direction == STREAM_FROM_HOST)
      moved += take_buffers(ring);
  for (mock_ring *ring = rings; ring != NULL; ring = ring->next)
    if (ring->direction == STREAM_TO_HOST)
      moved += fill_buffers(ring);
  return moved;
}

int orvaneos_mock_ring_step(void)
{
  pthread_mutex_lock(&rings_lock);
  int moved = step_locked();
  pthread_mutex_unlock(&rings_lock);
  return moved;
}

static void *engine_main(void *arg)
{
  (void)arg;
  pthread_mutex_lock(&rings_lock);
  while (!engine_stop) {
    int moved = step_locked();
    /* The lock is released between steps so that other calls can register rings or queue frames.
       When nothing moved, the thread yields instead of spinning on the lock. */
    pthread_mutex_unlock(&rings_lock);
    if (moved == 0)
      sched_yield();
    pthread_mutex_lock(&rings_lock);
  }
  pthread_mutex_unlock(&rings_lock);
  return NULL;
}

int orvaneos_mock_ring_engine_start(void)
{
  pthread_mutex_lock(&rings_lock);
  /* When the engine is already running, this only clears a pending stop and returns 0. */
  int running = engine_running;
  engine_stop = 0;
  pthread_mutex_unlock(&rings_lock);
  if (running)
    return 0;
  if (pthread_create(&engine, NULL, engine_main, NULL) != 0)
    return -1;
  pthread_mutex_lock(&rings_lock);
  engine_running = 1;
  pthread_mutex_unlock(&rings_lock);
  return 0;
}

void orvaneos_mock_ring_engine_stop(void)
{
  pthread_mutex_lock(&rings_lock);
  int running = engine_running;
  engine_stop = 1;
  engine_running = 0;
  pthread_mutex_unlock(&rings_lock);
  /* The join happens outside the lock because the thread needs rings_lock to see engine_stop and
     leave. */
  if (running)
    pthread_join(engine, NULL);
}

long orvaneos_mock_ring_take_frame(orvane_context_t *context, int id, void *buffer,
                                   size_t size)
{
  long result = -1;
  pthread_mutex_lock(&rings_lock);
  mock_ring *ring = find_ring(context, STREAM_FROM_HOST, id);
  /* Returns -1 when no to-card ring matches or nothing is queued. */
  if (ring != NULL && ring->head != NULL) {
    mock_frame *frame = ring->head;
    ring->head = frame->next;
    if (ring->head == NULL)
      ring->tail = NULL;
    if (buffer != NULL)
      memcpy(buffer, frame->data, frame->size < size ? frame->size : size);
    result = (long)frame->size;
    free(frame->data);
    free(frame);
  }
  pthread_mutex_unlock(&rings_lock);
  return result;
}

int orvaneos_mock_ring_queue_frame(orvane_context_t *context, int id, const void *data,
                                   size_t size)
{
  /* Empty frames and frames larger than a to-card ring would accept are rejected. The frame is
     queued only on a registered to-host ring with this context and id. */
  if (data == NULL || size == 0 || size > MAX_FRAME_BYTES)
    return -1;
  pthread_mutex_lock(&rings_lock);
  mock_ring *ring = find_ring(context, STREAM_TO_HOST, id);
  int result = ring != NULL ? append_frame(ring, data, size) : -1;
  pthread_mutex_unlock(&rings_lock);
  return result;
}

int orvaneos_mock_arp_responder(orvane_context_t *context, int sfh_id, int sth_id,
                                const uint8_t ip[4], const uint8_t mac[6])
{
  pthread_mutex_lock(&rings_lock);
  int result = -1;
  /* At most MAX_RESPONDERS fit. Duplicates are accepted, and each one answers a matching request. */
  if (num_responders < MAX_RESPONDERS) {
    mock_responder *responder = &responders[num_responders++];
    *responder = (mock_responder){context, sfh_id, sth_id, {0}, {0}};
    memcpy(responder->ip, ip, 4);
    memcpy(responder->mac, mac, 6);
    result = 0;
  }
  pthread_mutex_unlock(&rings_lock);
  return result;
}

void mock_rings_reset(void)
{
  pthread_mutex_lock(&rings_lock);
  /* Clears only the responders, leaving rings, queued frames and the engine untouched. */
  num_responders = 0;
  pthread_mutex_unlock(&rings_lock);
}
