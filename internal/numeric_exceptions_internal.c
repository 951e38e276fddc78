/*
 * Records, for each design name, where each node's exception flags sit in that design's
 * all_numeric_exceptions register. It then reads that register from one or both FPGAs and returns,
 * counts, hex-encodes or prints the flags. Builder calls fill a hashtable of design_t records,
 * each holding a list of node_t and a register width grown to the largest offset plus size. Device
 * calls go through check_parameters and then read_data, which reads the chips, ORs them for mask 3
 * and clears masked bits. The printers walk the node list with a printer_t that writes its header
 * only once a nonzero node appears. Bad descriptors abort the program; device errors are reported
 * on the handle.
 */
#include "numeric_exceptions_internal.h"

#include <stdlib.h>
#include <string.h>

#include "constants_internal.h"
#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"
#include "qorfile_internal.h"

#define NUMERIC_EX_BUCKETS 32
/* Limits a node to at most 9 bits. With a start shift of up to 7, a field then spans at most two
   bytes, which is all qor_jorl_numeric_ex_field can extract. */
#define MAX_NODE_BITS 9u
/* Register names are at most 255 characters. */
#define REGISTER_NAME_SIZE 256

/* node->type stores one of these two pointers, not the caller's string, so print_line and
   kept_bits can compare types by pointer. */
static const char OVERFLOW_ONLY[] = "OVERFLOW_ONLY";
static const char FLOATINGPOINT_EXCEPTIONS[] = "FLOATINGPOINT_EXCEPTIONS";

/* Value bits of a floating-point node. */
#define EX_UNDERFLOW 0x1u
#define EX_OVERFLOW 0x2u
#define EX_INVALID 0x4u
#define EX_DIVISION 0x8u

/* ---- Descriptor table ---- */

void qor_jorl_init_numeric_ex(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_numeric_ex", "qorfile");
  /* Re-initialising drops every descriptor added so far. */
  qor_jorl_destroy_numeric_ex(qorfile);
  qorfile->numeric_exceptions =
      qor_jorl_new_table(NUMERIC_EX_BUCKETS,
                         "Failed to initialise hashtable for numerical exceptions.\n");
}

static void abort_with(const char *format, const char *name, int node_id, unsigned size)
{
  /* The format receives the name, node id, size and MAX_NODE_BITS, in that order, and may leave
     the trailing arguments unused. */
  fprintf(stderr, format, name, node_id, size, MAX_NODE_BITS);
  fputc('\n', stderr);
  abort();
}

void qor_jorl_add_numeric_ex(qor_qorfile_t *qorfile, const char *design_name, int node_id,
                             const char *node_type, unsigned offset, unsigned size)
{
  qor_jorl_require_argument(qorfile, "qor_add_numeric_ex", "qorfile");
  qor_jorl_require_argument(design_name, "qor_add_numeric_ex", "design_name");
  qor_jorl_require_argument(node_type, "qor_add_numeric_ex", "node_type");
  /* Accepted sizes are 1 to 9 bits; anything else ends the program instead of reporting an error. */
  if (size > MAX_NODE_BITS)
    abort_with("Numerical exception for kernel \"%s\" node %d takes up too many bits (%u). "
               "Maximum is %u.",
               design_name, node_id, size);
  if (size == 0)
    abort_with("Numerical exception for kernel \"%s\" node %d is %u bits. Must be at least 1 "
               "bit large.",
               design_name, node_id, size);
  const char *type;
  if (strcmp(node_type, OVERFLOW_ONLY) == 0)
    type = OVERFLOW_ONLY;
  else if (strcmp(node_type, FLOATINGPOINT_EXCEPTIONS) == 0)
    type = FLOATINGPOINT_EXCEPTIONS;
  else {
    fprintf(stderr, "Unknown numerical exception type: \"%s\"\n.", node_type);
    abort();
  }
  /* The table is created on first use, so an explicit init call is optional. */
  if (qorfile->numeric_exceptions == NULL)
    qor_jorl_init_numeric_ex(qorfile);
  design_t *design = qor_hashtable_get(qorfile->numeric_exceptions, design_name);
  if (design == NULL) {
    design = qor_jorl_builder_alloc(sizeof *design,
                                    "Failed to allocate kernel for numerical exceptions.\n");
    qor_list_init(&design->nodes);
    design->reg_size_bits = 0;
    qor_jorl_table_put(qorfile->numeric_exceptions, design_name, design);
  }
  node_t *node = qor_jorl_builder_alloc(
      sizeof *node, "Failed to allocate memory for node exception information.\n");
  node->id = node_id;
  node->type = type;
  node->offset = offset;
  node->size_bits = size;
  /* On a failed list insert, the node is freed before aborting so that it is not leaked. */
  if (qor_list_add_tail(&design->nodes, node) == NULL) {
    free(node);
    qor_jorl_abort("Failed to allocate memory for node exception information.\n");
  }
  /* Register width is the largest offset plus size seen. For example, nodes at offset 0 size 4 and
     offset 10 size 2 give 12 bits. */
  if (offset + size > design->reg_size_bits)
    design->reg_size_bits = offset + size;
}

