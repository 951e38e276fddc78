#define _POSIX_C_SOURCE 200809L
#include "mapped_memories_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "constants.h"
#include "constants_internal.h"
#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile_internal.h"
#include "type_conversion_internal.h"

#define NUM_MEMORY_BUCKETS 30
#define ITEM_MASK ((UINT64_C(1) << 36) - 1)
#define ITEM_BITS 36
#define WORD_MASK 0xFFFFFFFFu
#define FULL_WORD 0xFu
#define CHIP_SHIFT 23
#define LEGACY_INDEX_BITS 0xC000
#define LEGACY_ID_MASK 0xBF
#define NOT_ADDED "Mapped memory info must be initialised before a memory can be added. You " \
                  "need to call qor_init_memories()"

/* ---- Descriptor table ---- */

void qor_jorl_init_memories(qor_qorfile_t *qorfile)
{
  qorfile->mems = qor_jorl_new_table(NUM_MEMORY_BUCKETS,
                                     "Failed to create hash table for mapped memory info.");
}

static void free_memory(void *value)
{
  qor_mapped_memory *memory = value;
  if (memory != NULL && memory->m_type == QOR_MM_DUPLICATED)
    qor_list_destroy(&memory->u.duplicated.real_names);
  free(memory);
}

void qor_jorl_destroy_memories(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->mems, free_memory);
}

/* Enters a real memory (depth unknown until qor_jorl_add_memory_depth); a
   name already in the table keeps its first entry. */
void qor_jorl_add_memory(qor_qorfile_t *qorfile, const char *name, int32_t address,
                         HWType type, bool legacy)
{
  qor_jorl_require_table(qorfile->mems, NOT_ADDED);
  if (qor_hashtable_get(qorfile->mems, name) != NULL)
    return;
  qor_mapped_memory *memory =
      qor_jorl_builder_alloc(sizeof *memory, "Failed to allocate mapped memory info.\n");
  memset(memory, 0, sizeof *memory);
  memory->m_type = QOR_MM_REAL;
  memory->u.real = (qor_real_mm_t){address, type, -1, legacy, true, false};
  qor_jorl_table_put(qorfile->mems, name, memory);
}

/* The named memory for a builder setting one of its flags; a missing table
   or memory is builder misuse: message and abort. */
static qor_mapped_memory *builder_memory(qor_qorfile_t *qorfile, const char *name,
                                         const char *no_table, const char *unknown_format)
{
  qor_jorl_require_table(qorfile->mems, "%s", no_table);
  qor_mapped_memory *memory = qor_hashtable_get(qorfile->mems, name);
  if (memory == NULL) {
    fprintf(stderr, unknown_format, name);
    abort();
  }
  return memory;
}

/* Sets the depth of a real memory; misuse (no such memory, a duplicated
   one, depth below 1) prints and aborts. */
void qor_jorl_add_memory_depth(qor_qorfile_t *qorfile, const char *name, int depth)
{
  qor_jorl_require_table(qorfile->mems, NOT_ADDED);
  qor_mapped_memory *memory = qor_hashtable_get(qorfile->mems, name);
  if (memory == NULL)
    qor_jorl_abort("Mapped memory must be added before setting its depth. You need to call "
                   "qor_add_memory first.");
  if (memory->m_type != QOR_MM_REAL)
    qor_jorl_abort("Mapped memory does not describe a real memory.");
  if (depth <= 0)
    qor_jorl_abort("Mapped memory depth must be > 0");
  memory->u.real.depth = depth;
}

void qor_jorl_set_memory_no_host_readback(qor_qorfile_t *qorfile, const char *name)
{
  qor_mapped_memory *memory = builder_memory(
      qorfile, name,
      "Mapped memory information must be initialised before host readback information can "
      "be set.\n",
      "Couldn't find mapped memory '%s'.\n");
  if (memory->m_type == QOR_MM_REAL)
    memory->u.real.is_host_readback_enabled = false;
}

void qor_jorl_set_memory_assert_stop(qor_qorfile_t *qorfile, const char *name)
{
  qor_mapped_memory *memory = builder_memory(
      qorfile, name,
      "Mapped memory information must be initialised before STOP signal information can be "
      "set.\n",
      "Couldn't find mapped memory '%s'.\n");
  if (memory->m_type == QOR_MM_REAL)
    memory->u.real.assert_stop = true;
}

/* Appends `real_name` to the duplicated memory `virtual_name`, creating it
   on first use; writes to it go to every real memory in this order. */
