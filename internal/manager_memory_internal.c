/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "manager_memory_internal.h"

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"
#include "memory_controller_internal.h"
#include "qorfile_internal.h"
#include "utils_internal.h"

/* Bucket count handed to qor_hashtable_init for the controller table; lookups work for any number
   of controllers, the count only spreads them. */
#define NUM_MEMCTL_BUCKETS 10
/* Buffer size for formatted register names: 255 characters plus the terminator. */
#define NAME_SIZE 256
/* Largest accepted stream id, so that 1u << id stays inside a 32-bit mask. */
#define MAX_STREAM_ID 31
/* Upper bound on the size given to the plain linear pattern; larger transfers go through the 3D
   form. */
#define MAX_LINEAR_SIZE 4096
/* Hardware limits checked by the stride2d setter and the arithmetic: z_stride in strided mode,
   then nx*ny and nz. */
#define MAX_STRIDED_Z_STRIDE 65024
#define MAX_STRIDED_EXTENT 65535
/* Source unit name given with each deferred error when the commit reports it. */
#define SOURCE_UNIT "manager_memory_internal"
/* A fixed full register name, not built from a controller prefix, written by
   qor_jorl_set_arb_control. */
#define ARB_CONTROL "MemoryControllerPro.MemoryControllerPro_Arb_Control"

/* Printable names indexed directly by the type value, so the entries follow the order of the types
   from STREAM to LINEAR_1D. */
static const char *const type_names[] = {"STREAM", "LINEAR", "STRIDE_2D", "BLOCKING_3D",
                                         "LINEAR_1D"};

static const char *type_name(qor_memctl_type_t type)
{
  /* Values outside STREAM..LINEAR_1D give "unknown" instead of indexing past the table. */
  return type >= STREAM && type <= LINEAR_1D ? type_names[type] : "unknown";
}

/* LINEAR shares the stride2d registers and arithmetic, so both types use the stride2d half of
   every union. */
static int is_stride2d(qor_memctl_type_t type) { return type == LINEAR || type == STRIDE_2D; }
/* LINEAR_1D uses the blocking3d structures with only the x fields filled, so both types own a
   per-stream offsets array. */
static int is_blocking(qor_memctl_type_t type) { return type == BLOCKING_3D || type == LINEAR_1D; }

/* ---- Register handles ---- */

/* The register "<prefix>_<suffix>", or NULL when the name is longer than
   255 characters or names no register. */
static qor_mapped_register *resolve(const qor_qorfile_t *qorfile, const char *prefix,
                                    const char *suffix)
{
  char name[NAME_SIZE];
  /* qor_jorl_str_format reports whether the text fit; a truncated name is never looked up, so an
     overlong prefix gives NULL instead of a wrong register. */
  if (!qor_jorl_str_format(name, sizeof name, "%s_%s", prefix, suffix))
    return NULL;
  return qor_jorl_find_register(qorfile, name);
}

/* One entry per register handle of a regs struct: the byte offset of the pointer inside the struct
   and the name suffix it is resolved from. */
typedef struct handle_field {
  size_t offset;
  const char *suffix;
} handle_field;

/* X-macro adapters: each register in the QOR_JORL_ADDRGEN_* lists becomes a {field offset, suffix}
   pair; the middle argument is not used. */
#define S2D(handle, name, suffix) {offsetof(qor_stride2d_regs_t, handle), suffix},
#define B3D(handle, name, suffix) {offsetof(qor_blocking3d_regs_t, handle), suffix},

/* Built at compile time from the list macros, so a register added to a list is resolved for every
   new group with no other change here. */
static const handle_field stride2d_fields[] = {QOR_JORL_ADDRGEN_2D_REGISTERS(S2D)};
static const handle_field blocking3d_fields[] = {QOR_JORL_ADDRGEN_3D_REGISTERS(B3D)};

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

static void resolve_fields(const qor_qorfile_t *qorfile, const char *prefix, void *regs,
                           const handle_field *fields, size_t count)
{
  /* Stores each resolved pointer through its byte offset into the struct; a missing register
     leaves a NULL handle, for which write_handle later formats the name. */
  for (size_t i = 0; i < count; i++)
    *(qor_mapped_register **)((char *)regs + fields[i].offset) =
        resolve(qorfile, prefix, fields[i].suffix);
}

/* ---- Descriptor table ---- */

void qor_jorl_manager_init_memctls(qor_qorfile_t *qorfile)
{
  qor_hash_table *table = malloc(sizeof *table);
  /* A failed allocation or table setup aborts, so callers never see a descriptor with a half-made
     table. */
  if (table == NULL || qor_hashtable_init(table, NUM_MEMCTL_BUCKETS) != 0) {
    fprintf(stderr, "Failed to initialise hashtable for QorFile memctls: %s\n", strerror(errno));
    abort();
  }
  qorfile->memctls = table;
}

static void free_group(void *data)
{
  qor_memctl_group_t *group = data;
  /* Streams are plain allocations released with free; the offset handle array exists only for
     blocking types, because otherwise the regs union holds stride2d handles. */
  qor_list_destroy_cb(&group->streams, free);
  if (is_blocking(group->type))
    free(group->regs.blocking3d.offsets);
  free(group);
}

static void free_memctl(void *value)
{
  /* NULL is accepted so add_memctl can pass the result of a lookup that found no previous entry. */
  qor_memctl_t *memctl = value;
  if (memctl == NULL)
    return;
  qor_list_destroy_cb(&memctl->groups, free_group);
  free(memctl);
}

void qor_jorl_manager_destroy_memctls(qor_qorfile_t *qorfile)
{
  /* Each controller in the table is released through free_memctl, which frees its groups and their
     streams first. */
  qor_jorl_destroy_table(&qorfile->memctls, free_memctl);
}

/* Enters (or replaces) a controller with its interrupt-mask registers
   resolved now; the old entry of that name and its groups are freed. */
void qor_jorl_manager_add_memctl(qor_qorfile_t *qorfile, const char *memctl_name,
                                 const char *reg_prefix, int burst_len)
{
  /* Aborts with this message when init was not called first. */
  qor_jorl_require_table(qorfile->memctls,
                         "You cannot add a memctl before initialisation. You need to call "
                         "qor_manager_init_memctls() first.\n");
  /* calloc leaves every field zero; the groups list is then set up empty and filled by later
     builder calls. */
  qor_memctl_t *memctl = calloc(1, sizeof *memctl);
  if (memctl != NULL) {
    memctl->burst_len = burst_len;
    /* Only the pointer is kept, so the prefix and name strings must outlive the descriptor. */
    memctl->reg_prefix = reg_prefix;
    /* The interrupt-mask handles are looked up once here and reused by every commit of a setting
       on this controller. */
    memctl->int_enable_and = resolve(qorfile, reg_prefix, "Int_Enable_AND");
    memctl->int_disable_or = resolve(qorfile, reg_prefix, "Int_Disable_OR");
    qor_list_init(&memctl->groups);
  }
  /* A missing interrupt register takes the same abort path as a failed allocation. */
  if (memctl == NULL || memctl->int_enable_and == NULL || memctl->int_disable_or == NULL) {
    fprintf(stderr, "qor_jorl_manager_add_memctl(\"%s\", \"%s\", %d): malloc() failed: %s\n",
            memctl_name, reg_prefix, burst_len, strerror(errno));
    abort();
  }
  /* The old value is fetched before the put and freed after it, so the table never holds a pointer
     to freed memory. */
  qor_memctl_t *old = qor_hashtable_get(qorfile->memctls, memctl_name);
  qor_jorl_table_put(qorfile->memctls, memctl_name, memctl);
  free_memctl(old);
}

/* The named controller for a builder adding to it; misuse prints and aborts. */
static qor_memctl_t *builder_memctl(qor_qorfile_t *qorfile, const char *memctl_name,
                                    const char *what)
{
  /* Same check and abort as add_memctl, with `what` naming the item in the message. */
  qor_jorl_require_table(qorfile->memctls,
                         "You cannot add a memctl %s before initialisation. You need to call "
                         "qor_manager_init_memctls() first.\n",
                         what);
  /* An unknown controller name is builder misuse and aborts rather than returning an error. */
  qor_memctl_t *memctl = qor_hashtable_get(qorfile->memctls, memctl_name);
  if (memctl == NULL) {
    fprintf(stderr, "memctl %s not found. You need to add it first\n", memctl_name);
    abort();
  }
  return memctl;
}

/* Appends a group (groups keep the order they were added in, which is the
   order of a setting's patterns) with the registers of its type resolved. */
