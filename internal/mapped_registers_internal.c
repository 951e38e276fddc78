/*
 * Keeps, per descriptor, a table of named scalar-input registers. Each register has an address, a
 * byte size, a hardware type and its own table of bit fields. Named reads and writes are turned
 * into 32-bit word accesses on one or two FPGAs. The descriptor side comes first:
 * qor_jorl_init_registers creates the table, registers and then their bit fields are added, and
 * qor_jorl_destroy_registers frees them all. A device call runs the common checks, looks the
 * register up, picks the chips and splits the value into words, which go through the write cache,
 * straight to the board, or over MEC control streams when the handle supports MEC.
 */
#include "mapped_registers_internal.h"

#include <stdint.h>
#include <stdlib.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile_internal.h"
#include "register_cache_internal.h"
#include "type_conversion_internal.h"

/* Bucket counts for the descriptor's register table and for the bit-field table each register
   owns. */
#define NUM_REGISTER_BUCKETS 500
#define NUM_BITFIELD_BUCKETS 4
/* Largest byte size that reads and writes accept, which is two 32-bit words at most; other sizes
   are refused with a size error before any word access. */
#define MAX_REGISTER_SIZE 8
/* Byte mask with all four byte enables set, used for the low word of a register wider than 4
   bytes; write masks carry one bit per byte. */
#define FULL_WORD_MASK 0xFu
/* The unquoted form is used by readers and the quoted form by setters and the handle lookup, so
   the two paths give slightly different messages. */
#define NO_SUCH_REGISTER "There is no scalar input called %s"
#define NO_SUCH_REGISTER_QUOTED "There is no scalar input called '%s'"
#define NO_REGISTER_TABLE \
  "Scalar input info must be loaded before a register can be read. You must call " \
  "qor_init_registers()"
#define READ_FAILED "Error reading scalar input value"

/* ---- Descriptor table ---- */

void qor_jorl_init_registers(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_registers", "qorfile");
  /* Must run before any register or bit field is added, because both add calls check this table
     first. */
  qorfile->regs = qor_jorl_new_table(NUM_REGISTER_BUCKETS,
                                     "Failed to create hash table for scalar input info.");
}

/* 2^bits - 1 in 32 bits, for any bit count (all ones from 32 on). */
static uint32_t low_ones(int bits)
{
  if (bits <= 0)
    return 0;
  /* The shift is done in 64 bits so that 32 is never used as a 32-bit shift count; bits = 16 gives
     0xFFFF, and 32 or more gives 0xFFFFFFFF. */
  return bits >= 32 ? 0xFFFFFFFFu : (uint32_t)((UINT64_C(1) << bits) - 1);
}

/* Hash-table value destructor that frees the register's bit-field entries with free and then the
   register itself; a NULL value is ignored, so a missing previous entry can be passed. */
static void free_register(void *value)
{
  qor_mapped_register *reg = value;
  if (reg == NULL)
    return;
  qor_hashtable_destroy_cb(&reg->bitfields, free);
  free(reg);
}

void qor_jorl_add_register(qor_qorfile_t *qorfile, const char *name, uint32_t address,
                           int size, HWType type)
{
  qor_jorl_require_argument(qorfile, "qor_add_register", "qorfile");
  qor_jorl_require_table(qorfile->regs,
                         "Scalar input info must be initialised before a register can be added. "
                         "You must call qor_init_registers()");
  qor_mapped_register *reg =
      qor_jorl_builder_alloc(sizeof *reg, "Failed to allocate scalar input info.\n");
  /* The last word of a register of 5 to 8 bytes holds size - 4 of them. */
  int n = size >= 5 ? size - 4 : size;
  reg->address = address;
  /* read_mask has 8 bits per byte of the last word and write_mask has one byte-enable bit per
     byte. Size 6 gives n = 2, read_mask 0xFFFF and write_mask 0x3; size 3 gives 0xFFFFFF and 0x7;
     sizes 4 and 8 give 0xFFFFFFFF and 0xF. */
  reg->read_mask = low_ones(8 * n);
  reg->write_mask = low_ones(n);
  /* Only the pointer is stored, so the name string has to outlive the descriptor; the
     name-from-handle lookup returns it. */
  reg->name = name;
  reg->size = size;
  reg->type = type;
  /* The bit-field table lives inside the register, so free_register destroys it in place before
     freeing the register. */
  if (qor_hashtable_init(&reg->bitfields, NUM_BITFIELD_BUCKETS) != 0)
    qor_jorl_abort("Failed to allocate scalar input info.\n");
  /* The old entry is fetched before the put and freed after it, so a repeated name replaces the
     earlier register, and that register's bit fields go with it; the new register starts with no
     bit fields. */
  qor_mapped_register *old = qor_hashtable_get(qorfile->regs, name);
  qor_jorl_table_put(qorfile->regs, name, reg);
  free_register(old);
}

