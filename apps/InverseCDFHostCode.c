/*
 * The inverse-CDF program: streams random probabilities through the
 * InverseCDF design's kernel "InverseCDFKernel" under mean 0 and standard
 * deviation 2 and checks every result against qor_inverse_cdf of the same
 * probability, within INVERSECDF_TOLERANCE (1e-8 in inversecdf_host, 1e-7
 * in inversecdfhostcode_obj).
 *
 *   inversecdf_host [device [size]]
 *
 * Argument counts (program name included): 2, the device name; 3, the
 * device name and the size (atoi, default 4096); any other, no device name
 * and 4096. A size outside 1..INVERSECDF_MAX_SIZE, or one that the design's
 * 128-bit stream words cannot carry (an odd one), is refused before anything
 * is allocated. Exit status 0 when every element passed, 1 when one failed,
 * a size was refused or a buffer could not be allocated.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "daemon.h"
#include "demo_streams.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "qor_inverse_cdf.h"
#include "run.h"

#ifndef INVERSECDF_TOLERANCE
#define INVERSECDF_TOLERANCE 1e-8L
#endif

/* The stream byte count, size x 8, is a signed 32-bit value. */
#define INVERSECDF_MAX_SIZE 268435455

/* gen_rand_probability names its source as the unit was delivered. */
#define UNIT_SOURCE_PATH "./src/InverseCDFHostCode.c"
#define NULL_BUFFER_LINE 22

static int DATA_SIZE = 4096;

/* buffer[0..N-1] = (rand() % 1000000 + 1) / 1000001 from a generator seeded
   with the time in whole seconds. */
static void gen_rand_probability(double *buffer, int N)
{
  if (buffer == NULL) {
    fprintf(stderr, "[%s:%d]: gen_rand_probability: buffer is NULL\n", UNIT_SOURCE_PATH,
            NULL_BUFFER_LINE);
    exit(1);
  }
  srand((unsigned)time(NULL));
  const int max_rand_value = 1000000;
  for (int i = 0; i < N; i++) {
    int rand_num = rand() % max_rand_value + 1;
    buffer[i] = (double)rand_num / (double)(max_rand_value + 1);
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
    DATA_SIZE = atoi(argv[2]);
  }

  printf("DATA SIZE is: %d\n", DATA_SIZE);
  if (DATA_SIZE < 1 || DATA_SIZE > INVERSECDF_MAX_SIZE) {
    fprintf(stderr, "Data size %d is out of range: it must be between 1 and %d.\n", DATA_SIZE,
            INVERSECDF_MAX_SIZE);
    return 1;
  }
  const demo_stream streams[] = {{"p", DATA_SIZE, sizeof(double)}, {"q", DATA_SIZE, sizeof(double)}};
  if (!demo_streams_fit(streams, 2, "the size must be even", "Data size %d", DATA_SIZE))
    return 1;
  int status = 0;
  printf("Opening and configuring FPGA.\n");
  qor_qorfile_t *qorfile = qor_qorfile_init_InverseCDF();
  qor_device_handle_t *device = qor_open_device(qorfile, device_name);
  qor_set_terminate_on_error(device);

  printf("Generating data to send to FPGA.\n");
  double *data_in = malloc((size_t)DATA_SIZE * sizeof *data_in);
  double *data_out = malloc((size_t)DATA_SIZE * sizeof *data_out);
  if (data_in == NULL || data_out == NULL) {
    fprintf(stderr, "Failed to allocate memory for data I/O.\n");
    return 1;
  }
  for (int i = 0; i < DATA_SIZE; i++)
    data_out[i] = 0.0;
  gen_rand_probability(data_in, DATA_SIZE);

  printf("Streaming data to/from FPGA.\n");
  const double mu = 0.0, sig = 2.0;
  qor_init_mu_sig(mu, sig);
  qor_set_scalar_f(device, "InverseCDFKernel.mu", mu, FPGA_A);
  qor_set_scalar_f(device, "InverseCDFKernel.sig", sig, FPGA_A);

  const int bytes = DATA_SIZE * (int)sizeof(double);
  qor_polyqor input = qor_input("p", data_in, bytes);
  qor_polyqor output = qor_output("q", data_out, bytes);
  qor_polyqor cycles = qor_runfor("InverseCDFKernel", DATA_SIZE);
  qor_run(device, input, output, cycles, qor_end());

  printf("Checking data read from FPGA.\n");
  int pass_cnt = 0;
  for (int i = 0; i < DATA_SIZE; i++) {
    long double expected = qor_inverse_cdf((long double)data_in[i]);
    long double precision = fabsl((long double)data_out[i] - expected);
    /* A NaN difference compares false and fails. */
    if (precision <= INVERSECDF_TOLERANCE)
      pass_cnt++;
    else
      printf("Test Failed: for p = %.10f: actual = %.10f, expected = %.10Lf, precison=%.10Lf\n",
             data_in[i], data_out[i], expected, precision);
  }
  if (pass_cnt == DATA_SIZE) {
    printf("All Test Passed\n");
  } else {
    printf("Test Failed: %d case(s) not passed\n", DATA_SIZE - pass_cnt);
    status = 1;
  }

  printf("Shutting down\n");
  qor_close_device(device);
  qor_destroy(qorfile);
  free(data_in);
  free(data_out);
  return status;
}