void qor_jorl_add_duplicated_memory(qor_qorfile_t *qorfile, const char *virtual_name,
                                    const char *real_name)
{
  qor_jorl_require_table(qorfile->mems, NOT_ADDED);
  qor_mapped_memory *memory = qor_hashtable_get(qorfile->mems, virtual_name);
  if (memory != NULL && memory->m_type != QOR_MM_DUPLICATED) {
    fprintf(stderr, "Mapped memory %s exists and is not duplicated\n", virtual_name);
    abort();
  }
  if (memory == NULL) {
    memory = calloc(1, sizeof *memory);
    if (memory == NULL || qor_hashtable_put(qorfile->mems, virtual_name, memory) == NULL) {
      fprintf(stderr, "Can't create duplicated memory %s->%s: %s\n", virtual_name, real_name,
              strerror(errno));
      abort();
    }
    memory->m_type = QOR_MM_DUPLICATED;
    qor_list_init(&memory->u.duplicated.real_names);
  }
  if (qor_list_add_tail(&memory->u.duplicated.real_names, (void *)real_name) == NULL) {
    fprintf(stderr, "Can't create duplicated memory %s->%s: %s\n", virtual_name, real_name,
            strerror(errno));
    abort();
  }
}

/* Width in bits of one entry of a memory of `type`; -1 for a type without one. */
int qor_jorl_memory_entry_width(HWType type)
{
  switch (type.id) {
  case HWBITS:
  case HWUINT:
  case HWINT:
    return type.type.hwbits.bits;
  case HWFIX:
    return type.type.hwfix.integer_bits + type.type.hwfix.fraction_bits;
  case HWFLOAT:
    return type.type.hwfloat.exponent_bits + type.type.hwfloat.mantissa_bits;
  default:
    return -1;
  }
}

/* ---- Lookups ---- */

typedef struct legacy_search {
  const char *name;
  const qor_hash_entry *found;
  int matches;
} legacy_search;

/* Visitor: counts the entries whose name after the block's full stop is the
   legacy name searched for, remembering the last. */
static void match_legacy_name(void *data, void *arg)
{
  const qor_hash_entry *entry = data;
  legacy_search *search = arg;
  const char *stop = strchr(entry->key, '.');
  if (stop != NULL && stop[1] != 0 && strcmp(stop + 1, search->name) == 0) {
    search->found = entry;
    search->matches++;
  }
}

/* The memory of `name`, full or legacy, with the key it stands under;
   NULL after an error with `code`. */
static qor_mapped_memory *find_memory(qor_device_handle_t *device, const char *name, int code,
                                      const char **key)
{
  const char *shown = name != NULL ? name : "(null)";
  const qor_hash_entry *entry = qor_hashtable_get_entry(device->qorfile->mems, name);
  if (entry == NULL && name != NULL && strchr(name, '.') == NULL) {
    legacy_search search = {name, NULL, 0};
    qor_hashtable_visit_entries(device->qorfile->mems, match_legacy_name, &search);
    if (search.matches > 1) {
      QOR_REPORT_ERROR(device, code,
                       "Several mapped memories with legacy name %s. Use fully qualified name.",
                       shown);
      return NULL;
    }
    entry = search.found;
  }
  if (entry == NULL) {
    QOR_REPORT_ERROR(device, code, "There is no mapped memory called %s", shown);
    return NULL;
  }
  if (key != NULL)
    *key = entry->key;
  return entry->value;
}

/* The real memory `real_name` of a duplicated memory, or NULL when it is
   missing or itself duplicated; reports nothing. */
static qor_mapped_memory *lookup_real(const qor_device_handle_t *device, const char *real_name)
{
  qor_mapped_memory *real = qor_hashtable_get(device->qorfile->mems, real_name);
  return real != NULL && real->m_type == QOR_MM_REAL ? real : NULL;
}

/* Real memory `real_name` of a duplicated memory, or NULL after 113 or 168. */
static qor_mapped_memory *real_of(qor_device_handle_t *device, const char *virtual_name,
                                  const char *real_name)
{
  qor_mapped_memory *real = lookup_real(device, real_name);
  if (real != NULL)
    return real;
  if (qor_hashtable_get(device->qorfile->mems, real_name) == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_MAPPED_MEMORY,
                     "Duplicated mapped memory %s has missing real mapped memory %s", virtual_name,
                     real_name);
    return NULL;
  }
  QOR_REPORT_ERROR(device, QOR_ERR_DUPLICATE_MEMORY_TARGET,
                   "Duplicated mapped memory %s nominates %s as real mapped memory", virtual_name,
                   real_name);
  return NULL;
}

