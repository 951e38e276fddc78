/*
 * Prints the device's mapped registers and memories to stdout, and writes a name-sorted register
 * report to a given stream. Registers and memories are walked in the order their keys were first
 * added to the qorfile tables, through visit_inorder. A dump_context carries the device and the
 * options, and, while bit fields are printed, the name of the current register. Each register
 * value is read into a byte buffer and formatted by its hardware type as decimal, real or hex
 * text. Memories print entry by entry, except memories matched to a network port or a toe, which
 * print that port's statistics or the toe's registers and status instead.
 */
#include "dump_regs_internal.h"

#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "constants_internal.h"
#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_memories.h"
#include "mapped_memories_internal.h"
#include "mapped_registers_internal.h"
#include "network.h"
#include "network_internal.h"
#include "tcp.h"
#include "toe_internal.h"
#include "type_conversion_internal.h"

/* Entries of a memory printed on one line. */
#define ENTRIES_PER_LINE 8

/* ---- Types ---- */

static void type_to_string(char *buffer, size_t size, HWType type)
{
  switch (type.id) {
  case HWBITS:
    snprintf(buffer, size, "HWBits(%d)", type.type.hwbits.bits);
    break;
  case HWUINT:
    snprintf(buffer, size, "HWUInt(%d)", type.type.hwuint.bits);
    break;
  case HWINT:
    snprintf(buffer, size, "HWInt(%d)", type.type.hwint.bits);
    break;
  case HWFIX:
    /* Any signmode other than TWOSCOMPLEMENT prints as UNSIGNED, so HWFix with 16 integer bits and
       8 fraction bits in two's complement gives "HWFix(16,8,TWOSCOMPLEMENT)". */
    snprintf(buffer, size, "HWFix(%d,%d,%s)", type.type.hwfix.integer_bits,
             type.type.hwfix.fraction_bits,
             type.type.hwfix.signmode == TWOSCOMPLEMENT ? "TWOSCOMPLEMENT" : "UNSIGNED");
    break;
  case HWFLOAT:
    snprintf(buffer, size, "HWFloat(%d,%d)", type.type.hwfloat.exponent_bits,
             type.type.hwfloat.mantissa_bits);
    break;
  default:
    snprintf(buffer, size, "unknown");
    break;
  }
}

/* Bits of a type: the sum of both widths of HWFix and HWFloat; -1 for an
   unknown type. */
static int type_total_bits(HWType type) { return qor_jorl_memory_entry_width(type); }

/* How a value of a type prints in decimal form. */
typedef enum { KIND_UNSIGNED, KIND_SIGNED, KIND_REAL, KIND_HEX } value_kind;

/* A hex base overrides every type. An HWFix with no fraction bits and at most 64 integer bits
   prints as a whole number: HWFix(32,0,TWOSCOMPLEMENT) gives KIND_SIGNED, while HWFix(8,4,...)
   gives KIND_REAL. Unknown ids fall back to hex. */
static value_kind kind_of(HWType type, int hex_number_base)
{
  if (hex_number_base)
    return KIND_HEX;
  switch (type.id) {
  case HWUINT:
    return KIND_UNSIGNED;
  case HWINT:
    return KIND_SIGNED;
  case HWFIX:
    if (type.type.hwfix.fraction_bits == 0 && type.type.hwfix.integer_bits <= 64)
      return type.type.hwfix.signmode == TWOSCOMPLEMENT ? KIND_SIGNED : KIND_UNSIGNED;
    return KIND_REAL;
  case HWFLOAT:
    return KIND_REAL;
  default:
    return KIND_HEX;
  }
}

/* Width that picks the narrow or the wide decimal format. */
static int decimal_bits(HWType type)
{
  /* For HWFix only the integer bits count, so HWFix(24,16,...) is narrow. For other types the
     total width decides: HWUInt(48) gives 48, which is wide. */
  return type.id == HWFIX ? type.type.hwfix.integer_bits : type_total_bits(type);
}

/* ---- Registers ---- */

