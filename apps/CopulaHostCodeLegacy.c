/*
 * copulahostcode_obj: the older edition of the copula program. A fixed
 * 6 by 6 correlation matrix on the stack, probabilities from a generator
 * seeded with the clock, and both streams used from item 0: 7 values,
 * 56 bytes each way, 7 kernel cycles.
 *
 *   copulahostcode [device]
 *
 * Exactly one argument is the device name; any other count runs with no
 * device name. The design's 128-bit stream words carry two values each, so
 * the 7 values can never move: the program says so and ends with status 1
 * before it opens the device.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "daemon.h"
#include "demo_streams.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "qor_inverse_cdf.h"
#include "run.h"

enum { DATA_SIZE = 6, MATRIX_DIM_LEN = 6, SCALAR_NAME_SIZE = 32 };

/* Items 0 to N become (rand() % 1000000 + 1) / 1000001.0, from a generator
   seeded with the calendar time in seconds. */
static void gen_rand_probability(double *buffer, int N)
{
  if (buffer == NULL) {
    fprintf(stderr, "[%s:%d]: gen_rand_probability: buffer is NULL\n", __FILE__, __LINE__);
    exit(1);
  }
  srand((unsigned)time(NULL));
  for (int i = 0; i <= N; i++)
    buffer[i] = (rand() % 1000000 + 1) / 1000001.0;
}

static void send_correlation_matrix_to_kernel(qor_device_handle_t *device,
                                              double matrix[MATRIX_DIM_LEN + 1][MATRIX_DIM_LEN + 1])
{
  char name[SCALAR_NAME_SIZE];
  memset(name, 0, sizeof name);
  for (int i = 1; i <= MATRIX_DIM_LEN; i++) {
    for (int j = 1; j < i; j++) {
      snprintf(name, sizeof name, "CopulaKernel.c%d%d", i, j);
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
  const char *device_name = argc == 2 ? argv[1] : NULL;
  const int n = DATA_SIZE;

  printf("DATA SIZE is: %d\n", n);
  /* Items 0 to N go out and come back: an odd count of doubles, which the
     design's stream words cannot carry, so this edition always ends here. */
  const demo_stream streams[] = {{"p", n + 1, sizeof(double)},
                                 {"copula_value", n + 1, sizeof(double)}};
  if (!demo_streams_fit(streams, 2, "the count must be even", "Data size %d (items 0 to %d)", n + 1,
                        n))
    return 1;
  int status = 0;
  printf("Opening and configuring FPGA.\n");
  qor_qorfile_t *qorfile = qor_qorfile_init_Copula();
  qor_device_handle_t *device = qor_open_device(qorfile, device_name);
  qor_set_terminate_on_error(device);

  printf("Generating data to send to FPGA.\n");
  double *data_in = malloc((n + 1) * sizeof *data_in);
  double *data_out = malloc((n + 1) * sizeof *data_out);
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

  double corr_matrix[MATRIX_DIM_LEN + 1][MATRIX_DIM_LEN + 1];
  send_correlation_matrix_to_kernel(device, corr_matrix);

  qor_run(device, qor_input("p", data_in, (n + 1) * (int)sizeof(double)),
          qor_output("copula_value", data_out, (n + 1) * (int)sizeof(double)),
          qor_runfor("CopulaKernel", n + 1), qor_end());

  printf("Checking data read from FPGA.\n");
  printf("Input Data: \n");
  for (int i = 0; i <= n; i++)
    printf("%4g ", data_in[i]);
  printf("\nOutput Data: \n");
  for (int i = 0; i <= n; i++)
    printf("%4g ", data_out[i]);
  printf("Shutting down\n");

  qor_close_device(device);
  qor_destroy(qorfile);
  free(data_in);
  free(data_out);
  return status;
}
