/*
 * Inverse of the complementary error function in extended precision, for
 * the demo programs and the normal-quantile library. Single-threaded: the
 * term count is read from the environment on every call.
 */
#ifndef QOR_ERF_H
#define QOR_ERF_H

#ifdef __cplusplus
extern "C" {
#endif

/* The x with erfc(x) = p, from a first guess refined by two Halley steps.
   The series of erfc sums the number of Chebyshev terms given by the
   environment variable N_COF (a text that is no number counts as 0; 0 and 1
   keep the first term only; above 28 counts as 28; unset means 28), except
   in libnormquant, which always sums all 28. 0 and 2 give NaN (negated for
   2). Requires: 0 < p < 2; p - 2 >= 1e-16 or p <= -1e-16 prints why on
   standard error and ends the process with status 1. */
long double qor_inverfc(long double p);

#ifdef __cplusplus
}
#endif

#endif
