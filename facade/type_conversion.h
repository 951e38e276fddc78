/*
 * Hardware types of registers and memories, and the conversion between
 * the host's doubles and the bit patterns the hardware holds. Results are
 * not reduced to the type's width: callers mask them.
 */
#ifndef KELVRA_TYPE_CONVERSION_H
#define KELVRA_TYPE_CONVERSION_H

#include <stdint.h>

#include "qor_device_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HWBITS = 0, HWUINT = 1, HWINT = 2, HWFIX = 3, HWFLOAT = 4 } TypeID;
typedef enum { UNSIGNED = 0, TWOSCOMPLEMENT = 1 } SignMode;

typedef struct HWBits { int bits; } HWBits;
typedef struct HWUInt { int bits; } HWUInt;
typedef struct HWInt { int bits; } HWInt;
typedef struct HWFix {
  int integer_bits;
  int fraction_bits;
  SignMode signmode;
} HWFix;
/* The mantissa width counts the implicit leading bit: a double is 11/53. */
typedef struct HWFloat {
  int exponent_bits;
  int mantissa_bits;
} HWFloat;

/* 16 bytes, passed by value; union words a kind does not use are 0. */
typedef struct HWType {
  TypeID id;
  union {
    HWBits hwbits;
    HWUInt hwuint;
    HWInt hwint;
    HWFix hwfix;
    HWFloat hwfloat;
  } type;
} HWType;

/* Value returned by qor_convert_type for an unknown kind or a handle that
   already holds errors. */
#define QOR_CONVERT_TYPE_FAILURE 0xBAFF1EDULL

HWType hwBits(int bits);
HWType hwUInt(int bits);
HWType hwInt(int bits);
HWType hwFix(int integer_bits, int fraction_bits, SignMode signmode);
/* `bits` bits in all, the lowest of weight 2^offset. When its integer or
   fraction width would not fit an int the type has width 0, which the
   conversions refuse. */
HWType hwOffsetFix(int bits, int offset, SignMode signmode);
HWType hwFloat(int exponent_bits, int mantissa_bits);

/* Bits of `input` in the target type. Integers truncate toward zero;
   fixed point rounds to nearest with halves away from zero; floats narrow
   by rounding on the first dropped bit, with no subnormals (underflow gives
   zero, overflow infinity). NaN and values outside the 64-bit range give
   the integer indefinite 0x8000000000000000 for integer and fixed-point
   targets. `device` may be NULL; with a handle an unknown kind records
   error 135 and the handler runs. A fixed-point type of fewer than 1 or
   more than 64 bits in all, and a float without an exponent or mantissa
   bit or of more than 64 bits, fail as an unknown kind does. */
uint64_t qor_convert_type(qor_device_handle_t *device, double input, HWType target);
/* The value held by `input` in the source type; 0.0 on failure. */
double qor_unconvert_type(qor_device_handle_t *device, uint64_t input, HWType source);

#ifdef __cplusplus
}
#endif

#endif