char *qor_jorl_create_formatted_reg_value(qor_device_handle_t *device,
                                          const qor_mapped_register *reg,
                                          qor_fpga_t which_chip, int hex_number_base)
{
  /* A negative size counts as 0. length is a count of hex digits and is never below 16, so at
     least 8 bytes are read. For example, size 4 gives length 16 and 8 bytes, and size 12 gives
     length 24 and 12 bytes. text has room for "0x", every digit and the terminator. */
  size_t register_size = reg->size > 0 ? (size_t)reg->size : 0;
  size_t length = register_size < 8 ? 16 : 2 * register_size;
  char *text = malloc(length + 3);
  uint8_t *bytes = calloc(length / 2, 1);
  if (text == NULL || bytes == NULL) {
    free(text);
    free(bytes);
    return NULL;
  }
  size_t read = qor_jorl_read_mapped_register_bytes(device, reg->name, bytes, length / 2,
                                                    which_chip);
  /* A failed read returns its failure value, not a count: no bytes then. */
  if (read == QOR_REGISTER_READ_FAILURE || read > length / 2) {
    read = 0;
    memset(bytes, 0, length / 2);
  }
  /* Takes the first bytes as least significant, so bytes {0x34, 0x12} give 0x1234. Only the low 8
     bytes reach the decimal and real forms. */
  uint64_t data = 0;
  for (size_t i = 0; i < read && i < 8; i++)
    data |= (uint64_t)bytes[i] << (8 * i);
  /* HWBITS registers always print in hex, even when decimal output is asked for. */
  value_kind kind = reg->type.id == HWBITS ? KIND_HEX : kind_of(reg->type, hex_number_base);
  int narrow = decimal_bits(reg->type) <= 32;
  /* Both decimal widths pad to 11 columns; narrow and wide differ only in the integer type the
     value is cast to. */
  switch (kind) {
  case KIND_UNSIGNED:
    if (narrow)
      snprintf(text, length + 1, "%11lu", (unsigned long)data);
    else
      snprintf(text, length + 1, "%11llu", (unsigned long long)data);
    break;
  case KIND_SIGNED:
    if (narrow)
      snprintf(text, length + 1, "%11ld", (long)data);
    else
      snprintf(text, length + 1, "%11lld", (long long)data);
    break;
  case KIND_REAL:
    /* The raw bits are turned into a double by the register's type before printing. */
    snprintf(text, length + 1, "% 10.4e", qor_jorl_unconvert_type(device, data, reg->type));
    break;
  case KIND_HEX: {
    /* Bytes print from the last read to the first, so the most significant byte comes first:
       {0x34, 0x12} prints "0x1234". With no bytes read, only "0x" remains. Two digits per read
       byte always fit in length. */
    size_t at = (size_t)snprintf(text, length + 3, "0x");
    for (size_t i = read; i > 0; i--)
      at += (size_t)snprintf(text + at, length + 3 - at, "%02X", (unsigned)bytes[i - 1]);
    break;
  }
  }
  free(bytes);
  return text;
}

/* Calls fn(key, value, arg) for each entry of the table in the order the
   keys were first added. */
static void visit_inorder(const qor_hash_table *table,
                          void (*fn)(const char *key, void *value, void *arg), void *arg)
{
  if (table == NULL || table->size == 0)
    return;
  /* The key list starts at the head node embedded in the table, and a node whose data is NULL ends
     the walk. Each value is looked up again by its key. */
  for (const qor_list *node = &table->valid_keys_head; node != NULL && node->data != NULL;
       node = node->next) {
    const char *key = node->data;
    fn(key, qor_hashtable_get(table, key), arg);
  }
}

/* Shared by every callback of one dump. reg_name is rewritten by print_reg before it visits that
   register's bit fields. */
typedef struct dump_context {
  qor_device_handle_t *device;
  int include_fpga_b;
  int verbose;
  int hex_number_base;
  const char *reg_name; /* register whose bit fields are printed */
} dump_context;

/* Skips the field named "BITS". Reads the field on chip A, and also on chip B when include_fpga_b
   is set, and prints only the low 32 bits of each. */
