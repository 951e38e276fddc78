/*
 * Simulated edition: daemon, board, control streams, registers, memories,
 * card and simulation calls (see sim.h).
 */
/* memfd_create and dlopen's RTLD_ flags. */
#define _GNU_SOURCE

#include "sim.h"
#include "sim_image.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* Daemon connection numbers start here and only ever grow, so the daemon calls below accept any
   number at or above it and refuse smaller ones with -1; these numbers are not real file
   descriptors. */
#define SIM_FIRST_DAEMON_FD 200
/* Holds "simulated" plus the decimal pool number and its terminator; snprintf cuts a longer name
   to 31 characters. */
#define SIM_DEVICE_NAME_SIZE 32

/* ---- Errors ---- */

void sim_error(orvane_context_t *context, int code, const char *format, ...)
{
  /* vsnprintf cuts the formatted text to 511 characters plus the terminator, so a long device name
     or loader message cannot overrun the buffer. */
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  /* The error goes on the context's own error list, where the device layer's callers find it after
     a -1. */
  orvaneos_push_error(context, code, text);
}

/* The model's own status becomes the error code, so a caller can tell model failures apart from
   the edition's own -1 errors. */
int sim_status(orvane_context_t *context, const char *call, int status)
{
  if (status == 0)
    return 0;
  /* For example, status 3 from qor_zolt_reset leaves code 3 with the text "simulation model:
     qor_zolt_reset returned 3". */
  sim_error(context, status, "simulation model: %s returned %d", call, status);
  return -1;
}

/* ---- Daemon ---- */

struct qor_allocation_pool {
  /* Set only once create has copied everything and linked the pool; quanta and device queries
     refuse a pool while it is 0. */
  int created;
  /* The device name that qor_open looks up, "simulated<N>", unique per create because the number
     only grows. */
  char name[SIM_DEVICE_NAME_SIZE];
  char *checksum;
  /* A private copy of the first image's bytes, owned by the pool and freed by forget_image; NULL
     when the image had no bytes. */
  char *image;
  size_t length;
  /* The topology text the runtime passed at create; open_board reads the card type from it. */
  char *topology;
  /* 0 or 1: this edition grants one quantum at most, always index 0. */
  int quanta_held;
  struct qor_allocation_pool *next; /* live pools with an image */
};

/* Guards the list of live pools and the two counters below; open_board also holds it while it
   copies an image out of a pool. */
static pthread_mutex_t pools_lock = PTHREAD_MUTEX_INITIALIZER;
static qor_allocation_pool_t *pools;
static int next_pool_number;
static int next_daemon_fd = SIM_FIRST_DAEMON_FD;

/* The socket name is ignored; nothing is contacted, each connect just hands out the next number. */
int qor_daemon_connect(const char *socket_name)
{
  (void)socket_name;
  pthread_mutex_lock(&pools_lock);
  int fd = next_daemon_fd++;
  pthread_mutex_unlock(&pools_lock);
  return fd;
}

/* Zeroed, so the first forget_image or create on it finds no image, no list link and nothing
   created. */
qor_allocation_pool_t *qor_daemon_pool_alloc(void)
{
  return calloc(1, sizeof(qor_allocation_pool_t));
}

/* Walks the links by address so the head and an inner pool are removed the same way; a pool not in
   the list is left as it is. */
static void unlink_pool(qor_allocation_pool_t *pool)
{
  pthread_mutex_lock(&pools_lock);
  for (qor_allocation_pool_t **link = &pools; *link != NULL; link = &(*link)->next)
    if (*link == pool) {
      *link = pool->next;
      break;
    }
  pthread_mutex_unlock(&pools_lock);
  /* Cleared after the unlock, so a pool later linked again never carries a stale successor. */
  pool->next = NULL;
}

/* Returns the pool to its freshly allocated state; safe to call repeatedly because every pointer
   is set to NULL after it is freed. */
static void forget_image(qor_allocation_pool_t *pool)
{
  /* Unlinking first means open_board, which searches the list under the pools' lock, can no longer
     reach the buffers freed next. */
  unlink_pool(pool);
  free(pool->checksum);
  free(pool->image);
  free(pool->topology);
  pool->checksum = pool->image = pool->topology = NULL;
  pool->length = 0;
  pool->created = 0;
  pool->quanta_held = 0;
}

/* Daemon error numbers of this edition. */
enum { SIM_DAEMON_NO_POOL = -1, SIM_DAEMON_NO_MEMORY = -2, SIM_DAEMON_BAD_IMAGE = -3 };

/* Share mode, quanta limit, time-out and flags change nothing here; only the topology text and the
   first bitstream are kept. */
int qor_daemon_create_pool_with_flags(int daemon_fd, qor_allocation_pool_t *pool,
                                      int share_mode, int max_quanta, const char *topology,
                                      int num_bitstreams, const qor_daemon_bitstream *bitstreams,
                                      int timeout, int flags)
{
  (void)daemon_fd, (void)share_mode, (void)max_quanta, (void)timeout, (void)flags;
  if (pool == NULL)
    return SIM_DAEMON_NO_POOL;
  /* A pool created again drops its previous image and name first, so it never appears twice in the
     list. */
  forget_image(pool);
  /* Only the first bitstream is looked at; further ones are ignored. */
  const qor_daemon_bitstream *image = num_bitstreams > 0 ? bitstreams : NULL;
  /* A negative length, or a NULL buffer that claims bytes, is refused before anything is
     allocated. */
  if (image != NULL && (image->bitstream_length < 0
                        || (image->bitstream == NULL && image->bitstream_length > 0)))
    return SIM_DAEMON_BAD_IMAGE;
  /* Missing topology and checksum become empty texts, so later readers never meet NULL. */
  pool->topology = strdup(topology != NULL ? topology : "");
  pool->checksum = strdup(image != NULL && image->checksum != NULL ? image->checksum : "");
  /* A zero-length image is accepted here, but the pool keeps no bytes and qor_open on its device
     then fails with "no simulation image". */
  if (image != NULL && image->bitstream_length > 0) {
    pool->length = (size_t)image->bitstream_length;
    pool->image = malloc(pool->length);
    if (pool->image != NULL)
      memcpy(pool->image, image->bitstream, pool->length);
  }
  /* Any allocation that failed rolls the pool back completely, so a half-kept image is never
     linked. */
  if (pool->topology == NULL || pool->checksum == NULL
      || (pool->length > 0 && pool->image == NULL)) {
    forget_image(pool);
    return SIM_DAEMON_NO_MEMORY;
  }
  /* The name is assigned and the pool pushed onto the list in one locked step, so two pools
     created at once never share a number. */
  pthread_mutex_lock(&pools_lock);
  snprintf(pool->name, sizeof pool->name, "simulated%d", next_pool_number++);
  pool->next = pools;
  pools = pool;
  pthread_mutex_unlock(&pools_lock);
  /* Set after the pool is linked; from here on quanta can be granted. */
  pool->created = 1;
  return 0;
}