void qor_jorl_add_register_bitfield(qor_qorfile_t *qorfile, const char *reg_name,
                                    const char *bf_name, uint32_t base, uint32_t width)
{
  qor_jorl_require_argument(qorfile, "qor_add_register_bitfield", "qorfile");
  qor_jorl_require_table(qorfile->regs,
                         "Scalar input info must be initialised before a register can be added. "
                         "You must call qor_init_registers()");
  qor_mapped_register *reg = qor_hashtable_get(qorfile->regs, reg_name);
  /* A bit field can only be attached to a register that has already been added. */
  if (reg == NULL)
    qor_jorl_abort("Scalar input must be added before a register bit field can be added. "
                   "You must call qor_add_register() first using macro REG");
  qor_mapped_register_bitfield *field =
      qor_jorl_builder_alloc(sizeof *field, "Failed to allocate register bit field info.\n");
  /* Only the register name pointer is kept. base and width count bits from the register's address,
     and the reader takes word base / 32 first. */
  field->reg_name = reg_name;
  field->base = base;
  field->width = width;
  /* A repeated field name replaces the earlier field, which is freed after the put. */
  qor_mapped_register_bitfield *old = qor_hashtable_get(&reg->bitfields, bf_name);
  qor_jorl_table_put(&reg->bitfields, bf_name, field);
  free(old);
}

void qor_jorl_destroy_registers(qor_qorfile_t *qorfile)
{
  /* Frees every register together with its bit-field table. */
  qor_jorl_destroy_table(&qorfile->regs, free_register);
}

qor_mapped_register *qor_jorl_find_register(const qor_qorfile_t *qorfile, const char *name)
{
  /* Gives NULL for a NULL descriptor and records no error; reader_register and writer_register are
     the lookups that report a missing name. */
  return qorfile != NULL ? qor_hashtable_get(qorfile->regs, name) : NULL;
}

int qor_jorl_mapped_register_exists(const qor_device_handle_t *device, const char *name)
{
  /* The handle is tested before its descriptor is touched, so a NULL handle gives 0 rather than a
     dereference. */
  return device != NULL && qor_jorl_find_register(device->qorfile, name) != NULL;
}

/* ---- Common checks ---- */

/* The checks every device call makes first. Returns nonzero when the call
   may go on. */
static int device_ready(qor_device_handle_t *device, int needs_board)
{
  /* The order is handle check, then pending errors, then descriptor, then board. needs_board is 0
     for lookups that only read the descriptor, so names, types and addresses can be queried with
     no board open. */
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return 0;
  return qor_jorl_require_qorfile(device) && (!needs_board || qor_jorl_require_board(device));
}

/* The register of a reader: NULL after 102 or 117 ("%s" form). */
static const qor_mapped_register *reader_register(qor_device_handle_t *device,
                                                  const char *name)
{
  /* A missing table is reported on its own, so a skipped qor_init_registers call is told apart
     from an unknown name. */
  if (device->qorfile->regs == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTERS_NOT_LOADED, NO_REGISTER_TABLE);
    return NULL;
  }
  const qor_mapped_register *reg = qor_hashtable_get(device->qorfile->regs, name);
  if (reg == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER, NO_SUCH_REGISTER,
                     name != NULL ? name : "(null)");
  return reg;
}