static void print_bitfield(const char *name, void *value, void *arg)
{
  (void)value;
  const dump_context *context = arg;
  if (strcmp(name, "BITS") == 0)
    return;
  uint64_t field =
      qor_jorl_read_mapped_register_bitfield(context->device, context->reg_name, name, FPGA_A);
  printf("\tfield: %-63s : [0] 0x%-8x", name, (unsigned)field);
  if (context->include_fpga_b) {
    field = qor_jorl_read_mapped_register_bitfield(context->device, context->reg_name, name,
                                                   FPGA_B);
    printf(", [1] 0x%-8x", (unsigned)field);
  }
  printf("\n");
}

/* When a read fails, the message carries its own newline and the function returns at once, so chip
   B and the bit fields are skipped for that register. */
static void print_reg(const char *name, void *value, void *arg)
{
  dump_context *context = arg;
  const qor_mapped_register *reg = value;
  char *text = qor_jorl_create_formatted_reg_value(context->device, reg, FPGA_A,
                                                   context->hex_number_base);
  printf("%-65s @ 0x%08X : [0] %s", name, (unsigned)reg->address,
         text != NULL ? text : "(Failed to read register)\n");
  if (text == NULL)
    return;
  free(text);
  if (context->include_fpga_b) {
    text = qor_jorl_create_formatted_reg_value(context->device, reg, FPGA_B,
                                               context->hex_number_base);
    printf(", [1] %s", text != NULL ? text : "(Failed to read register)\n");
    if (text == NULL)
      return;
    free(text);
  }
  printf("\n");
  /* Set before the visit so that print_bitfield reads the fields of this register and not the
     previous one. */
  context->reg_name = name;
  visit_inorder(&reg->bitfields, print_bitfield, context);
}

/* Without a qorfile only the header prints. Registers print in the order they were added, not
   sorted. */
void qor_jorl_dump_regs(qor_device_handle_t *device, int include_fpga_b, int verbose,
                        int hex_number_base)
{
  qor_jorl_check_device_handle(device);
  dump_context context = {device, include_fpga_b, verbose, hex_number_base, NULL};
  printf("Register dump:\n");
  if (device->qorfile != NULL)
    visit_inorder(device->qorfile->regs, print_reg, &context);
}

/* ---- Memories ---- */

static void print_entry(qor_device_handle_t *device, HWType type, value_kind kind,
                        uint64_t value)
{
  /* Decimal entries take 11 columns when narrow and 20 when wide. Hex pads to 8 or 16 digits by
     total width, so HWUInt(40) prints as 0x followed by 16 digits. */
  int narrow = decimal_bits(type) <= 32;
  switch (kind) {
  case KIND_UNSIGNED:
    if (narrow)
      printf(" %11lu", (unsigned long)value);
    else
      printf(" %20llu", (unsigned long long)value);
    break;
  case KIND_SIGNED:
    if (narrow)
      printf(" %11ld", (long)value);
    else
      printf(" %20lld", (long long)value);
    break;
  case KIND_REAL:
    printf(" % 10.4e", qor_jorl_unconvert_type(device, value, type));
    break;
  case KIND_HEX:
    if (type_total_bits(type) <= 32)
      printf(" 0x%08llx", (unsigned long long)value);
    else
      printf(" 0x%016llx", (unsigned long long)value);
    break;
  }
}

/* STREAM_CLKPRIM never prints, with or without the "MappedDRP." prefix. SYSTEM_MONITOR prints only
   in verbose mode. */
static int never_dumped(const char *name, int verbose)
{
  if (strcmp(name, "MappedDRP.STREAM_CLKPRIM") == 0 || strcmp(name, "STREAM_CLKPRIM") == 0)
    return 1;
  return !verbose
         && (strcmp(name, "MappedDRP.SYSTEM_MONITOR") == 0 || strcmp(name, "SYSTEM_MONITOR") == 0);
}

/* Comparison buffers of the matching: a name that does not fit matches
   nothing. */
#define NETWORK_NAME_SIZE 110
#define TOE_NAME_SIZE 119

static const char TEN_GIG_PLUGIN[] = "V6TenGigEthernetPlugin";

/* The name at index i labels statistic (qor_network_stat_t)i in print_network_view, so the order
   here must follow that enum's values for all 34 entries. */
