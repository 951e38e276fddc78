/*
 * scalesolution_host: reads the plain PPM image "../common/pixo_merged.ppm",
 * streams its samples through the image-scaling design's kernel
 * "ScaleSolutionKernel", writes the half-size image that comes back to
 * "pixo_scaled.ppm" and compares it byte for byte with
 * "../common/pixo_scaled_expected.ppm".
 *
 *   scalesolution_host [device]
 *
 * Exactly one argument is the device name; any other count runs with no
 * device name. Exit status 0 when the written image equals the expected
 * one; 1 when it differs, when the expected image is missing, when the
 * input image is missing or malformed, when its size is one the design
 * cannot take (an odd width or height, or (width / 2) x (height / 2) no
 * multiple of 4, which the 128-bit stream words need), when the output
 * name is a symbolic link or the expected image itself, when the output
 * cannot be written or when a buffer cannot be allocated. Every refusal of
 * the image or the output name comes before the device opens.
 */
#define _POSIX_C_SOURCE 200809L /* lstat, fdopen, O_NOFOLLOW */

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon.h"
#include "demo_streams.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "run.h"

#define INPUT_IMAGE "../common/pixo_merged.ppm"
#define OUTPUT_IMAGE "pixo_scaled.ppm"
#define EXPECTED_IMAGE "../common/pixo_scaled_expected.ppm"

/* Ends the process: the input image cannot be used. */
static void malformed(FILE *file, const char *name, const char *what)
{
  fprintf(stderr, "Malformed image file %s: %s.\n", name, what);
  fclose(file);
  exit(1);
}

/* Reads past the blanks at the file's position; returns the character
   after them, read, or EOF. */
static int skipBlanks(FILE *file)
{
  int c;
  do
    c = getc(file);
  while (isspace(c));
  return c;
}

/* Reads a whole number as fscanf's "%d" finds one (blanks, an optional
   sign, decimal digits) without its undefined overflow: the digits stop
   counting once the value is past INT_MAX, so a number no int holds comes
   back past INT_MAX (or below -INT_MAX), outside any range of ints.
   Returns 0 when no number is there. */
static int readNumber(FILE *file, long long *value)
{
  int c = skipBlanks(file);
  const int negative = c == '-';
  if (c == '-' || c == '+')
    c = getc(file);
  if (!isdigit(c))
    return 0;
  long long n = 0;
  for (; isdigit(c); c = getc(file))
    n = n > INT_MAX ? n : n * 10 + (c - '0');
  ungetc(c, file);
  *value = negative ? -n : n;
  return 1;
}

/* Reads a side of the image as readNumber does, which must end at a blank
   or the end of the file: "4.5" or the "4" of "4-4" is no side. Returns 0
   when no such number is there. */
static int readSide(FILE *file, long long *side)
{
  if (!readNumber(file, side))
    return 0;
  const int c = getc(file);
  ungetc(c, file);
  return c == EOF || isspace(c);
}

/* The maximum value that starts line: a whole number from 1 to INT_MAX
   (2147483647) that ends at a blank or the end of the line, whatever
   follows it; -1 when the line starts with no such number. */
static long long maximumValue(const char *line)
{
  char *end;
  errno = 0;
  const long value = strtol(line, &end, 10);
  if (end == line || errno != 0 || value < 1 || value > INT_MAX)
    return -1;
  return *end == '\0' || isspace((unsigned char)*end) ? value : -1;
}

/* Reads a plain PPM (colour set: three samples per pixel) or PGM (one
   sample) into a new float array *dest, with its size in *width and
   *height. The format line, one comment line and what follows the
   maximum value on its line are skipped unread; samples are not rescaled.
   Ends the process with status 1 when the file cannot be opened, when any
   part of it is missing or not a number (width and height must each end at
   a blank), when width or height is not positive or when the samples would
   not fit a stream (width x height x 12 bytes from 2^31 up, as with any
   side past what an int holds), when the maximum value is no whole number from 1 to
   INT_MAX or a sample lies outside 0 to it, and when the array cannot be
   allocated. */