/* The register of a setter or of the handle lookup: NULL after 117. */
static qor_mapped_register *writer_register(qor_device_handle_t *device, const char *name)
{
  /* Differs from reader_register only in the quoted message and in making no separate check for a
     missing table. */
  qor_mapped_register *reg = qor_hashtable_get(device->qorfile->regs, name);
  if (reg == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER, NO_SUCH_REGISTER_QUOTED,
                     name != NULL ? name : "(null)");
  return reg;
}

int qor_jorl_register_read_chip(qor_device_handle_t *device, qor_fpga_t which_chip)
{
  /* On Rowan cards every selector reads FPGA A. */
  if (device->card_type == QOR_CARD_TYPE_ROWAN)
    which_chip = FPGA_A;
  /* FPGA_A wins when both bits are set: a read returns a single value, so a selector naming both
     chips reads chip index 0. */
  if (which_chip & FPGA_A)
    return 0;
  if (which_chip & FPGA_B)
    return 1;
  /* Reached only when the selector names neither FPGA A nor FPGA B. */
  QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_READ_CHIP,
                   "Reading a scalar input on a chip other than FPGA_A or FPGA_B "
                   "is currently unsupported.");
  return -1;
}

qor_control_stream_t *qor_jorl_read_control_stream(const qor_device_handle_t *device)
{
  /* Reads prefer the PIO control stream and fall back to the current one; callers report a NULL
     result as a failed read. */
  qor_control_stream_t *pio = device->mec_ctl_streams[MEC_CONTROL_PIO];
  return pio != NULL ? pio : device->ctl;
}

/* ---- Word access ---- */

void qor_jorl_write_mapped_register32_nocache(qor_device_handle_t *device, const char *name,
                                              int chip_id, uint32_t address, uint32_t value,
                                              uint32_t byte_mask)
{
  if (!qor_jorl_require_board(device))
    return;
  /* With MEC the write goes over the current control stream, not the PIO one that reads prefer. A
     missing stream is reported the same way as a failed write. */
  if (device->is_mec_supported) {
    if (device->ctl == NULL
        || qor_mec_mapped_registers_write_legacy(device->ctl, chip_id, address, value,
                                                 byte_mask)
               != 0)
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_WRITE,
                       "MEC: Failed to write 0x%.8x to scalar input %s at 0x%x on chip %d "
                       "with mask 0x%x",
                       value, name, address, chip_id, byte_mask);
    return;
  }
  /* Without MEC the board write takes the handle's lock target, and a negative result is the
     failure case. */
  if (qor_register_write_user_lock(device->board, chip_id, address, value, byte_mask,
                                   device->device_to_lock)
      < 0)
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_WRITE,
                     "Failed to write 0x%.8x to scalar input %s at 0x%x on chip %d with mask "
                     "0x%x",
                     value, name, address, chip_id, byte_mask);
}

void qor_jorl_set_mapped_register32(qor_device_handle_t *device, const char *name,
                                    int chip_index, uint32_t address, uint32_t value,
                                    uint32_t byte_mask)
{
  /* A board is required even when the word only goes into the cache. */
  if (!qor_jorl_require_board(device))
    return;
  if (device->card_type == QOR_CARD_TYPE_ROWAN)
    chip_index = 0;
  /* The index is translated to a chip id once, so cached and direct writes both carry the same id. */
  int chip_id = qor_translate_chip_id(device->board, chip_index);
  /* While the cache is on, the word and its byte mask are handed to the cache instead of the
     board. */
  if (qor_jorl_register_cache_enabled(device))
    qor_jorl_cache_register_word(device, name, chip_id, address, value, byte_mask);
  else
    qor_jorl_write_mapped_register32_nocache(device, name, chip_id, address, value, byte_mask);
}

