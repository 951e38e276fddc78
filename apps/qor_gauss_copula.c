#include "qor_gauss_copula.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "qor_inverse_cdf.h"
#include "qor_matrix.h"
#include "qor_utils.h"

/* The determinant message carries a fixed line number that callers match. */
#define DETERMINANT_FAILURE_LINE 72

/* The work space of one evaluation: one-based matrices and the permutation
   of the decomposition. */
struct work_space {
  double **dcmp_corr_matrix;    /* n by n */
  double **inverse_cdf_value;   /* n by 1 */
  double **inverse_corr_matrix; /* n by n */
  double **c;                   /* n by 1 */
  double **trans_inverse_cdf;   /* 1 by n */
  double **matrix_mul_result;   /* 1 by 1 */
  int *indx;                    /* n + 1 */
};

static void release(struct work_space *w, uint32_t n)
{
  qor_free_double_matrix(&w->inverse_cdf_value, n);
  qor_free_double_matrix(&w->trans_inverse_cdf, 1);
  qor_free_double_matrix(&w->matrix_mul_result, 1);
  qor_free_double_matrix(&w->dcmp_corr_matrix, n);
  qor_free_double_matrix(&w->inverse_corr_matrix, n);
  qor_free_double_matrix(&w->c, n);
  free(w->indx);
  w->indx = NULL;
}

/* Allocates all of the work space up front, so that a failure leaves
   nothing half-done; returns 0, or 1 with everything released. */
static int allocate(struct work_space *w, uint32_t n)
{
  *w = (struct work_space){0};
  w->indx = malloc(((size_t)n + 1) * sizeof *w->indx);
  if (w->indx == NULL)
    fprintf(stderr, "[%s:%d]: Memory allocation failed.\n", __FILE__, __LINE__);
  if (w->indx == NULL || qor_alloc_double_matrix(&w->dcmp_corr_matrix, n, n) != 0 ||
      qor_alloc_double_matrix(&w->inverse_cdf_value, n, 1) != 0 ||
      qor_alloc_double_matrix(&w->inverse_corr_matrix, n, n) != 0 ||
      qor_alloc_double_matrix(&w->c, n, 1) != 0 ||
      qor_alloc_double_matrix(&w->trans_inverse_cdf, 1, n) != 0 ||
      qor_alloc_double_matrix(&w->matrix_mul_result, 1, 1) != 0) {
    release(w, n);
    return 1;
  }
  return 0;
}

double qor_gauss_copula(double **corr_matrix, double *u, int corr_dim_len, int u_len)
{
  /* Every product below needs one length; unequal ones would leave the
     first product unset and let the second read past it. */
  if (u_len != corr_dim_len || corr_dim_len < 0) {
    puts("multiplication is error!");
    return NAN;
  }
  int n = corr_dim_len;
  struct work_space w;
  if (allocate(&w, (uint32_t)n) != 0)
    return NAN;

  print_matrix(corr_matrix, n, n, "Correlation Matrix");
  double d;
  qor_ludcmp(corr_matrix, w.dcmp_corr_matrix, n, w.indx, &d);
  double det_value = qor_det_matrix(w.dcmp_corr_matrix, d, n);
  double det_root_value = sqrt(det_value);
  double root_reverse_value = 1.0 / det_root_value;
  if (det_value < 1e-8) {
    fprintf(stderr, "Error==> [%s:%d]: Correlation matrix's Determinant value should > 0\n",
            __FILE__, DETERMINANT_FAILURE_LINE);
    release(&w, (uint32_t)n);
    return INFINITY;
  }
  print_value(det_value, "det_value");
  print_value(det_root_value, "det squre root value");
  print_value(root_reverse_value, "det squre root reverse value ");

  for (int i = 1; i <= u_len; i++)
    w.inverse_cdf_value[i][1] = (double)qor_inverse_cdf((long double)u[i]);
  print_vector(u, (uint32_t)u_len, "Probablity values");
  print_matrix(w.inverse_cdf_value, u_len, 1, "Inverse CDF Values");

  qor_inverse_matrix(w.dcmp_corr_matrix, w.inverse_corr_matrix, w.indx, n);
  print_matrix(w.inverse_corr_matrix, n, n, "Inverse matrix of correlation matrix");
  qor_minus_identity_matrix(w.inverse_corr_matrix, n);
  print_matrix(w.inverse_corr_matrix, n, n, "Inverse matrix - E");

  qor_mul_matrix(w.inverse_corr_matrix, w.inverse_cdf_value, w.c, n, n, u_len, 1, n, 1);
  print_matrix(w.c, n, 1, "[Corr_Matrix - E] * [Inverse_cdf_Value] Result");

  for (int i = 1; i <= u_len; i++)
    w.trans_inverse_cdf[1][i] = w.inverse_cdf_value[i][1];
  print_matrix(w.trans_inverse_cdf, 1, u_len, "Transpose result of inverse cdf");

  qor_mul_matrix(w.trans_inverse_cdf, w.c, w.matrix_mul_result, 1, u_len, u_len, 1, 1, 1);
  print_matrix(w.matrix_mul_result, 1, 1, "[Trans_inverse_cdf] * [Intermediate result Matrix]");

  double exp_power = -0.5 * w.matrix_mul_result[1][1];
  print_value(exp_power, "exp power value");
  double gauss_copula_value = exp(exp_power) * root_reverse_value;
  release(&w, (uint32_t)n);
  return gauss_copula_value;
}