/* Grants at most one quantum whatever `count` asks for; the return value is the number granted. */
int qor_daemon_allocate_quanta(qor_allocation_pool_t *pool, int count, int *quanta, int flags)
{
  (void)flags;
  if (pool == NULL || !pool->created)
    return SIM_DAEMON_NO_POOL;
  /* Asking for none, giving no output array, or asking again while quantum 0 is held grants
     nothing and returns 0, not an error. */
  if (count < 1 || quanta == NULL || pool->quanta_held > 0)
    return 0;
  quanta[0] = 0;
  pool->quanta_held = 1;
  return 1;
}

/* Only quantum 0, device index 0 exists, and only while it is held: a paired device (index 1) is
   always NULL. */
const char *qor_daemon_pool_device(qor_allocation_pool_t *pool, int quantum, int index)
{
  if (pool == NULL || !pool->created || pool->quanta_held == 0 || quantum != 0 || index != 0)
    return NULL;
  return pool->name;
}

/* Only frees the quantum; the pool keeps its image, so a later allocation can grant it again. */
int qor_daemon_release_quantum(qor_allocation_pool_t *pool, int quantum)
{
  if (pool == NULL || quantum != 0 || pool->quanta_held == 0)
    return -1;
  pool->quanta_held = 0;
  return 0;
}

/* Forgets the image and unlinks the pool; a board already open keeps running because open_board
   loaded its own copy. */
int qor_daemon_release_pool(qor_allocation_pool_t *pool)
{
  if (pool == NULL)
    return -1;
  forget_image(pool);
  return 0;
}

/* Forgetting before freeing removes the pool from the list, so the list never points at freed
   memory. */
void qor_daemon_pool_free(qor_allocation_pool_t *pool)
{
  if (pool == NULL)
    return;
  forget_image(pool);
  free(pool);
}

int qor_daemon_disconnect(int daemon_fd) { return daemon_fd >= SIM_FIRST_DAEMON_FD ? 0 : -1; }

/* Texts for the negative numbers the create and allocate calls return; any other number gets the
   generic text. */
const char *qor_daemon_error(int error)
{
  switch (error) {
  case SIM_DAEMON_NO_POOL: return "no pool";
  case SIM_DAEMON_NO_MEMORY: return "out of memory keeping the image";
  case SIM_DAEMON_BAD_IMAGE: return "the image has no bytes";
  default: return "unknown simulated daemon error";
  }
}

/* The simulated daemon has no devices: every valid connection reports 0 and enumerate fills
   nothing. */
int qor_daemon_device_count(int daemon_fd) { return daemon_fd >= SIM_FIRST_DAEMON_FD ? 0 : -1; }

int qor_daemon_enumerate(int daemon_fd, qortop_device *devices, int count)
{
  (void)devices, (void)count;
  return daemon_fd >= SIM_FIRST_DAEMON_FD ? 0 : -1;
}

/* ---- Board ---- */

sim_board *sim_board_of(orvane_context_t *context)
{
  /* The edition state is kept in the context's `edition` pointer by qor_context_alloc. */
  return context != NULL ? context->edition : NULL;
}

/* Used by calls that need a loaded model; a context without edition state returns NULL without
   leaving an error, as there may be nowhere to store it safely. */
sim_board *sim_open_board(orvane_context_t *context, const char *function)
{
  sim_board *board = sim_board_of(context);
  if (board == NULL)
    return NULL;
  /* A NULL model means qor_open has not succeeded yet or qor_close ran; the text names the calling
     device-layer function. */
  if (board->model == NULL) {
    sim_error(context, -1, "%s(): the simulated board is not open", function);
    return NULL;
  }
  return board;
}

/* The abort flag has its own lock because it is read and written by stream waiters outside the
   board's lock. */
int sim_aborted(sim_board *board)
{
  pthread_mutex_lock(&board->abort_lock);
  int aborted = board->aborted;
  pthread_mutex_unlock(&board->abort_lock);
  return aborted;
}

void sim_set_aborted(sim_board *board, int aborted)
{
  pthread_mutex_lock(&board->abort_lock);
  board->aborted = aborted;
  pthread_mutex_unlock(&board->abort_lock);
}

/* Builds the context and its edition state together; every failure path frees whatever was already
   set up and returns NULL. */
orvane_context_t *qor_context_alloc(void)
{
  orvane_context_t *context = calloc(1, sizeof *context);
  sim_board *board = calloc(1, sizeof *board);
  if (context == NULL || board == NULL || orvaneos_context_init(context) != 0) {
    free(board);
    free(context);
    return NULL;
  }
  /* Each mutex is initialised only after the previous step succeeded, so the clean-up on each
     failure tears down exactly what exists. */
  if (pthread_mutex_init(&board->lock, NULL) != 0) {
    orvaneos_context_destroy(context);
    free(board);
    free(context);
    return NULL;
  }
  if (pthread_mutex_init(&board->abort_lock, NULL) != 0) {
    pthread_mutex_destroy(&board->lock);
    orvaneos_context_destroy(context);
    free(board);
    free(context);
    return NULL;
  }
  /* The card type stays Alder until an open reads the pool's topology; calloc has left both
     time-outs at 0. */
  board->card_type = QOR_CARD_TYPE_ALDER;
  context->edition = board;
  return context;
}