uint32_t qor_jorl_read_mapped_register32(qor_device_handle_t *device, const char *name,
                                         int chip_index, uint32_t address, uint32_t read_mask)
{
  /* A pending error makes the read return the failure value at once, without touching the board. */
  if (qor_jorl_check_for_errors(device))
    return QOR_REGISTER_READ_FAILURE;
  if (!qor_jorl_require_board(device))
    return QOR_REGISTER_READ_FAILURE;
  if (device->card_type == QOR_CARD_TYPE_ROWAN)
    chip_index = 0;
  int chip_id = qor_translate_chip_id(device->board, chip_index);
  uint32_t value = 0;
  if (device->is_mec_supported) {
    qor_control_stream_t *stream = qor_jorl_read_control_stream(device);
    if (stream == NULL
        || qor_mec_mapped_registers_read_legacy(stream, chip_id, address, &value) != 0) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_READ,
                       "MEC: Failed to read from scalar input %s on chip %d", name, chip_index);
      return QOR_REGISTER_READ_FAILURE;
    }
  } else if (qor_register_read_user_check_lock(device->board, chip_id, address, &value,
                                               device->device_to_lock)
             < 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_READ,
                     "Failed to read from scalar input %s on chip %d", name, chip_index);
    return QOR_REGISTER_READ_FAILURE;
  }
  /* 0xFFFFFFFF is also a possible word under a full mask, so callers tell failure apart by
     checking the handle's errors, as read_single does. */
  return value & read_mask;
}

/* ---- Writes ---- */

static int supported_size(int size) { return size >= 1 && size <= MAX_REGISTER_SIZE; }

/* A word fits the register's last word when it is in range, or when it is
   a sign-extended negative value: every bit above the register is set, and
   so is the register's top bit. */
static int fits_last_word(const qor_mapped_register *reg, uint32_t word)
{
  /* Bits outside the register's last word. With read_mask 0xFFFF, the word 0xFFFF8000 has above =
     0xFFFF0000 = ~read_mask and top bit 0x8000 set, so it fits; 0x00010000 does not fit. */
  uint32_t above = word & ~reg->read_mask;
  /* The highest bit of the register's last word: 0xFFFF gives 0x8000. For 4- and 8-byte registers
     read_mask is all ones, so above is always 0 and every word fits. */
  uint32_t top_bit = (reg->read_mask >> 1) + 1;
  return above == 0 || (above == ~reg->read_mask && (word & top_bit) != 0);
}

/* Writes v to one chip: registers of more than 4 bytes as two words, the
   low word first. The last word is checked before any word goes out (or
   into the cache), so a refused value leaves the register as it was. */
static void set_single(qor_device_handle_t *device, const qor_mapped_register *reg,
                       const char *name, uint64_t value, int chip_index)
{
  /* The size is checked before the value, so a bad descriptor entry is reported as a size error
     whatever the value. */
  if (!supported_size(reg->size)) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_SIZE,
                     "Scalar input %s has an unsupported size: %d bytes", name, reg->size);
    return;
  }
  /* Size 6 with value 0x0000123489ABCDEF gives last = 0x1234, which fits 0xFFFF; the low word
     0x89ABCDEF goes to address and then 0x1234 goes to address + 4 with mask 0x3. */
  uint32_t last = (uint32_t)(reg->size > 4 ? value >> 32 : value);
  if (!fits_last_word(reg, last)) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_VALUE_TOO_BIG,
                     "0x%.8x is too big to fit into the %d byte scalar input %s.", last, reg->size,
                     name);
    return;
  }
  uint32_t address = reg->address;
  /* The low word of a wide register is always a full 32 bits, so all four bytes are enabled. */
  if (reg->size > 4) {
    qor_jorl_set_mapped_register32(device, name, chip_index, address, (uint32_t)value,
                                   FULL_WORD_MASK);
    /* If the low word failed, the high word is not written. */
    if (qor_jorl_check_for_errors(device))
      return;
    address += 4;
  }
  /* Only the bytes the register really has in its last word are enabled, so neighbouring bytes at
     the same address are left alone. */
  qor_jorl_set_mapped_register32(device, name, chip_index, address, last, reg->write_mask);
}

