/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "memory_controller_internal.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"
#include "qorfile_internal.h"
#include "utils_internal.h"

/* Bucket count used for each of the three memory-controller tables. */
#define NUM_BUCKETS 30
/* Buffer size for generated register names, including the terminator, so names are limited to 255
   characters. */
#define NAME_SIZE 256
/* Largest nx, ny or nz that the 2D strided generator accepts. */
#define MAX_DIMENSION 4096
/* Largest command size: cs is nx times ny, capped at 128, and bx is capped the same way in 3D. */
#define MAX_CMD_SIZE 128
/* Largest z_stride accepted in stride mode. */
#define MAX_Z_STRIDE 65535
/* Fixed register names of the interrupt masks, which are shared by every generator. */
#define INT_ENABLE_AND "MemoryControllerPro.MemoryControllerPro_Int_Enable_AND"
#define INT_DISABLE_OR "MemoryControllerPro.MemoryControllerPro_Int_Disable_OR"

/* One register-name field of a generator struct: offset locates the char * member that holds the
   name, and format is the pattern whose %s takes the generator's name. */
typedef struct name_field {
  size_t offset;
  const char *format;
} name_field;

/* Literal concatenation builds the pattern: for a suffix S the format becomes
   "LegacyAddrGen.AddrGen_addrgen_%s_S", so generator g gets "LegacyAddrGen.AddrGen_addrgen_g_S". */
#define FIELD_2D(field, suffix) \
  {offsetof(mem_addrgen_2dstrided, field), "LegacyAddrGen.AddrGen_addrgen_%s_" suffix}
#define FIELD_3D(field, suffix) \
  {offsetof(mem_addrgen_3dblocking, field), "Block3dAddrGen.Blk3dAddrGen_%s_" suffix}

/* Adapters for the register-list macros that drop the first argument and keep the member name and
   the suffix. */
#define NAME_2D(handle, name, suffix) FIELD_2D(name, suffix),
#define NAME_3D(handle, name, suffix) FIELD_3D(name, suffix),

/* The add calls and free_2d/free_3d walk these same tables, so every name allocated is also freed. */
static const name_field names_2d[] = {QOR_JORL_ADDRGEN_2D_REGISTERS(NAME_2D)};
static const name_field names_3d[] = {QOR_JORL_ADDRGEN_3D_REGISTERS(NAME_3D)};

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* ---- Descriptor tables ---- */

static qor_hash_table *new_table(const char *failure)
{
  /* A failed malloc or a failed table init both abort, so callers never see NULL. */
  qor_hash_table *table = malloc(sizeof *table);
  if (table == NULL || qor_hashtable_init(table, NUM_BUCKETS) != 0)
    qor_jorl_abort(failure);
  return table;
}

void qor_jorl_init_memory_controller(qor_qorfile_t *qorfile)
{
  qorfile->memory_controller_streams =
      new_table("Failed to initialise hashtable for memory controller streams.");
  qorfile->memory_controller_addrgen_2dstrided =
      new_table("Failed to initialise hashtable for 2d strided address generators.");
  qorfile->memory_controller_addrgen_3dblocking =
      new_table("Failed to initialise hashtable for 3d blocking address generators.");
}

/* Frees each generated name through its member offset and then the struct; NULL is ignored, so a
   missing old entry can be passed after a replacement. */
static void free_2d(void *value)
{
  mem_addrgen_2dstrided *gen = value;
  if (gen == NULL)
    return;
  for (size_t i = 0; i < COUNT(names_2d); i++)
    free(*(char **)((char *)gen + names_2d[i].offset));
  free(gen);
}

static void free_3d(void *value)
{
  mem_addrgen_3dblocking *gen = value;
  if (gen == NULL)
    return;
  for (size_t i = 0; i < COUNT(names_3d); i++)
    free(*(char **)((char *)gen + names_3d[i].offset));
  /* The per-stream offset names, num_streams of them, sit in the struct's trailing array. */
  for (int i = 0; i < gen->num_streams; i++)
    free(gen->offset[i]);
  free(gen);
}