/* The first real memory behind `memory` (itself when real). */
static const qor_real_mm_t *first_real(qor_device_handle_t *device, qor_mapped_memory *memory,
                                       const char *name)
{
  if (memory->m_type == QOR_MM_REAL)
    return &memory->u.real;
  const qor_list *names = &memory->u.duplicated.real_names;
  if (qor_list_is_empty(names)) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_MAPPED_MEMORY,
                     "Duplicated mapped memory %s has missing real mapped memory %s", name,
                     "(none)");
    return NULL;
  }
  qor_mapped_memory *real = real_of(device, name, names->data);
  return real != NULL ? &real->u.real : NULL;
}

/* The checks of every device call, with the 112 text of the caller. */
static int memories_ready(qor_device_handle_t *device, const char *no_table)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device)
      || !qor_jorl_require_board(device))
    return 0;
  if (device->qorfile->mems == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORIES_NOT_LOADED, "%s", no_table);
    return 0;
  }
  return 1;
}

#define NO_TABLE_SET \
  "You cannot set a mapped memory before mapped memory info has been loaded. You need to " \
  "call qor_init_memories()"
#define NO_TABLE_GET \
  "You cannot get a mapped memory value before mapped memory info has been loaded. You " \
  "need to call qor_init_memories()"
#define NO_TABLE_TYPE \
  "You cannot get the type of a mapped memory before mapped memory info has been loaded. " \
  "You need to call qor_init_memories()"

/* NUM_IFPGA_LINKS of the descriptor, or -1 after 136. */
static int ifpga_links(qor_device_handle_t *device)
{
  if (!qor_jorl_constant_present_in_qorfile(device->qorfile, "NUM_IFPGA_LINKS")) {
    QOR_REPORT_ERROR(device, QOR_ERR_MISSING_PARAMETER, "Missing required QorFile constant");
    return -1;
  }
  return qor_get_constant_from_qorfile(device->qorfile, "NUM_IFPGA_LINKS");
}

/* ---- Addressing ---- */

static int is_wide(const qor_device_handle_t *device, const qor_real_mm_t *real)
{
  return qor_jorl_memory_entry_width(real->type) > (device->is_mec_supported ? 36 : 32);
}

static uint8_t memory_id(const qor_real_mm_t *real)
{
  uint8_t id = (uint8_t)((uint32_t)real->address >> 16);
  return real->legacy_addressing ? id & LEGACY_ID_MASK : id;
}

static uint8_t high_byte(const qor_real_mm_t *real)
{
  return real->legacy_addressing ? 0 : (uint8_t)((uint32_t)real->address >> 24);
}

static uint32_t item_index(const qor_real_mm_t *real, uint32_t index)
{
  return real->legacy_addressing ? index | ((uint32_t)real->address & LEGACY_INDEX_BITS) : index;
}

static uint32_t word_address(int chip_id, const qor_real_mm_t *real, uint32_t offset)
{
  return (uint32_t)chip_id << CHIP_SHIFT | ((uint32_t)real->address + offset);
}

static const char *chip_text(int chip_index) { return chip_index == 0 ? "FPGA_A" : "FPGA_B"; }

/* ---- MEC transfers ---- */

/* The MEC transfers of one real memory. The older generation of the device
   layer has no flags argument, so a memory's STOP request cannot be passed
   there, and it reads through the control stream in use; the current one
   reads through the PIO stream when the handle has one. Return nonzero on
   failure. */
static int mec_write(qor_device_handle_t *device, const qor_real_mm_t *real, int chip_id,
                     uint32_t first_item, const mapped_memories_data_t *items, size_t count)
{
  if (device->ctl == NULL)
    return 1;
#ifdef ORVANEOS_OLDER_EDITION
  return qor_mec_mapped_memories_write(device->ctl, chip_id, high_byte(real), memory_id(real),
                                       first_item, items, count)
         != 0;
#else
  return qor_mec_mapped_memories_write_with_flags(device->ctl, chip_id, high_byte(real),
                                                  memory_id(real), first_item, items, count,
                                                  real->assert_stop)
         != 0;
#endif
}