/* Writes v to every chip the selector names. */
static void set_on_chips(qor_device_handle_t *device, const qor_mapped_register *reg,
                         const char *name, uint64_t value, qor_fpga_t which_chip)
{
  /* On Rowan cards every selector writes chip 0 once. */
  if (device->card_type == QOR_CARD_TYPE_ROWAN) {
    set_single(device, reg, name, value, 0);
    return;
  }
  if (which_chip & FPGA_A)
    set_single(device, reg, name, value, 0);
  /* Chip 1 is written only when the handle has an inter-FPGA link and the chip 0 write left no
     error; a selector of FPGA_B alone with no link writes nothing and reports nothing. */
  if ((which_chip & FPGA_B) && device->has_ifpga_link > 0 && !qor_jorl_check_for_errors(device))
    set_single(device, reg, name, value, 1);
}

/* The double converted to the register's type, or nonzero after 141. */
static int convert_value(qor_device_handle_t *device, const qor_mapped_register *reg,
                         const char *name, double value, uint64_t *bits)
{
  *bits = qor_jorl_convert_type(device, value, reg->type);
  /* The conversion records its own errors on the handle, which are seen here through the
     pending-error check. */
  if (!qor_jorl_check_for_errors(device))
    return 0;
  /* Adds a conversion error after the errors already pending, and nothing is written. */
  QOR_REPORT_ERROR(device, QOR_ERR_VALUE_CONVERSION,
                   "Error converting value %g for scalar input '%s' to FPGA type", value, name);
  return -1;
}

void qor_jorl_set_mapped_register(qor_device_handle_t *device, const char *name,
                                  uint64_t value, qor_fpga_t which_chip)
{
  if (!device_ready(device, 1))
    return;
  /* An unknown name has been reported by the time reg is NULL, so the call just ends. */
  const qor_mapped_register *reg = writer_register(device, name);
  if (reg != NULL)
    set_on_chips(device, reg, name, value, which_chip);
}

void qor_jorl_set_mapped_register_f(qor_device_handle_t *device, const char *name,
                                    double value, qor_fpga_t which_chip)
{
  if (!device_ready(device, 1))
    return;
  const qor_mapped_register *reg = writer_register(device, name);
  uint64_t bits;
  if (reg != NULL && convert_value(device, reg, name, value, &bits) == 0)
    set_on_chips(device, reg, name, bits, which_chip);
}

/* The register behind a handle, or NULL after 117. */
static const qor_mapped_register *handle_register(qor_device_handle_t *device, void *handle,
                                                  const char *name)
{
  /* Only NULL is refused. Any other pointer is used as a register, so a handle must come from
     qor_jorl_get_mapped_register_handle on a descriptor that is still alive. */
  if (handle == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER, "The given register handle is invalid (%s)",
                     name != NULL ? name : "(null)");
  return handle;
}

void qor_jorl_set_mapped_register_handle(qor_device_handle_t *device, void *handle,
                                         const char *name, uint64_t value,
                                         qor_fpga_t which_chip)
{
  if (!device_ready(device, 1))
    return;
  const qor_mapped_register *reg = handle_register(device, handle, name);
  if (reg != NULL)
    set_on_chips(device, reg, name, value, which_chip);
}

void qor_jorl_set_mapped_register_handle_f(qor_device_handle_t *device, void *handle,
                                           const char *name, double value,
                                           qor_fpga_t which_chip)
{
  if (!device_ready(device, 1))
    return;
  const qor_mapped_register *reg = handle_register(device, handle, name);
  uint64_t bits;
  if (reg != NULL && convert_value(device, reg, name, value, &bits) == 0)
    set_on_chips(device, reg, name, bits, which_chip);
}

/* ---- Reads ---- */

/* The register's value on one chip; registers of more than 4 bytes are
   read as two words, the low word first. */
