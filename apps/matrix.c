/*
 * Dense square-matrix arithmetic on row-major blocks, with a small self-test. The determinant
 * recurses through freshly allocated minors. The inverse rewrites its argument in place by
 * Gauss-Jordan elimination with full pivoting. The transpose writes a separate block. __main runs
 * the determinant and the transpose before the inverse, so both read the input before it is
 * overwritten.
 */
#include "matrix.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

double matrix_determinant(const double *matrix, int n)
{
  if (n == 1)
    return matrix[0];
  if (n <= 0)
    return 0.0;
  size_t minor_size = (size_t)(n - 1);
  double *minor = calloc(minor_size * minor_size, sizeof *minor);
  if (minor == NULL) {
    puts("out of memory!");
    return NAN;
  }
  double liner = 0.0;
  /* Each term is sign * a(0,k) * det(minor k); the fixed matrix of __main gives 1*(2-4) - 0 +
     1*(4-4) = -2. */
  for (int k = 0; k < n; k++) {
    /* The minor without row 0 and column k, packed row-major. */
    double *out = minor;
    for (int i = 1; i < n; i++)
      for (int j = 0; j < n; j++)
        if (j != k)
          *out++ = matrix[(size_t)i * n + j];
    double sign = k % 2 == 0 ? 1.0 : -1.0;
    liner = liner + matrix[k] * sign * matrix_determinant(minor, n - 1);
  }
  free(minor);
  return liner;
}

static void swap(double *a, double *b)
{
  double t = *a;
  *a = *b;
  *b = t;
}

int matrix_inverse(double *m1, int n)
{
  /* A count of at least 1 keeps malloc away from size 0. For n = 0 the loops never run and the
     call returns 1 with the block untouched; a negative n is refused only after both allocations. */
  size_t count = n > 0 ? (size_t)n : 1;
  int *is = malloc(count * sizeof *is);
  int *js = malloc(count * sizeof *js);
  if (n < 0 || is == NULL || js == NULL) {
    free(is);
    free(js);
    puts("out of memory!");
    return 0;
  }
#define M(i, j) m1[(size_t)(i) * n + (j)]
  for (int k = 0; k < n; k++) {
    /* The first largest element of the remaining block, row-major. */
    double largest = 0.0;
    /* -1 stays only when no magnitude exceeds 0.0, a case the pivot test below also refuses. */
    is[k] = js[k] = -1;
    for (int i = k; i < n; i++)
      for (int j = k; j < n; j++)
        if (fabs(M(i, j)) > largest) {
          largest = fabs(M(i, j));
          is[k] = i;
          js[k] = j;
        }
    if (largest <= 1e-8 || is[k] < 0) {
      free(is);
      free(js);
      puts("invers is not availble!");
      return 0;
    }
    if (is[k] != k)
      for (int j = 0; j < n; j++)
        swap(&M(k, j), &M(is[k], j));
    if (js[k] != k)
      for (int i = 0; i < n; i++)
        swap(&M(i, k), &M(i, js[k]));
    /* The pivot becomes its reciprocal, and row k is scaled by it before the other rows use it.
       Column k is rewritten last because the elimination still reads its old values; for n = 1 the
       block {4} becomes {0.25}. */
    M(k, k) = 1.0 / M(k, k);
    for (int j = 0; j < n; j++)
      if (j != k)
        M(k, j) = M(k, j) * M(k, k);
    for (int i = 0; i < n; i++)
      if (i != k)
        for (int j = 0; j < n; j++)
          if (j != k)
            M(i, j) = M(i, j) - M(i, k) * M(k, j);
    for (int i = 0; i < n; i++)
      if (i != k)
        M(i, k) = -M(k, k) * M(i, k);
  }
  /* Undo the exchanges in reverse: a row exchange of the input is a column
     exchange of the inverse and the other way round. */
  for (int k = n - 1; k >= 0; k--) {
    if (js[k] != k)
      for (int j = 0; j < n; j++)
        swap(&M(k, j), &M(js[k], j));
    if (is[k] != k)
      for (int i = 0; i < n; i++)
        swap(&M(i, k), &M(i, is[k]));
  }
#undef M
  free(is);
  free(js);
  return 1;
}

void matrix_transpose(const double *matrixA, double *matrixAT, int m, int n)
{
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++)
      matrixAT[(size_t)j * m + i] = matrixA[(size_t)i * n + j];
}

static void print_block(const double *matrix, int n)
{
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++)
      printf("%g ", matrix[i * n + j]);
    printf("\n");
  }
}

int __main(void)
{
  double matrix[9] = {1, 0, 1, 1, 2, 1, 2, 4, 1};
  double transposed[9];
  puts("Input matrix: ");
  print_block(matrix, 3);
  printf("result = %d\n", (int)matrix_determinant(matrix, 3));
  puts("transpost maxtrix:");
  matrix_transpose(matrix, transposed, 3, 3);
  print_block(transposed, 3);
  matrix_inverse(matrix, 3);
  puts("Inverse result: ");
  print_block(matrix, 3);
  return 0;
}
