/*
 * Scalar inputs: the host-visible registers of a design.
 *
 * Each chip has one register chain of CHAIN_LENGTH byte-wide registers. A
 * scalar input is described by name, the byte address of its lowest byte,
 * its width in bytes (1 to 8 can be read and written) and its hardware
 * type. Values cross the chain in 32-bit little-endian words with a
 * four-bit byte-enable mask.
 *
 * Chips: on a Rowan card every call acts on chip A. Otherwise writes fan
 * out (chip A when FPGA_A is set, then chip B when FPGA_B is set and the
 * handle has an inter-FPGA link; a selector with neither bit writes nothing
 * and reports nothing), and reads act on one chip (FPGA_A when its bit is
 * set, else FPGA_B; any other selector is error 121).
 *
 * Device calls report into the handle's error list and then run its error
 * handler when the list is not empty; their failure values are given
 * below. A handle is driven by one thread at a time.
 */
#ifndef KELVRA_MAPPED_REGISTERS_H
#define KELVRA_MAPPED_REGISTERS_H

#include <stdint.h>
#include <stdio.h>

#include "qor_fpga.h"
#include "qorfile.h"
#include "type_conversion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One scalar input of a descriptor. */
typedef struct qor_mapped_register {
  uint32_t address;    /* byte address of the lowest byte on the chain */
  uint32_t read_mask;  /* value mask of the last 32-bit word */
  uint32_t write_mask; /* byte-enable mask of that word */
  const char *name;    /* the descriptor's text, not copied */
  int size;            /* bytes */
  HWType type;
  qor_hash_table bitfields; /* qor_mapped_register_bitfield* by name */
} qor_mapped_register;

/* A named run of bits of a scalar input. */
typedef struct qor_mapped_register_bitfield {
  const char *reg_name; /* not copied */
  uint32_t base;        /* first bit, counted from bit 0 of the lowest byte */
  uint32_t width;       /* bits; 1 to 64 can be read, 0 reads as 0 */
} qor_mapped_register_bitfield;

/* ---- Descriptor builders (print a message and abort on misuse) ---- */

void qor_init_registers(qor_qorfile_t *qorfile);
/* Adds a register; a second register of the same name replaces the first.
   Requires: qor_init_registers(). */
void qor_add_register(qor_qorfile_t *qorfile, const char *name, uint32_t address, int size,
                      HWType type);
/* Adds (or replaces) a bit field of an existing register. */
void qor_add_register_bitfield(qor_qorfile_t *qorfile, const char *reg_name,
                               const char *bf_name, uint32_t base, uint32_t width);
/* Frees every register with its bit fields, then the table. */
void qor_destroy_registers(qor_qorfile_t *qorfile);
/* 1 when the descriptor has a register of that name, else 0. */
int qor_scalar_exists(qor_qorfile_t *qorfile, const char *name);
/* The register as an opaque handle for the *_handle calls, or NULL. */
void *qor_get_scalar_handle_from_qorfile(const qor_qorfile_t *qorfile, const char *name);

/* ---- Device calls ---- */

/* Writes `value` to the named register on the chips the selector gives.
   A register of 1 to 4 bytes takes the value's low 32 bits and looks at
   nothing above them (0x100000007 writes 7 to a 4-byte register); a wider
   one takes the whole value. What it takes must fit the register's width
   unsigned, or be a negative number of that width sign-extended (every bit
   above the width set, and the width's top bit too); else it is error 119
   and no word of it is written: the register keeps its old value. With the
   cache on, the bytes wait for the next commit. */
void qor_set_scalar(qor_device_handle_t *device, const char *name, uint64_t value,
                    qor_fpga_t which_chip);
/* Converts `value` to the register's hardware type first (error 141). */
void qor_set_scalar_f(qor_device_handle_t *device, const char *name, double value,
                      qor_fpga_t which_chip);
/* As qor_set_scalar for a handle from qor_get_scalar_handle(); `name` only
   names it in messages. A NULL handle is error 117. */
void qor_set_scalar_handle(qor_device_handle_t *device, void *handle, const char *name,
                           uint64_t value, qor_fpga_t which_chip);
void qor_set_scalar_handle_f(qor_device_handle_t *device, void *handle, const char *name,
                             double value, qor_fpga_t which_chip);
/* The register's handle; NULL after an error. */
void *qor_get_scalar_handle(qor_device_handle_t *device, const char *name);
/* The register's name; NULL after an error. */
const char *qor_get_scalar_name_handle(qor_device_handle_t *device, void *handle);
/* The register's type; hwBits(0) after an error. */
HWType qor_get_scalar_type(qor_device_handle_t *device, const char *name);
HWType qor_get_scalar_type_handle(qor_device_handle_t *device, void *handle);
/* The register's byte address; 0xFFFFFFFF after an error. */
uint32_t qor_get_scalar_address(qor_device_handle_t *device, const char *name);
/* The device's value of the register (cached writes not yet committed are
   not seen); 0xFFFFFFFF after an error. */
uint64_t qor_read_scalar(qor_device_handle_t *device, const char *name,
                         qor_fpga_t which_chip);
/* The value read back through the register's hardware type; 0.0 after an
   error. */
double qor_read_scalar_f(qor_device_handle_t *device, const char *name,
                         qor_fpga_t which_chip);
/* The bits of a bit field, in the low bits of the result; a field of width
   0 reads nothing and gives 0; 0xFFFFFFFF after an error. */
uint64_t qor_read_scalar_bitfield(qor_device_handle_t *device, const char *reg_name,
                                  const char *bf_name, qor_fpga_t which_chip);
/* Switches the write cache on or off; switching it off commits first. */
void qor_set_enable_scalar_input_cache(qor_device_handle_t *device, uint8_t enable);
/* Writes every cached byte that changed since the last commit. */
void qor_commit_scalar_input_cache(qor_device_handle_t *device);

#ifdef __cplusplus
}
#endif

#endif