static uint64_t read_single(qor_device_handle_t *device, const qor_mapped_register *reg,
                            const char *name, int chip_index)
{
  /* An unsupported size returns the failure value before any word is read. */
  if (!supported_size(reg->size)) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_SIZE, "Unsupported scalar input size: %d bytes",
                     reg->size);
    return QOR_REGISTER_READ_FAILURE;
  }
  /* A register of at most 4 bytes is one word, masked to its size. */
  if (reg->size <= 4)
    return qor_jorl_read_mapped_register32(device, name, chip_index, reg->address,
                                           reg->read_mask);
  /* The low word of a wide register is used whole, so it is read with a full mask. */
  uint32_t low = qor_jorl_read_mapped_register32(device, name, chip_index, reg->address,
                                                 0xFFFFFFFFu);
  uint32_t high = 0;
  /* The high word is skipped once the low read has failed, which keeps a single board error from
     being reported twice. */
  if (!qor_jorl_check_for_errors(device))
    high = qor_jorl_read_mapped_register32(device, name, chip_index, reg->address + 4,
                                           reg->read_mask);
  /* A general read error is added on top of the word-level error. */
  if (qor_jorl_check_for_errors(device)) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, READ_FAILED);
    return QOR_REGISTER_READ_FAILURE;
  }
  /* The words low = 0x89ABCDEF and high = 0x1234 give 0x0000123489ABCDEF. */
  return (uint64_t)high << 32 | low;
}

uint64_t qor_jorl_read_mapped_register(qor_device_handle_t *device, const char *name,
                                       qor_fpga_t which_chip)
{
  if (!device_ready(device, 1))
    return QOR_REGISTER_READ_FAILURE;
  const qor_mapped_register *reg = reader_register(device, name);
  if (reg == NULL)
    return QOR_REGISTER_READ_FAILURE;
  /* The chip is resolved after the register lookup, so an unknown name is reported before a bad
     selector. */
  int chip_index = qor_jorl_register_read_chip(device, which_chip);
  if (chip_index < 0)
    return QOR_REGISTER_READ_FAILURE;
  return read_single(device, reg, name, chip_index);
}

double qor_jorl_read_mapped_register_f(qor_device_handle_t *device, const char *name,
                                       qor_fpga_t which_chip)
{
  /* Failure is detected through the handle's errors, because the failure value could also be a
     real register value. */
  uint64_t bits = qor_jorl_read_mapped_register(device, name, which_chip);
  if (qor_jorl_check_for_errors(device))
    return 0.0;
  /* The register is looked up again; after a successful read it was found, so reg is not NULL
     here. */
  const qor_mapped_register *reg = qor_hashtable_get(device->qorfile->regs, name);
  /* The raw bits are converted back to a double by the register's hardware type. */
  return qor_jorl_unconvert_type(device, bits, reg->type);
}

