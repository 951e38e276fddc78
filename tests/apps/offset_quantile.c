/*
 * A normal quantile that lies 5e-8 above the library's: linked, or loaded
 * as libnormquant.so, in place of the library's own, it makes every result
 * of an exact design differ from the program's expected value by 5e-8,
 * between the two editions' tolerances (1e-8 and 1e-7).
 */
#include "qor_inverse_cdf.h"

/* The library's quantile, compiled under this name beside this file. */
long double exact_qor_inverse_cdf(long double p);

long double qor_inverse_cdf(long double p) { return exact_qor_inverse_cdf(p) + 5e-8L; }
