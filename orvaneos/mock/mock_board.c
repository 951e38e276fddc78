/*
 * Mock edition: daemon, board and card calls. Board queries answer from the
 * context's card (orvaneos_mock.h); every call is logged.
 */
#include "mock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Answers the daemon, pool, context, board and card calls of the device layer from the mock
   edition's shared settings (mock_state) and each context's own mock_board. Every call first goes
   through mock_call, which logs the call with its arguments and reports whether an armed failure
   fires; a failing call then returns its error value without changing any state. Successful calls
   that create or release something move the matching live counter through mock_live_add, so a test
   can check that the counts return to zero. A pool must be created before it grants quanta, and a
   context's board lives in its edition field from qor_context_alloc to qor_context_free. */
#define LL(x) ((long long)(x))
/* Daemon connection numbers handed out; never real file descriptors. */
#define MOCK_FIRST_DAEMON_FD 100

/* Pool state: daemon_fd stays -1 until the pool is created, created is set by
   qor_daemon_create_pool_with_flags and cleared by qor_daemon_release_pool, and quanta_held is
   quanta granted minus quanta released. */
struct qor_allocation_pool {
  int daemon_fd;
  int created;
  int quanta_held;
};

/* Shared by all connections and never reused after a disconnect: the first connect returns 100 and
   the second returns 101. */
static int next_daemon_fd = MOCK_FIRST_DAEMON_FD;

int qor_daemon_connect(const char *socket_name)
{
  /* Only whether a name was given (1 or 0) goes into the argument list; the name itself goes into
     the log's text. A failed call counts no connection. */
  if (mock_call(__func__, NULL, socket_name, 1, LL(socket_name != NULL)))
    return -1;
  mock_live_add(LIVE_DAEMON_CONNECTIONS, 1);
  return next_daemon_fd++;
}

qor_allocation_pool_t *qor_daemon_pool_alloc(void)
{
  if (mock_call(__func__, NULL, NULL, 0))
    return NULL;
  /* calloc leaves created and quanta_held at zero. */
  qor_allocation_pool_t *pool = calloc(1, sizeof *pool);
  if (pool != NULL) {
    pool->daemon_fd = -1;
    mock_live_add(LIVE_POOLS, 1);
  }
  return pool;
}

int qor_daemon_create_pool_with_flags(int daemon_fd, qor_allocation_pool_t *pool,
                                      int share_mode, int max_quanta,
                                      const char *topology, int num_bitstreams,
                                      const qor_daemon_bitstream *bitstreams,
                                      int timeout, int flags)
{
  /* When num_bitstreams is zero or negative, nothing from bitstreams is read, even if the pointer
     is set. */
  const qor_daemon_bitstream *image = num_bitstreams > 0 ? bitstreams : NULL;
  /* The log keeps the first image's checksum and bytes. */
  mock_extra extra = {image != NULL ? image->checksum : NULL,
                      image != NULL ? image->bitstream : NULL,
                      image != NULL && image->bitstream_length > 0
                          ? (size_t)image->bitstream_length : 0};
  /* The last of the seven logged arguments is the number of image bytes copied into the log. The
     call is logged even when pool is NULL, and on failure the pool keeps its previous state. */
  if (mock_call_with(__func__, NULL, topology, &extra, 7, LL(daemon_fd), LL(share_mode),
                     LL(max_quanta), LL(num_bitstreams), LL(timeout), LL(flags),
                     LL(extra.data_size))
      || pool == NULL)
    return -1;
  pool->daemon_fd = daemon_fd;
  pool->created = 1;
  return 0;
}

int qor_daemon_allocate_quanta(qor_allocation_pool_t *pool, int count,
                               int *quanta, int flags)
{
  /* Fails with -2 rather than -1, and also when the pool was never created or has been released. */
  if (mock_call(__func__, NULL, NULL, 2, LL(count), LL(flags)) || pool == NULL
      || !pool->created)
    return -2;
  /* granted = min(quanta_granted, count), floored at zero. With the default quanta_granted of 1
     and count 4, one quantum (number 0) is granted. With quanta_granted 3 and count 2, quanta 0
     and 1 are granted. Numbering starts at 0 on every call. */
  int granted = mock_state.quanta_granted < count ? mock_state.quanta_granted : count;
  if (granted < 0)
    granted = 0;
  for (int i = 0; i < granted; i++)
    quanta[i] = i;
  pool->quanta_held += granted;
  mock_live_add(LIVE_QUANTA, granted);
  return granted;
}

const char *qor_daemon_pool_device(qor_allocation_pool_t *pool, int quantum, int index)
{
  if (mock_call(__func__, NULL, NULL, 2, LL(quantum), LL(index)) || pool == NULL)
    return NULL;
  /* The quantum is only logged. The returned names point into mock_state, so a later
     orvaneos_mock_set_pool_devices changes them. */
  if (index == 0)
    return mock_state.pool_device;
  if (index == 1 && mock_state.has_paired_device)
    return mock_state.paired_device;
  return NULL;
}