void qor_jorl_destroy_memory_controller(qor_qorfile_t *qorfile)
{
  /* Stream entries hold the caller's name pointer and allocate no strings, so plain free is
     enough. */
  qor_jorl_destroy_table(&qorfile->memory_controller_streams, free);
  qor_jorl_destroy_table(&qorfile->memory_controller_addrgen_2dstrided, free_2d);
  qor_jorl_destroy_table(&qorfile->memory_controller_addrgen_3dblocking, free_3d);
}

void qor_jorl_add_memory_controller_stream(qor_qorfile_t *qorfile, const char *name, int id,
                                           qor_mem_direction_t direction)
{
  qor_jorl_require_table(
      qorfile->memory_controller_streams,
      "You cannot add a memory controller stream before initialisation. You need "
      "to call qor_init_memory_controller() first.");
  memory_controller_stream *stream = qor_jorl_builder_alloc(
      sizeof *stream, "Failed to allocate memory controller stream.\n");
  *stream = (memory_controller_stream){name, (uint32_t)id, direction};
  /* A repeated name replaces the earlier stream, which is freed after the put. */
  memory_controller_stream *old = qor_hashtable_get(qorfile->memory_controller_streams, name);
  qor_jorl_table_put(qorfile->memory_controller_streams, name, stream);
  free(old);
}

/* A register name of a generator, allocated; aborts when it does not fit
   in 255 characters. */
static char *register_name(const char *format, const char *name, int index)
{
  char buffer[NAME_SIZE];
  /* The index is passed to every format; a format with no %d ignores it, as printf-style functions
     ignore extra arguments. */
  if (!qor_jorl_str_format(buffer, sizeof buffer, format, name, index)) {
    fprintf(stderr, "Address generator name %s makes register names longer than %d "
                    "characters.\n",
            name, NAME_SIZE - 1);
    abort();
  }
  /* Each field gets its own copy, which free_2d or free_3d later frees. */
  char *copy = strdup(buffer);
  if (copy == NULL)
    qor_jorl_abort("Failed to allocate memory for an address generator register name.\n");
  return copy;
}

static void require_generator_tables(const qor_qorfile_t *qorfile)
{
  static const char refusal[] = "You cannot add an address generator before initialisation. "
                                "You need to call qor_init_memory_controller() first.\n";
  /* The refusal goes through "%s", so any % in its text is printed literally. */
  qor_jorl_require_table(qorfile->memory_controller_addrgen_2dstrided, "%s", refusal);
  qor_jorl_require_table(qorfile->memory_controller_addrgen_3dblocking, "%s", refusal);
}

void qor_jorl_add_memory_controller_addrgen_2dstrided(qor_qorfile_t *qorfile, const char *name)
{
  require_generator_tables(qorfile);
  mem_addrgen_2dstrided *gen =
      qor_jorl_builder_alloc(sizeof *gen, "Failed to allocate address generator.\n");
  /* Every name member is filled from its table entry, so the struct is complete before it enters
     the table. */
  for (size_t i = 0; i < COUNT(names_2d); i++)
    *(char **)((char *)gen + names_2d[i].offset) = register_name(names_2d[i].format, name, 0);
  mem_addrgen_2dstrided *old = qor_hashtable_get(qorfile->memory_controller_addrgen_2dstrided,
                                                 name);
  qor_jorl_table_put(qorfile->memory_controller_addrgen_2dstrided, name, gen);
  free_2d(old);
}

void qor_jorl_add_memory_controller_addrgen_3dblocking(qor_qorfile_t *qorfile,
                                                       const char *name, int num_streams)
{
  require_generator_tables(qorfile);
  /* A negative count would wrap the allocation size below, so it is refused before anything is
     allocated. */
  if (num_streams < 0)
    qor_jorl_abort("A 3d blocking address generator cannot have a negative number of "
                   "streams.\n");
  /* The struct is followed by num_streams pointers for the trailing offset array. */
  mem_addrgen_3dblocking *gen = qor_jorl_builder_alloc(
      sizeof *gen + (size_t)num_streams * sizeof(char *), "Failed to allocate address generator.\n");
  for (size_t i = 0; i < COUNT(names_3d); i++)
    *(char **)((char *)gen + names_3d[i].offset) = register_name(names_3d[i].format, name, 0);
  gen->num_streams = num_streams;
  /* Generator g with stream 2 gets "Block3dAddrGen.Blk3dAddrGen_g_Offset_2". */
  for (int i = 0; i < num_streams; i++)
    gen->offset[i] = register_name("Block3dAddrGen.Blk3dAddrGen_%s_Offset_%d", name, i);
  mem_addrgen_3dblocking *old = qor_hashtable_get(qorfile->memory_controller_addrgen_3dblocking,
                                                  name);
  qor_jorl_table_put(qorfile->memory_controller_addrgen_3dblocking, name, gen);
  free_3d(old);
}

