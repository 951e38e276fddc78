/*
 * A host program run against the simulated device layer: opens the
 * loopback descriptor, sends buffers of 8 bytes to 1 MiB through the model
 * and checks that the same bytes come back; then lets an output transfer
 * wait for data that never comes, which must end as the runtime's stream
 * error once the stream's time-out has passed (a size that is no whole
 * number of words fails at once instead), and closes the device; then
 * opens with images that are not shared objects or have no bytes.
 * With the argument "bench" it times register accesses instead, on a card
 * described as the installed designs describe theirs: 10 000 writes of a
 * 4-byte register of the loopback model, then 10 000 reads each of a 6-byte
 * and a 4-byte register of the BlahKernel model, whose kernel refreshes its
 * debug registers before every read; it prints the time of each kind.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "constants.h"
#include "daemon.h"
#include "error_handling.h"
#include "test_descriptors.h"
#include "mapped_registers.h"
#include "pcie_streams.h"
#include "run.h"

static int failures;
static double now_seconds(void);
static char last_trace[4096];

#define CHECK(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      failures++;                                                          \
    }                                                                      \
  } while (0)

/* Keeps the trace and clears the errors, so the program goes on. */
static void keep_trace(qor_device_handle_t *device, const char *message, const char *trace)
{
  (void)message;
  snprintf(last_trace, sizeof last_trace, "%s", trace);
  qor_clear_error_trace(device);
}

static void loop_back(qor_device_handle_t *device)
{
  /* 8 bytes to 1 MiB: each size four times the last, then 1 MiB itself. */
  for (size_t size = 8; size <= 1u << 20; size = size * 4 > 1u << 20 && size < 1u << 20 ? 1u << 20 : size * 4) {
    unsigned char *in = malloc(size);
    unsigned char *out = malloc(size);
    /* A pattern that differs between words and between runs of sizes. */
    for (size_t i = 0; i < size; i++)
      in[i] = (unsigned char)(i * 131u + size);
    memset(out, 0, size);
    last_trace[0] = '\0';
    int result = qor_run(device, qor_input("input", in, (int)size),
                         qor_output("output", out, (int)size), qor_end());
    CHECK(result == 0);
    CHECK(last_trace[0] == '\0');
    CHECK(memcmp(in, out, size) == 0);
    if (last_trace[0] != '\0')
      fprintf(stderr, "size %zu: %s\n", size, last_trace);
    free(in);
    free(out);
  }
}

/* A size that is no whole number of 8-byte words can never move: the run
   must fail at once with the stream's error, long before the stream's
   time-out, and the next run must work again. */
static void refused_size(qor_device_handle_t *device)
{
  uint64_t in[2] = {1, 2}, out[2] = {0, 0};
  last_trace[0] = '\0';
  double start = now_seconds();
  qor_run(device, qor_input("input", in, 12), qor_output("output", out, 12), qor_end());
  CHECK(now_seconds() - start < 5.0);
  /* The runtime's code for a transfer that could not be queued. */
  CHECK(strstr(last_trace, "Error queuing IO request on stream \"input\"") != NULL);
  CHECK(strstr(last_trace, "Transfer of 12 bytes on stream 0 from the host refused") != NULL);
  last_trace[0] = '\0';
  CHECK(qor_run(device, qor_input("input", in, 16), qor_output("output", out, 16), qor_end()) == 0);
  CHECK(last_trace[0] == '\0');
  CHECK(out[0] == 1 && out[1] == 2);
}

static void time_out(qor_device_handle_t *device)
{
  qor_set_pcie_stream_timeout(device, qor_get_pcie_stream(device, "output"), 200);
  uint64_t out[4];
  last_trace[0] = '\0';
  qor_run(device, qor_output("output", out, (int)sizeof out), qor_end());
  /* The runtime's code for a stream that did not sync. */
  CHECK(strstr(last_trace, "Error syncing stream \"output\"") != NULL);
  CHECK(strstr(last_trace, "timed out after 200 ms") != NULL);
}

/* Opens the loopback descriptor with its image replaced; the open must fail
   with `expected` in the trace and leave nothing behind. */
