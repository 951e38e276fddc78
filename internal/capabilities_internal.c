/*
 * Keeps a descriptor's capabilities in a hash table of name to value text, and answers three kinds
 * of query on it: one value through a device handle with error reporting, an emptiness test, and a
 * "name=value,..." text of the whole table. The second half maps the card revision, memory and
 * FPGA values to symbols through capability_texts. It looks their combination up in topology_parts
 * and topology_memories and writes the one-chip topology text from the words found. Both build
 * functions return heap text that the caller frees.
 */
#include "capabilities_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile_internal.h"

#define NUM_CAPABILITY_BUCKETS 10

void qor_jorl_init_capabilities(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_capabilities", "qorfile");
  /* Ten buckets; each call assigns a new table to the descriptor, replacing whatever pointer it
     held. */
  qorfile->capabilities = qor_jorl_new_table(
      NUM_CAPABILITY_BUCKETS, "Failed to initialise hashtable for QorFile capabilities.\n");
}

void qor_jorl_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value)
{
  qor_jorl_require_argument(qorfile, "qor_add_capability", "qorfile");
  qor_jorl_require_argument(name, "qor_add_capability", "name");
  qor_jorl_require_argument(value, "qor_add_capability", "value");
  qor_jorl_require_table(qorfile->capabilities,
                         "You cannot add a capability before initialisation. You need to call "
                         "qor_init_capabilities() first.\n");
  qor_jorl_table_put(qorfile->capabilities, name, (void *)value);
}

void qor_jorl_destroy_capabilities(qor_qorfile_t *qorfile)
{
  /* NULL as the value releaser, where the constants tables pass free, so the value strings handed
     to qor_jorl_add_capability are not freed by this code. */
  qor_jorl_destroy_table(&qorfile->capabilities, NULL);
}

/* The value of a key of the key list; a key without an entry means the
   table is corrupt. */
static const char *value_of_key(const qor_hash_table *table, const char *key)
{
  const qor_hash_entry *entry = qor_hashtable_get_entry(table, key);
  if (entry == NULL) {
    fprintf(stderr,
            "Internal error in qor_jorl_open_device(): valid key \"%s\" not found in "
            "capabilities table.\n",
            key);
    /* Aborts rather than returning NULL, because both build loops pass the value straight to
       strlen and sprintf. */
    abort();
  }
  return entry->value;
}

char *qor_jorl_build_capabilities_string(const qor_qorfile_t *qorfile)
{
  /* A NULL descriptor is passed on as a NULL table to the emptiness test; an empty table returns
     NULL rather than an empty string. */
  const qor_hash_table *table = qorfile != NULL ? qorfile->capabilities : NULL;
  if (qor_hashtable_empty(table))
    return NULL;
  size_t length = 0;
  /* The walk starts at the head node itself, which holds the first key. Each pair needs key plus
     value plus 2 bytes for '=' and ','. For example, a=1 and bb=22 give 4 + 6 = 10, and malloc
     takes 11 for the NUL. */
  for (const qor_list *node = &table->valid_keys_head; node != NULL; node = node->next)
    length += strlen(node->data) + strlen(value_of_key(table, node->data)) + 2;
  char *text = malloc(length + 1);
  if (text == NULL)
    return NULL;
  char *out = text;
  for (const qor_list *node = &table->valid_keys_head; node != NULL; node = node->next)
    out += sprintf(out, "%s=%s,", (const char *)node->data, value_of_key(table, node->data));
  /* Overwriting the trailing comma gives "a=1,bb=22" and leaves one spare byte; the table is not
     empty here, so out[-1] lies inside the buffer. */
  out[-1] = 0; /* the last comma */
  return text;
}

const char *qor_jorl_get_capability(qor_device_handle_t *device, const char *name)
{
  qor_jorl_check_device_handle(device);
  /* Pending errors on the handle return NULL before anything is checked or reported. */
  if (qor_jorl_check_for_errors(device))
    return NULL;
  if (device->qorfile == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NULL_QORFILE,
                     "Your device handle's qor_qorfile_t* pointer is NULL.");
    return NULL;
  }
  const qor_hash_table *table = device->qorfile->capabilities;
  if (table == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_TABLE_NOT_INITIALISED,
                     "You cannot get a capability before initialisation. You need to call "
                     "qor_init_capabilities() first.");
    return NULL;
  }
  const qor_hash_entry *entry = qor_hashtable_get_entry(table, name);
  if (entry == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_TABLE_ENTRY,
                     "There is no QorFile capability called %s", name);
    return NULL;
  }
  return entry->value;
}