static void free_design(void *value)
{
  design_t *design = value;
  qor_list_destroy_cb(&design->nodes, free);
  free(design);
}

void qor_jorl_destroy_numeric_ex(qor_qorfile_t *qorfile)
{
  if (qorfile != NULL)
    qor_jorl_destroy_table(&qorfile->numeric_exceptions, free_design);
}

/* The kernel's register name, or 0 when it does not fit (no such
   register then). */
static int register_name(char *buffer, const char *design_name)
{
  /* snprintf returns the length it needed, so a result of 256 or more means the name was cut off
     and is rejected. */
  int length = snprintf(buffer, REGISTER_NAME_SIZE, "%s.all_numeric_exceptions", design_name);
  return length > 0 && length < REGISTER_NAME_SIZE;
}

int qor_jorl_numeric_ex_enabled(const qor_qorfile_t *qorfile, const char *design_name)
{
  char name[REGISTER_NAME_SIZE];
  if (qorfile == NULL || design_name == NULL || !register_name(name, design_name))
    return 0;
  /* True whenever the register exists in the qorfile, even if no node descriptors were added. */
  return qor_jorl_find_register(qorfile, name) != NULL;
}

static const design_t *find_design(const qor_qorfile_t *qorfile, const char *design_name)
{
  if (qorfile == NULL || qorfile->numeric_exceptions == NULL || design_name == NULL)
    return NULL;
  return qor_hashtable_get(qorfile->numeric_exceptions, design_name);
}

/* ---- Register data ---- */

static size_t register_bytes(const design_t *design)
{
  /* Rounds up to whole bytes: 12 bits need 2 bytes, and 0 bits need 0 bytes. */
  return (design->reg_size_bits + 7u) / 8u;
}

unsigned qor_jorl_numeric_ex_field(const uint8_t *data, unsigned offset, unsigned size_bits)
{
  unsigned shift = offset % 8u;
  unsigned low = (unsigned)data[offset / 8u] >> shift;
  /* For offset 6 and size 4, shift is 6. low holds bits 6-7 of byte 0, high holds bits 0-1 of byte
     1, and the result is (high << 2) | low. */
  if (shift + size_bits <= 8u)
    return low & ((1u << size_bits) - 1u);
  unsigned high_bits = size_bits + shift - 8u;
  unsigned high = (unsigned)data[(offset + size_bits - 1u) / 8u] & ((1u << high_bits) - 1u);
  return (high << (8u - shift)) | low;
}

/* The parameter check of every device call: the design's record, or NULL
   after an error. */
static const design_t *check_parameters(qor_device_handle_t *device, const char *design_name,
                                        int fpga_mask)
{
  /* Mask 1 selects FPGA A, 2 selects FPGA B, and 3 selects both. Without IFPGA links, only 1 is
     accepted. */
  if (fpga_mask < 1 || fpga_mask > 3) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "Bad FPGA mask value (%d). Should be 1, 2 or 3.",
                     fpga_mask);
    return NULL;
  }
  int links = qor_jorl_get_constant(device, "NUM_IFPGA_LINKS");
  if (qor_jorl_check_for_errors(device)) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                     "Missing required build parameter (NUM_IFPGA_LINKS).");
    return NULL;
  }
  if (links == 0 && fpga_mask != 1) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "Bad FPGA mask value (%d): no IFPGA links.",
                     fpga_mask);
    return NULL;
  }
  const design_t *design = find_design(device->qorfile, design_name);
  if (design == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_NUMERIC_EXCEPTIONS,
                     "No numerical exceptions defined for design \"%s\".",
                     design_name != NULL ? design_name : "(null)");
    return NULL;
  }
  return design;
}

/* Value of one hexadecimal digit, or -1. */
static int hex_digit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