uint64_t qor_jorl_read_mapped_register_bitfield(qor_device_handle_t *device,
                                                const char *reg_name, const char *bf_name,
                                                qor_fpga_t which_chip)
{
  qor_jorl_check_device_handle(device);
  if (!qor_jorl_require_qorfile(device))
    return QOR_REGISTER_READ_FAILURE;
  const qor_mapped_register *reg = reader_register(device, reg_name);
  if (reg == NULL)
    return QOR_REGISTER_READ_FAILURE;
  /* Bit fields are looked up in the register's own table, so the same field name can exist on
     different registers. */
  const qor_mapped_register_bitfield *field = qor_hashtable_get(&reg->bitfields, bf_name);
  if (field == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_BIT_FIELD,
                     "There is no bit field '%s' on scalar input '%s'",
                     bf_name != NULL ? bf_name : "(null)", reg_name);
    return QOR_REGISTER_READ_FAILURE;
  }
  /* Widths above 64 cannot fit the 64-bit result. */
  if (field->width > 64) {
    QOR_REPORT_ERROR(device, QOR_ERR_BIT_FIELD_WIDTH,
                     "Unsupported mapped bit field width: %d bytes", (int)field->width);
    return QOR_REGISTER_READ_FAILURE;
  }
  int chip_index = qor_jorl_register_read_chip(device, which_chip);
  if (chip_index < 0)
    return QOR_REGISTER_READ_FAILURE;
  /* An empty field holds no bits: nothing to read. */
  if (field->width == 0)
    return 0;
  /* In 64 bits: a field near bit 2^32 - 1 must not wrap to a small last
     word, nor its words to small addresses. */
  uint64_t last_bit = (uint64_t)field->base + field->width - 1;
  /* base 40 and width 30 give last_bit 69, first 1 and count 2, so the words at address + 4 and
     address + 8 are read. */
  uint64_t first = field->base / 32;
  uint64_t count = last_bit / 32 - first + 1;
  /* The sum is done in 64 bits: a field whose words reach past address 0xFFFFFFFF is refused
     before any read. */
  if (reg->address + 4 * (first + count) - 1 > UINT32_MAX) {
    QOR_REPORT_ERROR(device, QOR_ERR_BIT_FIELD_WIDTH,
                     "Unsupported mapped bit field '%s' on scalar input '%s': bits %u to %llu "
                     "lie beyond the 32-bit register addresses",
                     bf_name != NULL ? bf_name : "(null)", reg_name, field->base,
                     (unsigned long long)last_bit);
    return QOR_REGISTER_READ_FAILURE;
  }
  /* shift 8 in the example: word 0 is shifted down by 8 and word 1 up by 24, so field bit 24 comes
     from bit 0 of the second word. */
  uint32_t shift = field->base % 32;
  uint64_t result = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint64_t word = qor_jorl_read_mapped_register32(device, reg_name, chip_index,
                                                    (uint32_t)(reg->address + 4 * (first + i)),
                                                    0xFFFFFFFFu);
    if (qor_jorl_check_for_errors(device)) {
      QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, READ_FAILED);
      return QOR_REGISTER_READ_FAILURE;
    }
    /* Word i holds field bits from 32 i - shift on; a third word is only
       needed when shift > 0, so no shift reaches 64. */
    result |= i == 0 ? word >> shift : word << (32 * i - shift);
  }
  /* A 64-bit field skips the mask because shifting by 64 is undefined; otherwise width 30 keeps
     the low 30 bits. */
  return field->width == 64 ? result : result & ((UINT64_C(1) << field->width) - 1);
}

size_t qor_jorl_read_mapped_register_bytes(qor_device_handle_t *device, const char *name,
                                           uint8_t *data, size_t data_size,
                                           qor_fpga_t which_chip)
{
  if (!device_ready(device, 1))
    return QOR_REGISTER_READ_FAILURE;
  const qor_mapped_register *reg = reader_register(device, name);
  if (reg == NULL)
    return QOR_REGISTER_READ_FAILURE;
  /* A negative size is refused before the cast to size_t, which would turn it into a huge byte
     count. */
  if (reg->size < 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_SIZE, "Unsupported scalar input size: %d bytes",
                     reg->size);
    return QOR_REGISTER_READ_FAILURE;
  }
  size_t size = (size_t)reg->size;
  /* The buffer has to hold the whole register; data may be NULL only when the register has zero
     bytes. */
  if (size > data_size || (data == NULL && size > 0)) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL,
                     "Insufficient memory allocated for read of register called %s (%d bytes "
                     "wide)",
                     name, reg->size);
    return QOR_REGISTER_READ_FAILURE;
  }
  int chip_index = qor_jorl_register_read_chip(device, which_chip);
  if (chip_index < 0)
    return QOR_REGISTER_READ_FAILURE;
  /* With MEC the bytes come from one multi-item read on the read control stream instead of a loop
     of word reads. */
  if (device->is_mec_supported) {
    qor_control_stream_t *stream = qor_jorl_read_control_stream(device);
    if (stream == NULL) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_READ,
                       "MEC: No control stream to read scalar input %s on chip %d", name,
                       chip_index);
      return QOR_REGISTER_READ_FAILURE;
    }
    /* For size 0 nothing is allocated, and free(NULL) below does nothing. */
    mapped_registers_data_t *items = size > 0 ? malloc(size * sizeof *items) : NULL;
    if (size > 0 && items == NULL) {
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_CACHE,
                       "Failed to allocate read register cache entry.");
      return QOR_REGISTER_READ_FAILURE;
    }
    int chip_id = qor_translate_chip_id(device->board, chip_index);
    /* Asks for size items from the register's address on the translated chip id; the items are
       narrowed to bytes only when the call succeeded. */
    int failed = qor_mec_mapped_registers_read(stream, chip_id, reg->address, items, size);
    for (size_t i = 0; !failed && i < size; i++)
      data[i] = (uint8_t)items[i];
    free(items);
    /* The MEC failure is reported only when the call did not already record an error, so one
       failure gives one message before the general one below. */
    if (failed && !qor_jorl_check_for_errors(device))
      QOR_REPORT_ERROR(device, QOR_ERR_REGISTER_READ,
                       "MEC: Failed to read from scalar input %s on chip %d", name, chip_index);
  } else {
    /* Without MEC, words are read 4 bytes apart and split low byte first: word 0x44332211 gives 11
       22 33 44. For size 6 only two bytes of the second word are copied. The loop stops at the
       first error. */
    for (size_t offset = 0; offset < size && !qor_jorl_check_for_errors(device); offset += 4) {
      uint32_t word = qor_jorl_read_mapped_register32(device, name, chip_index,
                                                      reg->address + (uint32_t)offset,
                                                      0xFFFFFFFFu);
      for (size_t k = 0; k < 4 && offset + k < size; k++)
        data[offset + k] = (uint8_t)(word >> (8 * k));
    }
  }
  if (qor_jorl_check_for_errors(device)) {
    QOR_REPORT_ERROR(device, QOR_ERR_GENERAL, READ_FAILED);
    return QOR_REGISTER_READ_FAILURE;
  }
  /* On success this is the register's byte count, which for size 6 is 6. */
  return size;
}

