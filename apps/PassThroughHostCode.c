/*
 * The pass-through program: streams 1024 unsigned 32-bit words, 1 to 1024,
 * through the pass-through design's kernel "PassThroughKernel" and checks
 * that every word comes back unchanged.
 *
 *   passthroughhostcode [device]
 *
 * Exactly one argument is the device name; any other count runs with no
 * device name. Exit status 0 when every word came back, 1 when one did not
 * (one line each on standard error) or a buffer cannot be allocated.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "daemon.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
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
  qor_qorfile_t *qorfile = qor_qorfile_init_PassThrough();
  qor_device_handle_t *device = qor_open_device(qorfile, device_name);
  qor_set_terminate_on_error(device);

  printf("Generating data to send to FPGA.\n");
  uint32_t *data_in = malloc(DATA_SIZE * sizeof *data_in);
  uint32_t *data_out = malloc(DATA_SIZE * sizeof *data_out);
  if (data_in == NULL || data_out == NULL) {
    fprintf(stderr, "Failed to allocate memory for data I/O.\n");
    return 1;
  }
  for (int i = 0; i < DATA_SIZE; i++) {
    data_in[i] = (uint32_t)(i + 1);
    data_out[i] = 0;
  }

  printf("Streaming data to/from FPGA.\n");
  qor_run(device, qor_input("x", data_in, DATA_SIZE * (int)sizeof(uint32_t)),
          qor_output("y", data_out, DATA_SIZE * (int)sizeof(uint32_t)),
          qor_runfor("PassThroughKernel", DATA_SIZE), qor_end());

  printf("Checking data read from FPGA.\n");
  for (int i = 0; i < DATA_SIZE; i++) {
    if (data_out[i] != (uint32_t)(i + 1)) {
      fprintf(stderr, "Output data @ %d = %d (expected %d)\n", i, (int)data_out[i], i + 1);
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