static int mec_read(qor_device_handle_t *device, const qor_real_mm_t *real, int chip_id,
                    uint32_t first_item, mapped_memories_data_t *items, size_t count)
{
#ifdef ORVANEOS_OLDER_EDITION
  qor_control_stream_t *stream = device->ctl;
  return stream == NULL
         || qor_mec_mapped_memories_read(stream, chip_id, high_byte(real), memory_id(real),
                                         first_item, items, count)
                != 0;
#else
  qor_control_stream_t *pio = device->mec_ctl_streams[MEC_CONTROL_PIO];
  qor_control_stream_t *stream = pio != NULL ? pio : device->ctl;
  return stream == NULL
         || qor_mec_mapped_memories_read_with_flags(stream, chip_id, high_byte(real),
                                                    memory_id(real), first_item, items, count,
                                                    real->assert_stop)
                != 0;
#endif
}

/* ---- Writes ---- */

static int space_write(qor_device_handle_t *device, uint32_t address, uint32_t value)
{
  return qor_register_write_lock(device->board, address, value, FULL_WORD,
                                 device->device_to_lock)
         < 0;
}

/* Writes entry i of one chip. */
static void write_entry(qor_device_handle_t *device, const qor_real_mm_t *real,
                        const char *name, uint64_t value, uint32_t i, int chip_index)
{
  int chip_id = qor_translate_chip_id(device->board, chip_index);
  const char *chip = chip_text(chip_index);
  if (device->is_mec_supported) {
    mapped_memories_data_t items[2] = {value & ITEM_MASK, value >> ITEM_BITS};
    int wide = is_wide(device, real);
    if (mec_write(device, real, chip_id, item_index(real, wide ? 2 * i : i), items,
                  wide ? 2 : 1))
      QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                       "MEC: Failed to write %lu to mapped memory %s index %d on %s",
                       (unsigned long)value, name, (int)i, chip);
    return;
  }
  if (!is_wide(device, real)) {
    if (space_write(device, word_address(chip_id, real, i), (uint32_t)value))
      QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                       "Failed to write %lu to mapped memory %s index %d on %s",
                       (unsigned long)value, name, (int)i, chip);
    return;
  }
  if (space_write(device, word_address(chip_id, real, 2 * i), (uint32_t)value)) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                     "Failed to write %u to mapped memory %s index %d (lowest 32 bits) on %s",
                     (unsigned)(uint32_t)value, name, (int)i, chip);
    return;
  }
  if (space_write(device, word_address(chip_id, real, 2 * i + 1), (uint32_t)(value >> 32)))
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                     "Failed to write %u to mapped memory %s index %d (highest 32 bits) on %s",
                     (unsigned)(uint32_t)(value >> 32), name, (int)i, chip);
}

/* True when entry idx (not negative) lies within the memory's depth;
   otherwise 237, the refusal of every write past the depth. */
static int index_within_depth(qor_device_handle_t *device, const qor_real_mm_t *real,
                              const char *name, int idx)
{
  if (idx < real->depth)
    return 1;
  QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_INDEX,
                   "attempt to set value at index %d in mapped memory %s but depth only %d", idx,
                   name, real->depth);
  return 0;
}

/* True when entry idx of one real memory may be written on the chips of
   the selector; otherwise the refusal is reported (114 for the remote chip
   of a paired device, 237 for an index outside the depth). */
static int entry_writable(qor_device_handle_t *device, const qor_real_mm_t *real,
                          const char *name, int idx, qor_fpga_t chips)
{
  if (device->is_mec_supported && device->is_paired_device && chips != FPGA_A) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                     "Cannot write mapped memories on remote chip while in paired "
                     "mode: '%s'",
                     name);
    return 0;
  }
  if (idx < 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_INDEX,
                     "attempt to set value at negative index %d in mapped memory %s", idx, name);
    return 0;
  }
  return index_within_depth(device, real, name, idx);
}

/* Writes entry idx of one real memory on the chips of the selector; a
   refused entry (entry_writable) is not written on any chip. */
static void set_real_value(qor_device_handle_t *device, const qor_real_mm_t *real,
                           const char *name, uint64_t value, int idx, qor_fpga_t chips,
                           int links)
{
  if (!entry_writable(device, real, name, idx, chips))
    return;
  int rowan = device->card_type == QOR_CARD_TYPE_ROWAN;
  if (rowan || (chips & FPGA_A))
    write_entry(device, real, name, value, (uint32_t)idx, 0);
  if (links > 0 && (chips & FPGA_B) && !rowan)
    write_entry(device, real, name, value, (uint32_t)idx, 1);
}

/* A write to one real memory, and the check that it fits that memory
   (nonzero), which reports the refusal otherwise. */
