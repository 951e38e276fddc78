/*
 * Keeps, per descriptor, a table of kernels with their debug streams, reads each kernel's debug
 * registers from a device, and prints stream and kernel reports. qor_jorl_init_dump_debug must run
 * before qor_jorl_add_dump_debug, which files each stream under its kernel's qor_debug_bits_t in
 * qorfile->debug. qor_jorl_dump_debug_values then captures every kernel in that table. It reads
 * the shared status words and the per-state-machine registers into the record's scalars, cuts each
 * stream's bits out of them, and derives a status per stream and, from those, one per kernel. Only
 * then does it print the summary and, on request, the details.
 */
#include "dump_debug_internal.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "kernels.h"
#include "manager_graph.h"
#include "mapped_registers_internal.h"
#include "qorfile.h"
#include "qorfile_internal.h"

/* Bucket count given to the table that maps kernel names to their records. */
#define DEBUG_BUCKETS 16
/* Cap on input streams and, separately, on output streams per kernel; streams past it are dropped
   with a message. */
#define MAX_STREAMS 64
/* Read-pipe capacity and depth used when the pipelining property is missing. */
#define DEFAULT_READ_PIPE_CAPACITY 32
#define DEFAULT_DEPTH 3
/* Width of the read-pipe register in bits. Each input stream owns depth + 1 of them, so the pipe
   covers 128 / (depth + 1) streams. */
#define READ_PIPE_BITS 128
/* Depth range the read-request marks are drawn for; the text buffer of print_details is sized for
   the upper bound. */
#define MIN_STATE_DEPTH 2
#define MAX_STATE_DEPTH 10
#define NO_DEPTH_PROPERTY "warning: could not find property control_pipelining_depth for kernel %s\n"
#define CHECK_RAW "check raw register output"

/* ---- Builders ---- */

void qor_jorl_init_dump_debug(qor_qorfile_t *qorfile)
{
  /* Any earlier table and its records are freed first, so a second init starts from an empty
     table. */
  qor_jorl_destroy_dump_debug(qorfile);
  qorfile->debug =
      qor_jorl_new_table(DEBUG_BUCKETS, "Failed to create hash table for dump debug info.\n");
}

static void free_bits(void *value)
{
  qor_debug_bits_t *bits = value;
  if (bits == NULL)
    return;
  /* Only the stream records are freed; their names, and the kernel name, point at the caller's
     strings and are left alone. */
  qor_list_destroy_cb(&bits->streams_in, free);
  qor_list_destroy_cb(&bits->streams_out, free);
  free(bits);
}

void qor_jorl_destroy_dump_debug(qor_qorfile_t *qorfile)
{
  if (qorfile != NULL)
    qor_jorl_destroy_table(&qorfile->debug, free_bits);
}

qor_debug_bits_t *qor_jorl_find_debug_bits(const qor_qorfile_t *qorfile, const char *kernel)
{
  /* A table never initialised, or a NULL kernel, gives NULL instead of an abort. */
  if (qorfile == NULL || qorfile->debug == NULL || kernel == NULL)
    return NULL;
  return qor_hashtable_get(qorfile->debug, kernel);
}

int qor_jorl_kernel_pipelining_depth(const qor_qorfile_t *qorfile, const char *kernel,
                                     int *depth, int *node_found)
{
  const qor_manager_graph_node_value *node = NULL;
  if (qorfile != NULL && qorfile->manager_nodes != NULL && kernel != NULL)
    node = qor_hashtable_get(qorfile->manager_nodes, kernel);
  /* node_found is set even when the property is missing, so callers can tell a missing kernel from
     a missing depth. */
  if (node_found != NULL)
    *node_found = node != NULL;
  if (node == NULL || node->properties == NULL)
    return 0;
  const char *text = qor_hashtable_get(node->properties, "control_pipelining_depth");
  if (text == NULL)
    return 0;
  /* Accepts only a whole decimal number: "3" gives 3, while "", "3x", "0" and "-2" count as
     missing. *depth is left unchanged on every miss. */
  char *end = NULL;
  errno = 0;
  long value = strtol(text, &end, 10);
  /* A depth below 1 (or one whose read pipe width d + 1 would not fit an
     int) would divide by zero or shift out of range: it counts as missing. */
  if (end == text || *end != '\0' || errno != 0 || value < 1 || value >= INT_MAX)
    return 0;
  *depth = (int)value;
  return 1;
}

/* Depth of a kernel, or `fallback` after the warning on standard error. */
static int depth_or_default(const qor_qorfile_t *qorfile, const char *kernel, int fallback)
{
  /* The fallback is preloaded because the lookup leaves depth untouched on failure; each miss
     prints the warning again. */
  int depth = fallback;
  if (!qor_jorl_kernel_pipelining_depth(qorfile, kernel, &depth, NULL)) {
    fprintf(stderr, NO_DEPTH_PROPERTY, kernel);
    return fallback;
  }
  return depth;
}