/* Destroy runs before dlclose because the model's destroy code lives in the library; the NULLs
   make a second call do nothing. */
static void unload_model(sim_board *board)
{
  if (board->model != NULL)
    board->api.destroy(board->model);
  board->model = NULL;
  if (board->library != NULL)
    dlclose(board->library);
  board->library = NULL;
}

/* The model is unloaded before the mutexes are destroyed and the board freed. */
void qor_context_free(orvane_context_t *context)
{
  sim_board *board = sim_board_of(context);
  if (board == NULL)
    return;
  unload_model(board);
  pthread_mutex_destroy(&board->abort_lock);
  pthread_mutex_destroy(&board->lock);
  free(board);
  orvaneos_context_destroy(context);
  free(context);
}

/* Writes into `path` the name under which the memory file `fd` is loaded,
   /proc/self/fd/<descriptor>, and returns the descriptor: `fd` itself, or
   a copy at a higher number after `fd` is closed; -1 after closing every
   one of them. The dynamic loader knows a loaded object by the name it was
   opened under and hands that object back to a later open of the same name,
   and the name of a memory file comes round again with its descriptor's
   number: another open board's model can carry it, so the file moves up
   until its name is no loaded object's. The file's own descriptor is held
   all the while, so no other load can take the name meanwhile. */
static int unclaimed_path(int fd, char *path, size_t size)
{
  /* Each round tests whether the loader already knows the current /proc path; for example if fd
     5's path is another board's model, the file is duplicated to 6 or above, 5 is closed, and the
     new path is tested. */
  for (;;) {
    snprintf(path, size, "/proc/self/fd/%d", fd);
    /* RTLD_NOLOAD returns a handle only for an object already loaded under this name and loads
       nothing. */
    void *loaded = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (loaded == NULL)
      return fd;
    /* Drops the reference the RTLD_NOLOAD probe took, so the other board's model is not kept
       loaded by the probe. */
    dlclose(loaded);
    /* The duplicate is taken before the old descriptor is closed, so the freed number cannot be
       the one handed back. */
    int higher = fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
    close(fd);
    if (higher < 0)
      return -1;
    fd = higher;
  }
}

/* Loads `image` of `length` bytes as a shared object. Returns the dlopen
   handle or NULL after an error on the context. */
static void *load_image(orvane_context_t *context, const char *name, const char *image,
                        size_t length)
{
  /* Receives the reason the image check gives, for the error text. */
  char why[160];
  /* The image is checked as an ELF shared object before anything is written or loaded, so a
     damaged image fails with a reason instead of inside the loader. */
  if (sim_check_image((const unsigned char *)image, length, why, sizeof why) != 0) {
    sim_error(context, -1, "The image of device %s is not an ELF shared object (%zu bytes): %s",
              name, length, why);
    return NULL;
  }
  /* MFD_CLOEXEC keeps the memory file out of programs the host later executes. */
  int fd = memfd_create("orvaneos-sim-model", MFD_CLOEXEC);
  if (fd < 0) {
    sim_error(context, -1, "Cannot create a memory file for the image of device %s", name);
    return NULL;
  }
  size_t written = 0;
  /* write may take fewer bytes than asked, so the loop continues from where the last write
     stopped. */
  while (written < length) {
    ssize_t n = write(fd, image + written, length - written);
    /* A return of 0 is treated as a failure too, otherwise the loop could spin for ever. */
    if (n <= 0) {
      close(fd);
      sim_error(context, -1, "Cannot write the image of device %s to its memory file", name);
      return NULL;
    }
    written += (size_t)n;
  }
  char path[64];
  fd = unclaimed_path(fd, path, sizeof path);
  if (fd < 0) {
    sim_error(context, -1, "No descriptor is left for the image of device %s", name);
    return NULL;
  }
  /* RTLD_NOW resolves every symbol now, so a model with a missing dependency fails here rather
     than during a later call; RTLD_LOCAL keeps its symbols away from other boards' models. */
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  /* The descriptor is no longer needed once the object is mapped; the mapping keeps the memory
     file's contents alive. */
  close(fd);
  if (library == NULL) {
    const char *why = dlerror();
    sim_error(context, -1, "Cannot load the simulation model of device %s: %s", name,
              why != NULL ? why : "unknown reason");
  }
  return library;
}

/* Resolves the model's 23 functions. Returns 0 or -1 after an error. */
static int resolve_model(orvane_context_t *context, void *library, sim_model_api *api)
{
  /* Pairs each model symbol name with the api slot it fills, so one loop resolves all 23. */
  struct {
    const char *name;
    void **slot;
  } functions[] = {
#define SIM_FUNCTION(f) {"qor_zolt_" #f, (void **)&api->f}
      SIM_FUNCTION(initialize), SIM_FUNCTION(destroy), SIM_FUNCTION(reset),
      SIM_FUNCTION(get_capability), SIM_FUNCTION(set_sim_parameter),
      SIM_FUNCTION(get_sim_parameter), SIM_FUNCTION(enable_watchnodes),
      SIM_FUNCTION(disable_watchnodes), SIM_FUNCTION(flush_watchnodes),
      SIM_FUNCTION(restrict_watchnodes), SIM_FUNCTION(enable_fprintf),
      SIM_FUNCTION(redirect_debug_output), SIM_FUNCTION(redirect_debug_output_to_fd),
      SIM_FUNCTION(set_mapped_element), SIM_FUNCTION(get_mapped_element),
      SIM_FUNCTION(mec_write_mapped_registers), SIM_FUNCTION(mec_read_mapped_registers),
      SIM_FUNCTION(mec_write_mapped_memories), SIM_FUNCTION(mec_read_mapped_memories),
      SIM_FUNCTION(stream_in), SIM_FUNCTION(stream_out), SIM_FUNCTION(stream_abort),
      SIM_FUNCTION(wait_stream_irq_cb),
#undef SIM_FUNCTION
  };
  /* The first missing symbol stops the loop with an error; the slots filled so far belong to a
     local api that open_board drops. */
  for (size_t i = 0; i < sizeof functions / sizeof functions[0]; i++) {
    void *symbol = dlsym(library, functions[i].name);
    if (symbol == NULL) {
      sim_error(context, -1, "The simulation model lacks the function %s", functions[i].name);
      return -1;
    }
    /* POSIX guarantees that a function's address survives this round trip. */
    memcpy(functions[i].slot, &symbol, sizeof symbol);
  }
  return 0;
}