static const char *const network_statistic_names[] = {
    "Frames_Received_OK", "Frame_Check_Sequence_errors", "Broadcast_frames_Received_OK",
    "Multicast_Frames_Received_OK", "64_byte_Frames_Received_OK",
    "65_127_byte_Frames_Received_OK", "128_255_byte_Frames_Received_OK",
    "256_511_byte_Frames_Received_OK", "512_1023_byte_Frames_Received_OK",
    "1024_MaxFrameSize_byte_Frames_Received_OK", "Control_Frames_Received_OK",
    "Length_Type_Out_of_Range", "VLAN_Tagged_Frames_Received_OK", "Pause_Frames_Received_OK",
    "Control_Frames_Received_with_Unsupported_Opcode", "Oversize_Frames_Received_OK",
    "Undersized_Frames_Received", "Fragment_Frames_Received", "Number_of_Bytes_Received",
    "Number_of_Bytes_Transmitted", "Frames_Transmitted", "Broadcast_Frames_Transmitted",
    "Multicast_Frames_Transmitted", "Underrun_Errors", "Control_Frames_Transmitted_OK",
    "64_byte_Frames_Transmitted_OK", "65_127_byte_Frames_Transmitted_OK",
    "128_255_byte_Frames_Transmitted_OK", "256_511_byte_Frames_Transmitted_OK",
    "512_1023_byte_Frames_Transmitted_OK", "1024_MaxFrameSize_byte_Frames_Transmitted_OK",
    "VLAN_Tagged_Frames_Transmitted_OK", "Pause_Frames_Transmitted_OK",
    "Oversize_Frames_Transmitted_OK",
};

/* key is the memory name being looked for. match, network_key and network are filled by the first
   network that matches. */
typedef struct qor_dump_regs_check_network_info {
  const char *key;
  int match;
  const char *network_key;
  const qor_network *network;
} qor_dump_regs_check_network_info;

typedef struct qor_dump_regs_check_toe_info {
  const char *key;
  int match;
  const char *toe_key;
} qor_dump_regs_check_toe_info;

/* Once a match is found, later networks return at once, so the first network in key order wins. A
   leading "MappedMIF." is stripped from the management memory before the comparison, so
   "MappedMIF.m0" matches memory "m0". A name too long for the buffer matches nothing. */
static void qor_dump_regs_check_network(const char *key, void *value, void *arg)
{
  qor_dump_regs_check_network_info *info = arg;
  const qor_network *network = value;
  if (info->match || network == NULL || network->management_memory == NULL)
    return;
  static const char prefix[] = "MappedMIF.";
  const char *memory = network->management_memory;
  if (strncmp(memory, prefix, sizeof prefix - 1) == 0)
    memory += sizeof prefix - 1;
  char buffer[NETWORK_NAME_SIZE];
  int length = snprintf(buffer, sizeof buffer, "%s", memory);
  if (length < 0 || length >= (int)sizeof buffer)
    return;
  if (strcmp(buffer, info->key) == 0) {
    info->match = 1;
    info->network_key = key;
    info->network = network;
  }
}

/* Matches when "<toe key>.<memory_name>" equals the memory name, so key "t0" with memory_name
   "regs" matches memory "t0.regs". The first match wins. */
static void qor_dump_regs_check_toe(const char *key, void *value, void *arg)
{
  qor_dump_regs_check_toe_info *info = arg;
  const qor_toe_t *toe = value;
  if (info->match || toe == NULL || toe->memory_name == NULL)
    return;
  char buffer[TOE_NAME_SIZE];
  int length = snprintf(buffer, sizeof buffer, "%s.%s", key, toe->memory_name);
  if (length < 0 || length >= (int)sizeof buffer)
    return;
  if (strcmp(buffer, info->key) == 0) {
    info->match = 1;
    info->toe_key = key;
  }
}