/* The mask text as `size` bytes into `mask`; 0 after error 124. */
static int convert_mask(qor_device_handle_t *device, const char *text, uint8_t *mask,
                        size_t size)
{
  size_t length = strlen(text);
  if (length % 2 != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_NUMERIC_EXCEPTION_MASK,
                     "Numerical exceptions mask must contain a full number of bytes.");
    return 0;
  }
  /* The text needs exactly two hex digits per register byte; for a 12-bit register that means 4
     characters. */
  if (length / 2 != size) {
    QOR_REPORT_ERROR(device, QOR_ERR_NUMERIC_EXCEPTION_MASK,
                     "Numerical exceptions mask not same size as register (wanted %zu bytes, "
                     "got %zu).",
                     size, length / 2);
    return 0;
  }
  for (size_t i = 0; i < size; i++) {
    const char *pair = text + 2 * i;
    int high = hex_digit(pair[0]);
    /* Once the high digit is bad, the low digit is not examined, so bad points at the first
       invalid character. */
    int low = high < 0 ? -1 : hex_digit(pair[1]);
    if (low < 0) {
      /* For the text "0g", bad is 1 and the message shows "0 >>> g". */
      int bad = (int)(2 * i) + (high < 0 ? 0 : 1);
      QOR_REPORT_ERROR(device, QOR_ERR_NUMERIC_EXCEPTION_MASK,
                       "Invalid hexadecimal character in numerical exceptions mask: %.*s >>> "
                       "%s.",
                       bad, text, text + bad);
      return 0;
    }
    mask[i] = (uint8_t)((high << 4) | low);
  }
  return 1;
}

/* Reads the register of one chip (chip index 0 or 1) into `data`; 0 after
   an error. */
static int read_chip(qor_device_handle_t *device, const char *design_name, uint8_t *data,
                     size_t size, int chip_index)
{
  char name[REGISTER_NAME_SIZE];
  if (!register_name(name, design_name)) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "Failed to read numeric exceptions register.");
    return 0;
  }
  qor_fpga_t chip = chip_index == 0 ? FPGA_A : FPGA_B;
  /* A zero-byte register is not read, but the earlier error check below still applies. */
  if (size > 0)
    qor_jorl_read_mapped_register_bytes(device, name, data, size, chip);
  if (qor_jorl_check_for_errors(device)) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "Failed to read numeric exceptions register.");
    return 0;
  }
  return 1;
}

static uint8_t *allocate_data(qor_device_handle_t *device, size_t size)
{
  /* One spare byte, so that an empty register still gives a buffer. */
  uint8_t *data = calloc(size + 1, 1);
  if (data == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_ALLOCATION, "Failed to allocate %zu bytes.", size);
  return data;
}

/* The register's bytes for mask 1, 2 or 3 (both chips ORed), with the
   mask text applied; NULL after an error. */
static uint8_t *read_data(qor_device_handle_t *device, const design_t *design,
                          const char *design_name, const char *ex_mask, int fpga_mask)
{
  size_t size = register_bytes(design);
  uint8_t *data = allocate_data(device, size);
  if (data == NULL)
    return NULL;
  /* Mask 2 reads only chip index 1; masks 1 and 3 start with chip index 0. */
  if (!read_chip(device, design_name, data, size, fpga_mask == 2 ? 1 : 0))
    goto failed;
  if (fpga_mask == 3) {
    uint8_t *other = allocate_data(device, size);
    if (other == NULL)
      goto failed;
    int read = read_chip(device, design_name, other, size, 1);
    /* If the second read fails, the OR is skipped and the function fails. */
    for (size_t i = 0; read && i < size; i++)
      data[i] |= other[i];
    free(other);
    if (!read)
      goto failed;
  }
  if (ex_mask != NULL) {
    uint8_t *mask = allocate_data(device, size);
    if (mask == NULL)
      goto failed;
    int converted = convert_mask(device, ex_mask, mask, size);
    for (size_t i = 0; converted && i < size; i++)
      data[i] &= (uint8_t)~mask[i];
    free(mask);
    if (!converted)
      goto failed;
  }
  return data;
failed:
  free(data);
  return NULL;
}