/* The card family that one word of a chip's capabilities names: the FPGA
   part (the Rowan family's parts are V6 ones, the Larch family's V5 ones),
   or a word that names the family itself. */
static orvane_card_type_t card_type_of_word(const char *word, size_t length)
{
  /* Only the first two characters are compared, so "V6" and any longer word starting with it, such
     as "V6SX", both choose Rowan. */
  if (length >= 2 && word[0] == 'V' && word[1] == '6')
    return QOR_CARD_TYPE_ROWAN;
  if (length >= 2 && word[0] == 'V' && word[1] == '5')
    return QOR_CARD_TYPE_LARCH;
  if (length >= 5 && memcmp(word, "ROWAN", 5) == 0)
    return QOR_CARD_TYPE_ROWAN;
  if (length >= 5 && memcmp(word, "LARCH", 5) == 0)
    return QOR_CARD_TYPE_LARCH;
  return QOR_CARD_TYPE_UNKNOWN;
}

/* The card type of a pool's topology text. The runtime writes one entry
   per chip, "D:<index>:<device>:" followed by the comma-separated words of
   the descriptor's memory and FPGA-part capabilities, entries joined by
   '-'. The first word that names a family decides; the device name is not
   looked at. No such word: an Alder card. */
static orvane_card_type_t card_type_of(const char *topology)
{
  /* Example: for "D:0:dev0:DDR,V5X-D:1:dev1:V6X" the first entry's words are "DDR" then "V5X", so
     the result is Larch and the second entry is never read. */
  const char *entry = topology;
  while (*entry != 0) {
    /* The length of the current entry, up to the next '-' or the end of the text. */
    size_t entry_length = strcspn(entry, "-");
    /* Entries that do not begin with "D:" are skipped whole. */
    if (entry[0] == 'D' && entry[1] == ':') {
      /* Skip "D", the index and the device name: three colons. */
      const char *words = entry;
      /* An entry with fewer than three colons has no words and is skipped. */
      int colons = 0;
      while (words < entry + entry_length && colons < 3)
        if (*words++ == ':')
          colons++;
      /* Each word runs to the next ',' or '-' but is clipped to its entry, so a word never reaches
         into the next chip's entry. */
      while (colons == 3 && words < entry + entry_length) {
        size_t length = strcspn(words, ",-");
        if (words + length > entry + entry_length)
          length = (size_t)(entry + entry_length - words);
        orvane_card_type_t type = card_type_of_word(words, length);
        if (type != QOR_CARD_TYPE_UNKNOWN)
          return type;
        words += length;
        if (*words == ',')
          words++;
      }
    }
    /* Steps past the entry and its '-' separator; an empty entry, as in "--", is stepped over the
       same way. */
    entry += entry_length;
    if (*entry == '-')
      entry++;
  }
  return QOR_CARD_TYPE_ALDER;
}

/* Opens by device name: finds the live pool of that name, copies its image, loads it as a model,
   and only then fills the board, so any failure leaves the board closed. */
static int open_board(orvane_context_t *context, const char *device_name)
{
  sim_board *board = sim_board_of(context);
  if (board == NULL)
    return -1;
  const char *name = device_name != NULL ? device_name : "";
  /* The name compared is the one stored by the successful open, so another device name on an open
     board is an error. */
  if (board->model != NULL) {
    /* Reopening the open board keeps its model. */
    if (strcmp(context->name, name) == 0)
      return 0;
    sim_error(context, -1, "The simulated board is already open on device %s", context->name);
    return -1;
  }
  /* The image is copied out of the pool under the pools' lock, so that a
     pool released meanwhile cannot take it away. */
  pthread_mutex_lock(&pools_lock);
  /* Pools are matched by name only; a pool without an image is treated as unknown below. */
  qor_allocation_pool_t *pool = pools;
  while (pool != NULL && strcmp(pool->name, name) != 0)
    pool = pool->next;
  char *image = NULL;
  size_t length = 0;
  /* The checksum and card type are taken in the same locked step as the image, so all three come
     from one pool. */
  if (pool != NULL && pool->length > 0 && (image = malloc(pool->length)) != NULL) {
    memcpy(image, pool->image, pool->length);
    length = pool->length;
    snprintf(board->checksum, sizeof board->checksum, "%s", pool->checksum);
    board->card_type = card_type_of(pool->topology);
  }
  /* Decided under the lock; afterwards the pool may be released, but the copied image is
     independent of it. */
  int known = pool != NULL && pool->length > 0;
  pthread_mutex_unlock(&pools_lock);
  if (!known) {
    sim_error(context, -1, "No simulation image is known for device %s: open it through a pool "
              "created with the design's image", name);
    return -1;
  }
  /* The pool was found but the copy could not be allocated: a different error from an unknown
     device. */
  if (image == NULL) {
    sim_error(context, -1, "Out of memory copying the image of device %s", name);
    return -1;
  }
  /* The copy is freed right after loading, since the loader has its own contents in the memory
     file. */
  void *library = load_image(context, name, image, length);
  free(image);
  if (library == NULL)
    return -1;
  /* Filled into locals first, so the board's api and model change only after initialisation
     succeeded. */
  sim_model_api api;
  qor_zolt_handle *model = NULL;
  /* A zero status with a NULL handle is refused too, since every later call passes the handle to
     the model. */
  if (resolve_model(context, library, &api) != 0
      || sim_status(context, "qor_zolt_initialize", api.initialize(&model, name)) != 0
      || model == NULL) {
    dlclose(library);
    return -1;
  }
  board->library = library;
  board->model = model;
  board->api = api;
  /* Stream counts are read once at open and reported from the board afterwards. */
  board->inputs = api.get_capability(model, QOR_ZOLT_CAP_INPUTS);
  board->outputs = api.get_capability(model, QOR_ZOLT_CAP_OUTPUTS);
  /* A fresh model starts with no abort remembered from an earlier model on this board. */
  board->aborted = 0;
  snprintf(context->name, sizeof context->name, "%s", name);
  context->is_open = 1;
  return 0;
}