static void print_network_view(qor_device_handle_t *device, const char *name,
                               const qor_dump_regs_check_network_info *info)
{
  /* A missing plugin prints as "(null)" and then counts as an unknown plugin. */
  const char *plugin = info->network->plugin != NULL ? info->network->plugin : "(null)";
  printf("memory '%s' used for network port: %s, network plugin: %s\n", name,
         info->network_key, plugin);
  if (strcmp(plugin, TEN_GIG_PLUGIN) != 0) {
    printf("\tUnknown network plugin\n");
    return;
  }
  for (int stat = 0; stat < 34; stat++)
    printf("\t%-49s= %lu\n", network_statistic_names[stat],
           (unsigned long)qor_jorl_get_network_statistic(device, info->network_key,
                                                         (qor_network_stat_t)stat));
}

/* The engine's registers and connection table, through a handle of one
   connection without ARP client made for the purpose (its local address is
   not printed). */
static void print_toe_view(qor_device_handle_t *device, const char *toe_key)
{
  struct in_addr local_ip = {0};
  qor_tcp_t *tcp = qor_jorl_tcp_create_handle(device, toe_key, &local_ip, 1, false);
  /* On failure the handle's error trace goes to stderr, printed as empty if there is none, and the
     memory prints nothing more. */
  if (tcp == NULL) {
    char *trace = qor_jorl_get_error_trace(device);
    fprintf(stderr, "Failed to create a tcp handle\n");
    fprintf(stderr, "Internal error trace: %s\n", trace != NULL ? trace : "");
    free(trace);
    return;
  }
  /* The temporary handle is destroyed only after both its registers and its status have printed. */
  qor_jorl_tcp_print_regs(tcp);
  qor_jorl_tcp_print_status(tcp);
  qor_jorl_tcp_destroy_handle(tcp);
}

static void print_mem(const char *name, void *value, void *arg)
{
  const dump_context *context = arg;
  const qor_mapped_memory *memory = value;
  /* Only QOR_MM_REAL memories print; any other kind is skipped without a message. */
  if (memory->m_type != QOR_MM_REAL)
    return;
  const qor_real_mm_t *real = &memory->u.real;
  char type_text[64];
  type_to_string(type_text, sizeof type_text, real->type);
  /* The address is cut to 32 bits before printing. */
  unsigned long address = (unsigned long)(uint32_t)real->address;
  /* This test comes before never_dumped, so a memory with read back disabled still gets its header
     line even if never_dumped would hide it. */
  if (!real->is_host_readback_enabled) {
    printf("memory '%s' @ 0x%lx: %d values of type %s [host read back disabled]\n", name,
           address, real->depth, type_text);
    return;
  }
  if (never_dumped(name, context->verbose))
    return;
  /* Networks are checked before toes, so a memory matching both shows only the network view. */
  qor_dump_regs_check_network_info network = {name, 0, NULL, NULL};
  visit_inorder(context->device->qorfile->network, qor_dump_regs_check_network, &network);
  if (network.match) {
    print_network_view(context->device, name, &network);
    return;
  }
  qor_dump_regs_check_toe_info toe = {name, 0, NULL};
  visit_inorder(context->device->qorfile->toe, qor_dump_regs_check_toe, &toe);
  if (toe.match) {
    printf("memory '%s' used for toe: %s\n", name, toe.toe_key);
    print_toe_view(context->device, toe.toe_key);
    return;
  }
  printf("memory '%s' @ 0x%lx: %d values of type %s", name, address, real->depth, type_text);
  value_kind kind = kind_of(real->type, context->hex_number_base);
  /* A new line starts every 8 entries. In verbose mode the prefix is the absolute address: address
     0x1000 with i 8 gives "0x001008:". Otherwise it is the offset: "+00008:". */
  for (int i = 0; i < real->depth; i++) {
    if (i % ENTRIES_PER_LINE == 0) {
      if (context->verbose)
        printf("\n%#08lx: ", address + (unsigned long)i);
      else
        printf("\n+%05d: ", i);
    }
    uint64_t entry = 0;
    /* Entries are read from chip A only; include_fpga_b does not apply to memories. */
    qor_jorl_get_real_mm_value(context->device, real, name, &entry, i, FPGA_A);
    /* After any error on the handle, an error is reported and the rest of this memory is skipped.
       The partial line still ends with a newline. */
    if (qor_jorl_check_for_errors(context->device)) {
      QOR_REPORT_ERROR(context->device, QOR_ERR_MAPPED_MEMORY_READ,
                       "Failed to read Mapped Memory %s", name);
      break;
    }
    print_entry(context->device, real->type, kind, entry);
  }
  printf("\n");
}

