/*
 * Builds HWType descriptions of hardware number formats and wraps the internal conversions between
 * host doubles and hardware bit patterns; after each conversion the device's error handler runs
 * before the result is returned.
 */
#include "type_conversion.h"

#include <limits.h>

#include "error_handling.h"
#include "error_handling_internal.h"
#include "type_conversion_internal.h"

/* The three integer arguments mean different things per kind: for HWFIX they are integer width,
   fraction width and sign mode, for HWFLOAT exponent and mantissa widths, and for every other kind
   only the first is used as the bit width. */
static HWType make_type(TypeID id, int a, int b, int c)
{
  HWType type = {0};
  type.id = id;
  switch (id) {
  case HWFIX:
    type.type.hwfix.integer_bits = a;
    type.type.hwfix.fraction_bits = b;
    type.type.hwfix.signmode = (SignMode)c;
    break;
  case HWFLOAT:
    type.type.hwfloat.exponent_bits = a;
    type.type.hwfloat.mantissa_bits = b;
    break;
  default:
    type.type.hwbits.bits = a;
    break;
  }
  return type;
}

HWType hwBits(int bits) { return make_type(HWBITS, bits, 0, 0); }
HWType hwUInt(int bits) { return make_type(HWUINT, bits, 0, 0); }
HWType hwInt(int bits) { return make_type(HWINT, bits, 0, 0); }

HWType hwFix(int integer_bits, int fraction_bits, SignMode signmode)
{
  return make_type(HWFIX, integer_bits, fraction_bits, signmode);
}

HWType hwOffsetFix(int bits, int offset, SignMode signmode)
{
  /* Sums are taken in long long so neither bits + offset nor -offset can overflow int; for example
     bits 16, offset -4 gives 12 integer and 4 fraction bits, while offset INT_MIN makes the
     fraction width too large and yields the zero-width type. */
  long long integer_bits = (long long)bits + offset;
  long long fraction_bits = -(long long)offset;
  if (integer_bits < INT_MIN || integer_bits > INT_MAX || fraction_bits > INT_MAX)
    return make_type(HWFIX, 0, 0, signmode);
  return make_type(HWFIX, (int)integer_bits, (int)fraction_bits, signmode);
}

HWType hwFloat(int exponent_bits, int mantissa_bits)
{
  return make_type(HWFLOAT, exponent_bits, mantissa_bits, 0);
}

uint64_t qor_convert_type(qor_device_handle_t *device, double input, HWType target)
{
  /* The handler runs even after a successful conversion, so errors the call recorded on the handle
     are dealt with before the bits are returned. */
  uint64_t bits = qor_jorl_convert_type(device, input, target);
  qor_jorl_handle_errors(device);
  return bits;
}

double qor_unconvert_type(qor_device_handle_t *device, uint64_t input, HWType source)
{
  double value = qor_jorl_unconvert_type(device, input, source);
  qor_jorl_handle_errors(device);
  return value;
}