void qor_jorl_manager_add_memctl_group(qor_qorfile_t *qorfile, const char *memctl_name,
                                       const char *group_name, const char *reg_prefix,
                                       qor_memctl_type_t type)
{
  qor_memctl_t *memctl = builder_memctl(qorfile, memctl_name, "group");
  /* A type outside STREAM..LINEAR_1D leaves group NULL and so takes the same abort path as a
     failed allocation. */
  qor_memctl_group_t *group = type >= STREAM && type <= LINEAR_1D ? calloc(1, sizeof *group)
                                                                  : NULL;
  /* qor_list_add_tail returning NULL is treated as an allocation failure. */
  if (group == NULL || qor_list_add_tail(&memctl->groups, group) == NULL) {
    fprintf(stderr, "qor_jorl_manager_add_memctl_group(\"%s\", \"%s\", \"%s\", %d): malloc() "
                    "failed: %s\n",
            memctl_name, group_name, reg_prefix, (int)type, strerror(errno));
    abort();
  }
  /* Name and prefix are kept by pointer, not copied. */
  group->group_name = group_name;
  group->reg_prefix = reg_prefix;
  group->type = type;
  qor_list_init(&group->streams);
  /* STREAM groups get no register handles. The blocking types resolve only their fixed 3D set
     here; their per-stream offset handles wait for prepare_blocking_group, once the stream count
     is known. */
  if (is_stride2d(type))
    resolve_fields(qorfile, reg_prefix, &group->regs.stride2d, stride2d_fields,
                   COUNT(stride2d_fields));
  else if (is_blocking(type))
    resolve_fields(qorfile, reg_prefix, &group->regs.blocking3d, blocking3d_fields,
                   COUNT(blocking3d_fields));
}

/* The controller's group of that name, or NULL. */
static qor_memctl_group_t *find_group(qor_memctl_t *memctl, const char *group_name)
{
  /* The embedded list head is the first node and a node with NULL data ends the walk, which also
     covers an empty list. A NULL name never matches, and the first group with the name wins. */
  for (qor_list *node = &memctl->groups; node != NULL && node->data != NULL; node = node->next) {
    qor_memctl_group_t *group = node->data;
    if (group_name != NULL && strcmp(group->group_name, group_name) == 0)
      return group;
  }
  return NULL;
}

/* Appends a data stream to an existing group; ids outside 0 to
   MAX_STREAM_ID are builder misuse, as they select bits of 32-bit masks. */
void qor_jorl_manager_add_memctl_data_stream(qor_qorfile_t *qorfile, const char *memctl_name,
                                             const char *group_name, const char *stream_name,
                                             int id_in_group, int id_in_controller,
                                             qor_memctl_direction_t dir)
{
  qor_memctl_t *memctl = builder_memctl(qorfile, memctl_name, "data stream");
  /* Streams can only join a group already added to this controller. */
  qor_memctl_group_t *group = find_group(memctl, group_name);
  if (group == NULL) {
    fprintf(stderr, "group %s not found in memctl %s. You need to add it first\n", group_name,
            memctl_name);
    abort();
  }
  /* The ids select bits of 32-bit masks. */
  if (id_in_group < 0 || id_in_group > MAX_STREAM_ID || id_in_controller < 0
      || id_in_controller > MAX_STREAM_ID) {
    fprintf(stderr, "qor_jorl_manager_add_memctl_stream(\"%s\", \"%s\", \"%s\", %d, %d, %d): "
                    "stream ids must lie in 0 to %d\n",
            memctl_name, group_name, stream_name, id_in_group, id_in_controller, (int)dir,
            MAX_STREAM_ID);
    abort();
  }
  /* Ids are range-checked here but not for duplicates; prepare_blocking_group later requires every
     in-group id to be below the stream count. */
  qor_memctl_stream_t *stream = malloc(sizeof *stream);
  if (stream == NULL || qor_list_add_tail(&group->streams, stream) == NULL) {
    fprintf(stderr, "qor_jorl_manager_add_memctl_stream(\"%s\", \"%s\", \"%s\", %d, %d, %d): "
                    "malloc() failed: %s\n",
            memctl_name, group_name, stream_name, id_in_group, id_in_controller, (int)dir,
            strerror(errno));
    abort();
  }
  *stream = (qor_memctl_stream_t){stream_name, id_in_group, id_in_controller, dir};
}

/* Visits every controller in table order (buckets, then each bucket's
   list) until `fn` returns nonzero. */
typedef int (*memctl_visitor)(const char *name, qor_memctl_t *memctl, void *arg);

static int visit_memctls(const qor_hash_table *table, memctl_visitor fn, void *arg)
{
  /* Buckets go in index order and each bucket's list front to back. The first nonzero visitor
     result is returned; 0 when every visitor returns 0 or the table is NULL. */
  for (int32_t b = 0; table != NULL && b < table->size; b++)
    for (qor_list *node = table->list[b]; node != NULL && node->data != NULL; node = node->next) {
      qor_hash_entry *entry = node->data;
      int result = fn(entry->key, entry->value, arg);
      if (result != 0)
        return result;
    }
  return 0;
}

/* Visitor state: the group name sought and the burst length found, -1 until a match. */
typedef struct burst_search {
  const char *group_name;
  int burst_len;
} burst_search;

/* Visitor: takes the burst length of the first controller with the group. */
static int match_burst(const char *name, qor_memctl_t *memctl, void *arg)
{
  (void)name;
  burst_search *search = arg;
  if (find_group(memctl, search->group_name) == NULL)
    return 0;
  /* Returning 1 ends the walk at this controller. */
  search->burst_len = memctl->burst_len;
  return 1;
}

int qor_jorl_group_burst_length(const qor_qorfile_t *qorfile, const char *group_name)
{
  /* -1 stays when the descriptor is NULL, has no controllers, or no controller has the group; with
     several, the first in table order wins. */
  burst_search search = {group_name, -1};
  if (qorfile != NULL)
    visit_memctls(qorfile->memctls, match_burst, &search);
  return search.burst_len;
}

/* ---- Device queries ---- */

typedef struct stream_search {
  /* The name sought, and the first matching stream, NULL until found. */
  const char *name;
  const qor_memctl_stream_t *found;
} stream_search;

/* Visitor: finds the first data stream of that name in any group. */
static int match_stream(const char *name, qor_memctl_t *memctl, void *arg)
{
  (void)name;
  stream_search *search = arg;
  /* Groups then streams, each in insertion order. The table walk stops at the first stream with
     that name, so a name used in two controllers resolves to the first in table order. */
  for (qor_list *g = &memctl->groups; g != NULL && g->data != NULL; g = g->next) {
    qor_memctl_group_t *group = g->data;
    for (qor_list *s = &group->streams; s != NULL && s->data != NULL; s = s->next) {
      const qor_memctl_stream_t *stream = s->data;
      if (search->name != NULL && strcmp(stream->stream_name, search->name) == 0) {
        search->found = stream;
        return 1;
      }
    }
  }
  return 0;
}

/* The checks of the stream queries and the stream itself; NULL after 122
   or 123. */
static const qor_memctl_stream_t *query_stream(qor_device_handle_t *device, const char *name,
                                               const char *what)
{
  qor_jorl_check_device_handle(device);
  /* Pending errors or a missing descriptor end the query before any lookup. */
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device))
    return NULL;
  if (device->qorfile->memctls == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEMORY_STREAMS_NOT_INITIALISED,
                     "You cannot get a stream %s before initialisation. You need "
                     "to call qor_manager_init_memctls() first.",
                     what);
    return NULL;
  }
  stream_search search = {name, NULL};
  visit_memctls(device->qorfile->memctls, match_stream, &search);
  /* The error goes on the handle and NULL is returned, so every query returns -1 through the same
     path. */
  if (search.found == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_MEMORY_STREAM, "No stream called %s.",
                     name != NULL ? name : "(null)");
  return search.found;
}

int qor_jorl_memory_stream_get_id(qor_device_handle_t *device, const char *stream_name)
{
  /* The controller-wide id; -1 when the lookup failed, with the error already on the handle. */
  const qor_memctl_stream_t *stream = query_stream(device, stream_name, "ID");
  return stream != NULL ? stream->id_in_controller : -1;
}

int qor_jorl_memory_stream_get_id_within_group(qor_device_handle_t *device,
                                               const char *stream_name)
{
  /* The id inside the stream's group, the index used for offsets and per-stream enable bits. */
  const qor_memctl_stream_t *stream = query_stream(device, stream_name, "ID");
  return stream != NULL ? stream->id_in_group : -1;
}

int qor_jorl_memory_stream_get_direction(qor_device_handle_t *device, const char *stream_name)
{
  const qor_memctl_stream_t *stream = query_stream(device, stream_name, "direction");
  /* The direction enum as an int, or -1 on failure. */
  return stream != NULL ? (int)stream->dir : -1;
}

/* ---- Settings ---- */