static qor_debug_bits_t *kernel_record(qor_qorfile_t *qorfile, const char *kernel)
{
  /* A record is created on a kernel's first stream. Kernel and prefix start as the caller's name
     and the status as "Unknown" until a capture. */
  qor_debug_bits_t *bits = qor_hashtable_get(qorfile->debug, kernel);
  if (bits != NULL)
    return bits;
  bits = calloc(1, sizeof *bits);
  if (bits == NULL) {
    fprintf(stderr, "Failed to allocate debug_bits memory for kernel '%s'.\n", kernel);
    abort();
  }
  bits->kernel = kernel;
  bits->prefix = kernel;
  bits->kernel_status = "Unknown";
  qor_list_init(&bits->streams_in);
  qor_list_init(&bits->streams_out);
  qor_jorl_table_put(qorfile->debug, kernel, bits);
  return bits;
}

static void append_stream(qor_debug_bits_t *bits, qor_debug_stream_t *stream)
{
  /* The counts are kept beside the lists because the caps and the capacity warning compare against
     them. */
  qor_list *list = stream->is_input ? &bits->streams_in : &bits->streams_out;
  if (qor_list_add_tail(list, stream) == NULL) {
    fprintf(stderr,
            stream->is_input ? "Failed to allocate memory for streams_in for kernel '%s'.\n"
                             : "Failed to allocate memory for streams_out for kernel '%s'.\n",
            bits->kernel);
    abort();
  }
  if (stream->is_input)
    bits->num_streams_in++;
  else
    bits->num_streams_out++;
}

void qor_jorl_add_dump_debug(qor_qorfile_t *qorfile, const char *kernel, const char *name,
                             uint8_t idx, uint8_t is_input)
{
  qor_jorl_require_argument(qorfile, "qor_add_dump_debug", "qorfile");
  qor_jorl_require_table(qorfile->debug,
                         "Dump debug info must be initialised before adding to it. You must call "
                         "qor_init_dump_debug()");
  qor_jorl_require_argument(kernel, "qor_add_dump_debug", "kernel");
  qor_jorl_require_argument(name, "qor_add_dump_debug", "name");
  qor_debug_stream_t *stream = calloc(1, sizeof *stream);
  if (stream == NULL) {
    fprintf(stderr, "Failed to allocate memory for stream '%s'.\n", name);
    abort();
  }
  /* The name and the kernel are stored as given, not copied, so the caller's strings must outlive
     the table. */
  stream->name = name;
  stream->id = idx;
  stream->is_input = is_input ? 1 : 0;
  stream->derived_status = STATUS_UNKNOWN;
  qor_debug_bits_t *bits = kernel_record(qorfile, kernel);
  /* Output streams face only the cap of 64; the read-pipe capacity concerns inputs alone. */
  if (!stream->is_input) {
    if (bits->num_streams_out >= MAX_STREAMS) {
      fprintf(stderr,
              "Error: Number of output streams has exceeded maximum (%d); this stream (%s) "
              "will not be included in the debug reports\n",
              MAX_STREAMS, name);
      free(stream);
      return;
    }
    append_stream(bits, stream);
    return;
  }
  /* Capacity is how many streams the 128-bit pipe covers: depth 3 gives 32, depth 7 gives 16.
     Without the property, 32 is assumed and a warning is printed, even when the stream is then
     dropped by the cap. */
  int capacity = DEFAULT_READ_PIPE_CAPACITY;
  int depth = 0;
  if (qor_jorl_kernel_pipelining_depth(qorfile, kernel, &depth, NULL))
    capacity = READ_PIPE_BITS / (depth + 1);
  else
    fprintf(stderr, NO_DEPTH_PROPERTY, kernel);
  if (bits->num_streams_in >= MAX_STREAMS) {
    fprintf(stderr,
            "Error: Number of input streams has exceeded maximum (%d); this stream (%s) "
            "will not be included in the debug reports.\n",
            MAX_STREAMS, name);
    free(stream);
    return;
  }
  /* Equality means capacity streams are already present, so the warning fires once per kernel.
     This stream and later ones are still added. */
  if (bits->num_streams_in == capacity)
    fprintf(stderr,
            "Warning: Number of input streams has exceeded maximum contained in read-pipe "
            "parameter (%d); debug reports will be incomplete for this stream (%s).\n",
            capacity, name);
  append_stream(bits, stream);
}

/* ---- Capture ---- */

/* A text made by a format, in memory the caller frees; aborts when memory
   runs out. */
static char *format_text(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  /* The first pass measures the text. The argument list is started again for the second pass
     because the first one consumed it. */
  int length = vsnprintf(NULL, 0, format, args);
  va_end(args);
  if (length < 0)
    qor_jorl_abort("Failed to allocate memory for debug register");
  char *text = malloc((size_t)length + 1);
  if (text == NULL)
    qor_jorl_abort("Failed to allocate memory for debug register");
  va_start(args, format);
  vsnprintf(text, (size_t)length + 1, format, args);
  va_end(args);
  return text;
}

static char *debug_name(const qor_debug_bits_t *bits, const char *field)
{
  /* The prefix appears twice: prefix "K" and field "ctld_empty" give "K.K_dbg_ctld_empty";
     numbered_name adds the index, as in "K.K_dbg_done_out_2". */
  return format_text("%s.%s_dbg_%s", bits->prefix, bits->prefix, field);
}

static char *numbered_name(const qor_debug_bits_t *bits, const char *field, int i)
{
  return format_text("%s.%s_dbg_%s_%d", bits->prefix, bits->prefix, field, i);
}

