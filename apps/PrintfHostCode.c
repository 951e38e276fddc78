/*
 * The printf program: streams eight floats through the printf design's
 * kernel "PrintfKernel", checks each result against the mean of the input
 * and its neighbours, and compares the kernel's printf output, sent to
 * "printf_output.txt", with "printf_output_golden.txt".
 *
 *   printfhostcode [device]
 *
 * Exactly one argument is the device name; any other count runs with no
 * device name. Exit status 0 when both checks pass, 1 when one fails or
 * the output buffer cannot be allocated.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "PrintfHostCode.h"
#include "daemon.h"
#include "designs/common/design_inits.h"
#include "device_control.h"
#include "error_handling.h"
#include "run.h"

#define PRINTF_OUTPUT "printf_output.txt"
#define PRINTF_GOLDEN "printf_output_golden.txt"

enum { DATA_SIZE = 8 };

int comparePrintfResults(void)
{
  printf(" Checking printf output. \n");
  FILE *output = fopen(PRINTF_OUTPUT, "rb");
  if (output == NULL) {
    printf("Cannot open printf output file.\n");
    return 0;
  }
  FILE *golden = fopen(PRINTF_GOLDEN, "rb");
  if (golden == NULL) {
    printf("Cannot open printf golden data file.\n");
    fclose(output);
    return 0;
  }
  uint64_t byte_number = 0;
  int result = 1;
  /* fgetc gives a whole byte, 0 to 255, or EOF (-1) once the file has
     ended, so a byte 0xFF is never taken for the end. */
  for (;;) {
    const int found = fgetc(output);
    if (ferror(output)) {
      printf("Error reading printf output file.\n");
      exit(1);
    }
    const int expected = fgetc(golden);
    if (ferror(golden)) {
      printf("Error reading printf golden data file.\n");
      exit(1);
    }
    if (found != expected) {
      printf("Files differ at byte number %lu: expected: %i found: %i\n",
             (unsigned long)byte_number, expected, found);
      result = 0;
      break;
    }
    if (found == EOF)
      break;
    byte_number++;
  }
  fclose(output);
  fclose(golden);
  return result;
}

int main(int argc, char *argv[])
{
  /* Progress lines go out whole as they are written, also into a pipe or a
     file: a runtime error ends the process by abort, which flushes nothing. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  const char *device_name = argc == 2 ? argv[1] : NULL;
  const float data_in[DATA_SIZE] = {1, 5, 6, 7, 2, 0, 1, 11};
  /* The mean of each input and its neighbours, three inside, two at the
     ends: (1+5)/2, (1+5+6)/3, ... */
  const float expected[DATA_SIZE] = {3, 4, 6, 5, 3, 1, 4, 6};
  int status = 0;

  printf("Opening and configuring FPGA.\n");
  qor_qorfile_t *qorfile = qor_qorfile_init_Printf();
  qor_device_handle_t *device = qor_open_device(qorfile, device_name);
  qor_set_terminate_on_error(device);
  qor_redirect_sim_debug_output(device, PRINTF_OUTPUT);

  printf("Generating data to send to FPGA.\n");
  float *data_out = malloc(DATA_SIZE * sizeof *data_out);
  if (data_out == NULL) {
    fprintf(stderr, "Failed to allocate memory for data I/O.\n");
    return 1;
  }

  printf("Streaming data to/from FPGA.\n");
  qor_run(device, qor_input("x", data_in, DATA_SIZE * (int)sizeof(float)),
          qor_output("y", data_out, DATA_SIZE * (int)sizeof(float)),
          qor_runfor("PrintfKernel", DATA_SIZE), qor_end());

  printf("Checking data read from FPGA.\n");
  for (int i = 0; i < DATA_SIZE; i++) {
    /* A NaN is never equal. */
    if (!(data_out[i] == expected[i])) {
      fprintf(stderr, "Output data @ %d = %f (expected %f)\n", i, (double)data_out[i],
              (double)expected[i]);
      status = 1;
    }
  }
  if (status == 0 && comparePrintfResults() == 0)
    status = 1;
  printf(status != 0 ? "Test failed.\n" : "Test passed OK!\n");

  printf("Shutting down\n");
  qor_close_device(device);
  qor_destroy(qorfile);
  free(data_out);
  return status;
}