static void free_pattern(void *data)
{
  qor_address_pattern_t *pattern = data;
  /* Offsets are freed only for blocking groups, since for other types that union member is not an
     owned array. */
  if (pattern != NULL && is_blocking(pattern->group->type))
    free(pattern->settings.blocking3d.offsets);
  free(pattern);
}

static void free_error(void *data)
{
  qor_memory_error_t *error = data;
  free(error->msg);
  free(error);
}

void qor_jorl_delete_memory_setting(qor_memory_setting_t *setting)
{
  /* Patterns and deferred errors are owned by the setting; the controller and its groups belong to
     the descriptor and are left alone. */
  if (setting == NULL)
    return;
  qor_list_destroy_cb(&setting->patterns, free_pattern);
  qor_list_destroy_cb(&setting->errors, free_error);
  free(setting);
}

static int stream_count(const qor_memctl_group_t *group) { return qor_list_size(&group->streams); }

/* Makes the group's offset handles when it has none yet. Returns 0, or -1
   when a stream id is not below the stream count or a register is
   missing. */
static int prepare_blocking_group(const qor_qorfile_t *qorfile, qor_memctl_group_t *group)
{
  /* The offset registers are indexed by id_in_group, so ids must lie below the count: three
     streams with ids 0, 1, 2 pass, ids 0, 1, 5 fail. An empty group fails as well. */
  int count = stream_count(group);
  if (count == 0)
    return -1;
  for (const qor_list *s = &group->streams; s != NULL && s->data != NULL; s = s->next)
    if (((const qor_memctl_stream_t *)s->data)->id_in_group >= count)
      return -1;
  /* Handles are cached on the group, so the first setting does the lookups and later ones reuse
     them; the id check still runs every time. */
  if (group->regs.blocking3d.offsets != NULL)
    return 0;
  qor_mapped_register **offsets = calloc((size_t)count, sizeof *offsets);
  if (offsets == NULL)
    return -1;
  /* Resolves <prefix>_Offset_0 up to Offset_<count-1>; one missing register drops the whole array,
     so the group is left without handles. */
  for (int i = 0; i < count; i++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, "Offset_%d", i);
    offsets[i] = resolve(qorfile, group->reg_prefix, suffix);
    if (offsets[i] == NULL) {
      free(offsets);
      return -1;
    }
  }
  group->regs.blocking3d.offsets = offsets;
  return 0;
}

/* A setting with one unset pattern per group of the controller, in group
   order (find_pattern relies on it); NULL with nothing allocated when any
   part cannot be made. */
static qor_memory_setting_t *make_setting(const qor_qorfile_t *qorfile, qor_memctl_t *memctl,
                                          int cmd_size)
{
  /* A command size below 1 is refused, because every pattern's command size is the smaller of it
     and the transfer size and must be at least 1. */
  if (memctl == NULL || cmd_size < 1)
    return NULL;
  qor_memory_setting_t *setting = calloc(1, sizeof *setting);
  if (setting == NULL)
    return NULL;
  setting->memctl = memctl;
  setting->command_size = cmd_size;
  /* No stream interrupt enabled and every disable bit set (-1 is all ones);
     qor_jorl_memory_stream_interrupt_none restores this same state. */
  setting->int_enable_and = 0;
  setting->int_disable_or = -1;
  qor_list_init(&setting->patterns);
  qor_list_init(&setting->errors);
  /* One pattern per group, appended in group order; find_pattern walks both lists in lockstep. */
  for (qor_list *g = &memctl->groups; g != NULL && g->data != NULL; g = g->next) {
    qor_memctl_group_t *group = g->data;
    qor_address_pattern_t *pattern = calloc(1, sizeof *pattern);
    int failed = pattern == NULL;
    if (!failed) {
      pattern->group = group;
      if (is_stride2d(group->type))
        pattern->settings.stride2d.start_addr = -1;
      if (is_blocking(group->type)) {
        failed = prepare_blocking_group(qorfile, group) != 0;
        int count = stream_count(group);
        /* Every stream offset starts at -1, meaning unset; commit writes only offsets that are 0
           or more. */
        int *offsets = failed ? NULL : malloc((size_t)count * sizeof *offsets);
        for (int i = 0; offsets != NULL && i < count; i++)
          offsets[i] = -1;
        pattern->settings.blocking3d.offsets = offsets;
        failed = failed || offsets == NULL;
      }
    }
    /* The failing pattern is not yet on the list, so it is freed here; the rest of the setting
       goes with qor_jorl_delete_memory_setting. */
    if (failed || qor_list_add_tail(&setting->patterns, pattern) == NULL) {
      if (pattern != NULL && is_blocking(group->type))
        free(pattern->settings.blocking3d.offsets);
      free(pattern);
      qor_jorl_delete_memory_setting(setting);
      return NULL;
    }
  }
  return setting;
}

/* An empty name picks the board's default controller from the
   descriptor's capabilities. */
qor_memory_setting_t *qor_jorl_new_memory_setting(qor_qorfile_t *qorfile,
                                                  const char *memctl_name, int cmd_size)
{
  /* A NULL name is refused; only the empty name gets a default. */
  if (qorfile == NULL || qorfile->memctls == NULL || memctl_name == NULL)
    return NULL;
  if (memctl_name[0] == 0)
    memctl_name = qor_hashtable_get(qorfile->capabilities, "LARCHFPGA") != NULL
                      ? "larch_sodimms"
                      : "rowan_sodimms";
  /* An unknown name gives no controller, which make_setting turns into a NULL result. */
  return make_setting(qorfile, qor_hashtable_get(qorfile->memctls, memctl_name), cmd_size);
}

/* Visitor: keeps the only controller, and stops with none at a second one. */
static int count_memctls(const char *name, qor_memctl_t *memctl, void *arg)
{
  (void)name;
  qor_memctl_t **only = arg;
  /* A second controller clears the choice and stops the walk. */
  if (*only != NULL) {
    *only = NULL;
    return 1; /* a second one: no default */
  }
  *only = memctl;
  return 0;
}

qor_memory_setting_t *qor_jorl_default_memory_setting(qor_qorfile_t *qorfile, int cmd_size)
{
  if (qorfile == NULL)
    return NULL;
  qor_memctl_t *only = NULL;
  /* Zero controllers leave `only` NULL and two or more stop the walk with 1; both give NULL, so a
     default exists only when the descriptor has exactly one controller. */
  if (visit_memctls(qorfile->memctls, count_memctls, &only) != 0)
    return NULL;
  return make_setting(qorfile, only, cmd_size);
}

/* A deep copy: patterns with their offset arrays and the deferred errors
   with their texts; NULL with nothing left allocated on failure. */
qor_memory_setting_t *qor_jorl_clone_memory_setting(const qor_memory_setting_t *setting)
{
  if (setting == NULL)
    return NULL;
  qor_memory_setting_t *clone = calloc(1, sizeof *clone);
  if (clone == NULL)
    return NULL;
  /* The controller is shared, not copied; clone and original point at the same descriptor data. */
  clone->memctl = setting->memctl;
  clone->command_size = setting->command_size;
  clone->int_enable_and = setting->int_enable_and;
  clone->int_disable_or = setting->int_disable_or;
  qor_list_init(&clone->patterns);
  qor_list_init(&clone->errors);
  for (const qor_list *p = &setting->patterns; p != NULL && p->data != NULL; p = p->next) {
    const qor_address_pattern_t *pattern = p->data;
    qor_address_pattern_t *copy = malloc(sizeof *copy);
    int failed = copy == NULL;
    if (!failed) {
      *copy = *pattern;
      /* The struct copy shares the group pointer, and its offsets pointer is at once replaced with
         a fresh array for blocking groups, so freeing one setting leaves the other intact. */
      if (is_blocking(pattern->group->type)) {
        int count = stream_count(pattern->group);
        int *offsets = malloc((size_t)count * sizeof *offsets);
        if (offsets != NULL)
          memcpy(offsets, pattern->settings.blocking3d.offsets, (size_t)count * sizeof *offsets);
        copy->settings.blocking3d.offsets = offsets;
        failed = offsets == NULL;
      }
    }
    if (failed || qor_list_add_tail(&clone->patterns, copy) == NULL) {
      /* free_pattern accepts a NULL copy and a copy whose offsets are NULL. */
      free_pattern(copy);
      qor_jorl_delete_memory_setting(clone);
      return NULL;
    }
  }
  for (const qor_list *e = &setting->errors; e != NULL && e->data != NULL; e = e->next) {
    const qor_memory_error_t *error = e->data;
    qor_memory_error_t *copy = malloc(sizeof *copy);
    /* Messages are duplicated so each setting frees its own texts. */
    char *msg = strdup(error->msg);
    if (copy == NULL || msg == NULL || qor_list_add_tail(&clone->errors, copy) == NULL) {
      free(copy);
      free(msg);
      qor_jorl_delete_memory_setting(clone);
      return NULL;
    }
    *copy = (qor_memory_error_t){error->line_no, error->code, msg};
  }
  return clone;
}

