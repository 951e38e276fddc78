/*
 * Normal quantiles scaled by the shared mu and sig. qor_inverse_cdf maps p through qor_inverfc.
 * Outside the library build, two rational approximations evaluate the same quantile from the
 * coefficient tables a, b, c and d: one region at a time, or with every power of q shared. Every
 * quantile call reads mu and sig when it runs, so qor_init_mu_sig must come first for anything
 * other than mean 0 and deviation 1.
 */
#include "qor_inverse_cdf.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "qor_erf.h"

/* Zero-initialised as a variable of static storage, so the mean starts at 0. */
long double mu;
long double sig = 1.0L;

/* Margin of every comparison against a bound. */
static const long double epsilon = 1e-16L;

void qor_init_mu_sig(long double new_mu, long double new_sig)
{
  mu = new_mu;
  sig = new_sig;
}

long double qor_get_mu(void) { return mu; }

long double qor_get_sig(void) { return sig; }

long double qor_inverse_cdf(long double p)
{
  if (p < -epsilon) {
    fprintf(stderr,
            "[%s:%d]: invcdf's argument p[ = %Lg ] is not valid, should between (0.0, 1.0)\n",
            __FILE__, __LINE__, p);
    exit(1);
  }
  if (p - 1.0L > epsilon) {
    fprintf(stderr,
            "[%s:%d]: invcdf's argument p[ = %Lg ] is not valid, should between (0.0, 1.0)\n",
            __FILE__, __LINE__, p);
    exit(1);
  }
  /* 1.41421356237309505 is sqrt(2): z(p) = -sqrt(2) * inverfc(2p). */
  long double factor = sig * -1.41421356237309505L;
  /* With sig = 1 and mu = 0, p = 0.975 gives inverfc(1.95) of about -1.386 and so about 1.96,
     while p = 0.5 gives inverfc(1) = 0 and so exactly mu. */
  return factor * qor_inverfc(p + p) + mu;
}

#ifndef QOR_NORMQUANT_LIBRARY

/* The coefficients of the rational approximation, indexed from 1 as they
   are published: A(r) / B(r) in the central region, C(q) / D(q) in the
   tails. */
static const long double a[7] = {0.0L,
                                 -3.969683028665376e+01L, 2.209460984245205e+02L,
                                 -2.759285104469687e+02L, 1.383577518672690e+02L,
                                 -3.066479806614716e+01L, 2.506628277459239e+00L};
static const long double b[6] = {0.0L,
                                 -5.447609879822406e+01L, 1.615858368580409e+02L,
                                 -1.556989798598866e+02L, 6.680131188771972e+01L,
                                 -1.328068155288572e+01L};
static const long double c[7] = {0.0L,
                                 -7.784894002430293e-03L, -3.223964580411365e-01L,
                                 -2.400758277161838e+00L, -2.549732539343734e+00L,
                                 4.374664141464968e+00L,  2.938163982698783e+00L};
static const long double d[5] = {0.0L,
                                 7.784695709041462e-03L, 3.224671290700398e-01L,
                                 2.445134137142996e+00L, 3.754408661907416e+00L};

/* Upper edge of the lower tail; the upper tail of qor_acklam_inverse_cdf starts at 1 - p_low. */
static const long double p_low = 0.02425L;

long double qor_acklam_inverse_cdf(long double p)
{
  long double p_high = 1.0L - p_low;
  long double x = 0.0L;
  /* The regions are tested in turn; where two overlap within the margin,
     the later one wins. */
  if (p > epsilon && p - p_low < epsilon) {
    long double q = sqrtl(-2.0L * logl(p));
    x = (((((c[1] * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) * q + c[6]) /
        ((((d[1] * q + d[2]) * q + d[3]) * q + d[4]) * q + 1.0L);
  }
  /* At p = p_low both the lower and the central tests hold, so the central formula overwrites x; a
     p that passes no test leaves x at 0 and the result at mu. */
  if (p_low - p <= epsilon && p - p_high <= epsilon) {
    long double q = p - 0.5L;
    long double r = q * q;
    x = (((((a[1] * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * r + a[6]) * q /
        (((((b[1] * r + b[2]) * r + b[3]) * r + b[4]) * r + b[5]) * r + 1.0L);
  }
  if (p_high - p < epsilon && p - 1.0L < epsilon) {
    /* This region takes its logarithm in double precision. */
    long double q = sqrt(-2.0 * log((double)(1.0L - p)));
    /* The lower-tail formula mirrored about 1/2: q comes from 1 - p and the quotient is negated. */
    x = -(((((c[1] * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) * q + c[6]) /
        ((((d[1] * q + d[2]) * q + d[3]) * q + d[4]) * q + 1.0L);
  }
  return sig * x + mu;
}

long double qor_acklam_opt_inverse_cdf(long double p)
{
  const long double p_high = 0.97575L;
  /* Neither flag set means the lower tail. The central flag is checked first, so at a boundary
     that both tests accept, the central result is returned. */
  int is_central_region = p_low - p <= epsilon && p - p_high <= epsilon;
  int is_upper_region = p_high - p < epsilon && p - 1.0L < epsilon;
  long double pp = is_upper_region ? 1.0L - p : p;
  long double q = is_central_region ? p - 0.5L : sqrtl(-2.0L * logl(pp));
  long double q2 = q * q, q3 = q2 * q, q4 = q3 * q, q5 = q4 * q;
  long double q6 = q3 * q3, q7 = q4 * q3, q8 = q4 * q4, q9 = q5 * q4, q10 = q5 * q5;
  long double q11 = q5 * q5 * q;
  /* Both rational functions are the expanded forms of the Horner sums above. The central one is q
     times a polynomial in q squared, hence its odd numerator powers and even denominator powers. */
  long double bnd_diviend = c[1] * q5 + c[2] * q4 + c[3] * q3 + c[4] * q2 + c[5] * q + c[6];
  long double bnd_divisor = d[1] * q4 + d[2] * q3 + d[3] * q2 + d[4] * q + 1.0L;
  long double central_diviend =
      a[1] * q11 + a[2] * q9 + a[3] * q7 + a[4] * q5 + a[5] * q3 + a[6] * q;
  long double central_divisor =
      b[1] * q10 + b[2] * q8 + b[3] * q6 + b[4] * q4 + b[5] * q2 + 1.0L;
  long double bnd_result = bnd_diviend / bnd_divisor;
  if (is_upper_region)
    bnd_result = -bnd_result;
  long double central_result = central_diviend / central_divisor;
  long double final_result = is_central_region ? central_result : bnd_result;
  return sig * final_result + mu;
}

#endif