typedef void (*real_write)(qor_device_handle_t *device, const qor_real_mm_t *real,
                           const char *name, const void *arg);
typedef int (*real_fits)(qor_device_handle_t *device, const qor_real_mm_t *real,
                         const char *name, const void *arg);

/* Runs `write` for every real memory behind `memory`, in order, once `fits`
   has passed each of them: a write that one copy of a duplicated memory
   refuses goes to none, so the copies never differ. A name that resolves
   to no real memory ends the writes at that name (113 or 168), after the
   copies before it. */
static void for_each_real(qor_device_handle_t *device, qor_mapped_memory *memory,
                          const char *name, real_fits fits, real_write write, const void *arg)
{
  if (memory->m_type == QOR_MM_REAL) {
    if (fits(device, &memory->u.real, name, arg))
      write(device, &memory->u.real, name, arg);
    return;
  }
  const qor_list *names = &memory->u.duplicated.real_names;
  for (const qor_list *node = names; node != NULL && node->data != NULL; node = node->next) {
    const qor_mapped_memory *real = lookup_real(device, node->data);
    if (real == NULL)
      break;
    if (!fits(device, &real->u.real, node->data, arg))
      return;
  }
  for (const qor_list *node = names; node != NULL && node->data != NULL; node = node->next) {
    const char *real_name = node->data;
    qor_mapped_memory *real = real_of(device, name, real_name);
    if (real == NULL)
      return;
    write(device, &real->u.real, real_name, arg);
  }
}

typedef struct value_write {
  uint64_t value;
  int idx;
  qor_fpga_t chips;
  int links;
} value_write;

/* for_each_real callbacks: one entry written to the chips of the request. */
static int value_fits(qor_device_handle_t *device, const qor_real_mm_t *real, const char *name,
                      const void *arg)
{
  const value_write *w = arg;
  return entry_writable(device, real, name, w->idx, w->chips);
}

static void write_value(qor_device_handle_t *device, const qor_real_mm_t *real,
                        const char *name, const void *arg)
{
  const value_write *w = arg;
  set_real_value(device, real, name, w->value, w->idx, w->chips, w->links);
}

/* Lookup and links of a setter; the memory, or NULL after an error. */
static qor_mapped_memory *setter_memory(qor_device_handle_t *device, const char *name,
                                        const char **key, int *links)
{
  if (!memories_ready(device, NO_TABLE_SET))
    return NULL;
  qor_mapped_memory *memory = find_memory(device, name, QOR_ERR_NO_SUCH_MAPPED_MEMORY, key);
  if (memory == NULL)
    return NULL;
  *links = ifpga_links(device);
  return *links < 0 ? NULL : memory;
}

/* The chips a write goes to: chip A alone on a Rowan card, else as asked. */
static qor_fpga_t write_chips(const qor_device_handle_t *device, qor_fpga_t which_chip)
{
  return device->card_type == QOR_CARD_TYPE_ROWAN ? FPGA_A : which_chip;
}

/* Writes entry `idx` of every real memory behind `name` on the chips asked,
   none when one of them refuses it (for_each_real). */
void qor_jorl_set_mapped_memory_value(qor_device_handle_t *device, const char *name,
                                      uint64_t value, int idx, qor_fpga_t which_chip)
{
  const char *key;
  int links;
  qor_mapped_memory *memory = setter_memory(device, name, &key, &links);
  if (memory == NULL)
    return;
  value_write w = {value, idx, write_chips(device, which_chip), links};
  for_each_real(device, memory, key, value_fits, write_value, &w);
}

/* Converts with the first real memory's type, then writes as above;
   nothing is written when the conversion fails. */
void qor_jorl_set_mapped_memory_value_f(qor_device_handle_t *device, const char *name,
                                        double value, int idx, qor_fpga_t which_chip)
{
  const char *key;
  int links;
  qor_mapped_memory *memory = setter_memory(device, name, &key, &links);
  if (memory == NULL)
    return;
  const qor_real_mm_t *type_source = first_real(device, memory, key);
  if (type_source == NULL)
    return;
  uint64_t bits = qor_jorl_convert_type(device, value, type_source->type);
  if (qor_jorl_check_for_errors(device))
    return;
  value_write w = {bits, idx, write_chips(device, which_chip), links};
  for_each_real(device, memory, key, value_fits, write_value, &w);
}

typedef struct vector_write {
  const uint64_t *values;
  int count;
  qor_fpga_t chips;
  int links;
} vector_write;