/* A register's value when it is at most 8 bytes wide, else 0; a failed read
   (a missing register records 117) counts as 0. */
static uint64_t read_value(qor_device_handle_t *device, const char *name, qor_fpga_t chip)
{
  /* Registers wider than a uint64_t are not read here; the read pipe goes through read_pipe
     instead. */
  const qor_mapped_register *reg = qor_jorl_find_register(device->qorfile, name);
  if (reg != NULL && reg->size > 8)
    return 0;
  uint64_t value = qor_jorl_read_mapped_register(device, name, chip);
  /* Any error the handle holds after the read turns the value into 0, so a failed read never
     leaves a partial value. */
  return qor_jorl_check_for_errors(device) ? 0 : value;
}

/* Takes ownership of a name from format_text and frees it, so callers can pass the call result
   straight in. */
static uint64_t read_named(qor_device_handle_t *device, char *name, qor_fpga_t chip)
{
  uint64_t value = read_value(device, name, chip);
  free(name);
  return value;
}

/* Meant for optional registers: a missing one gives 0 and records no error. */
static uint64_t read_if_exists(qor_device_handle_t *device, char *name, qor_fpga_t chip)
{
  uint64_t value = 0;
  if (qor_jorl_mapped_register_exists(device, name))
    value = read_value(device, name, chip);
  free(name);
  return value;
}

/* The read-pipe register into slot `slot`; frees `name`. */
static void read_pipe(qor_device_handle_t *device, qor_debug_scalars_t *reg, int slot,
                      char *name, qor_fpga_t chip)
{
  const qor_mapped_register *found = qor_jorl_find_register(device->qorfile, name);
  int size = found != NULL ? found->size : 0;
  /* The size is stored before any read, even for a register too large for the buffer; a missing
     register stores 0. */
  reg->ctld_read_pipe_dbg_size[slot] = size > 0 ? (uint64_t)size : 0;
  reg->ctld_read_pipe_dbg_valid[slot] = 0;
  /* The buffer is cleared first, so bytes a short read leaves unwritten are 0. The slot counts as
     valid only when exactly the register's size arrived. */
  if (found != NULL && size <= QOR_DEBUG_READ_PIPE_BYTES) {
    memset(reg->ctld_read_pipe_dbg[slot], 0, QOR_DEBUG_READ_PIPE_BYTES);
    size_t got = qor_jorl_read_mapped_register_bytes(device, name, reg->ctld_read_pipe_dbg[slot],
                                                     QOR_DEBUG_READ_PIPE_BYTES, chip);
    reg->ctld_read_pipe_dbg_valid[slot] = got == (size_t)size ? 1 : 0;
  }
  free(name);
}

/* The bit index is taken modulo 64 so the shift stays defined. */
static int bit_of(uint64_t word, unsigned bit) { return (int)((word >> (bit % 64u)) & 1u); }

/* The slot whose read pipe and done value stand for the kernel, or -1. */
static int reporting_slot(const qor_debug_scalars_t *reg)
{
  /* With no state machine or one, slot 0 stands for the kernel. With several, it is the first slot
     whose last_dbg is 1, or -1 when there is none. */
  if (reg->num_sm < 2)
    return 0;
  for (uint64_t k = 0; k < reg->num_sm && k < QOR_DEBUG_MAX_SM; k++)
    if (reg->last_dbg[k] == 1)
      return (int)k;
  return -1;
}

static void extract_stream(const qor_debug_scalars_t *reg, qor_debug_stream_t *stream, int depth)
{
  /* Each status word holds one bit per stream, at the stream's id. */
  unsigned s = stream->id;
  stream->ctld_almost_empty = (uint64_t)bit_of(reg->ctld_almost_empty, s);
  stream->ctld_empty = (uint64_t)bit_of(reg->ctld_empty, s);
  stream->ctld_done = (uint64_t)bit_of(reg->ctld_done, s);
  stream->ctld_read = (uint64_t)bit_of(reg->ctld_read, s);
  stream->ctld_request = (uint64_t)bit_of(reg->ctld_request, s);
  stream->out_stall = (uint64_t)bit_of(reg->out_stall, s);
  stream->out_valid = (uint64_t)bit_of(reg->out_valid, s);
  /* Each stream owns depth + 1 read-pipe bits starting at width * id: at depth 3, stream 2 owns
     bits 8 to 11. */
  unsigned width = (unsigned)depth + 1u;
  /* Ids above 128 / width lie past the pipe; they get a zero count with the valid flag off. */
  if (s > READ_PIPE_BITS / width) {
    stream->ctld_read_pipe_dbg = 0;
    stream->ctld_read_pipe_dbg_valid = 0;
    return;
  }
  /* With no reporting slot, the read-pipe fields keep what they held before (zero on a first
     capture). */
  int k = reporting_slot(reg);
  if (k < 0)
    return;
  uint64_t value = 0;
  /* Bit by bit: no shift reaches 64, bits past the buffer count as 0. */
  for (unsigned j = 0; j < width && j < 64u; j++) {
    unsigned bit = width * s + j;
    if (bit < READ_PIPE_BITS && ((reg->ctld_read_pipe_dbg[k][bit / 8u] >> (bit % 8u)) & 1u))
      value |= (uint64_t)1 << j;
  }
  stream->ctld_read_pipe_dbg = value;
  /* Validity follows the slot the bits were taken from. */
  stream->ctld_read_pipe_dbg_valid = reg->ctld_read_pipe_dbg_valid[k];
}