/* ---- Device calls ---- */

static int device_ready(qor_device_handle_t *device)
{
  /* Only the handle check and the pending-error check are made here; callers check the descriptor
     themselves. */
  qor_jorl_check_device_handle(device);
  return !qor_jorl_check_for_errors(device);
}

static const memory_controller_stream *find_stream(qor_device_handle_t *device,
                                                   const char *name)
{
  /* Any failure returns NULL with an error already recorded, and pending errors return NULL
     without adding one. */
  if (!device_ready(device) || !qor_jorl_require_qorfile(device))
    return NULL;
  if (device->qorfile->memory_controller_streams == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEMORY_STREAMS_NOT_INITIALISED,
                     "You cannot get a memory controller stream id before "
                     "initialisation. You need to call "
                     "qor_init_memory_controller() first.");
    return NULL;
  }
  const memory_controller_stream *stream =
      qor_hashtable_get(device->qorfile->memory_controller_streams, name);
  /* An unknown name is reported here, so both id and direction callers just return -1. */
  if (stream == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_MEMORY_STREAM,
                     "There is no memory controller stream called %s",
                     name != NULL ? name : "(null)");
  return stream;
}

int qor_jorl_get_memory_controller_stream_id(qor_device_handle_t *device, const char *name)
{
  const memory_controller_stream *stream = find_stream(device, name);
  /* -1 covers every failure, including the NULL case after pending errors. */
  return stream != NULL ? (int)stream->id : -1;
}

int qor_jorl_get_memory_controller_stream_direction(qor_device_handle_t *device,
                                                    const char *name)
{
  const memory_controller_stream *stream = find_stream(device, name);
  return stream != NULL ? (int)stream->direction : -1;
}

static void write_register(qor_device_handle_t *device, const char *name, int64_t value, qor_fpga_t fpga)
{
  /* On Rowan cards every selector is narrowed to FPGA A before the write. */
  if (device->card_type == QOR_CARD_TYPE_ROWAN)
    fpga = FPGA_A;
  /* A negative value passes through as two's complement. -99999 reaches a 3-byte register as
     0xFFFE7961, which is accepted as a sign-extended value because every bit above the register
     and its top bit 0x800000 are set. */
  qor_jorl_set_mapped_register(device, name, (uint64_t)value, fpga);
}

/* The generator of a table, or NULL after the code-0 message. */
static void *find_generator(qor_device_handle_t *device, const qor_hash_table *table,
                            const char *kind, const char *name)
{
  /* The handle and descriptor are checked before the table is used. */
  if (!device_ready(device) || !qor_jorl_require_qorfile(device))
    return NULL;
  /* A table that was never initialised is reported as a missing generator, just like an unknown
     name. */
  void *gen = table != NULL ? qor_hashtable_get(table, name) : NULL;
  if (gen == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "There is no %s address generator called %s", kind,
                     name != NULL ? name : "(null)");
  return gen;
}

static const mem_addrgen_2dstrided *find_2d(qor_device_handle_t *device, const char *name)
{
  /* A NULL handle or descriptor passes a NULL table, and find_generator's own checks then handle
     those cases. */
  return find_generator(device,
                        device != NULL && device->qorfile != NULL
                            ? device->qorfile->memory_controller_addrgen_2dstrided
                            : NULL,
                        "2d", name);
}

static const mem_addrgen_3dblocking *find_3d(qor_device_handle_t *device, const char *name)
{
  return find_generator(device,
                        device != NULL && device->qorfile != NULL
                            ? device->qorfile->memory_controller_addrgen_3dblocking
                            : NULL,
                        "3d", name);
}