/* ---- Deferred errors ---- */

/* Setting calls have no device: their errors wait on the setting, in order,
   until qor_jorl_memory_commit_setting reports them. Returns `code`; out of
   memory aborts. */
static int record_error(qor_memory_setting_t *setting, int line, int code, const char *format,
                        ...) __attribute__((format(printf, 4, 5)));

static int record_error(qor_memory_setting_t *setting, int line, int code, const char *format,
                        ...)
{
  va_list args, measure;
  va_start(args, format);
  /* vsnprintf consumes a va_list, so a copy measures the text and the original formats it: a
     20-character message gets a 21-byte buffer. */
  va_copy(measure, args);
  int length = vsnprintf(NULL, 0, format, measure);
  va_end(measure);
  qor_memory_error_t *error = malloc(sizeof *error);
  /* A negative length from a failed format leaves msg NULL and so aborts. */
  char *msg = length >= 0 ? malloc((size_t)length + 1) : NULL;
  if (error == NULL || msg == NULL || qor_list_add_tail(&setting->errors, error) == NULL)
    abort();
  vsnprintf(msg, (size_t)length + 1, format, args);
  va_end(args);
  *error = (qor_memory_error_t){line, code, msg};
  /* Returning the code lets callers write return RECORD(...) in one step. */
  return code;
}

/* __LINE__ is taken where RECORD is used, so each deferred error carries the line of the check
   that raised it. */
#define RECORD(setting, code, ...) record_error((setting), __LINE__, (code), __VA_ARGS__)

/* ---- Access patterns ---- */

/* The pattern of the named group, of one of the required types; NULL
   after recording 156, 159 or 160 under the public function's name. */
static qor_address_pattern_t *find_pattern(qor_memory_setting_t *setting, const char *function,
                                           const char *group_name, qor_memctl_type_t required,
                                           int *code)
{
  /* Groups and patterns are walked in lockstep on the order make_setting created; a pattern list
     shorter than the groups ends with QOR_ERR_NO_ADDRESS_PATTERN for the first group without one. */
  qor_list *p = &setting->patterns;
  for (qor_list *g = &setting->memctl->groups; g != NULL && g->data != NULL; g = g->next) {
    qor_memctl_group_t *group = g->data;
    if (p == NULL || p->data == NULL) {
      *code = RECORD(setting, QOR_ERR_NO_ADDRESS_PATTERN, "%s(): no pattern for group %s", function,
                     group->group_name);
      return NULL;
    }
    if (group_name != NULL && strcmp(group->group_name, group_name) == 0) {
      /* The first group of that name decides: a type mismatch is an error, and a later group of
         the same name is never reached. */
      if (group->type != required) {
        *code = RECORD(setting, QOR_ERR_WRONG_ADDRESS_PATTERN,
                       "%s(): group %s has wrong address pattern %s", function, group_name,
                       type_name(group->type));
        return NULL;
      }
      return p->data;
    }
    p = p->next;
  }
  *code = RECORD(setting, QOR_ERR_NO_SUCH_GROUP, "%s(): no group %s", function,
                 group_name != NULL ? group_name : "(null)");
  return NULL;
}