static DerivedStatus stream_status(const qor_debug_stream_t *stream)
{
  /* For outputs, a stall outranks valid data, and neither one means ready. */
  if (!stream->is_input) {
    if (stream->out_stall)
      return STATUS_STALLED;
    return stream->out_valid ? STATUS_WRITING : STATUS_READY;
  }
  /* A nonzero read pipe means reads are outstanding, and done at the same moment is rated an
     error. */
  if (stream->ctld_read_pipe_dbg != 0) {
    if (stream->ctld_done)
      return STATUS_ERROR;
    return stream->ctld_empty ? STATUS_READING_NO_DATA : STATUS_READING_DATA;
  }
  /* A raised read signal with no outstanding reads is also rated an error. */
  if (stream->ctld_read)
    return STATUS_ERROR;
  if (stream->ctld_done)
    return STATUS_DONE;
  return stream->ctld_empty ? STATUS_NOT_READING_NO_DATA : STATUS_NOT_READING_DATA;
}

static const char *kernel_status(const qor_debug_bits_t *bits)
{
  /* Starts from the mildest input state; once an error is found, the scan ends at the next stream. */
  DerivedStatus worst_in = STATUS_NOT_READING_NO_DATA;
  for (const qor_list *item = &bits->streams_in; item != NULL && item->data != NULL;
       item = item->next) {
    const qor_debug_stream_t *stream = item->data;
    if (worst_in == STATUS_ERROR)
      break;
    /* Error, done and reading-without-data replace whatever came before, so list order matters:
       reading-without-data followed by done gives done, while the reverse order gives
       reading-without-data. */
    switch (stream->derived_status) {
    case STATUS_ERROR:
    case STATUS_DONE:
    case STATUS_READING_NO_DATA:
      worst_in = stream->derived_status;
      break;
    /* Not-reading-with-data yields only to reading-without-data. Reading-with-data yields to that
       state and also to not-reading-with-data. */
    case STATUS_NOT_READING_DATA:
      if (worst_in != STATUS_READING_NO_DATA)
        worst_in = stream->derived_status;
      break;
    case STATUS_READING_DATA:
      if (worst_in != STATUS_READING_NO_DATA && worst_in != STATUS_NOT_READING_DATA)
        worst_in = stream->derived_status;
      break;
    default:
      break;
    }
  }
  DerivedStatus worst_out = STATUS_READY;
  for (const qor_list *item = &bits->streams_out; item != NULL && item->data != NULL;
       item = item->next) {
    const qor_debug_stream_t *stream = item->data;
    /* Outputs rank stalled over writing over ready, whatever their order. */
    if (stream->derived_status == STATUS_STALLED)
      worst_out = STATUS_STALLED;
    else if (stream->derived_status == STATUS_WRITING && worst_out != STATUS_STALLED)
      worst_out = STATUS_WRITING;
  }
  int slot = reporting_slot(&bits->reg);
  /* Taken from the reporting slot's done_out; with no reporting slot, the kernel counts as not
     done. */
  int last_done = slot >= 0 && bits->reg.done_out[slot] != 0;
  /* Checks run from most to least serious, and the first match names the kernel's state. */
  if (worst_in == STATUS_ERROR)
    return "Error in input";
  if (worst_in == STATUS_DONE && worst_out == STATUS_WRITING)
    return "Error - input done and output still valid";
  if ((worst_in == STATUS_READING_DATA || worst_in == STATUS_READING_NO_DATA) && last_done)
    return "Error - output done and at least one input not off";
  if (worst_in == STATUS_READING_NO_DATA)
    return worst_out == STATUS_STALLED ? "Halted on input and output" : "Halted on input";
  if (worst_out == STATUS_STALLED)
    return "Halted on output";
  return last_done ? "Finished" : "Running";
}