/* for_each_real callbacks: entries 0 .. count - 1 of one real memory. The
   count must lie within the depth; with a control stream the entries go in
   one transfer per chip, chip A first, and a failure on chip A leaves chip
   B unwritten. */
static int vector_fits(qor_device_handle_t *device, const qor_real_mm_t *real, const char *name,
                       const void *arg)
{
  const vector_write *v = arg;
  if (v->count < 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_INDEX,
                     "attempt to set %d values in mapped memory %s", v->count, name);
    return 0;
  }
  if (v->count > real->depth) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_INDEX,
                     "attempt to set %d values in mapped memory %s but depth only %d", v->count,
                     name, real->depth);
    return 0;
  }
  return 1;
}

/* Requires: vector_fits passed for this memory. */
static void write_vector(qor_device_handle_t *device, const qor_real_mm_t *real,
                         const char *name, const void *arg)
{
  const vector_write *v = arg;
  if (!device->is_mec_supported) {
    for (int i = 0; i < v->count && !qor_jorl_check_for_errors(device); i++)
      set_real_value(device, real, name, v->values[i], i, v->chips, v->links);
    return;
  }
  /* Each entry packed as a single write packs it: wide ones in item pairs. */
  int wide = is_wide(device, real);
  size_t count = (size_t)v->count * (wide ? 2 : 1);
  size_t bytes = count * sizeof(mapped_memories_data_t);
  mapped_memories_data_t *items = malloc(bytes > 0 ? bytes : 1);
  if (items == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                     "MEC: Failed to allocate %zd bytes for Mapped Memory (%s) "
                     "vector-write",
                     (ssize_t)bytes, name);
    return;
  }
  for (int k = 0; k < v->count; k++) {
    if (wide) {
      items[2 * k] = v->values[k] & ITEM_MASK;
      items[2 * k + 1] = v->values[k] >> ITEM_BITS;
    } else {
      items[k] = v->values[k] & ITEM_MASK;
    }
  }
  uint32_t first = item_index(real, 0);
  if (v->chips & FPGA_A) {
    if (mec_write(device, real, qor_translate_chip_id(device->board, 0), first, items, count)) {
      QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                       "MEC: Failed to vector-write %d items to mapped memory %s on "
                       "FPGA_A",
                       (int)count, name);
      free(items);
      return;
    }
  }
  if ((v->chips & FPGA_B) && v->links > 0
      && mec_write(device, real, qor_translate_chip_id(device->board, 1), first, items, count))
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                     "MEC: Failed to vector-write %d items to mapped memory %s on "
                     "FPGA_B",
                     (int)count, name);
  free(items);
}

/* Writes entries 0 .. num_items - 1 of every real memory behind `name`. */
void qor_jorl_set_mapped_memory_uint64(qor_device_handle_t *device, const char *name,
                                       const uint64_t *values, int num_items,
                                       qor_fpga_t which_chip)
{
  const char *key;
  int links;
  qor_mapped_memory *memory = setter_memory(device, name, &key, &links);
  if (memory == NULL)
    return;
  vector_write v = {values, num_items, write_chips(device, which_chip), links};
  for_each_real(device, memory, key, vector_fits, write_vector, &v);
}

/* Widens a vector for the 64-bit path; NULL after 114 (or for a negative
   count, which the vector write then refuses). */
static uint64_t *widened(qor_device_handle_t *device, const char *name, int num_items)
{
  size_t bytes = num_items > 0 ? (size_t)num_items * sizeof(uint64_t) : 1;
  uint64_t *wide = malloc(bytes);
  if (wide == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                     "MEC: Failed to allocate %zd bytes for Mapped Memory (%s) "
                     "vector-write",
                     (ssize_t)bytes, name != NULL ? name : "(null)");
  return wide;
}

/* The 32-bit form: values widened, then written as 64-bit entries. */
void qor_jorl_set_mapped_memory(qor_device_handle_t *device, const char *name,
                                const uint32_t *values, int num_items, qor_fpga_t which_chip)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  uint64_t *wide = widened(device, name, num_items);
  if (wide == NULL)
    return;
  for (int k = 0; k < num_items; k++)
    wide[k] = values[k];
  qor_jorl_set_mapped_memory_uint64(device, name, wide, num_items, which_chip);
  free(wide);
}

/* Converts every value with the first real memory's type (stopping at the
   first failed conversion), then writes the vector. */