/* True when a 64-bit result can be stored in the 32-bit int fields and registers. */
static int fits_int(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

/* Rounds up for positive operands: ceil_div(10, 4) is 2 + 1 = 3, ceil_div(8, 4) is 2. */
static int64_t ceil_div(int64_t a, int64_t b) { return a / b + (a % b != 0); }

/* slow_offset_plus_start_addr from the start address (recalc_stride2d);
   nonzero after recording that it does not fit. */
static int recalc_stride2d(qor_memory_setting_t *setting, qor_stride2d_t *s)
{
  /* An unset start address leaves the sum for later; both the start-address setter and the pattern
     setter call here, so whichever runs last computes it. */
  if (s->start_addr < 0)
    return 0;
  /* Non-strided patterns scale the offset by z_stride, strided ones add it as is: start 100,
     offset 3, z_stride 10 give 130, or 103 in strided mode. */
  int64_t value = (int64_t)s->start_addr
                  + (int64_t)s->offset * (s->stride_mode ? 1 : (int64_t)s->z_stride);
  if (!fits_int(value))
    return RECORD(setting, QOR_ERR_UNSPECIFIED,
                  "set_access_pattern_l2d(): start address %d plus offset %d is "
                  "out of range",
                  s->start_addr, s->offset);
  s->slow_offset_plus_start_addr = (int)value;
  return 0;
}

/* The linear and two-dimensional arithmetic, in 64 bits. */
static int set_access_pattern_l2d(qor_memory_setting_t *setting, qor_address_pattern_t *pattern,
                                  int64_t nx, int64_t ny, int64_t nz, int64_t z_stride,
                                  int stride_mode, int64_t offset)
{
  /* All inputs arrive widened to 64 bits, so the products below cannot overflow before fits_int
     checks them. */
  int64_t n = nx * ny;
  /* The command size is capped at the transfer size nx*ny: command size 8 and nx*ny 4 give cs 4. */
  int64_t cs = setting->command_size < n ? setting->command_size : n;
  int64_t fast_stride, fast_stride_mul, cmd_mul, top, last, slow_stride, slow_top;
  if (stride_mode) {
    if (z_stride < n || z_stride > MAX_STRIDED_Z_STRIDE)
      return RECORD(setting, QOR_ERR_UNSPECIFIED,
                    "set_access_pattern_l2d(): z_stride out of range for strided mode: z_stride "
                    "= %lld, nx = %lld, ny = %lld z_stride must be >= nx*ny and <= 65024",
                    (long long)z_stride, (long long)nx, (long long)ny);
  } else if (z_stride < n) {
    return RECORD(setting, QOR_ERR_UNSPECIFIED,
                  "set_access_pattern_l2d(): z_stride out of range: z_stride = %lld, nx = %lld, "
                  "ny = %lld z_stride must be >= nx*ny",
                  (long long)z_stride, (long long)nx, (long long)ny);
  }
  /* Reached when nx*ny is 0 or negative, since a setting's command size is at least 1. */
  if (cs < 1)
    return RECORD(setting, QOR_ERR_UNSPECIFIED,
                  "set_access_pattern_l2d(): empty pattern: nx = %lld, ny = %lld", (long long)nx,
                  (long long)ny);
  /* Strided example: nx*ny 4, nz 10, z_stride 200, command size 8 give cs 4, fast_stride
     ceil(200/512) = 1 with the multiplier flag set, cmd_mul 800, top ceil(10/4) = 3, last 10 % 4 =
     2, slow_stride 1 - 2*800 = -1599, slow_top 4. A z_stride below 128 is used directly with the
     flag clear. */
  if (stride_mode) {
    fast_stride = z_stride < 128 ? z_stride : ceil_div(z_stride, 512);
    fast_stride_mul = z_stride >= 128;
    cmd_mul = z_stride * cs;
    top = ceil_div(nz, cs);
    last = nz % cs != 0 ? nz % cs : cs;
    slow_stride = 1 - (top - 1) * cmd_mul;
    slow_top = n;
  } else {
    /* Linear example: n 10, z_stride 10, cs 4 give top 3 commands, last 10 % 4 = 2, slow_stride 10
       - 2*4 = 2, and slow_top is nz. */
    fast_stride = 1;
    fast_stride_mul = 0;
    cmd_mul = cs;
    top = ceil_div(n, cs);
    last = n % cs != 0 ? n % cs : cs;
    slow_stride = z_stride - (top - 1) * cs;
    slow_top = nz;
  }
  /* Every value bound for a 32-bit field is checked, including offset + 1 for slow_top_wrap. */
  const int64_t values[] = {nx, ny, nz, z_stride, offset, cmd_mul, top, slow_stride, slow_top,
                            offset + 1};
  for (size_t i = 0; i < COUNT(values); i++)
    if (!fits_int(values[i]))
      return RECORD(setting, QOR_ERR_UNSPECIFIED,
                    "set_access_pattern_l2d(): arguments out of range: nx = %lld, ny = %lld, nz "
                    "= %lld, z_stride = %lld give register values beyond 32 bits",
                    (long long)nx, (long long)ny, (long long)nz, (long long)z_stride);
  /* Fields are stored only after every range check has passed. */
  qor_stride2d_t *s = &pattern->settings.stride2d;
  s->nx = (int)nx;
  s->ny = (int)ny;
  s->nz = (int)nz;
  s->z_stride = (int)z_stride;
  s->stride_mode = stride_mode;
  s->offset = (int)offset;
  s->fast_stride = (int)fast_stride;
  s->fast_stride_mul = (int)fast_stride_mul;
  s->cmd_mul_faststride = (int)cmd_mul;
  s->fast_top_cmds = (int)top;
  s->fast_lastcmd_size = (int)last;
  s->slow_stride_modified = (int)slow_stride;
  s->slow_top = (int)slow_top;
  s->command_size = (int)cs;
  /* An offset of 0 gives a wrap of 0; any other offset gives offset + 1. */
  s->slow_top_wrap = offset != 0 ? (int)offset + 1 : 0;
  /* The start-address sum comes last because it reads the z_stride, offset and stride_mode just
     stored. */
  int code = recalc_stride2d(setting, s);
  if (code != 0)
    return code;
  /* Marks the pattern complete, so commit writes it and a later start-address change recomputes
     the sum. */
  pattern->pattern_set = 1;
  return 0;
}

#define FN_LINEAR "qor_memory_stream_set_access_pattern_linear"
#define FN_LINEAR_3D "qor_memory_stream_set_access_pattern_linear_3d"
#define FN_STRIDE2D "qor_memory_stream_set_access_pattern_stride2d"
#define FN_BLOCKING3D "qor_memory_stream_set_access_pattern_blocking3d"
#define FN_LINEAR1D "qor_memory_stream_set_access_pattern_linear1d"

int qor_jorl_set_access_pattern_linear(qor_memory_setting_t *setting, const char *group_name,
                                       unsigned size)
{
  /* Size 0 is recorded before the group lookup, so it is reported even for an unknown group. */
  if (size == 0)
    return RECORD(setting, QOR_ERR_BLOCK_SIZE_RANGE, FN_LINEAR "(): size %d must be > 0.",
                  (int)size);
  int code = 0;
  qor_address_pattern_t *pattern = find_pattern(setting, FN_LINEAR, group_name, LINEAR, &code);
  if (pattern == NULL)
    return code;
  if (size > MAX_LINEAR_SIZE)
    return RECORD(setting, QOR_ERR_BLOCK_SIZE_RANGE,
                  FN_LINEAR "(): size %d must be < 4096. Use "
                            "qor_memory_set_access_pattern_linear_3d() to decompose large sizes "
                            "into x, y and z dimensions.",
                  (int)size);
  /* A linear transfer is the 2D case with ny = nz = 1 and z_stride = size: one row of `size`
     words. */
  return set_access_pattern_l2d(setting, pattern, size, 1, 1, size, 0, 0);
}

int qor_jorl_set_access_pattern_linear_3d(qor_memory_setting_t *setting,
                                          const char *group_name, unsigned nx, unsigned ny,
                                          unsigned nz)
{
  /* Zero dimensions are recorded before the group lookup. */
  if (nx == 0 || ny == 0 || nz == 0)
    return RECORD(setting, QOR_ERR_BLOCK_SIZE_RANGE,
                  FN_LINEAR_3D "(): nx %d ny %d nz %d must all be > 0.", (int)nx, (int)ny, (int)nz);
  int code = 0;
  qor_address_pattern_t *pattern = find_pattern(setting, FN_LINEAR_3D, group_name, LINEAR, &code);
  if (pattern == NULL)
    return code;
  /* z_stride is nx*ny, placing the z planes back to back; the product is formed in 64 bits, so
     large nx and ny reach the range check instead of wrapping. */
  return set_access_pattern_l2d(setting, pattern, nx, ny, nz, (int64_t)nx * ny, 0, 0);
}

int qor_jorl_set_access_pattern_stride2d(qor_memory_setting_t *setting, const char *group_name,
                                         int nx, int ny, int nz, int z_stride, int stride_mode,
                                         unsigned offset)
{
  /* nx*ny is formed in 64 bits, so large dimensions fail this check instead of overflowing. */
  if (nx < 1 || ny < 1 || nz < 1 || (int64_t)nx * ny > MAX_STRIDED_EXTENT
      || nz > MAX_STRIDED_EXTENT)
    return RECORD(setting, QOR_ERR_BLOCK_SIZE_RANGE,
                  FN_STRIDE2D "(): arguments out of range: nx = %d, ny = %d, nz = %d. All "
                              "dimensions nx,ny,nz should be >0, nx*ny should be <=65535 and nz "
                              "<=65535.",
                  nx, ny, nz);
  int code = 0;
  qor_address_pattern_t *pattern =
      find_pattern(setting, FN_STRIDE2D, group_name, STRIDE_2D, &code);
  if (pattern == NULL)
    return code;
  /* Any nonzero stride_mode selects the strided arithmetic and is stored as given. */
  return set_access_pattern_l2d(setting, pattern, nx, ny, nz, z_stride, stride_mode, offset);
}

int qor_jorl_set_access_pattern_blocking3d(qor_memory_setting_t *setting,
                                           const char *group_name, int bx, int by, int bz,
                                           int sx, int sy, int sz, int lx, int ly, int lz)
{
  if (!(lx > 0 && lx < 1024 && ly > 0 && ly < 1024 && lz > 0 && lz < 4096))
    return RECORD(setting, QOR_ERR_DATA_SIZE_RANGE,
                  FN_BLOCKING3D "(): 3D data size out of range: lx = %d, ly = %d, lz = %d. Valid "
                                "ranges for hardware: 0 < lx < 1024, 0 < ly < 1024, 0 < lz < "
                                "4096.",
                  lx, ly, lz);
  /* Each block dimension must lie between 1 and the data size on that axis. */
  if (!(bx >= 1 && bx <= lx && by >= 1 && by <= ly && bz >= 1 && bz <= lz))
    return RECORD(setting, QOR_ERR_BLOCK_SIZE_RANGE,
                  FN_BLOCKING3D "(): block size out of range: bx = %d, by = %d, bz = %d. Block "
                                "size must be within the data size lx = %d, ly = %d, lz = %d.",
                  bx, by, bz, lx, ly, lz);
  /* A start point may equal the data size on an axis, as the upper bound is inclusive. */
  if (!(sx >= 0 && sx <= lx && sy >= 0 && sy <= ly && sz >= 0 && sz <= lz))
    return RECORD(setting, QOR_ERR_START_POINT_RANGE,
                  FN_BLOCKING3D "(): start point out of range: sx = %d, sy = %d, sz = %d. Start "
                                "point must be within the data size lx = %d, ly = %d, lz = %d.",
                  sx, sy, sz, lx, ly, lz);
  int code = 0;
  qor_address_pattern_t *pattern =
      find_pattern(setting, FN_BLOCKING3D, group_name, BLOCKING_3D, &code);
  if (pattern == NULL)
    return code;
  /* The whole struct is rebuilt so derived fields from an earlier call do not linger; only the
     enable mask and the offsets array carry over. */
  qor_blocking3d_t *b = &pattern->settings.blocking3d;
  *b = (qor_blocking3d_t){bx, by, bz, sx, sy, sz, lx, ly, lz, b->addr_en, 0, 0, 0, 0, 0, 0,
                          b->offsets};
  /* A command moves at most one block row: command size 16 and bx 4 give 4. */
  b->cmd_size = setting->command_size < bx ? setting->command_size : bx;
  /* Wraps are how far the block runs past the data edge, clamped at 0: by 4, sy 3, ly 5 give
     wrap_y 2; bz 4, sz 1, lz 6 give wrap_z 0. */
  b->wrap_y = by + sy - ly > 0 ? by + sy - ly : 0;
  b->wrap_z = bz + sz - lz > 0 ? bz + sz - lz : 0;
  /* Start addresses are word offsets of the start row and plane: sy 3 with lx 8 gives 24; sz 1
     with lx 8 and ly 5 gives 40, and stride_z is then 40. */
  b->start_y_addr = sy * lx;
  /* Up to 4095 x 1023 x 1023, beyond 31 bits: kept as the 32-bit word the
     register holds. */
  b->start_z_addr = (int)(uint32_t)((uint64_t)sz * (uint64_t)lx * (uint64_t)ly);
  b->stride_z = lx * ly;
  pattern->pattern_set = 1;
  return 0;
}

int qor_jorl_set_access_pattern_linear1d(qor_memory_setting_t *setting, const char *group_name,
                                         int bx, int sx, int lx)
{
  /* The data size is checked first, then block size, then start point, and the first failure is
     the one recorded. */
  if (lx < 1 || lx > 0x10000000)
    return RECORD(setting, QOR_ERR_DATA_SIZE_RANGE,
                  FN_LINEAR1D "(): data size out of range: lx = %d. Valid ranges for hardware: "
                              "0 < lx <= 0x10000000.",
                  lx);
  if (bx < 1)
    return RECORD(setting, QOR_ERR_BLOCK_SIZE_RANGE,
                  FN_LINEAR1D "(): block size out of range: bx = %d. Block size must be >= 1", bx);
  if (sx < 0 || sx > lx)
    return RECORD(setting, QOR_ERR_START_POINT_RANGE,
                  FN_LINEAR1D "(): start point out of range: sx = %d. Start point must be within "
                              "the data size lx = %d.",
                  sx, lx);
  int code = 0;
  qor_address_pattern_t *pattern =
      find_pattern(setting, FN_LINEAR1D, group_name, LINEAR_1D, &code);
  if (pattern == NULL)
    return code;
  /* Only the x fields and the command size change; the y and z fields keep whatever the struct
     already held. */
  qor_blocking3d_t *b = &pattern->settings.blocking3d;
  b->bx = bx;
  b->sx = sx;
  b->lx = lx;
  /* Same cap as the 3D case: the smaller of the setting's command size and bx. */
  b->cmd_size = setting->command_size < bx ? setting->command_size : bx;
  pattern->pattern_set = 1;
  return 0;
}

/* ---- Stream start addresses, enables and interrupts ---- */

/* The stream of that name in the setting's groups, with its pattern. */
static const qor_memctl_stream_t *find_setting_stream(qor_memory_setting_t *setting,
                                                      const char *name,
                                                      qor_address_pattern_t **pattern)
{
  /* Searches the setting's patterns, so only this controller's groups are seen; the first stream
     of that name wins, and its pattern is returned through `pattern`. */
  for (qor_list *p = &setting->patterns; p != NULL && p->data != NULL; p = p->next) {
    qor_address_pattern_t *candidate = p->data;
    for (qor_list *s = &candidate->group->streams; s != NULL && s->data != NULL; s = s->next) {
      const qor_memctl_stream_t *stream = s->data;
      if (name != NULL && strcmp(stream->stream_name, name) == 0) {
        *pattern = candidate;
        return stream;
      }
    }
  }
  return NULL;
}

int qor_jorl_memory_stream_set_start_address(qor_memory_setting_t *setting,
                                             const char *stream_name, unsigned offset)
{
  qor_address_pattern_t *pattern = NULL;
  const qor_memctl_stream_t *stream = find_setting_stream(setting, stream_name, &pattern);
  if (stream == NULL)
    return RECORD(setting, QOR_ERR_NO_SUCH_MEMORY_STREAM,
                  "qor_memory_stream_set_start_address(): no data read/write stream called %s",
                  stream_name != NULL ? stream_name : "(null)");
  qor_memctl_type_t type = pattern->group->type;
  /* In 2D groups the address belongs to the whole group; the sum is refreshed only when the
     pattern is already set, otherwise the pattern setter computes it later. */
  if (is_stride2d(type)) {
    pattern->settings.stride2d.start_addr = (int)offset;
    if (pattern->pattern_set)
      return recalc_stride2d(setting, &pattern->settings.stride2d);
  } else if (is_blocking(type)) {
    /* Blocking groups keep one address per stream at its id_in_group, which prepare_blocking_group
       has checked lies inside the array. */
    pattern->settings.blocking3d.offsets[stream->id_in_group] = (int)offset;
  }
  return 0;
}

int qor_jorl_memory_stream_set_enable(qor_memory_setting_t *setting, const char *stream_name,
                                      int enabled)
{
  qor_address_pattern_t *pattern = NULL;
  const qor_memctl_stream_t *stream = find_setting_stream(setting, stream_name, &pattern);
  if (stream == NULL)
    return RECORD(setting, QOR_ERR_NO_SUCH_MEMORY_STREAM,
                  "qor_memory_stream_set_enable(): no data stream called %s",
                  stream_name != NULL ? stream_name : "(null)");
  qor_memctl_type_t type = pattern->group->type;
  if (is_stride2d(type)) {
    /* A 2D group has one enable for all its streams, so enabling any of them enables the group;
       the value is stored as given. */
    pattern->settings.stride2d.addr_en = enabled;
  } else if (is_blocking(type)) {
    /* Blocking groups enable per stream: id_in_group 2 sets or clears bit 0x4 of addr_en. */
    unsigned bit = 1u << stream->id_in_group;
    unsigned mask = (unsigned)pattern->settings.blocking3d.addr_en;
    pattern->settings.blocking3d.addr_en = (int)(enabled ? mask | bit : mask & ~bit);
  }
  return 0;
}

int qor_jorl_memory_stream_interrupt_on(qor_memory_setting_t *setting, const char *function,
                                        const char *(*next)(void *state), void *state)
{
  /* Names come from the caller's iterator until it returns NULL; an unknown name stops the loop
     with a deferred error, and bits from earlier names stay set. */
  for (const char *name = next(state); name != NULL; name = next(state)) {
    qor_address_pattern_t *pattern = NULL;
    const qor_memctl_stream_t *stream = find_setting_stream(setting, name, &pattern);
    if (stream == NULL)
      return RECORD(setting, QOR_ERR_NO_SUCH_MEMORY_STREAM, "%s(): no data stream called %s",
                    function, name);
    /* Sets the controller-wide bit: streams with ids 2 and 5 make int_enable_and 0x24. */
    setting->int_enable_and = (int)((unsigned)setting->int_enable_and
                                    | 1u << stream->id_in_controller);
  }
  return 0;
}

void qor_jorl_memory_stream_interrupt_any(qor_memory_setting_t *setting)
{
  /* Clears the disable mask and leaves int_enable_and as interrupt_on left it. */
  setting->int_disable_or = 0;
}

void qor_jorl_memory_stream_interrupt_none(qor_memory_setting_t *setting)
{
  /* Back to the state make_setting starts with. */
  setting->int_enable_and = 0;
  setting->int_disable_or = -1;
}

/* ---- Burst sizes ---- */

void qor_jorl_get_burst_sizes(const qor_memory_setting_t *setting, int *max_cmd_size,
                              int *num_read, int *num_write)
{
  /* With no outputs requested there is nothing to count and the setting is not read. */
  if (max_cmd_size == NULL && num_read == NULL && num_write == NULL)
    return;
  int largest = 0, reads = 0, writes = 0;
  for (const qor_list *p = &setting->patterns; p != NULL && p->data != NULL; p = p->next) {
    const qor_address_pattern_t *pattern = p->data;
    qor_memctl_type_t type = pattern->group->type;
    /* Patterns not yet set and STREAM groups are skipped. */
    if (!pattern->pattern_set || !(is_stride2d(type) || is_blocking(type)))
      continue;
    int enabled = is_stride2d(type) ? pattern->settings.stride2d.addr_en
                                    : pattern->settings.blocking3d.addr_en;
    if (enabled == 0)
      continue;
    int size = is_stride2d(type) ? pattern->settings.stride2d.command_size
                                 : pattern->settings.blocking3d.cmd_size;
    /* The largest command size among enabled, set patterns; 0 when there are none. */
    if (size > largest)
      largest = size;
    for (const qor_list *s = &pattern->group->streams; s != NULL && s->data != NULL;
         s = s->next) {
      const qor_memctl_stream_t *stream = s->data;
      /* In a 2D group every stream counts once the group is enabled; in a blocking group only
         streams whose bit is set. */
      if (is_blocking(type) && !((unsigned)enabled & 1u << stream->id_in_group))
        continue;
      /* Any direction other than READ counts as a write. */
      if (stream->dir == READ)
        reads++;
      else
        writes++;
    }
  }
  if (max_cmd_size != NULL)
    *max_cmd_size = largest;
  if (num_read != NULL)
    *num_read = reads;
  if (num_write != NULL)
    *num_write = writes;
}

/* ---- Dump ---- */

static void dump_line(FILE *file, int width, const char *name, int value)
{
  /* Prints the name padded to `width`, then the value in hex and decimal. */
  fprintf(file, "        %-*s0x%X (%d)\n", width, name, (unsigned)value, value);
}

void qor_jorl_dump_memory_setting(const qor_memory_setting_t *setting, FILE *file)
{
  fprintf(file, "memory setting context at %p for controller at %p\n", (const void *)setting,
          (const void *)setting->memctl);
  fprintf(file, "    command_size   0x%X (%d)\n", (unsigned)setting->command_size,
          setting->command_size);
  fprintf(file, "    int_enable_and 0x%X\n", (unsigned)setting->int_enable_and);
  fprintf(file, "    int_disable_or 0x%X\n", (unsigned)setting->int_disable_or);
  for (const qor_list *p = &setting->patterns; p != NULL && p->data != NULL; p = p->next) {
    const qor_address_pattern_t *pattern = p->data;
    const qor_memctl_group_t *group = pattern->group;
    fprintf(file, "    group %s %s\n", group->group_name, type_name(group->type));
    /* STREAM groups print only their header line. */
    if (!is_stride2d(group->type) && !is_blocking(group->type))
      continue;
    if (!pattern->pattern_set) {
      fprintf(file, "        pattern not set\n");
      continue;
    }
    if (is_stride2d(group->type)) {
      const qor_stride2d_t *s = &pattern->settings.stride2d;
      fprintf(file, "        addr_en                     0x%X\n", (unsigned)s->addr_en);
      const struct {
        const char *name;
        int value;
      } lines[] = {{"nx", s->nx},
                   {"ny", s->ny},
                   {"nz", s->nz},
                   {"z_stride", s->z_stride},
                   {"stride_mode", s->stride_mode},
                   {"offset", s->offset},
                   {"start_addr", s->start_addr},
                   {"fast_stride", s->fast_stride},
                   {"fast_stride_mul", s->fast_stride_mul},
                   {"fast_top_cmds", s->fast_top_cmds},
                   {"fast_lastcmd_size", s->fast_lastcmd_size},
                   {"slow_top", s->slow_top},
                   {"slow_stride_modified", s->slow_stride_modified},
                   {"slow_top_wrap", s->slow_top_wrap},
                   {"slow_offset_plus_start_addr", s->slow_offset_plus_start_addr},
                   {"cmd_mul_faststride", s->cmd_mul_faststride},
                   {"command_size", s->command_size}};
      for (size_t i = 0; i < COUNT(lines); i++)
        dump_line(file, 28, lines[i].name, lines[i].value);
      continue;
    }
    const qor_blocking3d_t *b = &pattern->settings.blocking3d;
    /* LINEAR_1D shares this layout but prints only its x fields. */
    int three_d = group->type == BLOCKING_3D;
    fprintf(file, "        addr_en      0x%X\n", (unsigned)b->addr_en);
    dump_line(file, 13, "cmd_size", b->cmd_size);
    dump_line(file, 13, "bx", b->bx);
    if (three_d) {
      dump_line(file, 13, "by", b->by);
      dump_line(file, 13, "bz", b->bz);
    }
    dump_line(file, 13, "lx", b->lx);
    if (three_d) {
      dump_line(file, 13, "wrap_y", b->wrap_y);
      dump_line(file, 13, "wrap_z", b->wrap_z);
    }
    dump_line(file, 13, "sx", b->sx);
    if (three_d) {
      dump_line(file, 13, "start_y_addr", b->start_y_addr);
      dump_line(file, 13, "start_z_addr", b->start_z_addr);
    }
    dump_line(file, 13, "lx", b->lx); /* the value that goes to Stride_Y */
    if (three_d)
      dump_line(file, 13, "stride_z", b->stride_z);
    if (qor_list_is_empty(&group->streams))
      fprintf(file, "        group has no streams\n");
    for (const qor_list *s = &group->streams; s != NULL && s->data != NULL; s = s->next) {
      const qor_memctl_stream_t *stream = s->data;
      /* An unset offset prints as 0xFFFFFFFF (-1). */
      int offset = b->offsets[stream->id_in_group];
      fprintf(file, "        offset[%s(%d)] 0x%X (%d) %sabled\n", stream->stream_name,
              stream->id_in_group, (unsigned)offset, offset,
              ((unsigned)b->addr_en & 1u << stream->id_in_group) ? "en" : "dis");
    }
  }
}

/* ---- Commit ---- */

static void write_handle(qor_device_handle_t *device, qor_mapped_register *reg,
                         const char *prefix, const char *suffix, int value, qor_fpga_t chip)
{
  char name[NAME_SIZE];
  /* The name is formatted only when the handle is missing, and is passed along with the NULL
     handle. */
  if (reg == NULL)
    qor_jorl_str_format(name, sizeof name, "%s_%s", prefix, suffix);
  /* The int is sign-extended before widening, so -1 goes out as all 64 bits set. */
  qor_jorl_set_mapped_register_handle(device, reg, reg != NULL ? reg->name : name,
                                      (uint64_t)(int64_t)value, chip);
}

/* Expects device, regs, group and chip in scope; the suffix supplies the register name when the
   handle is NULL. */
#define WRITE(field, suffix, value) \
  write_handle(device, regs->field, group->reg_prefix, suffix, (value), chip)

/* Writes one pattern; 0, or the commit-time code it reported. */
static int commit_pattern(qor_device_handle_t *device, const qor_address_pattern_t *pattern,
                          qor_fpga_t chip)
{
  const qor_memctl_group_t *group = pattern->group;
  if (is_stride2d(group->type)) {
    const qor_stride2d_regs_t *regs = &group->regs.stride2d;
    const qor_stride2d_t *s = &pattern->settings.stride2d;
    /* A disabled group writes only Addr_En 0, so it needs neither a pattern nor a start address. */
    if (s->addr_en == 0) {
      WRITE(addr_en, "Addr_En", 0);
      return 0;
    }
    if (!pattern->pattern_set) {
      QOR_REPORT_ERROR(device, QOR_ERR_NO_ADDRESS_PATTERN,
                       "Group %s has no address pattern set, you need to call "
                       "qor_memory_stream_set_access_pattern_stride2d().",
                       group->group_name);
      return QOR_ERR_NO_ADDRESS_PATTERN;
    }
    if (s->start_addr < 0) {
      QOR_REPORT_ERROR(device, QOR_ERR_NO_START_ADDRESS,
                       "Group %s has no start address set, you need to call "
                       "qor_memory_stream_set_start_address().",
                       group->group_name);
      return QOR_ERR_NO_START_ADDRESS;
    }
    /* Registers go out in a fixed order with Addr_En first. */
    WRITE(addr_en, "Addr_En", s->addr_en);
    WRITE(start_addr, "Start_Addr", s->start_addr);
    WRITE(fast_stride, "Fast_Stride", s->fast_stride);
    WRITE(fast_stride_mul, "Fast_Stride_MUL", s->fast_stride_mul);
    WRITE(fast_top_cmds, "Fast_Top_CMDs", s->fast_top_cmds);
    WRITE(fast_lastcmd_size, "Fast_LastCMD_Size", s->fast_lastcmd_size);
    WRITE(slow_top, "Slow_Top", s->slow_top);
    WRITE(slow_stride_modified, "Slow_Stride_Modified", s->slow_stride_modified);
    WRITE(slow_top_wrap, "Slow_Top_Wrap", s->slow_top_wrap);
    WRITE(slow_offset_plus_start_addr, "Slow_Offset_plus_Start_Addr",
          s->slow_offset_plus_start_addr);
    WRITE(cmd_mul_faststride, "CMD_Mul_FastStride", s->cmd_mul_faststride);
    WRITE(command_size, "Command_Size", s->command_size);
    return 0;
  }
  /* STREAM groups have no registers to write. */
  if (!is_blocking(group->type))
    return 0;
  const qor_blocking3d_regs_t *regs = &group->regs.blocking3d;
  const qor_blocking3d_t *b = &pattern->settings.blocking3d;
  int three_d = group->type == BLOCKING_3D;
  if (b->addr_en == 0) {
    WRITE(addr_en, "Addr_En", 0);
    return 0;
  }
  if (!pattern->pattern_set) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_ADDRESS_PATTERN,
                     "Group %s has no address pattern set, you need to call "
                     "qor_memory_stream_set_access_pattern_%s().",
                     group->group_name, three_d ? "blocking3d" : "linear1d");
    return QOR_ERR_NO_ADDRESS_PATTERN;
  }
  /* An enabled blocking group with no streams has no offsets to write and is refused. */
  if (qor_list_is_empty(&group->streams)) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_MEMORY_STREAM,
                     "Group %s has no read/write data streams.", group->group_name);
    return QOR_ERR_NO_SUCH_MEMORY_STREAM;
  }
  WRITE(addr_en, "Addr_En", b->addr_en);
  WRITE(cmd_size, "CmdSize", b->cmd_size);
  WRITE(blocksize_x, "BlockSize_X", b->bx);
  if (three_d) {
    WRITE(blocksize_y, "BlockSize_Y", b->by);
    WRITE(blocksize_z, "BlockSize_Z", b->bz);
  }
  /* Wrap_X takes the data width lx. */
  WRITE(wrap_x, "Wrap_X", b->lx);
  if (three_d) {
    WRITE(wrap_y, "Wrap_Y", b->wrap_y);
    WRITE(wrap_z, "Wrap_Z", b->wrap_z);
  }
  WRITE(start_x_addr, "Start_X_Addr", b->sx);
  if (three_d) {
    WRITE(start_y_addr, "Start_Y_Addr", b->start_y_addr);
    WRITE(start_z_addr, "Start_Z_Addr", b->start_z_addr);
    /* Stride_Y is the row length lx. */
    WRITE(stride_y, "Stride_Y", b->lx);
    WRITE(stride_z, "Stride_Z", b->stride_z);
  }
  for (const qor_list *s = &group->streams; s != NULL && s->data != NULL; s = s->next) {
    const qor_memctl_stream_t *stream = s->data;
    int offset = b->offsets[stream->id_in_group];
    /* Offsets go out only for enabled streams whose address is set; other offset registers are not
       written. */
    if (offset >= 0 && ((unsigned)b->addr_en & 1u << stream->id_in_group)) {
      char suffix[32];
      snprintf(suffix, sizeof suffix, "Offset_%d", stream->id_in_group);
      write_handle(device, regs->offsets[stream->id_in_group], group->reg_prefix, suffix, offset,
                   chip);
    }
  }
  return 0;
}