static void capture_kernel(qor_device_handle_t *device, qor_debug_bits_t *bits, qor_fpga_t fpga)
{
  const qor_qorfile_t *qorfile = device->qorfile;
  /* A kernel with a register prefix in the descriptor's kernel table is host-controlled: its
     registers use that prefix and it has cycle counters. The flag then stays set for later
     captures. */
  if (qorfile->kernels != NULL) {
    const qor_kernel_t *kernel = qor_hashtable_get(qorfile->kernels, bits->kernel);
    if (kernel != NULL && kernel->reg_prefix != NULL) {
      bits->prefix = kernel->reg_prefix;
      bits->is_host_controlled = 1;
    }
  }
  /* On Rowan cards the debug registers are read from FPGA_A, whatever chip is asked for. */
  qor_fpga_t chip = device->card_type == QOR_CARD_TYPE_ROWAN ? FPGA_A : fpga;
  qor_debug_scalars_t *reg = &bits->reg;
  reg->ctld_empty = read_named(device, debug_name(bits, "ctld_empty"), chip);
  reg->ctld_almost_empty = read_named(device, debug_name(bits, "ctld_almost_empty"), chip);
  reg->ctld_done = read_named(device, debug_name(bits, "ctld_done"), chip);
  reg->ctld_read = read_named(device, debug_name(bits, "ctld_read"), chip);
  reg->ctld_request = read_named(device, debug_name(bits, "ctld_request"), chip);
  reg->flush_start = read_named(device, debug_name(bits, "flush_start"), chip);
  reg->full_level = read_named(device, debug_name(bits, "full_level"), chip);
  reg->flush_start_level = read_named(device, debug_name(bits, "flush_start_level"), chip);
  reg->out_stall = read_if_exists(device, debug_name(bits, "out_stall"), chip);
  reg->out_valid = read_if_exists(device, debug_name(bits, "out_valid"), chip);
  reg->stall_vector = read_if_exists(device, debug_name(bits, "stall_vector"), chip);
  char *done_name = debug_name(bits, "done_out");
  /* An unnumbered done_out register means a single state machine; otherwise numbered registers 0
     to QOR_DEBUG_MAX_SM - 1 are probed. */
  int single = qor_jorl_mapped_register_exists(device, done_name);
  if (single) {
    reg->num_sm = 1;
    reg->done_out[0] = read_named(device, done_name, chip);
    reg->flushing[0] = read_named(device, debug_name(bits, "flushing"), chip);
    reg->fill_level[0] = read_named(device, debug_name(bits, "fill_level"), chip);
    reg->flush_level[0] = read_named(device, debug_name(bits, "flush_level"), chip);
    read_pipe(device, reg, 0, debug_name(bits, "ctld_read_pipe_dbg"), chip);
  } else {
    /* The probe name is freed here because read_named did not take it in this branch. */
    free(done_name);
    reg->num_sm = 0;
    for (int i = 0; i < QOR_DEBUG_MAX_SM; i++) {
      char *name = numbered_name(bits, "done_out", i);
      /* Missing indexes are skipped without compacting: num_sm counts the machines found, while
         each keeps its own index as its slot. */
      if (!qor_jorl_mapped_register_exists(device, name)) {
        free(name);
        continue;
      }
      reg->num_sm++;
      reg->done_out[i] = read_named(device, name, chip);
      reg->fill_level[i] = read_if_exists(device, numbered_name(bits, "fill_level", i), chip);
      reg->flush_level[i] = read_if_exists(device, numbered_name(bits, "flush_level", i), chip);
      reg->active[i] = read_if_exists(device, numbered_name(bits, "active", i), chip);
      reg->first_dbg[i] = read_if_exists(device, numbered_name(bits, "first_dbg", i), chip);
      reg->last_dbg[i] = read_if_exists(device, numbered_name(bits, "last_dbg", i), chip);
      char *pipe = numbered_name(bits, "ctld_read_pipe_dbg", i);
      if (qor_jorl_mapped_register_exists(device, pipe))
        read_pipe(device, reg, i, pipe, chip);
      else
        free(pipe);
    }
  }
  if (bits->is_host_controlled) {
    reg->run_cycle_count =
        read_named(device, format_text("%s.%s", bits->prefix, "run_cycle_count"), chip);
    reg->current_run_cycle_count =
        read_named(device, format_text("%s.%s", bits->prefix, "current_run_cycle_count"), chip);
  }
  /* A single depth serves every stream of the kernel; it is 3 when the property is missing. */
  int depth = depth_or_default(qorfile, bits->kernel, DEFAULT_DEPTH);
  qor_list *lists[2] = {&bits->streams_in, &bits->streams_out};
  for (int l = 0; l < 2; l++)
    for (qor_list *item = lists[l]; item != NULL && item->data != NULL; item = item->next) {
      qor_debug_stream_t *stream = item->data;
      /* Streams are cut out and rated only after all registers are read, and the kernel rating
         depends on these stream ratings, so this order must hold. */
      extract_stream(reg, stream, depth);
      stream->derived_status = stream_status(stream);
    }
  bits->kernel_status = kernel_status(bits);
}

/* ---- Report ---- */

const char *qor_jorl_get_derived_status_string(DerivedStatus status)
{
  switch (status) {
  case STATUS_ERROR:
    return "error";
  case STATUS_DONE:
    return "done";
  case STATUS_STALLED:
    return "stalled";
  case STATUS_WRITING:
    return "writing";
  case STATUS_READY:
    return "ready";
  case STATUS_READING_DATA:
    return "reading / data available";
  case STATUS_READING_NO_DATA:
    return "reading / no data available";
  case STATUS_NOT_READING_DATA:
    return "not reading / data available";
  case STATUS_NOT_READING_NO_DATA:
    return "not reading / no data available";
  case STATUS_UNKNOWN:
  default:
    return "unknown";
  }
}

static void print_rule(size_t length, FILE *output)
{
  for (size_t i = 0; i < length; i++)
    fputc('=', output);
}

void qor_jorl_print_kernel_title(const char *string, FILE *output)
{
  /* The rules are as long as the title: "Kernel : k1" gets eleven '=' above and below it. */
  size_t length = strlen(string);
  fputc('\n', output);
  print_rule(length, output);
  fprintf(output, "\n%s\n", string);
  print_rule(length, output);
  fputc('\n', output);
}