uint8_t *qor_jorl_get_numeric_ex_raw(qor_device_handle_t *device, const char *design_name,
                                     const char *ex_mask, int fpga_mask, size_t *size)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return NULL;
  const design_t *design = check_parameters(device, design_name, fpga_mask);
  if (design == NULL)
    return NULL;
  uint8_t *data = read_data(device, design, design_name, ex_mask, fpga_mask);
  if (data == NULL) {
    if (qor_jorl_check_for_errors(device))
      QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                       "Failed to get numeric exceptions data from device.");
    return NULL;
  }
  /* *size receives the width in bits, not bytes. The caller owns the returned buffer and must free
     it. */
  if (size != NULL)
    *size = design->reg_size_bits;
  return data;
}

int qor_jorl_count_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, int fpga_mask)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return -1;
  /* The parameters are checked here and again inside qor_jorl_get_numeric_ex_raw. */
  if (check_parameters(device, design_name, fpga_mask) == NULL)
    return -1;
  size_t bits = 0;
  uint8_t *data = qor_jorl_get_numeric_ex_raw(device, design_name, ex_mask, fpga_mask, &bits);
  if (data == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, "Failed to get numeric exceptions data.");
    return -1;
  }
  int count = 0;
  for (size_t bit = 0; bit < bits; bit++)
    count += (data[bit / 8] >> (bit % 8)) & 1;
  free(data);
  return count;
}

char *qor_jorl_get_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, int fpga_mask)
{
  size_t bits = 0;
  uint8_t *data = qor_jorl_get_numeric_ex_raw(device, design_name, ex_mask, fpga_mask, &bits);
  if (data == NULL)
    return NULL;
  size_t bytes = (bits + 7) / 8;
  char *text = malloc(2 * bytes + 1);
  if (text == NULL) {
    free(data);
    QOR_REPORT_ERROR(device, QOR_ERR_ALLOCATION, "Failed to allocate memory for string.");
    return NULL;
  }
  for (size_t i = 0; i < bytes; i++) {
    unsigned byte = data[i];
    /* Bits past the register width in the last partial byte are cleared. When the width is a
       multiple of 8, no index equals bits / 8, so nothing is cleared. */
    if (i == bits / 8)
      byte &= (1u << (bits % 8)) - 1u;
    /* Bytes appear lowest first. For data F5 FF and 12 bits, the string is "f50f". The caller
       frees the string. */
    snprintf(text + 2 * i, 3, "%02x", byte);
  }
  text[2 * bytes] = '\0';
  free(data);
  return text;
}

/* ---- Printing ---- */

/* What one printed line shows: the node, its chip index (-1 for saved
   bytes) and its value. */
typedef struct printer {
  FILE *output;
  const char *design_name;
  int dump; /* include form rather than the table */
  /* Starts at 0, so a report with no nonzero node writes no header at all. */
  int header_written;
} printer_t;

static void print_line(printer_t *printer, const node_t *node, int chip_index, unsigned value)
{
  if (!printer->header_written) {
    if (printer->dump)
      fputs("#ifdef EXCEPTION_VALUE\n", printer->output);
    else
      fprintf(printer->output, "# %7s%6s%18s\n", "node ID", "FPGA", "exceptions");
    printer->header_written = 1;
  }
  if (printer->dump) {
    if (chip_index < 0)
      fprintf(printer->output, "EXCEPTION_VALUE(%s, %d, %u)\n", printer->design_name, node->id,
              value);
    else
      fprintf(printer->output, "EXCEPTION_VALUE(%s, %d, %d, %u)\n", printer->design_name,
              node->id, chip_index, value);
    return;
  }
  fprintf(printer->output, "%9d", node->id);
  if (chip_index < 0)
    fputs("      ", printer->output);
  else
    fprintf(printer->output, "%6d", chip_index);
  /* Overflow-only nodes print only OVR, and print_line runs only for nonzero values, so such a
     node always shows it. */
  int overflow_only = node->type == OVERFLOW_ONLY;
  const char *blank = "   ";
  fprintf(printer->output, "   %s %s %s %s\n",
          !overflow_only && (value & EX_UNDERFLOW) ? "UND" : blank,
          (overflow_only || (value & EX_OVERFLOW)) ? "OVR" : blank,
          !overflow_only && (value & EX_INVALID) ? "INV" : blank,
          !overflow_only && (value & EX_DIVISION) ? "DIV" : blank);
}