void qor_jorl_set_mapped_memory_f(qor_device_handle_t *device, const char *name,
                                  const double *values, int num_items, qor_fpga_t which_chip)
{
  if (!memories_ready(device, NO_TABLE_SET))
    return;
  const char *key;
  qor_mapped_memory *memory = find_memory(device, name, QOR_ERR_NO_SUCH_MAPPED_MEMORY, &key);
  const qor_real_mm_t *type_source = memory != NULL ? first_real(device, memory, key) : NULL;
  if (type_source == NULL)
    return;
  uint64_t *bits = widened(device, name, num_items);
  if (bits == NULL)
    return;
  for (int k = 0; k < num_items && !qor_jorl_check_for_errors(device); k++)
    bits[k] = qor_jorl_convert_type(device, values[k], type_source->type);
  qor_jorl_set_mapped_memory_uint64(device, name, bits, num_items, which_chip);
  free(bits);
}

/* One half of an older paired write; nonzero after the failure was reported. */
static int write_half(qor_device_handle_t *device, const qor_real_mm_t *real, const char *name,
                      uint32_t half, int i, int chip_index)
{
  int chip_id = qor_translate_chip_id(device->board, chip_index);
  uint32_t address = (uint32_t)real->address | (uint32_t)i;
  int failed;
  if (device->is_mec_supported)
    failed = device->ctl == NULL
             || qor_mec_mapped_memories_write_legacy(device->ctl, chip_id, address, half,
                                                     FULL_WORD)
                    != 0;
  else
    failed = space_write(device, (uint32_t)chip_id << CHIP_SHIFT | address, half);
  if (failed)
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_WRITE,
                     "%sFailed to write %d to mapped memory %s index %d on %s",
                     device->is_mec_supported ? "MEC: " : "", (int)half, name, i,
                     chip_text(chip_index));
  return failed;
}

/* True when entries 0 .. num_items - 1 all lie within the memory's depth;
   otherwise the first entry past it is refused as a single write refuses
   it (237), before either memory of the pair is written. */
static int pair_fits(qor_device_handle_t *device, const qor_real_mm_t *real, const char *name,
                     int num_items)
{
  return num_items <= real->depth
         || index_within_depth(device, real, name, real->depth > 0 ? real->depth : 0);
}

/* The older paired form: entry i's low word to `lower_name`, its high word
   to `higher_name`, chip A then chip B for each entry; the first failed
   half ends the write. Only real memories without STOP are accepted. */
void qor_jorl_set_mapped_memory64(qor_device_handle_t *device, const char *lower_name,
                                  const char *higher_name, const uint64_t *values,
                                  int num_items, qor_fpga_t which_chip)
{
  if (!memories_ready(device, NO_TABLE_SET))
    return;
  qor_fpga_t chips = write_chips(device, which_chip);
  const char *lower_key, *higher_key;
  qor_mapped_memory *lower =
      find_memory(device, lower_name, QOR_ERR_NO_SUCH_MAPPED_MEMORY, &lower_key);
  qor_mapped_memory *higher =
      lower != NULL ? find_memory(device, higher_name, QOR_ERR_NO_SUCH_MAPPED_MEMORY, &higher_key)
                    : NULL;
  if (higher == NULL)
    return;
  if (lower->m_type != QOR_MM_REAL || higher->m_type != QOR_MM_REAL) {
    QOR_REPORT_ERROR(device, QOR_ERR_DEPRECATED_MEMORY64,
                     "Deprecated function qor_jorl_set_mapped_memory64() "
                     "unsupported for duplicated mapped memory %s",
                     lower->m_type != QOR_MM_REAL ? lower_key : higher_key);
    return;
  }
  if (higher->u.real.assert_stop) {
    QOR_REPORT_ERROR(device, QOR_ERR_DEPRECATED_MEMORY64,
                     "Deprecated function qor_jorl_set_mapped_memory64() "
                     "unsupported for mapped memory '%s' requiring STOP signal",
                     higher_key);
    return;
  }
  int links = ifpga_links(device);
  if (links < 0)
    return;
  if (num_items < 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_INDEX,
                     "attempt to set %d values in mapped memory %s", num_items, lower_key);
    return;
  }
  if (!pair_fits(device, &lower->u.real, lower_key, num_items)
      || !pair_fits(device, &higher->u.real, higher_key, num_items))
    return;
  for (int i = 0; i < num_items; i++) {
    uint32_t low = (uint32_t)values[i], high = (uint32_t)(values[i] >> 32);
    for (int chip = 0; chip < 2; chip++) {
      if (chip == 0 ? !(chips & FPGA_A) : !((chips & FPGA_B) && links > 0))
        continue;
      if (write_half(device, &lower->u.real, lower_key, low, i, chip)
          || write_half(device, &higher->u.real, higher_key, high, i, chip))
        return;
    }
  }
}