/* Both opens ignore flags and take the same path. */
int qor_open(orvane_context_t *context, const char *device_name)
{
  return open_board(context, device_name);
}

int qor_open_with_flags(orvane_context_t *context, const char *device_name, int flags)
{
  (void)flags;
  return open_board(context, device_name);
}

/* Closing a closed board succeeds; the pool and its image are untouched. */
int qor_close(orvane_context_t *context)
{
  sim_board *board = sim_board_of(context);
  if (board == NULL)
    return -1;
  /* unload_model destroys the model before unloading its library. */
  unload_model(board);
  context->is_open = 0;
  return 0;
}

orvane_card_type_t qor_get_card_type(orvane_context_t *context)
{
  sim_board *board = sim_board_of(context);
  return board != NULL ? board->card_type : QOR_CARD_TYPE_UNKNOWN;
}

int qor_is_simulation(void) { return 1; }

/* Both MEC answers depend only on the context having edition state, not on an open board. */
int qor_is_mec_supported(orvane_context_t *context) { return sim_board_of(context) != NULL; }

int qor_is_mec_mode_supported(orvane_context_t *context, mec_control_stream_mode_t mode)
{
  return sim_board_of(context) != NULL && mode == MEC_CONTROL_PIO;
}

#ifndef ORVANEOS_OLDER_EDITION
/* These need an open board because the counts come from the loaded model. */
int qor_context_input_streams(orvane_context_t *context)
{
  sim_board *board = sim_open_board(context, __func__);
  return board != NULL ? board->inputs : -1;
}

int qor_context_output_streams(orvane_context_t *context)
{
  sim_board *board = sim_open_board(context, __func__);
  return board != NULL ? board->outputs : -1;
}
#endif

/* Chip index i maps to chip id i for indices 0 and 1; any other index gives -1. */
int qor_translate_chip_id(orvane_context_t *context, int chip_index)
{
  (void)context;
  return chip_index == 0 || chip_index == 1 ? chip_index : -1;
}

/* Any context with edition state reports id 0; no model is consulted. */
int qor_get_fpga_id(orvane_context_t *context) { return sim_board_of(context) != NULL ? 0 : -1; }

/* ---- Control streams ---- */

struct qor_control_stream {
  /* The context whose board the stream's register and memory calls reach; set by init. */
  orvane_context_t *context;
  /* Register, memory and checksum calls through the stream refuse it while this is 0. */
  int is_open;
};

qor_control_stream_t *qor_mec_alloc_control_stream(void)
{
  return calloc(1, sizeof(qor_control_stream_t));
}

/* Only PIO mode is accepted; any other mode leaves an error and the stream unset. */
int qor_mec_init_control_stream(orvane_context_t *context, qor_control_stream_t *stream,
                                mec_control_stream_mode_t mode)
{
  if (stream == NULL || sim_board_of(context) == NULL)
    return -1;
  if (mode != MEC_CONTROL_PIO) {
    sim_error(context, -1, "The simulated board offers PIO control streams only");
    return -1;
  }
  /* The stream records only its context; it holds no reference to the model, so it follows
     whatever model the board has loaded. */
  stream->context = context;
  return 0;
}

/* Open succeeds only after init has given the stream a context. */
int qor_mec_open_control_stream(qor_control_stream_t *stream)
{
  if (stream == NULL || stream->context == NULL)
    return -1;
  stream->is_open = 1;
  return 0;
}

int qor_mec_close_control_stream(qor_control_stream_t *stream)
{
  if (stream == NULL)
    return -1;
  stream->is_open = 0;
  return 0;
}

void qor_mec_free_control_stream(qor_control_stream_t *stream) { free(stream); }

/* Succeeds without effect on an open stream; it does not reset the model. */
int qor_mec_reset(qor_control_stream_t *stream)
{
  return stream != NULL && stream->is_open ? 0 : -1;
}

/* ---- Model calls under the board's lock ---- */

/* Opens a locked section on the open board of `context`; NULL after an
   error (nothing locked). */
static sim_board *lock_board(orvane_context_t *context, const char *function)
{
  /* On NULL nothing is locked and the caller must not unlock. */
  sim_board *board = sim_open_board(context, function);
  if (board != NULL)
    pthread_mutex_lock(&board->lock);
  return board;
}

/* Unlocks before turning the status into an error, so the error list is never written while the
   model lock is held. */
static int unlock_board(orvane_context_t *context, sim_board *board, const char *call, int status)
{
  pthread_mutex_unlock(&board->lock);
  return sim_status(context, call, status);
}

/* Runs the model's call on the locked board of `context`, for the device
   layer's function `function` (named in the error of a board not open). */
#define SIM_CALL_AS(function, context, call, ...)                                       \
  do {                                                                                  \
    sim_board *board_ = lock_board(context, function);                                  \
    if (board_ == NULL)                                                                 \
      return -1;                                                                        \
    return unlock_board(context, board_, "qor_zolt_" #call,                             \
                        board_->api.call(board_->model, __VA_ARGS__));                  \
  } while (0)