void loadImage(const char *filename, float **dest, int *width, int *height, uint8_t colour)
{
  char buffer[80];
  FILE *file = fopen(filename, "r");
  if (file == NULL) {
    printf("Error opening file %s.", filename);
    exit(1);
  }
  if (fgets(buffer, sizeof buffer, file) == NULL)
    malformed(file, filename, "no format line");
  if (fgets(buffer, sizeof buffer, file) == NULL)
    malformed(file, filename, "no comment line");
  long long w, h;
  if (!readSide(file, &w) || !readSide(file, &h))
    malformed(file, filename, "no width and height");
  /* The maximum value may follow on the size line or after blank lines. */
  ungetc(skipBlanks(file), file);
  if (w <= 0 || h <= 0)
    malformed(file, filename, "width and height must be positive");
  /* The stream carries 12 bytes a pixel, below 2^31 in all (the kernel's
     width and height registers take no side past that many pixels). With
     each side at least 1, a side past it is too large on its own, and sides
     within it multiply without overflow. */
  const long long most_pixels = ((INT64_C(1) << 31) - 1) / 12;
  if (w > most_pixels || h > most_pixels / w)
    malformed(file, filename, "the image is too large to stream");
  *width = (int)w;
  *height = (int)h;
  const int64_t pixels = (int64_t)w * h;
  if (fgets(buffer, sizeof buffer, file) == NULL)
    malformed(file, filename, "no maximum value");
  const long long maximum = maximumValue(buffer);
  if (maximum < 0)
    malformed(file, filename, "the maximum value must be a whole number from 1 to 2147483647");
  const int samples = (int)pixels * (colour ? 3 : 1);
  float *data = malloc((size_t)samples * sizeof *data);
  if (data == NULL) {
    fclose(file);
    fprintf(stderr, "Failed to allocate memory for data I/O.\n");
    exit(1);
  }
  for (int i = 0; i < samples; i++) {
    long long value;
    if (!readNumber(file, &value)) {
      free(data);
      malformed(file, filename,
                colour ? "fewer samples than width x height x 3, or one is not a number"
                       : "fewer samples than width x height, or one is not a number");
    }
    if (value < 0 || value > maximum) {
      char what[80];
      snprintf(what, sizeof what, "sample %d is outside 0 to %lld", i, maximum);
      free(data);
      malformed(file, filename, what);
    }
    data[i] = (float)value;
  }
  fclose(file);
  *dest = data;
}

/* The file created or truncated for writing, never through a symbolic
   link; NULL when it cannot be opened. */
static FILE *createFile(const char *filename)
{
  const int fd = open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (fd < 0)
    return NULL;
  FILE *file = fdopen(fd, "w");
  if (file == NULL)
    close(fd);
  return file;
}

/* Writes width x height pixels of data as a plain PPM (colour set) or PGM,
   every sample truncated toward zero; a symbolic link at filename is not
   followed. Returns 0, or -1 after a message on standard error when the
   file cannot be created or written or a sample is no number or lies
   outside what an int holds (its conversion would be undefined); a file
   that failed is removed. */
int writeImage(const char *filename, const float *data, int width, int height, uint8_t colour)
{
  FILE *file = createFile(filename);
  if (file == NULL) {
    fprintf(stderr, "Error opening file %s.\n", filename);
    return -1;
  }
  int failed = fputs(colour ? "P3\n" : "P2\n", file) < 0;
  failed |= fputs("#generated\n", file) < 0;
  failed |= fprintf(file, "%d %d\n", width, height) < 0;
  failed |= fputs("255\n", file) < 0;
  const int64_t samples = (int64_t)width * height * (colour ? 3 : 1);
  int out_of_range = 0;
  for (int64_t i = 0; i < samples && !failed && !out_of_range; i++) {
    /* Every int lies in [-2^31, 2^31), and so does the truncation of a
       float there; a NaN fails both comparisons. */
    if (!(data[i] >= -2147483648.0f && data[i] < 2147483648.0f)) {
      fprintf(stderr, "Sample %lld of %s is %g, which no int holds.\n", (long long)i, filename,
              (double)data[i]);
      out_of_range = 1;
      break;
    }
    failed |= fprintf(file, "%d\n", (int)data[i]) < 0;
  }
  failed |= fclose(file) != 0;
  if (failed && !out_of_range)
    fprintf(stderr, "Error writing file %s.\n", filename);
  if (failed || out_of_range) {
    remove(filename);
    return -1;
  }
  return 0;
}

/* 1 when the program may write its output at name: nothing is there yet,
   or a file that is no symbolic link and not the expected image itself
   (same device and inode), which the check would compare with itself.
   Otherwise 0, after a message on standard error. */
static int ownOutput(const char *name, const char *expected)
{
  struct stat output, reference;
  if (lstat(name, &output) != 0)
    return 1;
  if (S_ISLNK(output.st_mode)) {
    fprintf(stderr, "Output file %s is a link: the program writes only a file of its own.\n",
            name);
    return 0;
  }
  if (stat(expected, &reference) == 0 && reference.st_dev == output.st_dev
      && reference.st_ino == output.st_ino) {
    fprintf(stderr,
            "Output file %s is the expected image %s: the program would compare it with"
            " itself.\n",
            name, expected);
    return 0;
  }
  return 1;
}