/* Meant for positive operands: ceil_div(300, 128) is 2 + 1 = 3. */
static int64_t ceil_div(int64_t a, int64_t b) { return a / b + (a % b != 0); }

int qor_jorl_memctrlpro_set_registers_2dstrided(qor_device_handle_t *device, const char *name,
                                                int nx, int ny, int nz, int start_address,
                                                int addr_en, int z_stride, int stride_mode,
                                                int offset, qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  const mem_addrgen_2dstrided *gen = find_2d(device, name);
  if (gen == NULL)
    return -1;
  /* The upper bound is checked before the lower one, so a call failing both reports the 4096
     limit. */
  if (nx > MAX_DIMENSION || ny > MAX_DIMENSION || nz > MAX_DIMENSION) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                     "Legacy address generator does not support data sets with "
                     "dimension > 4096");
    return -1;
  }
  /* The arithmetic divides by nx x ny: every dimension must be positive. */
  if (nx < 1 || ny < 1 || nz < 1) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                     "Legacy address generator does not support data sets with "
                     "dimension < 1");
    return -1;
  }
  /* nx and ny are multiplied in 64 bits; with both at 4096, n is 16777216. */
  int64_t n = (int64_t)nx * ny;
  /* nx = 10 and ny = 30 give n = 300 and cs = 128. */
  int64_t cs = n <= MAX_CMD_SIZE ? n : MAX_CMD_SIZE;
  int64_t fast_stride, fast_stride_mul, cmd_mul, top, last, slow_stride, slow_top, start;
  /* Stride mode with nx = ny = 10 (n = cs = 100), nz = 200 and z_stride = 1000 gives fast_stride
     2, cmd_mul 100000, top 2, last 100, slow_stride -99999 and slow_top 100. */
  if (stride_mode) {
    if (z_stride < n || z_stride > MAX_Z_STRIDE) {
      QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                       "Legacy address generator does not support z_stride > 65535 "
                       "or < nx*ny.");
      return -1;
    }
    /* Strides below 128 are written as they are; larger strides are written in units of 512 with
       fast_stride_mul set, so 1000 becomes 2. */
    fast_stride = z_stride < 128 ? z_stride : ceil_div(z_stride, 512);
    fast_stride_mul = z_stride >= 128;
    cmd_mul = (int64_t)z_stride * cs;
    top = ceil_div(nz, cs);
    last = nz % cs != 0 ? nz % cs : cs;
    slow_stride = 1 - (top - 1) * cmd_mul;
    slow_top = n;
    start = (int64_t)start_address + offset;
  } else {
    if (z_stride < n) {
      QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                       "Legacy address generator does not support z_stride < "
                       "nx*ny.");
      return -1;
    }
    /* Non-stride mode with n = 300 and z_stride = 300 gives top 3, last 44, cmd_mul 128 and
       slow_stride 300 - 256 = 44, with slow_top nz. */
    fast_stride = 1;
    fast_stride_mul = 0;
    cmd_mul = cs;
    top = ceil_div(n, cs);
    last = n % cs != 0 ? n % cs : cs;
    slow_stride = z_stride - (top - 1) * cs;
    slow_top = nz;
    start = (int64_t)start_address + (int64_t)z_stride * offset;
  }
  /* A positive offset gives wrap offset + 1; zero or a negative offset gives wrap 0. */
  int64_t wrap = offset > 0 ? (int64_t)offset + 1 : 0;
  /* Without a positive offset the start address is written unchanged. */
  if (offset <= 0)
    start = start_address;
  /* The writes go in this fixed order. A failing write leaves an error on the handle, the later
     writes then return at their pending-error check, and the return value stays 0. */
  write_register(device, gen->slow_top, slow_top, fpga);
  write_register(device, gen->addr_en, addr_en, fpga);
  write_register(device, gen->slow_stride_modified, slow_stride, fpga);
  write_register(device, gen->slow_top_wrap, wrap, fpga);
  write_register(device, gen->slow_offset_plus_start_addr, start, fpga);
  write_register(device, gen->fast_stride, fast_stride, fpga);
  write_register(device, gen->fast_stride_mul, fast_stride_mul, fpga);
  write_register(device, gen->cmd_mul_faststride, cmd_mul, fpga);
  write_register(device, gen->fast_top_cmds, top, fpga);
  write_register(device, gen->fast_lastcmd_size, last, fpga);
  write_register(device, gen->command_size, cs, fpga);
  write_register(device, gen->start_addr, start_address, fpga);
  return 0;
}