/* Without a qorfile, or with an empty memory table, only a warning goes to stderr after the
   header. */
void qor_jorl_dump_mems(qor_device_handle_t *device, int include_fpga_b, int verbose,
                        int hex_number_base)
{
  qor_jorl_check_device_handle(device);
  dump_context context = {device, include_fpga_b, verbose, hex_number_base, NULL};
  printf("Memory dump:\n");
  printf("------------\n");
  const qor_hash_table *mems = device->qorfile != NULL ? device->qorfile->mems : NULL;
  if (mems == NULL || qor_hashtable_empty(mems)) {
    fprintf(stderr, "warning: no mapped memories found in design\n");
    return;
  }
  visit_inorder(mems, print_mem, &context);
}

/* ---- Sorted list ---- */

static int compare_names(const void *a, const void *b)
{
  return strcmp(*(const char *const *)a, *(const char *const *)b);
}

/* Returns at once if the handle already holds errors, if no qorfile or board is present, or if the
   registers were never loaded. */
void qor_jorl_dump_register_values(qor_device_handle_t *device, FILE *output)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  if (!qor_jorl_require_qorfile(device) || !qor_jorl_require_board(device))
    return;
  const qor_hash_table *regs = device->qorfile->regs;
  if (regs == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTERS_NOT_LOADED,
                     "Scalar input info must be loaded before registers can be dumped. You "
                     "need to call qor_init_registers()");
    return;
  }
  /* A missing constant is seen through the handle's error list, not through the returned value. */
  int links = qor_jorl_get_constant(device, "NUM_IFPGA_LINKS");
  if (qor_jorl_check_for_errors(device)) {
    QOR_REPORT_ERROR(device, QOR_ERR_MISSING_PARAMETER, "Missing required parameter");
    return;
  }
  size_t count = (size_t)qor_list_size(&regs->valid_keys_head);
  /* The extra slot means a count of 0 still gets an allocation. The array only borrows the key
     strings from the table, so only the array itself is freed at the end. */
  const char **names = calloc(count + 1, sizeof *names);
  if (names == NULL)
    qor_jorl_abort("Failed to allocate memory for the scalar input names.\n");
  size_t n = 0;
  for (const qor_list *node = &regs->valid_keys_head;
       node != NULL && node->data != NULL && n < count; node = node->next)
    names[n++] = node->data;
  /* Sorted by strcmp, which orders by byte value, so upper-case names sort before lower-case ones. */
  qsort(names, n, sizeof *names, compare_names);
  /* Chip B is printed only when the card type is not QOR_CARD_TYPE_ROWAN and NUM_IFPGA_LINKS is
     nonzero. */
  int both_chips = device->card_type != QOR_CARD_TYPE_ROWAN && links != 0;
  for (size_t i = 0; i < n; i++) {
    const qor_mapped_register *reg = qor_hashtable_get(regs, names[i]);
    if (reg == NULL)
      continue;
    /* Base 0 means each register uses its type's decimal form, and HWBITS registers still print in
       hex. */
    char *chip_a = qor_jorl_create_formatted_reg_value(device, reg, FPGA_A, 0);
    char *chip_b = both_chips ? qor_jorl_create_formatted_reg_value(device, reg, FPGA_B, 0)
                              : NULL;
    fprintf(output, "%-50s\t", names[i]);
    fputs(chip_a != NULL ? chip_a : "Failed to read register.", output);
    if (both_chips)
      fprintf(output, "\t%s", chip_b != NULL ? chip_b : "Failed to read register.");
    fputc('\n', output);
    free(chip_a);
    free(chip_b);
    /* The line of the register that failed is already written; the report stops after it and the
       array is still freed. */
    if (qor_jorl_check_for_errors(device)) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_DUMP_READ, "Error reading scalar input %s",
                       names[i]);
      break;
    }
  }
  free(names);
}
