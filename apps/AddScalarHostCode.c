/*
 * addscalar_host: streams 1024 floats, 1.0 to 1024.0, through the
 * add-scalar design's kernel "AddScalarKernel" with its scalar input b set
 * to 5.0 and checks that every result is the input plus 5.
 *
 *   addscalar_host [device]
 *
 * Exactly one argument is the device name; any other count runs with no
 * device name. Exit status 0 when every element is right, 1 when one is
 * wrong (one line each on standard error) or a buffer cannot be allocated.
 */
#include <stdio.h>
#include <stdlib.h>

#include "daemon.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "run.h"

enum { DATA_SIZE = 1024 };

int main(int argc, char *argv[])
{
  /* Progress lines go out whole as they are written, also into a pipe or a
     file: a runtime error ends the process by abort, which flushes nothing. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  const char *device_name = argc == 2 ? argv[1] : NULL;
  int status = 0;

  printf("Opening and configuring FPGA.\n");
  qor_qorfile_t *qorfile = qor_qorfile_init_AddScalar();
  qor_device_handle_t *device = qor_open_device(qorfile, device_name);
  qor_set_terminate_on_error(device);

  printf("Generating data to send to FPGA.\n");
  float *data_in = malloc(DATA_SIZE * sizeof *data_in);
  float *data_out = malloc(DATA_SIZE * sizeof *data_out);
  if (data_in == NULL || data_out == NULL) {
    fprintf(stderr, "Failed to allocate memory for data I/O.\n");
    return 1;
  }
  for (int i = 0; i < DATA_SIZE; i++) {
    data_in[i] = (float)(i + 1);
    data_out[i] = 0.0f;
  }
  const float scalar_in = 5.0f;

  printf("Setting scalar and streaming data to/from FPGA.\n");
  qor_set_scalar_f(device, "AddScalarKernel.b", scalar_in, FPGA_A);
  qor_run(device, qor_input("a", data_in, DATA_SIZE * (int)sizeof(float)),
          qor_output("c", data_out, DATA_SIZE * (int)sizeof(float)),
          qor_runfor("AddScalarKernel", DATA_SIZE), qor_end());

  printf("Checking data read from FPGA.\n");
  for (int i = 0; i < DATA_SIZE; i++) {
    /* Every sum is a whole number below 2^24: exact in single precision. */
    const float expected = data_in[i] + scalar_in;
    if (data_out[i] != expected) {
      fprintf(stderr, "Output data @ %d = %f (expected %f)\n", i, (double)data_out[i],
              (double)expected);
      status = 1;
    }
  }
  printf(status != 0 ? "Test failed.\n" : "Test passed OK!\n");

  printf("Shutting down\n");
  qor_close_device(device);
  qor_destroy(qorfile);
  free(data_in);
  free(data_out);
  return status;
}