int qor_jorl_capabilities_empty(const qor_device_handle_t *device)
{
  return device == NULL || device->qorfile == NULL
         || qor_hashtable_empty(device->qorfile->capabilities);
}

/* ---- Device capabilities of the topology text ---- */

/* Indexed by symbol. */
static const char *const capability_texts[] = {
    "12GB",        "24GB",        "48GB",         "V5LXT110_2C", "V5LXT330_2C",
    "V5SXT240_2C", "V6LXT240_2ES", "V6SXT315_2ES", "V6SXT475_2ES", "LARCHREVB",
    "LARCHREVC",   "ROWANREVA",   "ROWANREVB",    "DDR2_NONE",   "DDR2_12GB",
    "DDR2_24GB",   "DDR3_12GB",   "DDR3_24GB",    "DDR3_48GB",   "LXT110_2C",
    "LXT240_2ES",  "LXT330_2C",   "SXT240_2C",    "SXT315_2ES",  "SXT475_2ES"};
/* The texts must keep the enum's order, since a text's index is returned as its symbol:
   "LARCHREVC" at index 10 becomes VEXA_TOPOL_DEV_CAP_LARCHREVC. */
#define NUM_CAPABILITY_SYMBOLS ((int)(sizeof capability_texts / sizeof capability_texts[0]))

vexa_topology_device_capability_t qor_jorl_capability_symbol(const char *text)
{
  /* A NULL text ends the loop before any comparison, so it maps to BAD like an unknown text;
     matching is exact and case-sensitive. */
  for (int i = 0; text != NULL && i < NUM_CAPABILITY_SYMBOLS; i++)
    if (strcmp(capability_texts[i], text) == 0)
      return (vexa_topology_device_capability_t)i;
  return VEXA_TOPOL_DEV_CAP_BAD;
}

const char *qor_jorl_capability_text(vexa_topology_device_capability_t symbol)
{
  /* Any number outside 0 to 24, including BAD (-1) and NO_MEMORY_WORD (-2), gives NULL. */
  return symbol >= 0 && symbol < NUM_CAPABILITY_SYMBOLS ? capability_texts[symbol] : NULL;
}

/* The chips a card revision can carry and the word naming each part. */
static const struct {
  /* Rows are searched in order; the first one matching both revision and fpga supplies the part
     word for the text. */
  vexa_topology_device_capability_t revision;
  vexa_topology_device_capability_t fpga;
  vexa_topology_device_capability_t part;
} topology_parts[] = {
    {VEXA_TOPOL_DEV_CAP_LARCHREVB, VEXA_TOPOL_DEV_CAP_LXT110_2C, VEXA_TOPOL_DEV_CAP_V5LXT110_2C},
    {VEXA_TOPOL_DEV_CAP_LARCHREVB, VEXA_TOPOL_DEV_CAP_LXT330_2C, VEXA_TOPOL_DEV_CAP_V5LXT330_2C},
    {VEXA_TOPOL_DEV_CAP_LARCHREVB, VEXA_TOPOL_DEV_CAP_SXT240_2C, VEXA_TOPOL_DEV_CAP_V5SXT240_2C},
    {VEXA_TOPOL_DEV_CAP_LARCHREVC, VEXA_TOPOL_DEV_CAP_SXT240_2C, VEXA_TOPOL_DEV_CAP_V5SXT240_2C},
    {VEXA_TOPOL_DEV_CAP_ROWANREVA, VEXA_TOPOL_DEV_CAP_LXT240_2ES, VEXA_TOPOL_DEV_CAP_V6LXT240_2ES},
    {VEXA_TOPOL_DEV_CAP_ROWANREVA, VEXA_TOPOL_DEV_CAP_SXT315_2ES, VEXA_TOPOL_DEV_CAP_V6SXT315_2ES},
    {VEXA_TOPOL_DEV_CAP_ROWANREVA, VEXA_TOPOL_DEV_CAP_SXT475_2ES, VEXA_TOPOL_DEV_CAP_V6SXT475_2ES},
    {VEXA_TOPOL_DEV_CAP_ROWANREVB, VEXA_TOPOL_DEV_CAP_LXT240_2ES, VEXA_TOPOL_DEV_CAP_V6LXT240_2ES},
    {VEXA_TOPOL_DEV_CAP_ROWANREVB, VEXA_TOPOL_DEV_CAP_SXT315_2ES, VEXA_TOPOL_DEV_CAP_V6SXT315_2ES},
    {VEXA_TOPOL_DEV_CAP_ROWANREVB, VEXA_TOPOL_DEV_CAP_SXT475_2ES, VEXA_TOPOL_DEV_CAP_V6SXT475_2ES},
};

