/*
 * Quantiles of the normal distribution with a process-wide mean and
 * standard deviation, in extended precision. Single-threaded: `mu` and
 * `sig` are plain variables read by every quantile call.
 */
#ifndef QOR_INVERSE_CDF_H
#define QOR_INVERSE_CDF_H

#ifdef __cplusplus
extern "C" {
#endif

/* The mean (0 until set) and the standard deviation (1 until set). */
extern long double mu;
extern long double sig;

/* Sets mu and sig; any values are taken, a zero or negative sig included. */
void qor_init_mu_sig(long double new_mu, long double new_sig);
long double qor_get_mu(void);
long double qor_get_sig(void);

/* mu + sig * z(p), z the standard normal quantile through qor_inverfc(2p).
   Requires: 0 <= p <= 1 (0 and 1 give NaN); p below -1e-16
   or more than 1e-16 above 1 prints why on standard error and ends the
   process with status 1. */
long double qor_inverse_cdf(long double p);

/* Not in libnormquant. sig * x + mu with x from the three-region rational approximation of the
   standard normal quantile (relative error below 1.15e-9); the upper
   region takes its logarithm in double precision. Checks nothing: p at or
   below 1e-16, or at or above 1 + 1e-16, gives mu. */
long double qor_acklam_inverse_cdf(long double p);
/* The same approximation from one shared set of powers of q, both rational
   functions evaluated on every call; p <= 0, p = 1 and p >= 1 + 1e-16 give
   NaN. */
long double qor_acklam_opt_inverse_cdf(long double p);

#ifdef __cplusplus
}
#endif

#endif