/* A setting with deferred errors writes nothing: the errors go to the
   handle oldest first and the oldest's code is returned. Otherwise every
   pattern is written in group order (the first failing pattern ends the
   commit with its code), then the two interrupt masks. */
int qor_jorl_memory_commit_setting(qor_device_handle_t *device,
                                   const qor_memory_setting_t *setting, qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return -1;
  if (setting == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED, "No memory setting to commit.");
    return -1;
  }
  if (!qor_list_is_empty(&setting->errors)) {
    /* add_tail puts the oldest error first, so its code is the one returned. The setting is const
       and keeps its errors, so committing it again reports them again. */
    const qor_memory_error_t *oldest = setting->errors.data;
    for (const qor_list *e = &setting->errors; e != NULL && e->data != NULL; e = e->next) {
      const qor_memory_error_t *error = e->data;
      qor_jorl_report_error(device, SOURCE_UNIT, error->line_no, error->code, "%s", error->msg);
    }
    return oldest->code;
  }
  /* Rowan cards always use FPGA_A, whatever fpga says. */
  qor_fpga_t chip = device->card_type == QOR_CARD_TYPE_ROWAN ? FPGA_A : fpga;
  for (const qor_list *p = &setting->patterns; p != NULL && p->data != NULL; p = p->next) {
    /* Patterns written before a failing one stay written; the interrupt masks are then not
       written. */
    int code = commit_pattern(device, p->data, chip);
    if (code != 0)
      return code;
  }
  const qor_memctl_t *memctl = setting->memctl;
  /* The two masks go out last, after every pattern. */
  write_handle(device, memctl->int_enable_and, memctl->reg_prefix, "Int_Enable_AND",
               setting->int_enable_and, chip);
  write_handle(device, memctl->int_disable_or, memctl->reg_prefix, "Int_Disable_OR",
               setting->int_disable_or, chip);
  return 0;
}