/* The memories each revision can carry and their word; NONE for a card
   without on-card memory. Larch revision B takes at most 12 GB. */
#define NO_MEMORY_WORD ((vexa_topology_device_capability_t)-2)
/* NO_MEMORY_WORD is -2, below BAD, so it equals no real symbol. A DDR2_NONE row still counts as a
   match but contributes no word. */
static const struct {
  vexa_topology_device_capability_t revision;
  vexa_topology_device_capability_t memory;
  vexa_topology_device_capability_t word;
} topology_memories[] = {
    {VEXA_TOPOL_DEV_CAP_LARCHREVB, VEXA_TOPOL_DEV_CAP_DDR2_NONE, NO_MEMORY_WORD},
    {VEXA_TOPOL_DEV_CAP_LARCHREVB, VEXA_TOPOL_DEV_CAP_DDR2_12GB, VEXA_TOPOL_DEV_CAP_12GB},
    {VEXA_TOPOL_DEV_CAP_LARCHREVC, VEXA_TOPOL_DEV_CAP_DDR2_NONE, NO_MEMORY_WORD},
    {VEXA_TOPOL_DEV_CAP_LARCHREVC, VEXA_TOPOL_DEV_CAP_DDR2_12GB, VEXA_TOPOL_DEV_CAP_12GB},
    {VEXA_TOPOL_DEV_CAP_LARCHREVC, VEXA_TOPOL_DEV_CAP_DDR2_24GB, VEXA_TOPOL_DEV_CAP_24GB},
    {VEXA_TOPOL_DEV_CAP_ROWANREVA, VEXA_TOPOL_DEV_CAP_DDR3_12GB, VEXA_TOPOL_DEV_CAP_12GB},
    {VEXA_TOPOL_DEV_CAP_ROWANREVA, VEXA_TOPOL_DEV_CAP_DDR3_24GB, VEXA_TOPOL_DEV_CAP_24GB},
    {VEXA_TOPOL_DEV_CAP_ROWANREVA, VEXA_TOPOL_DEV_CAP_DDR3_48GB, VEXA_TOPOL_DEV_CAP_48GB},
    {VEXA_TOPOL_DEV_CAP_ROWANREVB, VEXA_TOPOL_DEV_CAP_DDR3_12GB, VEXA_TOPOL_DEV_CAP_12GB},
    {VEXA_TOPOL_DEV_CAP_ROWANREVB, VEXA_TOPOL_DEV_CAP_DDR3_24GB, VEXA_TOPOL_DEV_CAP_24GB},
    {VEXA_TOPOL_DEV_CAP_ROWANREVB, VEXA_TOPOL_DEV_CAP_DDR3_48GB, VEXA_TOPOL_DEV_CAP_48GB},
};

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

static vexa_topology_device_capability_t capability_symbol_of(const qor_qorfile_t *qorfile,
                                                              const char *name)
{
  /* A descriptor without a capabilities table or without this name yields NULL, which the symbol
     lookup turns into BAD. */
  const qor_hash_entry *entry = qorfile->capabilities != NULL
                                    ? qor_hashtable_get_entry(qorfile->capabilities, name)
                                    : NULL;
  return qor_jorl_capability_symbol(entry != NULL ? entry->value : NULL);
}

/* Appends the words of the combination to `words` (memory word first).
   Returns 0, or -1 when the list cannot grow. */