/* ---- Reads ---- */

/* Reads entry `idx` of one real memory from exactly one chip into *value;
   on failure *value is left as it was. Without a control stream a wide
   entry is read as two words, low word first. */
void qor_jorl_get_real_mm_value(qor_device_handle_t *device, const qor_real_mm_t *real,
                                const char *name, uint64_t *value, int idx,
                                qor_fpga_t which_chip)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_board(device))
    return;
  if (device->card_type == QOR_CARD_TYPE_ROWAN)
    which_chip = FPGA_A;
  if (which_chip != FPGA_A && which_chip != FPGA_B) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_READ,
                     "Cannot read mapped memory '%s' from multiple FPGAs at the "
                     "same time",
                     name);
    return;
  }
  if (device->is_mec_supported && device->is_paired_device && which_chip != FPGA_A) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_READ,
                     "Cannot read mapped memories from remote chip while in paired "
                     "mode: '%s'",
                     name);
    return;
  }
  if (idx < 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_READ,
                     "Cannot read mapped memory '%s' at negative index %d", name, idx);
    return;
  }
  /* Past the depth lie the next memory's words (or nothing the design
     holds): refused, as writes there are. */
  if (idx >= real->depth) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_READ,
                     "Cannot read mapped memory '%s' at index %d but depth only %d", name, idx,
                     real->depth);
    return;
  }
  int chip_index = which_chip == FPGA_A ? 0 : 1;
  int chip_id = qor_translate_chip_id(device->board, chip_index);
  uint32_t i = (uint32_t)idx;
  int wide = is_wide(device, real);
  if (device->is_mec_supported) {
    mapped_memories_data_t items[2] = {0, 0};
    if (mec_read(device, real, chip_id, item_index(real, wide ? 2 * i : i), items,
                 wide ? 2 : 1)) {
      QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_READ,
                       wide ? "MEC: Failed reading mapped memory %s"
                            : "MEC: Failed reading mapped memory %s.",
                       name);
      return;
    }
    *value = wide ? (items[1] & ITEM_MASK) << ITEM_BITS | (items[0] & ITEM_MASK)
                  : items[0] & ITEM_MASK;
    return;
  }
  uint32_t low = 0, high = 0;
  if (qor_register_read_check_lock(device->board, word_address(chip_id, real, wide ? 2 * i : i),
                                   &low, device->device_to_lock)
      != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_READ,
                     wide ? "Failed to read from mapped memory %s index %d lower "
                            "word on %s"
                          : "Failed to read from mapped memory %s index %d on %s",
                     name, idx, chip_text(chip_index));
    return;
  }
  if (!wide) {
    *value = (uint64_t)(int64_t)(int32_t)low; /* widened with its sign */
    return;
  }
  if (qor_register_read_check_lock(device->board, word_address(chip_id, real, 2 * i + 1), &high,
                                   device->device_to_lock)
      != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_MAPPED_MEMORY_READ,
                     "Failed to read from mapped memory %s index %d upper word on %s", name, idx,
                     chip_text(chip_index));
    return;
  }
  *value = (uint64_t)high << 32 | low;
}

/* Reads through the first real memory behind `name`. */
void qor_jorl_get_mapped_memory_value(qor_device_handle_t *device, const char *name,
                                      uint64_t *value, int idx, qor_fpga_t which_chip)
{
  if (!memories_ready(device, NO_TABLE_GET))
    return;
  const char *key;
  qor_mapped_memory *memory = find_memory(device, name, QOR_ERR_NO_SUCH_MAPPED_MEMORY, &key);
  const qor_real_mm_t *real = memory != NULL ? first_real(device, memory, key) : NULL;
  if (real != NULL)
    qor_jorl_get_real_mm_value(device, real, key, value, idx, which_chip);
}

HWType qor_jorl_get_mapped_memory_type(qor_device_handle_t *device, const char *name)
{
  if (!memories_ready(device, NO_TABLE_TYPE))
    return hwBits(0);
  const char *key;
  qor_mapped_memory *memory = find_memory(device, name, QOR_ERR_NO_SUCH_REGISTER, &key);
  const qor_real_mm_t *real = memory != NULL ? first_real(device, memory, key) : NULL;
  return real != NULL ? real->type : hwBits(0);
}