/* Both macros contain `return`, so they end the function that uses them; the model call is
   evaluated while the lock is held. */
#define SIM_CALL(context, call, ...) SIM_CALL_AS(__func__, context, call, __VA_ARGS__)

/* Resets under the board's lock; the remembered abort is cleared only when the model reports
   success. */
static int reset_model(orvane_context_t *context)
{
  sim_board *board = lock_board(context, __func__);
  if (board == NULL)
    return -1;
  int status = board->api.reset(board->model);
  if (status == 0)
    sim_set_aborted(board, 0);
  return unlock_board(context, board, "qor_zolt_reset", status);
}

/* Only signal 0 on chip 0 resets the model; every other signal or chip succeeds without effect. */
int qor_mec_signal_toggle(qor_control_stream_t *stream, int chip, int signal)
{
  if (stream == NULL || !stream->is_open)
    return -1;
  if (chip != 0 || signal != 0)
    return 0;
  return reset_model(stream->context);
}

/* ---- Registers ---- */

static int check_chip(orvane_context_t *context, int chip_id)
{
  /* The simulated board has chip 0 only. */
  if (chip_id == 0)
    return 0;
  sim_error(context, -1, "The simulated board has no chip %d", chip_id);
  return -1;
}

/* `items` hold one register byte each, in the layout sim.h describes; a NULL array with count 0 is
   passed on as it is. */
static int write_registers(orvane_context_t *context, int chip_id, uint32_t address,
                           const uint32_t *items, size_t count)
{
  if (check_chip(context, chip_id) != 0)
    return -1;
  SIM_CALL(context, mec_write_mapped_registers, address, items, count);
}

static int read_registers(orvane_context_t *context, int chip_id, uint32_t address,
                          uint32_t *items, size_t count)
{
  /* Unlike writes, a NULL array is refused here whatever the count. */
  if (check_chip(context, chip_id) != 0 || items == NULL)
    return -1;
  SIM_CALL(context, mec_read_mapped_registers, address, items, count);
}

/* Splits the word into four byte items, low byte first, with the valid flag taken from the mask
   bit of that byte. */
static int write_register_word(orvane_context_t *context, int chip_id, uint32_t address,
                               uint32_t value, uint32_t byte_mask)
{
  uint32_t items[4];
  /* Example: value 0x11223344 with mask 0x5 gives items 0x144, 0x033, 0x122, 0x011, so only bytes
     0 and 2 are written. */
  for (int k = 0; k < 4; k++)
    items[k] = (value >> (8 * k) & 0xFFu) | ((byte_mask >> k & 1u) << 8);
  return write_registers(context, chip_id, address, items, 4);
}

static int read_register_word(orvane_context_t *context, int chip_id, uint32_t address,
                              uint32_t *value)
{
  uint32_t items[4] = {0};
  /* The word is assembled only after a successful read, so *value is left alone on failure. */
  if (value == NULL || read_registers(context, chip_id, address, items, 4) != 0)
    return -1;
  *value = 0;
  /* Only the data bits 0-7 of each item are used; the valid flag is dropped. */
  for (int k = 0; k < 4; k++)
    *value |= (items[k] & 0xFFu) << (8 * k);
  return 0;
}

/* Board-space words: chip in bits 23 and up, mapped address below. */
#define SIM_CHIP_SHIFT 23

/* The lock mask is ignored: the board's lock already orders these calls. */
int qor_register_read_check_lock(orvane_context_t *context, uint32_t address, uint32_t *value,
                                 int lock_mask)
{
  (void)lock_mask;
  /* Example: address 0x00800010 is chip 1 and fails; 0x00000010 is chip 0, element 0x10. */
  if (value == NULL || check_chip(context, (int)(address >> SIM_CHIP_SHIFT)) != 0)
    return -1;
  /* The low 23 bits are the element address. */
  SIM_CALL(context, get_mapped_element, (int)(address & ((1u << SIM_CHIP_SHIFT) - 1)), value);
}

int qor_register_write_lock(orvane_context_t *context, uint32_t address, uint32_t value,
                            uint32_t byte_mask, int lock_mask)
{
  (void)lock_mask;
  if (check_chip(context, (int)(address >> SIM_CHIP_SHIFT)) != 0)
    return -1;
  /* Only the low four mask bits reach the model, one per byte of the 32-bit element. */
  SIM_CALL(context, set_mapped_element, (int)(address & ((1u << SIM_CHIP_SHIFT) - 1)), value,
           (int)(byte_mask & 0xF));
}

/* The user-register calls go through the same byte-item transfer as the MEC calls. */
int qor_register_read_user_check_lock(orvane_context_t *context, int chip_id, uint32_t address,
                                      uint32_t *value, int lock_mask)
{
  (void)lock_mask;
  return read_register_word(context, chip_id, address, value);
}

int qor_register_write_user_lock(orvane_context_t *context, int chip_id, uint32_t address,
                                 uint32_t value, uint32_t byte_mask, int lock_mask)
{
  (void)lock_mask;
  return write_register_word(context, chip_id, address, value, byte_mask);
}

/* NULL for a missing or closed stream, which makes each MEC call below return -1 without an error. */
static orvane_context_t *control_context(qor_control_stream_t *stream)
{
  return stream != NULL && stream->is_open ? stream->context : NULL;
}

/* The read checks the items pointer in read_registers; the write checks it here, allowing NULL
   only for count 0. */
int qor_mec_mapped_registers_read(qor_control_stream_t *stream, int chip_id,
                                  uint32_t first_address, mapped_registers_data_t *items,
                                  size_t count)
{
  orvane_context_t *context = control_context(stream);
  return context != NULL ? read_registers(context, chip_id, first_address, items, count) : -1;
}

