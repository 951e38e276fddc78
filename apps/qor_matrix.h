/*
 * Linear algebra on one-based matrices: a row table of rows+1 row pointers
 * (see qor_utils.h), data in rows and columns 1 to n; row and column 0 carry
 * nothing. Vectors are one-based too (element 0 unused). Single-threaded.
 */
#ifndef QOR_MATRIX_H
#define QOR_MATRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "Run-time error...", the text and "...now exiting to system..." on
   standard error, one line each, and ends the process with status 1. */
void qor_error(const char *error_text) __attribute__((noreturn));
/* A vector of doubles addressed nl to nh, with one spare element ahead of
   nl. Ends the process through qor_error when it cannot be allocated (or
   nh < nl - 1). */
double *qor_vector(int64_t nl, int64_t nh);
/* Releases a vector made by qor_vector with the same bounds. */
void qor_free_vector(double *v, int64_t nl, int64_t nh);

/* LU decomposition with implicit partial pivoting (Crout) of the n by n
   matrix `input_m`, which stays unchanged, into `dcmp_m`: L strictly below
   the diagonal (unit diagonal implied), U on and above, both of the row
   permutation recorded in indx[1..n]; *d is +1.0 or -1.0 by the parity of
   the exchanges. A pivot below 1e-8 in absolute value is replaced by 1e-20.
   Ends the process through qor_error when a row's largest absolute element
   is below 1e-8. */
void qor_ludcmp(double **input_m, double **dcmp_m, int n, int *indx, double *d);
/* Solves A x = b in place of b[1..n] from the decomposition of A. */
void qor_lubksb(double **a, int n, int *indx, double *b);
/* Writes the inverse of the decomposed N by N matrix to `inverse_m`, column
   by column. Ends the process through qor_error when its work vector cannot
   be allocated. */
void qor_inverse_matrix(double **dcmp_input_m, double **inverse_m, int *indx, int N);
/* The determinant: the sign d times the diagonal of the decomposition. */
double qor_det_matrix(double **dcmp_input_m, double d, int N);
/* trans_matrix[j][i] = input_matrix[i][j] for i, j in 1..N. */
void qor_transpose_matrix(double **input_matrix, double **trans_matrix, int N);
/* c = a b for a of ar by ac and b of br by bc; c must be ar by bc (cr and cl
   are not consulted). With ar or bc not positive, or ac != br, prints
   "multiplication is error!" on standard output and leaves c unchanged. */
void qor_mul_matrix(double **a, double **b, double **c, int ar, int ac, int br, int bc,
                    int cr, int cl);
/* Subtracts 1.0 from each diagonal element 1..N. */
void qor_minus_identity_matrix(double **input_m, int N);
/* Prints, on standard output, each element pair that differs by more than
   1e-10, then "a and b is not equal" or "a and b is equal". */
void is_matrix_equal(double **a, double **b, int N);

#ifdef __cplusplus
}
#endif

#endif