int qor_daemon_release_quantum(qor_allocation_pool_t *pool, int quantum)
{
  /* Only the pool's counter is checked; the quantum number itself is not. */
  if (mock_call(__func__, NULL, NULL, 1, LL(quantum)) || pool == NULL || pool->quanta_held == 0)
    return -1;
  pool->quanta_held--;
  mock_live_add(LIVE_QUANTA, -1);
  return 0;
}

int qor_daemon_release_pool(qor_allocation_pool_t *pool)
{
  if (mock_call(__func__, NULL, NULL, 0) || pool == NULL)
    return -1;
  /* Releasing a pool gives back the quanta it still holds. */
  mock_live_add(LIVE_QUANTA, -pool->quanta_held);
  /* Clearing created makes qor_daemon_allocate_quanta return -2 until the pool is created again. */
  pool->quanta_held = 0;
  pool->created = 0;
  return 0;
}

void qor_daemon_pool_free(qor_allocation_pool_t *pool)
{
  /* The call is logged even for NULL, and an injected failure is ignored: the pool is always
     freed. */
  mock_call(__func__, NULL, NULL, 0);
  if (pool != NULL)
    mock_live_add(LIVE_POOLS, -1);
  free(pool);
}

int qor_daemon_disconnect(int daemon_fd)
{
  if (mock_call(__func__, NULL, NULL, 1, LL(daemon_fd)))
    return -1;
  mock_live_add(LIVE_DAEMON_CONNECTIONS, -1);
  return 0;
}

const char *qor_daemon_error(int error)
{
  /* Each thread has its own buffer, which that thread's next call overwrites; for example, -3
     gives "mock daemon error -3". This call is not logged. */
  static _Thread_local char text[64];
  snprintf(text, sizeof text, "mock daemon error %d", error);
  return text;
}

int qor_daemon_device_count(int daemon_fd)
{
  if (mock_call(__func__, NULL, NULL, 1, LL(daemon_fd)))
    return -1;
  return mock_state.num_devices;
}

int qor_daemon_enumerate(int daemon_fd, qortop_device *devices, int count)
{
  if (mock_call(__func__, NULL, NULL, 2, LL(daemon_fd), LL(count)) || devices == NULL)
    return -1;
  /* Copies min(count, num_devices) entries but returns 0 rather than the number copied. */
  int n = count < mock_state.num_devices ? count : mock_state.num_devices;
  if (n > 0)
    memcpy(devices, mock_state.devices, (size_t)n * sizeof *devices);
  return 0;
}

orvane_context_t *qor_context_alloc(void)
{
  if (mock_call(__func__, NULL, NULL, 0))
    return NULL;
  orvane_context_t *context = calloc(1, sizeof *context);
  mock_board *board = calloc(1, sizeof *board);
  /* When orvaneos_context_init fails there is no lock to undo yet, so a plain free is enough. */
  if (context == NULL || board == NULL || orvaneos_context_init(context) != 0) {
    free(board);
    free(context);
    return NULL;
  }
  if (pthread_mutex_init(&board->streams_lock, NULL) != 0) {
    /* The context's error lock already exists here, so it is released through
       orvaneos_context_destroy. */
    orvaneos_context_destroy(context);
    free(board);
    free(context);
    return NULL;
  }
  context->edition = board;
  mock_live_add(LIVE_CONTEXTS, 1);
  return context;
}

void qor_context_free(orvane_context_t *context)
{
  /* An injected failure is ignored; everything is freed after logging. */
  mock_call(__func__, NULL, NULL, 0);
  if (context == NULL)
    return;
  /* Order: the board's maps and stream bytes, then the board's lock, then the board itself, and
     last the context's errors and lock. */
  mock_board *board = mock_board_of(context);
  mock_sparse_free(&board->space);
  mock_sparse_free(&board->memory);
  mock_streams_free_board(board);
  pthread_mutex_destroy(&board->streams_lock);
  free(board);
  orvaneos_context_destroy(context);
  free(context);
  mock_live_add(LIVE_CONTEXTS, -1);
}

/* Opens the context on a device; a card registered for the name becomes
   the context's own. */
static void open_board(orvane_context_t *context, const char *device_name)
{
  /* NULL becomes an empty name, and a name of 256 bytes or more is cut to 255. The card lookup
     below uses this stored copy. */
  snprintf(context->name, sizeof context->name, "%s",
           device_name != NULL ? device_name : "");
  const orvaneos_mock_card *card = mock_device_card_for(context->name);
  /* Without a registered card the context keeps the card it had, or else falls back to the default
     card. */
  if (card != NULL)
    orvaneos_mock_set_context_card(context, card);
  /* Opening a context that is already open does not count it twice. */
  if (!context->is_open)
    mock_live_add(LIVE_OPEN_BOARDS, 1);
  context->is_open = 1;
}