int qor_mec_mapped_registers_write(qor_control_stream_t *stream, int chip_id,
                                   uint32_t first_address, const mapped_registers_data_t *items,
                                   size_t count)
{
  orvane_context_t *context = control_context(stream);
  if (context == NULL || (items == NULL && count > 0))
    return -1;
  return write_registers(context, chip_id, first_address, items, count);
}

/* The legacy calls move one 32-bit word as four byte items from `address`. */
int qor_mec_mapped_registers_read_legacy(qor_control_stream_t *stream, int chip_id,
                                         uint32_t address, uint32_t *value)
{
  orvane_context_t *context = control_context(stream);
  return context != NULL ? read_register_word(context, chip_id, address, value) : -1;
}

int qor_mec_mapped_registers_write_legacy(qor_control_stream_t *stream, int chip_id,
                                          uint32_t address, uint32_t value, uint32_t byte_mask)
{
  orvane_context_t *context = control_context(stream);
  return context != NULL ? write_register_word(context, chip_id, address, value, byte_mask) : -1;
}

/* ---- Memories ---- */

static uint32_t memory_address(uint8_t high_byte, uint8_t memory_id, uint32_t first_item)
{
  /* Example: high byte 0x01, memory 0x02, first item 5 gives model address 0x01020005; the item
     index is added to the base, not ORed. */
  return ((uint32_t)high_byte << 24 | (uint32_t)memory_id << 16) + first_item;
}

/* The model's side of the memory transfers of both interface generations;
   the current generation's flags change nothing in a simulation. */
static int read_memories(const char *function, qor_control_stream_t *stream, int chip_id,
                         uint8_t high_byte, uint8_t memory_id, uint32_t first_item,
                         mapped_memories_data_t *items, size_t count)
{
  /* Each of these checks returns -1 before any model call, in this order. */
  orvane_context_t *context = control_context(stream);
  if (context == NULL || items == NULL || check_chip(context, chip_id) != 0)
    return -1;
  /* The error for a closed board names the public function that was called, passed in as
     `function`. */
  SIM_CALL_AS(function, context, mec_read_mapped_memories,
              memory_address(high_byte, memory_id, first_item), items, count);
}

static int write_memories(const char *function, qor_control_stream_t *stream, int chip_id,
                          uint8_t high_byte, uint8_t memory_id, uint32_t first_item,
                          const mapped_memories_data_t *items, size_t count)
{
  orvane_context_t *context = control_context(stream);
  if (context == NULL || (items == NULL && count > 0) || check_chip(context, chip_id) != 0)
    return -1;
  SIM_CALL_AS(function, context, mec_write_mapped_memories,
              memory_address(high_byte, memory_id, first_item), items, count);
}

#ifdef ORVANEOS_OLDER_EDITION
/* Only one of the two memory interfaces is built, picked by ORVANEOS_OLDER_EDITION; both go to the
   same helpers. */
int qor_mec_mapped_memories_read(qor_control_stream_t *stream, int chip_id, uint8_t high_byte,
                                 uint8_t memory_id, uint32_t first_item,
                                 mapped_memories_data_t *items, size_t count)
{
  return read_memories(__func__, stream, chip_id, high_byte, memory_id, first_item, items, count);
}

int qor_mec_mapped_memories_write(qor_control_stream_t *stream, int chip_id, uint8_t high_byte,
                                  uint8_t memory_id, uint32_t first_item,
                                  const mapped_memories_data_t *items, size_t count)
{
  return write_memories(__func__, stream, chip_id, high_byte, memory_id, first_item, items, count);
}
#else
/* The flags are accepted and ignored, as the helpers' comment says. */
int qor_mec_mapped_memories_read_with_flags(qor_control_stream_t *stream, int chip_id,
                                            uint8_t high_byte, uint8_t memory_id,
                                            uint32_t first_item, mapped_memories_data_t *items,
                                            size_t count, int flags)
{
  (void)flags;
  return read_memories(__func__, stream, chip_id, high_byte, memory_id, first_item, items, count);
}

int qor_mec_mapped_memories_write_with_flags(qor_control_stream_t *stream, int chip_id,
                                             uint8_t high_byte, uint8_t memory_id,
                                             uint32_t first_item,
                                             const mapped_memories_data_t *items, size_t count,
                                             int flags)
{
  (void)flags;
  return write_memories(__func__, stream, chip_id, high_byte, memory_id, first_item, items, count);
}
#endif

/* Reads, merges and writes one entry under a single hold of the board's lock, so no other call can
   change the entry between the read and the write. */
int qor_mec_mapped_memories_write_legacy(qor_control_stream_t *stream, int chip_id,
                                         uint32_t address, uint32_t value, uint32_t byte_mask)
{
  orvane_context_t *context = control_context(stream);
  if (context == NULL || check_chip(context, chip_id) != 0)
    return -1;
  sim_board *board = lock_board(context, __func__);
  if (board == NULL)
    return -1;
  /* With a full mask 0xF the entry starts at 0 and is not read, so its bits 32-35 are written as
     0. */
  uint64_t entry = 0;
  int status = 0;
  /* A partial mask reads the current entry first so that its unmasked bytes and high bits are
     kept. */
  if ((byte_mask & 0xF) != 0xF)
    status = board->api.mec_read_mapped_memories(board->model, address, &entry, 1);
  if (status == 0) {
    /* Example: mask 0x3, value 0xAABBCCDD, entry 0x1122334455 gives 0x112233CCDD: bytes 0 and 1
       are replaced, the rest kept. */
    for (int k = 0; k < 4; k++)
      if (byte_mask >> k & 1u)
        entry = (entry & ~(0xFFull << (8 * k))) | ((uint64_t)value & (0xFFull << (8 * k)));
    status = board->api.mec_write_mapped_memories(board->model, address, &entry, 1);
  }
  /* A failed read skips the write and reports under the write's call name. */
  return unlock_board(context, board, "qor_zolt_mec_write_mapped_memories", status);
}

/* Copies the pool's checksum text taken at open; snprintf cuts it to size - 1 characters and
   always terminates it. */
