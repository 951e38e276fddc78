#include "type_conversion_internal.h"

#include <math.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"

static const double TWO_POW_63 = 9223372036854775808.0;
static const double TWO_POW_64 = 18446744073709551616.0;

/* Shifts that give 0 when every bit leaves the word, so no width in a
   descriptor can make them undefined. */
static uint64_t shl(uint64_t x, int n) { return n < 0 || n >= 64 ? 0 : x << n; }
static uint64_t shr(uint64_t x, int n) { return n < 0 || n >= 64 ? 0 : x >> n; }
static uint64_t low_mask(int n) { return n >= 64 ? ~0ULL : n <= 0 ? 0 : (1ULL << n) - 1; }

int64_t qor_jorl_double_to_int64(double value)
{
  if (!(value >= -TWO_POW_63 && value < TWO_POW_63))
    return (int64_t)QOR_INTEGER_INDEFINITE;
  return (int64_t)value;
}

uint64_t qor_jorl_double_to_uint64(double value)
{
  if (value >= 0.0 && value < TWO_POW_64)
    return (uint64_t)value;
  if (value >= -TWO_POW_63 && value < 0.0)
    return (uint64_t)(int64_t)value;
  return QOR_INTEGER_INDEFINITE;
}

int qor_jorl_float_widths_supported(int exponent_bits, int mantissa_bits)
{
  return exponent_bits >= 1 && mantissa_bits >= 1 && exponent_bits <= 64 - mantissa_bits;
}

int qor_jorl_type_widths_supported(HWType type)
{
  switch (type.id) {
  case HWFIX: {
    long long width = (long long)type.type.hwfix.integer_bits + type.type.hwfix.fraction_bits;
    return width >= 1 && width <= 64;
  }
  case HWFLOAT:
    return qor_jorl_float_widths_supported(type.type.hwfloat.exponent_bits,
                                           type.type.hwfloat.mantissa_bits);
  default:
    return 1;
  }
}

uint64_t ConvertBetweenFloatRepresentations(uint64_t input, int se, int sm, int te, int tm)
{
  /* With both formats within 64 bits every width sum below stays within
     [-64, 64] and every exponent within the int64_t range. */
  if (!qor_jorl_float_widths_supported(se, sm) || !qor_jorl_float_widths_supported(te, tm))
    return 0;
  uint64_t sign = shr(input, se + sm - 1) & 1;
  uint64_t exponent = shr(input, sm - 1) & low_mask(se);
  uint64_t fraction = input & low_mask(sm - 1);
  uint64_t target_ones = low_mask(te);
  uint64_t result = shl(sign, te + tm - 1);
  uint64_t infinity = result | shl(target_ones, tm - 1);

  if (exponent == 0)
    return result;
  if (exponent == low_mask(se))
    return infinity | (fraction != 0 ? shl(1, tm - 2) : 0);

  int s = (sm - 1) - (tm - 1) - 1;
  /* The source bias comes off first: the field of a 63-bit exponent plus
     the target bias would not fit. */
  int64_t new_exponent = (int64_t)exponent - (int64_t)shl(1, se - 1) + (int64_t)shl(1, te - 1);
  /* The rounding below carries out of the fraction. */
  if (s >= 0 && shr(fraction, s) == low_mask(tm))
    new_exponent += 1;
  if (new_exponent <= 0)
    return result;
  if (new_exponent >= (int64_t)target_ones)
    return infinity;

  uint64_t shifted = s > 0 ? shr(fraction, s) : shl(fraction, -s);
  if (shifted & 1)
    shifted += 2;
  shifted = (shifted >> 1) & low_mask(tm - 1);
  return result | shl((uint64_t)new_exponent, tm - 1) | shifted;
}

static int is_double(int exponent_bits, int mantissa_bits)
{
  return exponent_bits == 11 && mantissa_bits == 53;
}

static uint64_t bits_of(double value)
{
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static double double_of(uint64_t bits)
{
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* Unknown kinds and widths outside what the conversions support fail alike. */
static void report_unknown_type(qor_device_handle_t *device)
{
  if (device != NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_CONVERSION_TARGET,
                     "Unrecognised target type in type conversion.");
}

uint64_t qor_jorl_convert_type(qor_device_handle_t *device, double input, HWType target)
{
  if (device != NULL && qor_jorl_check_for_errors(device))
    return QOR_CONVERT_TYPE_FAILURE;
  if (!qor_jorl_type_widths_supported(target)) {
    report_unknown_type(device);
    return QOR_CONVERT_TYPE_FAILURE;
  }
  switch (target.id) {
  case HWBITS:
    return bits_of(input);
  case HWUINT:
    return qor_jorl_double_to_uint64(input);
  case HWINT:
    return (uint64_t)qor_jorl_double_to_int64(input);
  case HWFIX: {
    double scaled = round(ldexp(input, target.type.hwfix.fraction_bits));
    if (target.type.hwfix.signmode == TWOSCOMPLEMENT)
      return (uint64_t)qor_jorl_double_to_int64(scaled);
    return qor_jorl_double_to_uint64(scaled);
  }
  case HWFLOAT: {
    HWFloat f = target.type.hwfloat;
    if (is_double(f.exponent_bits, f.mantissa_bits))
      return bits_of(input);
    return ConvertBetweenFloatRepresentations(bits_of(input), 11, 53, f.exponent_bits,
                                              f.mantissa_bits);
  }
  }
  report_unknown_type(device);
  return QOR_CONVERT_TYPE_FAILURE;
}

/* Requires: a width of 1 to 64 bits, so the sign bit lies in the word. */
static double fixed_to_double(uint64_t input, HWFix fix)
{
  int sign_position = fix.integer_bits + fix.fraction_bits - 1;
  /* A long double holds every 64-bit integer and every power of two of a
     width's reach, so the one rounding is the final one to double. */
  long double value = (long double)input;
  if (fix.signmode == TWOSCOMPLEMENT && (shr(input, sign_position) & 1)) {
    /* Sign-extended, the value is minus 2^position less the bits below
       it: a magnitude from 1 to 2^63, exact in 64 bits. */
    uint64_t magnitude = shl(1, sign_position) - (input & low_mask(sign_position));
    value = -(long double)magnitude;
  }
  return (double)ldexpl(value, -fix.fraction_bits);
}

double qor_jorl_unconvert_type(qor_device_handle_t *device, uint64_t input, HWType source)
{
  if (device != NULL && qor_jorl_check_for_errors(device))
    return 0.0;
  if (!qor_jorl_type_widths_supported(source)) {
    report_unknown_type(device);
    return 0.0;
  }
  switch (source.id) {
  case HWBITS:
    return double_of(input);
  case HWUINT:
    return (double)input;
  case HWINT:
    return (double)(int64_t)input;
  case HWFIX:
    return fixed_to_double(input, source.type.hwfix);
  case HWFLOAT: {
    HWFloat f = source.type.hwfloat;
    if (is_double(f.exponent_bits, f.mantissa_bits))
      return double_of(input);
    return double_of(ConvertBetweenFloatRepresentations(input, f.exponent_bits,
                                                        f.mantissa_bits, 11, 53));
  }
  }
  report_unknown_type(device);
  return 0.0;
}
