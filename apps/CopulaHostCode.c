/*
 * copula_host: streams N random probabilities and a random lower-triangular
 * correlation matrix through the Copula design's kernel "CopulaKernel" in
 * one run and prints what went in and what came out.
 *
 *   copula_host [device [N]]
 *
 * Exactly one argument is the device name, exactly two the device name and
 * N (read with atoi, default 20); any other count runs with no device name
 * and N = 20. N must lie in 0..COPULA_MAX_N and be even (the design's
 * 128-bit stream words carry two values each); both are checked before the
 * device opens. The design has correlation inputs for rows up to 100 only,
 * so a larger N ends with the runtime's "no scalar input" error at row 101. rand() is never seeded: every run of
 * one size sends the same data.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "daemon.h"
#include "demo_streams.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "qor_inverse_cdf.h"
#include "qor_utils.h"
#include "run.h"

/* The largest N the program accepts: far above the design's 100 rows, so
   that every size up to the design's limit and the first size beyond it
   behave as the design makes them, while the N+1 by N+1 matrix (row
   pointers and rows of N+1 doubles) and the 8N-byte streams stay well
   inside what int and size_t can count. */
#define COPULA_MAX_N 10000

static int DATA_SIZE = 20;
static int MATRIX_DIM_LEN = 20;
enum { SCALAR_NAME_SIZE = 32 };

static void send_correlation_matrix_to_kernel(qor_device_handle_t *device, double **matrix)
{
  char name[SCALAR_NAME_SIZE];
  memset(name, 0, sizeof name);
  for (int i = 1; i <= MATRIX_DIM_LEN; i++) {
    for (int j = 1; j < i; j++) {
      /* COPULA_MAX_N keeps every name far inside the buffer. */
      if (snprintf(name, sizeof name, "CopulaKernel.c%d%d", i, j) >= (int)sizeof name) {
        fprintf(stderr, "The name of correlation input %d, %d does not fit %d bytes.\n", i, j,
                SCALAR_NAME_SIZE);
        exit(1);
      }
      printf("i = %d, j = %d, name = %s\n", i, j, name);
      matrix[i][j] = (rand() % 5 + 1) / 6.0;
      qor_set_scalar_f(device, name, matrix[i][j], FPGA_A);
    }
  }
}

int main(int argc, char *argv[])
{
  /* Progress lines go out whole as they are written, also into a pipe or a
     file: a runtime error ends the process by abort, which flushes nothing. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  const char *device_name = NULL;
  if (argc == 2) {
    device_name = argv[1];
  } else if (argc == 3) {
    device_name = argv[1];
    DATA_SIZE = MATRIX_DIM_LEN = atoi(argv[2]);
  }
  const int n = DATA_SIZE;

  printf("Data Size is: %d\n", n);
  if (n < 0 || n > COPULA_MAX_N) {
    fprintf(stderr, "Data size %d is out of range: it must be between 0 and %d.\n", n,
            COPULA_MAX_N);
    return 1;
  }
  const demo_stream streams[] = {{"p", n, sizeof(double)}, {"copula_value", n, sizeof(double)}};
  if (!demo_streams_fit(streams, 2, "N must be even", "Data size %d", n))
    return 1;
  int status = 0;
  printf("Opening and configuring FPGA.\n");
  qor_qorfile_t *qorfile = qor_qorfile_init_Copula();
  qor_device_handle_t *device = qor_open_device(qorfile, device_name);
  qor_set_terminate_on_error(device);

  printf("Generating data to send to FPGA.\n");
  double *data_in = malloc(((size_t)n + 1) * sizeof *data_in);
  double *data_out = malloc(((size_t)n + 1) * sizeof *data_out);
  if (data_in == NULL || data_out == NULL) {
    fprintf(stderr, "Failed to allocate memory for data I/O.\n");
    return 1;
  }
  for (int i = 0; i <= n; i++)
    data_out[i] = 0.0;
  gen_rand_probability(data_in, n);

  printf("Streaming data to/from FPGA.\n");
  double mu = 0.0, sig = 2.0;
  int dim_len = n;
  qor_init_mu_sig(mu, sig);
  qor_set_scalar_f(device, "CopulaKernel.mu", mu, FPGA_A);
  qor_set_scalar_f(device, "CopulaKernel.sig", sig, FPGA_A);
  qor_set_scalar_f(device, "CopulaKernel.dim_len", (double)dim_len, FPGA_A);

  double **corr_matrix = NULL;
  if (qor_alloc_double_matrix(&corr_matrix, (uint32_t)MATRIX_DIM_LEN, (uint32_t)MATRIX_DIM_LEN)
      != 0) {
    /* The matrix routine has said why on standard error. */
    fprintf(stderr, "Failed to allocate the %d by %d correlation matrix.\n", MATRIX_DIM_LEN,
            MATRIX_DIM_LEN);
    qor_close_device(device);
    qor_destroy(qorfile);
    free(data_in);
    free(data_out);
    return 1;
  }
  send_correlation_matrix_to_kernel(device, corr_matrix);

  qor_run(device, qor_input("p", data_in + 1, n * (int)sizeof(double)),
          qor_output("copula_value", data_out + 1, n * (int)sizeof(double)),
          qor_runfor("CopulaKernel", n), qor_end());

  printf("Checking data read from FPGA.\n");
  printf("Input Data: \n");
  for (int i = 1; i <= n; i++)
    printf("%4g ", data_in[i]);
  printf("\nOutput Data: \n");
  for (int i = 1; i <= n; i++)
    printf("%4g ", data_out[i]);
  printf("\n");
  printf("Shutting down\n");

  qor_close_device(device);
  qor_destroy(qorfile);
  qor_free_double_matrix(&corr_matrix, (uint32_t)MATRIX_DIM_LEN);
  free(data_in);
  free(data_out);
  return status;
}