int qor_jorl_memctrlpro_set_addr_en_2dstrided(qor_device_handle_t *device, const char *name,
                                              int addr_en, qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  const mem_addrgen_2dstrided *gen = find_2d(device, name);
  if (gen == NULL)
    return -1;
  write_register(device, gen->addr_en, addr_en, fpga);
  return 0;
}

int qor_jorl_memctrlpro_set_registers_3dblocking(qor_device_handle_t *device, const char *name,
                                                 int addr_en, int bx, int by, int bz, int sx,
                                                 int sy, int sz, int lx, int ly, int lz,
                                                 qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  const mem_addrgen_3dblocking *gen = find_3d(device, name);
  if (gen == NULL)
    return -1;
  /* Computed in 64 bits and clamped at 0: by = 16, sy = 4 and ly = 32 give -12, which is written
     as 0. */
  int64_t wrap_y = (int64_t)by + sy - ly, wrap_z = (int64_t)bz + sz - lz;
  write_register(device, gen->addr_en, addr_en, fpga);
  /* The command size is bx capped at 128. */
  write_register(device, gen->command_size, bx <= MAX_CMD_SIZE ? bx : MAX_CMD_SIZE, fpga);
  write_register(device, gen->blocksize_x, bx, fpga);
  write_register(device, gen->blocksize_y, by, fpga);
  write_register(device, gen->blocksize_z, bz, fpga);
  write_register(device, gen->wrap_x, lx, fpga);
  write_register(device, gen->wrap_y, wrap_y > 0 ? wrap_y : 0, fpga);
  write_register(device, gen->wrap_z, wrap_z > 0 ? wrap_z : 0, fpga);
  write_register(device, gen->start_x_addr, sx, fpga);
  /* With lx = 64 and ly = 32, sy = 3 gives start_y 192 and stride_z is 2048. */
  write_register(device, gen->start_y_addr, (int64_t)sy * lx, fpga);
  write_register(device, gen->start_z_addr, (int64_t)sz * lx * ly, fpga);
  write_register(device, gen->stride_y, lx, fpga);
  write_register(device, gen->stride_z, (int64_t)lx * ly, fpga);
  return 0;
}

int qor_jorl_memctrlpro_set_offset_3dblocking(qor_device_handle_t *device, const char *name,
                                              int stream_id, int offset, qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  const mem_addrgen_3dblocking *gen = find_3d(device, name);
  if (gen == NULL)
    return -1;
  /* stream_id has to index the num_streams offset names made when the generator was added. */
  if (stream_id < 0 || stream_id >= gen->num_streams) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                     "Invalid stream id '%d' when setting offset of 3D blocking "
                     "address generator\n",
                     stream_id);
    return -1;
  }
  write_register(device, gen->offset[stream_id], offset, fpga);
  return 0;
}

int qor_jorl_memctrlpro_set_addr_en_3dblocking(qor_device_handle_t *device, const char *name,
                                               int addr_en, qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  const mem_addrgen_3dblocking *gen = find_3d(device, name);
  if (gen == NULL)
    return -1;
  write_register(device, gen->addr_en, addr_en, fpga);
  return 0;
}

int qor_jorl_memctrlpro_set_interrupt_mask(qor_device_handle_t *device, int or_disable_mask,
                                           int and_enable_mask, qor_fpga_t fpga)
{
  /* Only the handle and pending errors are checked here; the fixed register names are looked up,
     and reported if unknown, by qor_jorl_set_mapped_register. */
  if (!device_ready(device))
    return -1;
  /* The AND enable mask is written before the OR disable mask. */
  write_register(device, INT_ENABLE_AND, and_enable_mask, fpga);
  write_register(device, INT_DISABLE_OR, or_disable_mask, fpga);
  return 0;
}
