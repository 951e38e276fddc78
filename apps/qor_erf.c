#include "qor_erf.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "qor_erf_cof.h"

#define NCOF ((int)(sizeof cof / sizeof cof[0]))

/* Margin of every comparison against a bound. */
static const long double epsilon = 1e-16L;

/* erfc(z) for z >= 0 from the first N_COF Chebyshev terms, summed by
   Clenshaw's recurrence in ty = 4t - 2 with t = 2 / (2 + z). */
static long double qor_erfccheb(long double z, int N_COF)
{
  if (z < -epsilon) {
    fprintf(stderr, "[%s:%d] :erfccheb requires nonnegative argument\n", __FILE__, __LINE__);
    exit(1);
  }
  long double t = 2.0L / (2.0L + z);
  long double ty = 4.0L * t - 2.0L;
  long double d = 0.0L, dd = 0.0L;
  for (int j = N_COF - 1; j > 0; j--) {
    long double tmp = d;
    d = ty * d - dd + cof[j];
    dd = tmp;
  }
  return t * expl(-z * z + 0.5L * (cof[0] + ty * d) - dd);
}

/* erfc(x) for any x; arguments within the margin of 0 take the reflected
   branch. */
static long double qor_erfc(long double x, int N_COF)
{
  if (x >= epsilon)
    return qor_erfccheb(x, N_COF);
  return 2.0L - qor_erfccheb(-x, N_COF);
}

/* Number of series terms: N_COF from the environment, at most the table's
   length. */
static int series_length(void)
{
#ifdef QOR_NORMQUANT_LIBRARY
  return NCOF;
#else
  const char *text = getenv("N_COF");
  if (text == NULL)
    return NCOF;
  long count = strtol(text, NULL, 10);
  return count > NCOF ? NCOF : (int)(count < 0 ? 0 : count);
#endif
}

long double qor_inverfc(long double p)
{
  if (p - 2.0L >= epsilon) {
    fprintf(stderr,
            "[%s:%d]: inverfc's argument p[ = %Lg] is too large, should between (0.0, 2.0)\n",
            __FILE__, __LINE__, p);
    exit(1);
  } else if (p <= -epsilon) {
    fprintf(stderr,
            "[%s:%d]: inverfc's argument p[ = %Lg ] should not be negative number, should "
            "between (0.0, 2.0)\n",
            __FILE__, __LINE__, p);
    exit(1);
  }
  int lower = p - 1.0L < epsilon;
  long double pp = lower ? p : 2.0L - p;
  long double t = sqrtl(-2.0L * logl(pp / 2.0L));
  long double x =
      -0.70711L * ((2.30753L + t * 0.27061L) / (1.0L + t * (0.99229L + t * 0.04481L)) - t);
  int n_cof = series_length();
  for (int step = 0; step < 2; step++) {
    long double err = qor_erfc(x, n_cof) - pp;
    /* 1.12837916709551257 is 2 / sqrt(pi). */
    x += err / (1.12837916709551257L * expl(-x * x) - x * err);
  }
  return lower ? x : -x;
}