/* A value given to "%d": its low 32 bits as a signed number. */
static int as_int(uint64_t value)
{
  /* Keeps the low 32 bits and maps them to a signed value without an implementation-defined
     conversion: 0xFFFFFFFF gives -1 and 0x100000005 gives 5. */
  uint32_t low = (uint32_t)value;
  return low <= (uint32_t)INT_MAX ? (int)low : (int)(low - (uint32_t)INT_MAX - 1u) + INT_MIN;
}

static int count_bits(uint64_t value, int depth)
{
  int count = 0;
  /* Counts the set bits among bits 0 to depth, the depth + 1 bits a stream owns: 0b1011 at depth 3
     gives 3. */
  for (int bit = 0; bit <= depth && bit < 64; bit++)
    count += (int)((value >> bit) & 1u);
  return count;
}

/* The read-request marks of a stream, bit d first, into `text` (at least
   3 * (MAX_STATE_DEPTH + 1) + 1 bytes); empty after a warning. */
static void read_request_text(const qor_qorfile_t *qorfile, const qor_debug_bits_t *bits,
                              const qor_debug_stream_t *stream, char *text)
{
  text[0] = '\0';
  int depth = 0;
  int node_found = 0;
  /* Each failure prints its own warning and leaves the text empty, which the caller shows as a
     count of 0. */
  int have = qor_jorl_kernel_pipelining_depth(qorfile, bits->kernel, &depth, &node_found);
  if (!node_found) {
    fprintf(stderr, "warning: could not find kernel node %s\n", bits->kernel);
    return;
  }
  if (!have) {
    fprintf(stderr, NO_DEPTH_PROPERTY, bits->kernel);
    return;
  }
  /* The range keeps the marks within the buffer: depth 10 needs 33 characters plus the terminator. */
  if (depth < MIN_STATE_DEPTH || depth > MAX_STATE_DEPTH) {
    fprintf(stderr, "warning: control_pipelining_depth is not within %d and %d\n",
            MIN_STATE_DEPTH, MAX_STATE_DEPTH);
    return;
  }
  if (!stream->ctld_read_pipe_dbg_valid) {
    fprintf(stderr, "warning: check raw register output for true Count value (use qordebug "
                    "-r and examine the Register dump)\n");
    return;
  }
  char *out = text;
  /* One mark per bit, highest bit first: depth 2 with value 0b101 gives "[*][ ][*]". */
  for (int bit = depth; bit >= 0; bit--) {
    *out++ = '[';
    *out++ = ((stream->ctld_read_pipe_dbg >> bit) & 1u) ? '*' : ' ';
    *out++ = ']';
  }
  *out = '\0';
}

static void print_details(const qor_qorfile_t *qorfile, const qor_debug_bits_t *bits,
                          const qor_debug_stream_t *stream, FILE *output)
{
  char text[3 * (MAX_STATE_DEPTH + 1) + 1];
  read_request_text(qorfile, bits, stream, text);
  fprintf(output, "----------------------------------------\n");
  if (stream->is_input) {
    int marks = 0;
    /* The Count is the number of set marks, so it is 0 whenever the text stayed empty. */
    for (const char *c = text; *c != '\0'; c++)
      marks += *c == '*';
    fprintf(output, "%-19s : %s\n", "Input Stream name", stream->name);
    fprintf(output, "%-19s : %d\n", "Stream id", (int)stream->id);
    fprintf(output, "%-19s : %d     %s\n", "Count", marks, text);
    fprintf(output, "%-19s : %d\n", "Almost_empty", as_int(stream->ctld_almost_empty));
    fprintf(output, "%-19s : %d\n", "Empty", as_int(stream->ctld_empty));
    fprintf(output, "%-19s : %d\n", "Read", as_int(stream->ctld_read));
    fprintf(output, "%-19s : %d\n", "Request", as_int(stream->ctld_request));
    fprintf(output, "%-19s : %d\n", "Done", as_int(stream->ctld_done));
  } else {
    fprintf(output, "%-19s : %s\n", "Output Stream name", stream->name);
    fprintf(output, "%-19s : %d\n", "Stream id", (int)stream->id);
    fprintf(output, "%-19s : %d\n", "Output valid", as_int(stream->out_valid));
    fprintf(output, "%-19s : %d\n", "Output stall", as_int(stream->out_stall));
  }
  fprintf(output, "%-19s : %s\n", "Derived Status",
          qor_jorl_get_derived_status_string(stream->derived_status));
}

static void scalar_line(FILE *output, const char *name, uint64_t value)
{
  fprintf(output, "        %-24s= %6d\n", name, as_int(value));
}

/* A numbered scalar line: the name and number padded as if the number had
   one digit. */
static void numbered_line(FILE *output, const char *name, int i, uint64_t value)
{
  /* The padding is 24 minus the name's length minus two, so "done_out_3" fills 24 columns like the
     names of scalar_line; two-digit indexes push the value one column right. */
  fprintf(output, "        %s_%d%*s= %6d\n", name, i, 24 - (int)strlen(name) - 2, "",
          as_int(value));
}

