/*
 * One-based matrices (a row table of rows+1 pointers, each row a block of
 * cols+1 doubles; row and column 0 carry nothing), their printing, and the
 * random inputs of the copula program. Single-threaded; the random values
 * come from rand(), which nothing here seeds.
 */
#ifndef QOR_UTILS_H
#define QOR_UTILS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates a rows by cols matrix (not cleared) into *p and returns 0. On an
   allocation failure prints "[file:25]: Memory allocation failed." (the row
   table) or "[file:34]: ..." (a row) on standard error, releases whatever it
   had allocated, leaves *p NULL and returns 1. */
int qor_alloc_double_matrix(double ***p, uint32_t rows, uint32_t cols);
/* Releases a matrix made with the same row count; *p is NULL afterwards.
   Does nothing when *p is NULL. */
void qor_free_double_matrix(double ***p, uint32_t rows);
/* Prints "***title:", then rows 1..M, elements 1..N separated by ",  ",
   each row ending in ";" (standard output). */
void print_matrix(double **data, int M, int N, const char *title);
/* Prints "***hint_msg: value" (standard output). */
void print_value(double value, const char *hint_msg);
/* Prints "***hint_msg: " on a line, then elements 1..n on one line
   (standard output). */
void print_vector(double *vector, uint32_t n, const char *hint_msg);
/* Fixed 3 by 3 test input: the matrix rows (1, 0, 1), (2, 1, 0),
   (-3, 2, -5) and u = 0, 0.25, 0.36, 0.47 from element 0. */
void init_copula_input(double **corr_matrix, double *u);
/* buffer[1..N] = (rand() % 1000000 + 1) / 1000001, strictly inside (0, 1).
   A NULL buffer prints why on standard error and ends the process with
   status 1. */
void gen_rand_probability(double *buffer, int N);
/* A symmetric N by N matrix of whole values 1 to 5 from rand(). A NULL
   buffer prints why on standard error and ends the process with status 1. */
void gen_correlation_maxtrix_value(double **buffer, int N);
/* Self-test: prints a 10 by 20 matrix of rand() % 20 including row and
   column 0 (standard output); returns 0, or 1 when it cannot allocate it. */
int main_utils(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