static int copy_checksum(orvane_context_t *context, int chip_id, char *buffer, size_t size)
{
  sim_board *board = sim_open_board(context, __func__);
  /* A size of 0 is refused, since no terminator would fit. */
  if (board == NULL || buffer == NULL || size == 0 || check_chip(context, chip_id) != 0)
    return -1;
  snprintf(buffer, size, "%s", board->checksum);
  return 0;
}

/* Both checksum calls share one copy and ignore the lock mask. */
int qor_get_bitstream_checksum_lock(orvane_context_t *context, int chip_id, char *buffer,
                                    size_t size, int lock_mask)
{
  (void)lock_mask;
  return copy_checksum(context, chip_id, buffer, size);
}

int qor_get_bitstream_checksum_mec(qor_control_stream_t *stream, int chip_id, char *buffer,
                                   size_t size)
{
  orvane_context_t *context = control_context(stream);
  return context != NULL ? copy_checksum(context, chip_id, buffer, size) : -1;
}

/* ---- Card ---- */

int qor_reset_lock(orvane_context_t *context, int lock_mask)
{
  (void)lock_mask;
  return reset_model(context);
}

/* The card calls that have nothing to do in a simulation: they succeed on
   an open board. */
static int board_call(orvane_context_t *context) { return sim_board_of(context) != NULL ? 0 : -1; }

#ifndef ORVANEOS_OLDER_EDITION
/* These calls check only that the context has edition state; they do not need a loaded model. */
int qorrt_sw_reset(orvane_context_t *context) { return board_call(context); }
#endif
int rowan_reset_compute_fpga(orvane_context_t *context) { return board_call(context); }
int rowan_set_iface_ifpga_session_key(orvane_context_t *context, int key)
{
  (void)key;
  return board_call(context);
}
int qor_leds(orvane_context_t *context, int32_t leds)
{
  (void)leds;
  return board_call(context);
}
int qor_enable_shutdown_on_exit(orvane_context_t *context, int32_t enable, uint64_t timeout_us)
{
  (void)enable, (void)timeout_us;
  return board_call(context);
}

int rowan_ch2_get_mac_address(orvane_context_t *context, int port, uint64_t *mac)
{
  /* Only ports 0 and 1 exist. */
  if (sim_board_of(context) == NULL || mac == NULL || port < 0 || port > 1)
    return -1;
  /* A locally administered address per port. */
  *mac = 0x020000000000ULL | (uint64_t)(port + 1);
  /* Port 0 gives 0x020000000001 and port 1 gives 0x020000000002. */
  return 0;
}

/* The time-out is only stored here, for the stream waits to read; any value is accepted, including
   0 and negative ones. */
int qor_set_pcie_dma_timeout(orvane_context_t *context, int32_t milliseconds)
{
  sim_board *board = sim_board_of(context);
  if (board == NULL)
    return -1;
  /* A board that was never opened keeps the value, so it can be set before qor_open. */
  board->dma_timeout_ms = milliseconds;
  return 0;
}

/* Stored for qor_wait_stream_interrupt to read; like the DMA time-out it is not checked. */
int qor_set_stream_interrupt_timeout(orvane_context_t *context, int32_t milliseconds)
{
  sim_board *board = sim_board_of(context);
  if (board == NULL)
    return -1;
  board->irq_timeout_ms = milliseconds;
  return 0;
}

/* ---- Simulation and debug control ---- */

int qor_enable_fprintf(orvane_context_t *context, const char *directory)
{
  /* NULL texts are refused before the board is looked at, so they leave no error. */
  if (directory == NULL)
    return -1;
  SIM_CALL(context, enable_fprintf, directory);
}

int qor_enable_watchnodes(orvane_context_t *context, const char *directory)
{
  if (directory == NULL)
    return -1;
  SIM_CALL(context, enable_watchnodes, directory);
}

/* Written out in full because SIM_CALL needs at least one argument after the call name; with none
   its expansion would end in a stray comma. */
int qor_disable_watchnodes(orvane_context_t *context)
{
  sim_board *board = lock_board(context, __func__);
  if (board == NULL)
    return -1;
  /* The model call runs under the lock; its status becomes the return value through unlock_board. */
  return unlock_board(context, board, "qor_zolt_disable_watchnodes",
                      board->api.disable_watchnodes(board->model));
}

/* Same shape as disable, for the same reason. */
int qor_flush_watchnodes(orvane_context_t *context)
{
  sim_board *board = lock_board(context, __func__);
  if (board == NULL)
    return -1;
  return unlock_board(context, board, "qor_zolt_flush_watchnodes",
                      board->api.flush_watchnodes(board->model));
}

/* The cycle bounds go to the model unchecked. */
int qor_restrict_watchnodes(orvane_context_t *context, const char *kernel, int first_cycle,
                            int last_cycle)
{
  if (kernel == NULL)
    return -1;
  SIM_CALL(context, restrict_watchnodes, kernel, first_cycle, last_cycle);
}

int qor_redirect_debug_output(orvane_context_t *context, const char *file)
{
  if (file == NULL)
    return -1;
  SIM_CALL(context, redirect_debug_output, file);
}

/* Sends debug output to standard output by passing its descriptor number, 1, to the model. */
int qor_redirect_debug_output_to_stdout(orvane_context_t *context)
{
  SIM_CALL(context, redirect_debug_output_to_fd, STDOUT_FILENO);
}

/* The buffer size goes to the model, which fills the buffer; size 0 is refused here. */
int qor_get_sim_param(orvane_context_t *context, const char *name, char *buffer, size_t size)
{
  if (name == NULL || buffer == NULL || size == 0)
    return -1;
  SIM_CALL(context, get_sim_parameter, name, buffer, size);
}

/* Both texts must be present; the model decides whether the name is known. */
int qor_set_sim_param(orvane_context_t *context, const char *name, const char *value)
{
  if (name == NULL || value == NULL)
    return -1;
  SIM_CALL(context, set_sim_parameter, name, value);
}