/* ---- Arbitration, status and counters ---- */

/* Writes repetitions (bits 0-1) and loops (bits 4-6) of the arbiter. */
void qor_jorl_set_arb_control(qor_device_handle_t *device, int reps, int loops, qor_fpga_t fpga)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  /* The unsigned cast makes negative values fail too, as -1 becomes a large number. */
  if ((unsigned)reps > 3 || (unsigned)loops > 7) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                     "reps is %d but must be between 0 and 3, loops is %d but must be "
                     "between 0 and 7",
                     reps, loops);
    return;
  }
  /* reps 2 and loops 5 give 2 | 0x50 = 0x52. */
  qor_jorl_set_mapped_register(device, ARB_CONTROL, (uint64_t)(reps | loops << 4), fpga);
}

/* Reads "<prefix>_<suffix><id>" (the id only when id >= 0); nonzero after
   an error, which a name too long for its buffer is too (a missing
   register). */
static int read_register(qor_device_handle_t *device, const char *prefix, const char *suffix,
                         int id, qor_fpga_t chip, uint64_t *value)
{
  char name[NAME_SIZE];
  /* The id is appended with no separator: suffix CMD_Counter with id 3 gives
     <prefix>_CMD_Counter3. */
  int fits = id >= 0 ? qor_jorl_str_format(name, sizeof name, "%s_%s%d", prefix, suffix, id)
                     : qor_jorl_str_format(name, sizeof name, "%s_%s", prefix, suffix);
  if (!fits) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER, "There is no scalar input called %s_%s",
                     prefix, suffix);
    return -1;
  }
  *value = qor_jorl_read_mapped_register(device, name, chip);
  /* The result is the error state the read left on the handle. */
  return qor_jorl_check_for_errors(device);
}