/* 1 when both files open and hold the same bytes, else 0 (a message on
   standard error names a file that cannot be read). */
static int sameFiles(const char *written, const char *expected)
{
  FILE *a = fopen(written, "rb");
  if (a == NULL) {
    fprintf(stderr, "Cannot open %s.\n", written);
    return 0;
  }
  FILE *b = fopen(expected, "rb");
  if (b == NULL) {
    fprintf(stderr, "Cannot open the expected image %s.\n", expected);
    fclose(a);
    return 0;
  }
  int same = 1;
  for (;;) {
    int x = fgetc(a), y = fgetc(b);
    if (x != y) {
      same = 0;
      break;
    }
    if (x == EOF)
      break;
  }
  if (ferror(a) || ferror(b)) {
    fprintf(stderr, "Error reading %s or %s.\n", written, expected);
    same = 0;
  }
  fclose(a);
  fclose(b);
  return same;
}

int main(int argc, char *argv[])
{
  /* Progress lines go out whole as they are written, also into a pipe or a
     file: a runtime error ends the process by abort, which flushes nothing. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  const char *device_name = argc == 2 ? argv[1] : NULL;
  const uint8_t colour = 1;
  const char *verify_command = "cmp " OUTPUT_IMAGE " " EXPECTED_IMAGE;
  float *in_streams = NULL;
  int width = 0, height = 0;
  int status = 0;

  printf("Generating data to send to FPGA.\n");
  loadImage(INPUT_IMAGE, &in_streams, &width, &height, colour);
  /* The design halves both sides and returns (width / 2) x (height / 2)
     pixels, while the output stream asks for width x height x 3 bytes: the
     two agree only for even sides, and otherwise the stream would wait for
     samples that never come until its time-out. */
  if (width % 2 != 0 || height % 2 != 0) {
    fprintf(stderr,
            "Image %s is %d x %d pixels: the design halves both sides, so width and height"
            " must be even.\n",
            INPUT_IMAGE, width, height);
    free(in_streams);
    return 1;
  }
  /* Even sides make width x height a multiple of 4, so the output stream
     asks for (width / 2) x (height / 2) x 3 whole samples. */
  const demo_stream streams[] = {{"input", (long long)width * height * 3, sizeof(float)},
                                 {"output", (long long)(width / 2) * (height / 2) * 3, sizeof(float)}};
  if (!demo_streams_fit(streams, 2, "(width / 2) x (height / 2) must be a multiple of 4",
                        "Image %s of %d x %d pixels", INPUT_IMAGE, width, height)
      || !ownOutput(OUTPUT_IMAGE, EXPECTED_IMAGE)) {
    free(in_streams);
    return 1;
  }
  /* loadImage keeps width x height x 12 below 2^31. */
  int data_size[2];
  data_size[0] = (int)((int64_t)(width * height) * 12);
  data_size[1] = data_size[0] / 4;
  float *out_streams = malloc((size_t)data_size[1]);
  if (out_streams == NULL) {
    fprintf(stderr, "Failed to allocate memory for data I/O.\n");
    free(in_streams);
    return 1;
  }

  printf("Opening and configuring FPGA.\n");
  qor_qorfile_t *qorfile = qor_qorfile_init_ScaleSolution();
  qor_device_handle_t *device = qor_open_device(qorfile, device_name);
  qor_set_terminate_on_error(device);

  printf("Setting mapped registers and streaming data to/from FPGA.\n");
  qor_set_scalar(device, "ScaleSolutionKernel.width", (uint64_t)(int64_t)width, FPGA_A);
  qor_set_scalar(device, "ScaleSolutionKernel.height", (uint64_t)(int64_t)height, FPGA_A);
  qor_run(device, qor_input("input", in_streams, data_size[0]),
          qor_output("output", out_streams, data_size[1]),
          qor_runfor("ScaleSolutionKernel", width * height * 3), qor_end());

  printf("Outputting data read from FPGA.\n");
  if (writeImage(OUTPUT_IMAGE, out_streams, width / 2, height / 2, colour) != 0)
    status = 1;

  printf("Verifying the resulting image\n");
  printf("%s\n", verify_command);
  if (status == 0 && !sameFiles(OUTPUT_IMAGE, EXPECTED_IMAGE))
    status = 1;
  printf(status != 0 ? "Test failed.\n" : "Test passed OK!\n");

  printf("Shutting down\n");
  qor_close_device(device);
  qor_destroy(qorfile);
  free(in_streams);
  free(out_streams);
  return status;
}
