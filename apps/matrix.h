/*
 * Dense square-matrix routines on zero-based blocks: an n by n matrix is
 * one contiguous row-major block of doubles, element (i, j) at i*n + j.
 */
#ifndef MATRIX_H
#define MATRIX_H

#ifdef __cplusplus
extern "C" {
#endif

/* The determinant by cofactor expansion along row 0 (n! products; meant
   for small n). 0.0 for n <= 0; NaN, after "out of memory!" on standard
   output, when the scratch of a minor cannot be allocated. */
double matrix_determinant(const double *matrix, int n);
/* Replaces `m1` by its inverse (Gauss-Jordan with full pivoting). Returns 1,
   or 0 after printing "out of memory!" or, when a pivot is at most 1e-8 in
   absolute value, "invers is not availble!"; the matrix is then left partly
   transformed. */
int matrix_inverse(double *m1, int n);
/* Writes the n by m transpose of the m by n block `matrixA` to `matrixAT`. */
void matrix_transpose(const double *matrixA, double *matrixAT, int m, int n);
/* Self-test: prints a fixed 3 by 3 matrix, its determinant, its transpose
   and its inverse on standard output; returns 0. */
int __main(void);

#ifdef __cplusplus
}
#endif

#endif