static void read_pipe_line(FILE *output, const qor_debug_scalars_t *reg, int slot, int numbered)
{
  if (numbered)
    fprintf(output, "        ctld_read_pipe_dbg_%d    = ", slot);
  else
    fprintf(output, "        ctld_read_pipe_dbg      = ");
  /* An invalid slot prints the hint instead of bytes, since its buffer may hold only part of the
     register. */
  if (!reg->ctld_read_pipe_dbg_valid[slot]) {
    fprintf(output, "%s\n", CHECK_RAW);
    return;
  }
  fprintf(output, "0x");
  uint64_t size = reg->ctld_read_pipe_dbg_size[slot];
  /* Bytes go out from the highest down: size 2 with bytes 0x34 and 0x12 prints 0x1234. */
  for (uint64_t byte = size; byte > 0 && byte <= QOR_DEBUG_READ_PIPE_BYTES; byte--)
    fprintf(output, "%02X", (unsigned)reg->ctld_read_pipe_dbg[slot][byte - 1]);
  fputc('\n', output);
}

static void print_scalars(const qor_debug_bits_t *bits, FILE *output)
{
  const qor_debug_scalars_t *reg = &bits->reg;
  scalar_line(output, "ctld_empty", reg->ctld_empty);
  scalar_line(output, "ctld_almost_empty", reg->ctld_almost_empty);
  scalar_line(output, "ctld_done", reg->ctld_done);
  scalar_line(output, "ctld_read", reg->ctld_read);
  scalar_line(output, "ctld_request", reg->ctld_request);
  scalar_line(output, "flush_start", reg->flush_start);
  scalar_line(output, "full_level", reg->full_level);
  scalar_line(output, "flush_start_level", reg->flush_start_level);
  /* A single state machine prints unnumbered lines. Several print one block per slot up to num_sm,
     capped at QOR_DEBUG_MAX_SM. */
  if (reg->num_sm < 2) {
    scalar_line(output, "done_out", reg->done_out[0]);
    scalar_line(output, "flushing", reg->flushing[0]);
    scalar_line(output, "fill_level", reg->fill_level[0]);
    scalar_line(output, "flush_level", reg->flush_level[0]);
    read_pipe_line(output, reg, 0, 0);
  } else {
    fprintf(output, "        Number of PDC SM        = %6d\n", as_int(reg->num_sm));
    for (int i = 0; i < (int)reg->num_sm && i < QOR_DEBUG_MAX_SM; i++) {
      numbered_line(output, "done_out", i, reg->done_out[i]);
      numbered_line(output, "flushing", i, reg->flushing[i]);
      numbered_line(output, "fill_level", i, reg->fill_level[i]);
      numbered_line(output, "flush_level", i, reg->flush_level[i]);
      read_pipe_line(output, reg, i, 1);
      numbered_line(output, "active", i, reg->active[i]);
      numbered_line(output, "first_dbg", i, reg->first_dbg[i]);
      numbered_line(output, "last_dbg", i, reg->last_dbg[i]);
    }
  }
  scalar_line(output, "out_stall", reg->out_stall);
  scalar_line(output, "out_valid", reg->out_valid);
  scalar_line(output, "stall_vector", reg->stall_vector);
  if (bits->is_host_controlled) {
    fprintf(output, "        run_cycle_count         = %6lu\n",
            (unsigned long)reg->run_cycle_count);
    fprintf(output, "        current_run_cycle_count = %6lu\n",
            (unsigned long)reg->current_run_cycle_count);
  }
}

static void print_levels(const qor_debug_scalars_t *reg, int slot, int numbered,
                         uint8_t print_all, FILE *output)
{
  const char *labels[4] = {"Fill level", "Flush level", "Flushing", "Output Done"};
  char names[4][32];
  /* The label and slot number fit easily in 32 bytes; snprintf would cut anything longer. */
  for (int i = 0; i < 4; i++) {
    if (numbered)
      snprintf(names[i], sizeof names[i], "%s %d", labels[i], slot);
    else
      snprintf(names[i], sizeof names[i], "%s", labels[i]);
  }
  fprintf(output, "%-17s : %d / %d\n", names[0], as_int(reg->fill_level[slot]),
          as_int(reg->full_level));
  fprintf(output, "%-17s : %d / %d\n", names[1], as_int(reg->flush_level[slot]),
          as_int(reg->full_level));
  fprintf(output, "%-17s : %s\n", names[2], reg->flushing[slot] ? "True" : "False");
  if (print_all)
    fprintf(output, "%-17s : %d\n", names[3], as_int(reg->done_out[slot]));
}

static void summary_row(const qor_debug_stream_t *stream, int longest, int depth, FILE *output)
{
  /* The name column is one wider than the longest stream name and at least 4 wide. header_row
     follows the same rule, so the columns line up. */
  if (longest > 2)
    fprintf(output, " %-*s", longest + 1, stream->name);
  else
    fprintf(output, " %-4s", stream->name);
  fprintf(output, "%3d   ", (int)stream->id);
  fprintf(output, " %-6s", stream->is_input ? "input" : "output");
  /* Outputs leave the count blank. Inputs show their outstanding reads as the set bits among their
     depth + 1 read-pipe bits, or the hint when the slot read was not valid. */
  if (!stream->is_input)
    fprintf(output, "%12s                 ", " ");
  else if (stream->ctld_read_pipe_dbg_valid)
    fprintf(output, "%12d                 ", count_bits(stream->ctld_read_pipe_dbg, depth));
  else
    fprintf(output, "%29s", "  " CHECK_RAW "  ");
  fprintf(output, "%s\n", qor_jorl_get_derived_status_string(stream->derived_status));
}