static void open_with_image(const char *image, int size, const char *expected)
{
  qor_qorfile_t *qorfile = loopback_descriptor();
  qorfile->bitstream = (char *)image;
  qor_add_constant(qorfile, "BITSTREAM_SIZE", size);
  last_trace[0] = '\0';
  qor_device_handle_t *device = qor_open_device_with_error_handler(qorfile, "sim", keep_trace);
  CHECK(strstr(last_trace, expected) != NULL);
  if (device != NULL)
    qor_close_device(device);
  qor_destroy(qorfile);
}

static void bad_images(void)
{
  /* An executable's header: ELF, but not a shared object (type 2). */
  char executable[64] = "\177ELF\2\1\1";
  executable[16] = 2;
  open_with_image(executable, (int)sizeof executable, "is not an ELF shared object");
  open_with_image("text", 4, "is not an ELF shared object");
  open_with_image(NULL, 0, "No simulation image is known for device");
}

static double now_seconds(void)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static void print_timing(int count, const char *what, double seconds)
{
  printf("%d %s in %.3f s (%.2f us each)\n", count, what, seconds, seconds * 1e6 / count);
}

/* Opens the descriptor on the simulated card; NULL after a failed open,
   reported. */
static qor_device_handle_t *open_sim_device(qor_qorfile_t *qorfile)
{
  last_trace[0] = '\0';
  qor_device_handle_t *device = qor_open_device_with_error_handler(qorfile, "sim", keep_trace);
  CHECK(device != NULL);
  if (last_trace[0] != '\0')
    fprintf(stderr, "open: %s\n", last_trace);
  return device;
}

static void bench_writes(void)
{
  const int writes = 10000;
  qor_qorfile_t *qorfile = loopback_descriptor();
  add_rowan_capabilities(qorfile);
  qor_device_handle_t *device = open_sim_device(qorfile);
  if (device != NULL) {
    double start = now_seconds();
    for (int i = 0; i < writes; i++)
      qor_set_scalar(device, "SignalForwardingAdapter.SFA_FORWARD_EN", (uint64_t)i, FPGA_A);
    double seconds = now_seconds() - start;
    CHECK(qor_read_scalar(device, "SignalForwardingAdapter.SFA_FORWARD_EN", FPGA_A)
          == (uint64_t)(writes - 1));
    print_timing(writes, "register writes", seconds);
    qor_close_device(device);
  }
  qor_destroy(qorfile);
}

static void bench_reads(void)
{
  const int reads = 10000;
  /* A value in every byte, so that a read that drops one is seen. */
  static const struct {
    const char *name;
    const char *what;
    uint64_t value;
  } registers[] = {
      {"BlahKernel.run_cycle_count", "reads of a 6-byte register", UINT64_C(0xA1A2A3A4A5A6)},
      {"SignalForwardingAdapter.SFA_FORWARD_EN", "reads of a 4-byte register", UINT64_C(0xB1B2B3B4)},
  };
  qor_qorfile_t *qorfile = blahkernel_descriptor();
  add_rowan_capabilities(qorfile);
  qor_device_handle_t *device = open_sim_device(qorfile);
  for (size_t r = 0; device != NULL && r < sizeof registers / sizeof registers[0]; r++) {
    const char *name = registers[r].name;
    qor_set_scalar(device, name, registers[r].value, FPGA_A);
    int wrong = 0;
    double start = now_seconds();
    for (int i = 0; i < reads; i++)
      wrong += qor_read_scalar(device, name, FPGA_A) != registers[r].value;
    double seconds = now_seconds() - start;
    CHECK(wrong == 0);
    print_timing(reads, registers[r].what, seconds);
  }
  if (device != NULL)
    qor_close_device(device);
  qor_destroy(qorfile);
}

int main(int argc, char **argv)
{
  if (argc > 1 && strcmp(argv[1], "bench") == 0) {
    bench_writes();
    bench_reads();
  } else {
    qor_qorfile_t *qorfile = loopback_descriptor();
    qor_device_handle_t *device = open_sim_device(qorfile);
    if (device != NULL) {
      loop_back(device);
      refused_size(device);
      time_out(device);
      qor_close_device(device);
    }
    qor_destroy(qorfile);
    bad_images();
  }
  if (failures != 0)
    fprintf(stderr, "%d checks failed\n", failures);
  return failures != 0;
}