static int add_topology_words(qor_list *words, vexa_topology_device_capability_t revision,
                              vexa_topology_device_capability_t fpga,
                              vexa_topology_device_capability_t memory)
{
  const char *part = NULL;
  for (size_t i = 0; i < ARRAY_SIZE(topology_parts) && part == NULL; i++)
    if (topology_parts[i].revision == revision && topology_parts[i].fpga == fpga)
      part = qor_jorl_capability_text(topology_parts[i].part);
  int found_memory = 0;
  vexa_topology_device_capability_t memory_word = NO_MEMORY_WORD;
  for (size_t i = 0; i < ARRAY_SIZE(topology_memories) && !found_memory; i++)
    if (topology_memories[i].revision == revision && topology_memories[i].memory == memory) {
      found_memory = 1;
      memory_word = topology_memories[i].word;
    }
  /* An unknown combination is printed and returns 0, not -1, so the caller still builds the text,
     only without words; -1 is kept for a list that cannot grow. */
  if (part == NULL || !found_memory) {
    fprintf(stderr, "Unrecognised combination of qorfile capabilities.\n");
    return 0;
  }
  /* The memory word goes in before the part, for example "24GB" then "V6SXT315_2ES"; a
     NO_MEMORY_WORD match adds only the part. */
  if (memory_word != NO_MEMORY_WORD
      && qor_list_add_tail(words, (void *)qor_jorl_capability_text(memory_word)) == NULL)
    return -1;
  return qor_list_add_tail(words, (void *)part) != NULL ? 0 : -1;
}

char *qor_jorl_build_topology_string_for_chip(const qor_qorfile_t *qorfile,
                                              const char *device_name)
{
  /* ROWAN names are the default; a LARCHREV capability being present, whatever its value, switches
     all three names to the LARCH family. */
  const char *family[3] = {"ROWANREV", "ROWANRAM", "ROWANFPGA"};
  if (qorfile->capabilities != NULL
      && qor_hashtable_get_entry(qorfile->capabilities, "LARCHREV") != NULL) {
    family[0] = "LARCHREV";
    family[1] = "LARCHRAM";
    family[2] = "LARCHFPGA";
  }
  vexa_topology_device_capability_t revision = capability_symbol_of(qorfile, family[0]);
  vexa_topology_device_capability_t memory = capability_symbol_of(qorfile, family[1]);
  vexa_topology_device_capability_t fpga = capability_symbol_of(qorfile, family[2]);
  /* Unrecognised values are only reported here; they then match no table row, so
     add_topology_words prints its own message and adds no words. */
  if (revision == VEXA_TOPOL_DEV_CAP_BAD || memory == VEXA_TOPOL_DEV_CAP_BAD
      || fpga == VEXA_TOPOL_DEV_CAP_BAD)
    fprintf(stderr, "Qorfile device capability not recognised.\n");

  qor_list words;
  qor_list_init(&words);
  if (add_topology_words(&words, revision, fpga, memory) != 0) {
    qor_list_destroy(&words);
    fprintf(stderr, "Failed to allocate memory for capabilities\n");
    return NULL;
  }
  const char *name = device_name != NULL ? device_name : "";
  /* 6 bytes cover "D:0:", the colon after the name and the NUL, and each word adds its length plus
     1 for a comma. For example, "fpga0" with 24GB and V6SXT315_2ES gives 6 + 5 + 5 + 13 = 29 for
     the 27 characters of "D:0:fpga0:24GB,V6SXT315_2ES" and its NUL. */
  size_t size = 6 + strlen(name);
  /* The walk starts at the head node because the head holds the first word; an empty list's head
     holds none, hence the check. */
  if (!qor_list_is_empty(&words))
    for (const qor_list *node = &words; node != NULL; node = node->next)
      size += 1 + strlen(node->data);
  char *text = malloc(size);
  if (text != NULL) {
    size_t used = (size_t)snprintf(text, size, "D:0:%s:", name);
    if (!qor_list_is_empty(&words))
      for (const qor_list *node = &words; node != NULL; node = node->next)
        used += (size_t)snprintf(text + used, size - used, "%s%s", node == &words ? "" : ",",
                                 (const char *)node->data);
  }
  qor_list_destroy(&words);
  return text;
}
