/*
 * Matrix routines on one-based arrays, whose indices run from 1 to n. qor_ludcmp factors a copy of
 * a matrix into combined lower and upper parts with scaled partial pivoting, recording the row
 * exchanges in indx and their parity in d. qor_det_matrix and qor_inverse_matrix must then be
 * given that same factor, d and indx. A failed allocation or a singular row ends the process
 * through qor_error.
 */
#include "qor_matrix.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Smallest absolute value a row maximum or a pivot may have. */
#define SMALL 1e-8
/* What a smaller pivot is replaced by. */
#define TINY 1e-20

void qor_error(const char *error_text)
{
  fprintf(stderr, "Run-time error...\n");
  fprintf(stderr, "%s\n", error_text);
  fprintf(stderr, "...now exiting to system...\n");
  exit(1);
}

double *qor_vector(int64_t nl, int64_t nh)
{
  /* nh - nl + 2 elements: the spare one ahead of nl, then nl to nh. */
  __int128 count = (__int128)nh - nl + 2;
  /* The 128-bit count keeps nh - nl + 2 from overflowing; qor_vector(1, n) allocates n + 1 doubles
     and returns the block itself, valid at 0 to n. */
  if (count < 1 || count > (__int128)(SIZE_MAX / sizeof(double)))
    qor_error("allocation failure in vector()");
  double *v = malloc((size_t)count * sizeof *v);
  if (v == NULL)
    qor_error("allocation failure in vector()");
  return v - nl + 1;
}

void qor_free_vector(double *v, int64_t nl, int64_t nh)
{
  (void)nh;
  /* Undoes the offset of qor_vector, so nl must match the one it was given. */
  free(v + nl - 1);
}

void qor_ludcmp(double **input_m, double **dcmp_m, int n, int *indx, double *d)
{
  double **a = dcmp_m;
  for (int i = 1; i <= n; i++)
    memcpy(a[i], input_m[i], (size_t)(n + 1) * sizeof a[i][0]);
  double *vv = qor_vector(1, n);
  *d = 1.0;
  int imax = 0;
  for (int i = 1; i <= n; i++) {
    double big = 0.0;
    for (int j = 1; j <= n; j++)
      if (fabs(a[i][j]) > big)
        big = fabs(a[i][j]);
    if (big < SMALL)
      qor_error("Singular matrix in routine qor_ludcmp");
    /* vv holds each row's scale, the reciprocal of its largest magnitude, so candidate pivots are
       compared relative to their own rows. */
    vv[i] = 1.0 / big;
  }
  for (int j = 1; j <= n; j++) {
    for (int i = 1; i < j; i++) {
      double sum = a[i][j];
      for (int k = 1; k < i; k++)
        sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double big = 0.0;
    for (int i = j; i <= n; i++) {
      double sum = a[i][j];
      for (int k = 1; k < j; k++)
        sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      /* A later row wins a tie. */
      double dum = vv[i] * fabs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= n; k++) {
        double dum = a[imax][k];
        a[imax][k] = a[j][k];
        a[j][k] = dum;
      }
      *d = -(*d);
      /* The scale of row j follows it to row imax; vv[j] is not read again, since later columns
         only scan rows after j. */
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    /* A near-zero pivot is replaced so that the division below stays finite. For [[0,1],[1,0]] the
       rows swap, d becomes -1, the diagonal is 1 and 1, and qor_det_matrix returns -1. */
    if (fabs(a[j][j]) < SMALL)
      a[j][j] = TINY;
    if (j != n) {
      double dum = 1.0 / a[j][j];
      for (int i = j + 1; i <= n; i++)
        a[i][j] *= dum;
    }
  }
  qor_free_vector(vv, 1, n);
}

void qor_lubksb(double **a, int n, int *indx, double *b)
{
  int ii = 0;
  for (int i = 1; i <= n; i++) {
    int ip = indx[i];
    double sum = b[ip];
    b[ip] = b[i];
    /* ii is the first index whose right-hand side is nonzero, so leading zeros, as in the unit
       columns of qor_inverse_matrix, skip the inner sum. */
    if (ii != 0)
      for (int j = ii; j <= i - 1; j++)
        sum -= a[i][j] * b[j];
    else if (sum != 0.0) /* true for a NaN too */
      ii = i;
    b[i] = sum;
  }
  for (int i = n; i >= 1; i--) {
    double sum = b[i];
    for (int j = i + 1; j <= n; j++)
      sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

void qor_inverse_matrix(double **dcmp_input_m, double **inverse_m, int *indx, int N)
{
  double *col = qor_vector(1, N);
  for (int j = 1; j <= N; j++) {
    for (int i = 1; i <= N; i++)
      col[i] = 0.0;
    col[j] = 1.0;
    qor_lubksb(dcmp_input_m, N, indx, col);
    for (int i = 1; i <= N; i++)
      inverse_m[i][j] = col[i];
  }
  qor_free_vector(col, 1, N);
}

double qor_det_matrix(double **dcmp_input_m, double d, int N)
{
  for (int j = 1; j <= N; j++)
    d *= dcmp_input_m[j][j];
  return d;
}

void qor_transpose_matrix(double **input_matrix, double **trans_matrix, int N)
{
  for (int i = 1; i <= N; i++)
    for (int j = 1; j <= N; j++)
      trans_matrix[j][i] = input_matrix[i][j];
}

void qor_mul_matrix(double **a, double **b, double **c, int ar, int ac, int br, int bc,
                    int cr, int cl)
{
  (void)cr;
  (void)cl;
  if (ar <= 0 || bc <= 0 || ac != br) {
    puts("multiplication is error!");
    return;
  }
  for (int i = 1; i <= ar; i++)
    for (int j = 1; j <= bc; j++) {
      double sum = 0.0;
      for (int k = 1; k <= br; k++)
        sum += a[i][k] * b[k][j];
      c[i][j] = sum;
    }
}

void qor_minus_identity_matrix(double **input_m, int N)
{
  for (int i = 1; i <= N; i++)
    input_m[i][i] -= 1.0;
}

void is_matrix_equal(double **a, double **b, int N)
{
  int differ = 0;
  for (int i = 1; i <= N; i++)
    for (int j = 1; j <= N; j++) {
      double err = fabs(a[i][j] - b[i][j]);
      if (err > 1e-10) {
        printf("[i=%d, j = %d]: a = %.10f, b = %.10f, err=%.10f\n", i, j, a[i][j], b[i][j], err);
        differ = 1;
      }
    }
  puts(differ ? "a and b is not equal" : "a and b is equal");
}
