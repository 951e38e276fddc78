/*
 * CPU evaluation of the Gaussian copula density, printing each
 * intermediate result on standard output. Single-threaded.
 */
#ifndef QOR_GAUSS_COPULA_H
#define QOR_GAUSS_COPULA_H

#ifdef __cplusplus
extern "C" {
#endif

/* |R|^(-1/2) exp(-1/2 z'(R^-1 - I) z) for the n by n one-based correlation
   matrix R (read only) and z the normal quantiles (qor_inverse_cdf, with the
   library's current mu and sig) of u[1..n]. Returns +infinity, after a
   message on standard error, when the determinant is below 1e-8; returns
   NaN without computing anything when u_len differs from corr_dim_len
   ("multiplication is error!" on standard output) or when its work space
   cannot be allocated. Ends the process, as qor_ludcmp and qor_inverse_cdf
   do, for a singular row or a probability outside [0, 1]. */
double qor_gauss_copula(double **corr_matrix, double *u, int corr_dim_len, int u_len);

#ifdef __cplusplus
}
#endif

#endif