int qor_open_with_flags(orvane_context_t *context, const char *device_name, int flags)
{
  /* flags are only logged. The failure check runs before the NULL check, so a NULL context is
     logged too. */
  if (mock_call(__func__, context, device_name, 1, LL(flags)) || context == NULL)
    return -1;
  open_board(context, device_name);
  return 0;
}

int qor_open(orvane_context_t *context, const char *device_name)
{
  if (mock_call(__func__, context, device_name, 0) || context == NULL)
    return -1;
  open_board(context, device_name);
  return 0;
}

int qor_close(orvane_context_t *context)
{
  if (mock_call(__func__, context, NULL, 0) || context == NULL)
    return -1;
  /* Closing a context that is not open leaves the counter unchanged. */
  if (context->is_open)
    mock_live_add(LIVE_OPEN_BOARDS, -1);
  context->is_open = 0;
  return 0;
}

orvane_card_type_t qor_get_card_type(orvane_context_t *context)
{
  if (mock_call(__func__, context, NULL, 0))
    return QOR_CARD_TYPE_UNKNOWN;
  return mock_card(context)->card_type;
}

int qor_is_simulation(void)
{
  /* Always answers mock_state.simulation, whatever the injected result. */
  mock_call(__func__, NULL, NULL, 0);
  return mock_state.simulation;
}

int qor_is_mec_supported(orvane_context_t *context)
{
  if (mock_call(__func__, context, NULL, 0))
    return 0;
  return mock_card(context)->mec_supported;
}

int qor_is_mec_mode_supported(orvane_context_t *context, mec_control_stream_mode_t mode)
{
  if (mock_call(__func__, context, NULL, 1, LL(mode)))
    return 0;
  /* The mode indexes a two-element array, so any other mode answers 0 before that array is read. */
  if (mode != MEC_CONTROL_DMA && mode != MEC_CONTROL_PIO)
    return 0;
  const orvaneos_mock_card *card = mock_card(context);
  return card->mec_supported && card->mec_mode_supported[mode];
}

#ifndef ORVANEOS_OLDER_EDITION
int qor_context_input_streams(orvane_context_t *context)
{
  if (mock_call(__func__, context, NULL, 0))
    return -1;
  return mock_card(context)->input_streams;
}

int qor_context_output_streams(orvane_context_t *context)
{
  if (mock_call(__func__, context, NULL, 0))
    return -1;
  return mock_card(context)->output_streams;
}
#endif

int qor_translate_chip_id(orvane_context_t *context, int chip_index)
{
  mock_call(__func__, context, NULL, 1, LL(chip_index));
  /* The answer ignores an injected failure, although the error is still left on the context.
     Indexes other than 0 and 1 give -1. */
  return chip_index == 0 || chip_index == 1 ? mock_card(context)->chip_ids[chip_index] : -1;
}

int qor_get_fpga_id(orvane_context_t *context)
{
  if (mock_call(__func__, context, NULL, 0))
    return -1;
  return mock_card(context)->fpga_id;
}

/* Card calls that only succeed or fail: one shape for all of them. */
#define MOCK_CARD_CALL(...) \
  return mock_call(__func__, context, NULL, __VA_ARGS__) ? -1 : 0

/* MOCK_CARD_CALL logs the count and then the arguments, and returns -1 when a failure is injected
   or 0 otherwise. */
int qor_reset_lock(orvane_context_t *context, int lock_mask) { MOCK_CARD_CALL(1, LL(lock_mask)); }
#ifndef ORVANEOS_OLDER_EDITION
int qorrt_sw_reset(orvane_context_t *context) { MOCK_CARD_CALL(0); }
#endif
int rowan_reset_compute_fpga(orvane_context_t *context) { MOCK_CARD_CALL(0); }
int rowan_set_iface_ifpga_session_key(orvane_context_t *context, int key) { MOCK_CARD_CALL(1, LL(key)); }
int qor_leds(orvane_context_t *context, int32_t leds) { MOCK_CARD_CALL(1, LL(leds)); }
int qor_enable_shutdown_on_exit(orvane_context_t *context, int32_t enable, uint64_t timeout_us)
{
  MOCK_CARD_CALL(2, LL(enable), LL(timeout_us));
}
int qor_set_pcie_dma_timeout(orvane_context_t *context, int32_t milliseconds)
{
  MOCK_CARD_CALL(1, LL(milliseconds));
}
int qor_wait_stream_interrupt(orvane_context_t *context, int id) { MOCK_CARD_CALL(1, LL(id)); }
int qor_set_stream_interrupt_timeout(orvane_context_t *context, int32_t milliseconds)
{
  MOCK_CARD_CALL(1, LL(milliseconds));
}

int rowan_ch2_get_mac_address(orvane_context_t *context, int port, uint64_t *mac)
{
  /* Example: port 0 gives 0x020000000001 and port 3 gives 0x020000000004. */
  if (mock_call(__func__, context, NULL, 1, LL(port)) || mac == NULL)
    return -1;
  /* A fixed locally administered address per port. */
  *mac = 0x020000000000ULL | (uint64_t)(port + 1);
  return 0;
}