static void header_row(int longest, FILE *output, const char *a, const char *b, const char *c,
                       const char *d, const char *e)
{
  if (longest > 2)
    fprintf(output, "%-*s  %-3s   %-6s   %-18s         %s\n", longest + 1, a, b, c, d, e);
  else
    fprintf(output, "%-4s  %-3s   %-6s   %-18s         %s\n", a, b, c, d, e);
}

static void report_kernel(const qor_qorfile_t *qorfile, const qor_debug_bits_t *bits,
                          int longest, uint8_t print_all, FILE *output)
{
  char *title = format_text("Kernel : %s", bits->kernel);
  qor_jorl_print_kernel_title(title, output);
  free(title);
  fprintf(output, "\nKernel summary\n--------------\n");
  fprintf(output, "%-17s : %s\n", "Name", bits->kernel);
  const qor_debug_scalars_t *reg = &bits->reg;
  if (reg->num_sm < 2) {
    print_levels(reg, 0, 0, print_all, output);
  } else {
    fprintf(output, "%-17s : %d\n", "Number of PDC SM", as_int(reg->num_sm));
    for (int i = 0; i < (int)reg->num_sm && i < QOR_DEBUG_MAX_SM; i++)
      print_levels(reg, i, 1, print_all, output);
  }
  if (bits->is_host_controlled)
    fprintf(output, "%-17s : %lu / %lu cycles\n", "Ran for ",
            (unsigned long)reg->current_run_cycle_count, (unsigned long)reg->run_cycle_count);
  else
    fprintf(output, "%-17s : %s\n", "Ran for", "Not applicable in current kernel");
  fprintf(output, "%-17s : %s\n", "Derived status", bits->kernel_status);
  fputc('\n', output);
  /* The depth is looked up again here, which prints a second warning when it is missing. */
  int depth = depth_or_default(qorfile, bits->kernel, DEFAULT_DEPTH);
  fprintf(output, "\nStream summary\n--------------\n");
  header_row(longest, output, "Name", "Id ", "Type", "#Outstanding Reads", "Derived Status");
  header_row(longest, output, "----", "-- ", "----", "------------------", "--------------");
  const qor_list *lists[2] = {&bits->streams_in, &bits->streams_out};
  for (int l = 0; l < 2; l++)
    for (const qor_list *item = lists[l]; item != NULL && item->data != NULL; item = item->next)
      summary_row(item->data, longest, depth, output);
  fputc('\n', output);
  /* Without print_all, the report stops after the stream summary. */
  if (!print_all)
    return;
  fprintf(output, "\nStream details\n");
  for (int l = 0; l < 2; l++)
    for (const qor_list *item = lists[l]; item != NULL && item->data != NULL; item = item->next)
      print_details(qorfile, bits, item->data, output);
  fprintf(output, "\nScalar parameter values\n-----------------------\n");
  print_scalars(bits, output);
  fputc('\n', output);
}

static int longest_name(const qor_debug_bits_t *bits, int longest)
{
  const qor_list *lists[2] = {&bits->streams_in, &bits->streams_out};
  for (int l = 0; l < 2; l++)
    for (const qor_list *item = lists[l]; item != NULL && item->data != NULL;
         item = item->next) {
      size_t length = strlen(((const qor_debug_stream_t *)item->data)->name);
      /* The length is capped so that longest + 1 still fits an int for the %-*s width. */
      if (length > (size_t)longest)
        longest = length > (size_t)INT_MAX - 2 ? INT_MAX - 2 : (int)length;
    }
  return longest;
}

void qor_jorl_dump_debug_values(qor_device_handle_t *device, qor_fpga_t fpga,
                                const char *kname, FILE *output, uint8_t print_all)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (!qor_jorl_require_qorfile(device))
    return;
  const qor_qorfile_t *qorfile = device->qorfile;
  qor_hash_table *table = qorfile->debug;
  if (table != NULL)
    for (const qor_list *key = &table->valid_keys_head; key != NULL && key->data != NULL;
         key = key->next) {
      qor_debug_bits_t *bits = qor_hashtable_get(table, key->data);
      if (bits != NULL)
        capture_kernel(device, bits, fpga);
    }
  if (kname != NULL) {
    const qor_debug_bits_t *bits = qor_jorl_find_debug_bits(qorfile, kname);
    if (bits == NULL) {
      /* This message goes to standard output, not to output. */
      printf("\nError: kernel \"%s\" not found within qorfile.\n\n", kname);
      return;
    }
    report_kernel(qorfile, bits, longest_name(bits, 0), print_all, output);
    return;
  }
  if (table == NULL)
    return;
  /* One width serves all kernels, so their stream tables line up across the full report. */
  int longest = 0;
  for (const qor_list *key = &table->valid_keys_head; key != NULL && key->data != NULL;
       key = key->next) {
    const qor_debug_bits_t *bits = qor_hashtable_get(table, key->data);
    if (bits != NULL)
      longest = longest_name(bits, longest);
  }
  for (const qor_list *key = &table->valid_keys_head; key != NULL && key->data != NULL;
       key = key->next) {
    const qor_debug_bits_t *bits = qor_hashtable_get(table, key->data);
    if (bits != NULL)
      report_kernel(qorfile, bits, longest, print_all, output);
  }
}
