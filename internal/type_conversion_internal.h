/* Conversions between doubles and hardware bit patterns. */
#ifndef TYPE_CONVERSION_INTERNAL_H
#define TYPE_CONVERSION_INTERNAL_H

#include <stdint.h>

#include "type_conversion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value x86 gives for a double-to-integer conversion out of range. */
#define QOR_INTEGER_INDEFINITE 0x8000000000000000ULL

/* As qor_convert_type / qor_unconvert_type, without running the handler;
   they return the failure value at once while the handle holds errors. */
uint64_t qor_jorl_convert_type(qor_device_handle_t *device, double input, HWType target);
double qor_jorl_unconvert_type(qor_device_handle_t *device, uint64_t input, HWType source);

/* Truncating conversions defined for every double: NaN and values outside
   the target's range give QOR_INTEGER_INDEFINITE; the unsigned one takes
   negative values above -2^63 as their two's-complement pattern. */
int64_t qor_jorl_double_to_int64(double value);
uint64_t qor_jorl_double_to_uint64(double value);

/* Whether the conversions take a type: a fixed-point type of 1 to 64 bits
   in all (integer plus fraction bits, either of them may be negative), a
   float of at least one exponent and one mantissa bit and at most 64 bits.
   The integer and raw-bit kinds ignore their width. Widths are compared
   without arithmetic that could overflow. */
int qor_jorl_type_widths_supported(HWType type);
int qor_jorl_float_widths_supported(int exponent_bits, int mantissa_bits);

/* Re-encodes a float of source widths (se, sm) as one of target widths
   (te, tm); widths count the implicit bit in the mantissa. Narrowing rounds
   on the first dropped bit alone; zero and subnormal inputs give zero.
   Widths that qor_jorl_float_widths_supported refuses give 0. */
uint64_t ConvertBetweenFloatRepresentations(uint64_t input, int se, int sm, int te, int tm);

#ifdef __cplusplus
}
#endif

#endif
