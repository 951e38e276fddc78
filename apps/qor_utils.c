/*
 * Allocates and frees one-based double matrices as a table of row pointers with one block per row,
 * prints matrices, vectors and values on standard output, and fills fixed or rand() inputs.
 * Freeing walks rows 0 to rows, so it needs the row count the matrix was allocated with.
 */
#include "qor_utils.h"

#include <stdio.h>
#include <stdlib.h>

/* The allocation messages carry fixed line numbers that callers match. */
#define TABLE_FAILURE_LINE 25
#define ROW_FAILURE_LINE 34
#define PROBABILITY_NULL_LINE 107
#define CORRELATION_NULL_LINE 127

int qor_alloc_double_matrix(double ***p, uint32_t rows, uint32_t cols)
{
  /* Each count is widened to size_t before one is added, so where size_t is 64-bit, rows =
     4294967295 gives 4294967296 table entries instead of wrapping to 0 in uint32_t. */
  size_t row_count = (size_t)rows + 1, col_count = (size_t)cols + 1;
  double **table = malloc(row_count * sizeof *table);
  *p = table;
  if (table == NULL) {
    fprintf(stderr, "[%s:%d]: Memory allocation failed.\n", __FILE__, TABLE_FAILURE_LINE);
    return 1;
  }
  for (size_t i = 0; i < row_count; i++) {
    table[i] = malloc(col_count * sizeof *table[i]);
    if (table[i] == NULL) {
      fprintf(stderr, "[%s:%d]: Memory allocation failed.\n", __FILE__, ROW_FAILURE_LINE);
      /* Frees rows 0 to i - 1, the ones already allocated, before the table itself. */
      while (i > 0)
        free(table[--i]);
      free(table);
      *p = NULL;
      return 1;
    }
  }
  return 0;
}

void qor_free_double_matrix(double ***p, uint32_t rows)
{
  double **table = *p;
  if (table == NULL)
    return;
  for (size_t i = 0; i <= rows; i++) {
    free(table[i]);
    table[i] = NULL;
  }
  free(table);
  *p = NULL;
}

void print_matrix(double **data, int M, int N, const char *title)
{
  printf("***%s:\n", title);
  for (int i = 1; i <= M; i++) {
    for (int j = 1; j <= N; j++)
      printf(j < N ? "%g,  " : "%g", data[i][j]);
    printf(";\n");
  }
}

void print_value(double value, const char *hint_msg) { printf("***%s: %g\n", hint_msg, value); }

void print_vector(double *vector, uint32_t n, const char *hint_msg)
{
  printf("***%s: \n", hint_msg);
  /* A uint64_t counter lets the loop end even when n is UINT32_MAX, where a uint32_t i <= n would
     always hold. */
  for (uint64_t i = 1; i <= n; i++)
    printf(i < n ? "%4g,  " : "%4g", vector[i]);
  printf("\n");
}

void init_copula_input(double **corr_matrix, double *u)
{
  static const double input[3][3] = {{1, 0, 1}, {2, 1, 0}, {-3, 2, -5}};
  for (int i = 1; i <= 3; i++)
    for (int j = 1; j <= 3; j++)
      corr_matrix[i][j] = input[i - 1][j - 1];
  /* u needs room for elements 0 to 3, and corr_matrix for rows and columns 1 to 3. */
  u[0] = 0;
  u[1] = 0.25;
  u[2] = 0.36;
  u[3] = 0.47;
}

void gen_rand_probability(double *buffer, int N)
{
  if (buffer == NULL) {
    fprintf(stderr, "[%s:%d]: gen_rand_probability: buffer is NULL\n", __FILE__,
            PROBABILITY_NULL_LINE);
    exit(1);
  }
  for (int i = 1; i <= N; i++) {
    int r = rand() % 1000000 + 1;
    buffer[i] = (double)((long double)r / 1000001.0L);
  }
}

void gen_correlation_maxtrix_value(double **buffer, int N)
{
  if (buffer == NULL) {
    fprintf(stderr, "[%s:%d]: gen_rand_probability: buffer is NULL\n", __FILE__,
            CORRELATION_NULL_LINE);
    exit(1);
  }
  for (int i = 1; i <= N; i++)
    for (int j = 1; j <= N; j++) {
      int r = rand() % 5 + 1;
      /* Each pass writes both mirror cells, so the later pass of a pair wins: cells (1, 2) and (2,
         1) both end with the value drawn at i = 2, j = 1. */
      buffer[j][i] = r;
      buffer[i][j] = r;
    }
}

int main_utils(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  const uint32_t rows = 10, cols = 20;
  double **matrix;
  if (qor_alloc_double_matrix(&matrix, rows, cols) != 0)
    return 1;
  /* Row and column 0 are filled and printed too, although print_matrix skips them. */
  for (uint32_t i = 0; i <= rows; i++) {
    for (uint32_t j = 0; j <= cols; j++) {
      matrix[i][j] = rand() % 20;
      printf("%3g ", matrix[i][j]);
    }
    printf("\n");
  }
  qor_free_double_matrix(&matrix, rows);
  return 0;
}