/* The value bits that a per-node mask keeps; 0 keeps everything. */
static unsigned kept_bits(const node_t *node, unsigned node_mask)
{
  /* The node mask bits differ from the value bits. For floating-point nodes, 0x2 keeps INV, 0x4
     DIV, 0x8 UND and 0x10 OVR; a node mask of 0x12 keeps 0x6. */
  if (node_mask == 0)
    return ~0u;
  if (node->type == OVERFLOW_ONLY)
    return node_mask & 0x1u;
  unsigned kept = 0;
  if (node_mask & 0x2u)
    kept |= EX_INVALID;
  if (node_mask & 0x4u)
    kept |= EX_DIVISION;
  if (node_mask & 0x8u)
    kept |= EX_UNDERFLOW;
  if (node_mask & 0x10u)
    kept |= EX_OVERFLOW;
  return kept;
}

static void print_nodes(printer_t *printer, const design_t *design, const uint8_t *data,
                        int chip_index, unsigned node_mask)
{
  /* The list head is the first entry. The walk ends at a NULL next pointer or at an entry with no
     data. */
  for (const qor_list *entry = &design->nodes; entry != NULL && entry->data != NULL;
       entry = entry->next) {
    const node_t *node = entry->data;
    unsigned value = qor_jorl_numeric_ex_field(data, node->offset, node->size_bits)
                     & kept_bits(node, node_mask);
    if (value != 0)
      print_line(printer, node, chip_index, value);
  }
}

/* The include form closes only what it opened, so that an empty report
   is still a valid include file. */
static void finish(const printer_t *printer)
{
  if (printer->dump && printer->header_written)
    fputs("#endif\n", printer->output);
}

static void print_from_device(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, unsigned node_mask, FILE *output,
                              int fpga_mask, int dump)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return;
  const design_t *design = check_parameters(device, design_name, fpga_mask);
  if (design == NULL)
    return;
  uint8_t *chips[2] = {NULL, NULL};
  int ok = 1;
  /* Each selected chip is read separately with its own single-chip mask, so mask 3 prints both
     chips rather than their OR. */
  for (int chip = 0; chip < 2 && ok; chip++)
    if (fpga_mask & (1 << chip)) {
      chips[chip] = read_data(device, design, design_name, ex_mask, chip + 1);
      ok = chips[chip] != NULL;
    }
  /* If any chip read fails, nothing is printed, though any buffer already read is still freed
     below. */
  if (ok) {
    printer_t printer = {output, design_name, dump, 0};
    for (int chip = 0; chip < 2; chip++)
      if (chips[chip] != NULL)
        print_nodes(&printer, design, chips[chip], chip, node_mask);
    finish(&printer);
  }
  free(chips[0]);
  free(chips[1]);
}

void qor_jorl_show_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, FILE *output, int fpga_mask)
{
  print_from_device(device, design_name, ex_mask, 0, output, fpga_mask, 0);
}

/* Filters flags with the per-node bit mask of kept_bits instead of a hex mask over the register. */
void qor_jorl_show_numeric_ex_masked(qor_device_handle_t *device, const char *design_name,
                                     unsigned ex_mask, FILE *output, int fpga_mask)
{
  print_from_device(device, design_name, NULL, ex_mask, output, fpga_mask, 0);
}

/* Writes the report as EXCEPTION_VALUE lines wrapped in an #ifdef EXCEPTION_VALUE block. */
void qor_jorl_dump_numeric_ex(qor_device_handle_t *device, const char *design_name,
                              const char *ex_mask, FILE *output, int fpga_mask)
{
  print_from_device(device, design_name, ex_mask, 0, output, fpga_mask, 1);
}

/* Needs no device: the caller's bytes, for example from qor_jorl_get_numeric_ex_raw, are printed
   with chip index -1. A missing design or NULL data prints nothing and reports no error. */
static void print_raw(const qor_qorfile_t *qorfile, const char *design_name,
                      const void *ex_data_raw, FILE *output, int dump)
{
  const design_t *design = find_design(qorfile, design_name);
  if (design == NULL || ex_data_raw == NULL)
    return;
  printer_t printer = {output, design_name, dump, 0};
  print_nodes(&printer, design, ex_data_raw, -1, 0);
  finish(&printer);
}

void qor_jorl_show_numeric_ex_raw(const qor_qorfile_t *qorfile, const char *design_name,
                                  const void *ex_data_raw, FILE *output)
{
  print_raw(qorfile, design_name, ex_data_raw, output, 0);
}

void qor_jorl_dump_numeric_ex_raw(const qor_qorfile_t *qorfile, const char *design_name,
                                  const void *ex_data_raw, FILE *output)
{
  print_raw(qorfile, design_name, ex_data_raw, output, 1);
}