static qor_fpga_t read_chip(const qor_device_handle_t *device, qor_fpga_t fpga)
{
  /* Same chip rule as the commit: Rowan cards always read FPGA_A. */
  return device->card_type == QOR_CARD_TYPE_ROWAN ? FPGA_A : fpga;
}

typedef struct status_check {
  qor_device_handle_t *device;
  qor_fpga_t chip;
} status_check;

static int check_phy(const char *name, qor_memctl_t *memctl, void *arg)
{
  (void)name;
  status_check *check = arg;
  uint64_t up = 0;
  /* A failed read and a zero value both stop the walk with -1. */
  if (read_register(check->device, memctl->reg_prefix, "phy_init_done", -1, check->chip, &up)
      || up == 0)
    return -1;
  return 0;
}

/* The checks of the memory-controller device calls: 0, -1 with errors
   pending, or 122 when the descriptor has no controller table. */
static int memctls_ready(qor_device_handle_t *device, const char *what)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device))
    return -1;
  if (device->qorfile->memctls == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_MEMORY_STREAMS_NOT_INITIALISED,
                     "You cannot %s before initialisation. You need to call "
                     "qor_manager_init_memctls() first.",
                     what);
    return QOR_ERR_MEMORY_STREAMS_NOT_INITIALISED;
  }
  return 0;
}

int qor_jorl_get_memory_status(qor_device_handle_t *device, qor_fpga_t fpga)
{
  int ready = memctls_ready(device, "check memory status");
  if (ready != 0)
    return ready;
  status_check check = {device, read_chip(device, fpga)};
  /* 0 when every controller reads phy_init_done as nonzero, which includes a table with no
     controllers. */
  return visit_memctls(device->qorfile->memctls, check_phy, &check);
}

/* Prints the controller's state line and every data stream's command and
   data counters, both scaled by burst_len / 4; stops at the first register
   that cannot be read. */
int qor_jorl_memory_dump_debug(FILE *fp, qor_device_handle_t *device, const char *memctl_name,
                               qor_fpga_t fpga)
{
  int ready = memctls_ready(device, "dump debug registers");
  if (ready != 0)
    return ready;
  /* The name is looked up in the controller table, not among groups or streams. */
  const qor_memctl_t *memctl = qor_hashtable_get(device->qorfile->memctls, memctl_name);
  if (memctl == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_MEMORY_CONTROLLER, "no memory controller %s",
                     memctl_name != NULL ? memctl_name : "(null)");
    return QOR_ERR_NO_SUCH_MEMORY_CONTROLLER;
  }
  qor_fpga_t chip = read_chip(device, fpga);
  static const char *const state[] = {"phy_init_done", "MemCtrl_Idle", "MemCmd_QEmpty",
                                      "MemCmd_QFull"};
  uint64_t values[4];
  /* All four state registers are read before anything is printed, so a failed read prints nothing. */
  for (int i = 0; i < 4; i++)
    if (read_register(device, memctl->reg_prefix, state[i], -1, chip, &values[i]))
      return -1;
  fprintf(fp, "DRAM Phy: %s%s%s%s\n", values[0] ? "UP" : "DOWN", values[1] ? " Idle" : "",
          values[2] ? " Empty" : "", values[3] ? " Full" : "");
  fprintf(fp, " Id R/W Name             Cmd size Data size\n");
  /* Counters are scaled by burst_len / 4 in integer division: burst_len 8 gives 2, and a burst_len
     below 4 gives 0. */
  int m = memctl->burst_len / 4;
  for (const qor_list *g = &memctl->groups; g != NULL && g->data != NULL; g = g->next) {
    const qor_memctl_group_t *group = g->data;
    for (const qor_list *s = &group->streams; s != NULL && s->data != NULL; s = s->next) {
      const qor_memctl_stream_t *stream = s->data;
      uint64_t commands = 0, data = 0;
      if (read_register(device, memctl->reg_prefix, "CMD_Counter", stream->id_in_controller,
                        chip, &commands)
          || read_register(device, memctl->reg_prefix, "Data_Counter", stream->id_in_controller,
                           chip, &data))
        return -1;
      /* Each counter is cut to int before scaling, and rows follow group order, then stream order. */
      fprintf(fp, "%3d  %c  %-16s %8d %9d\n", stream->id_in_controller,
              stream->dir == READ ? 'R' : 'W', stream->stream_name, (int)commands * m,
              (int)data * m);
    }
  }
  return 0;
}