/* ---- Lookups ---- */

void *qor_jorl_get_mapped_register_handle(qor_device_handle_t *device, const char *name)
{
  /* The handle lookup needs an open board, unlike the name, address and type lookups, which pass
     0. */
  if (!device_ready(device, 1))
    return NULL;
  /* The handle is the register pointer itself, and it stays valid only while the descriptor keeps
     that entry. */
  return writer_register(device, name);
}

const char *qor_jorl_get_mapped_register_name_handle(qor_device_handle_t *device,
                                                     void *handle)
{
  if (!device_ready(device, 0))
    return NULL;
  const qor_mapped_register *reg = handle;
  /* A register added with a NULL name is refused in the same way as a NULL handle. */
  if (reg == NULL || reg->name == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER, "Failed to get name of scalar from handle.");
    return NULL;
  }
  return reg->name;
}

uint32_t qor_jorl_get_mapped_register_address(qor_device_handle_t *device, const char *name)
{
  if (!device_ready(device, 0))
    return QOR_REGISTER_READ_FAILURE;
  const qor_mapped_register *reg = reader_register(device, name);
  /* 0xFFFFFFFF can also be a stored address, so callers check the handle's errors to tell the two
     apart. */
  return reg != NULL ? reg->address : QOR_REGISTER_READ_FAILURE;
}

HWType qor_jorl_get_mapped_register_type(qor_device_handle_t *device, const char *name)
{
  /* hwBits(0) is the failure value of both type lookups. */
  if (!device_ready(device, 0))
    return hwBits(0);
  /* This is a direct table lookup with its own message, and it makes no separate check for a
     missing table. */
  const qor_mapped_register *reg = qor_hashtable_get(device->qorfile->regs, name);
  if (reg == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER,
                     "Failed to get type for scalar input, no scalar input "
                     "named: %s",
                     name != NULL ? name : "(null)");
    return hwBits(0);
  }
  return reg->type;
}

HWType qor_jorl_get_mapped_register_type_handle(qor_device_handle_t *device, void *handle)
{
  if (!device_ready(device, 0))
    return hwBits(0);
  const qor_mapped_register *reg = handle;
  if (reg == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_REGISTER,
                     "Failed to get type of scalar input from handle (runtime "
                     "parameters caching).");
    return hwBits(0);
  }
  return reg->type;
}
