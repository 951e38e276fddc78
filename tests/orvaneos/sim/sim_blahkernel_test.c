/*
 * A host program run against the simulated device layer with the BlahKernel
 * model: streams triples (a, b, r) in through qor_run and checks that the
 * outputs equal, bit for bit, those of the standalone simulator program run
 * on the same triples from its data files, and that the kernel's printf
 * text, sent to a file, is there when the run returns and is the text the
 * simulator program prints.
 * Usage: sim_blahkernel_test BLAHKERNEL_SIM
 */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon.h"
#include "device_control.h"
#include "error_handling.h"
#include "run.h"
#include "test_descriptors.h"

enum { TRIPLES = 300 };

static char temp_dir[128];
static char last_trace[4096];

static void keep_trace(qor_device_handle_t *device, const char *message, const char *trace)
{
  (void)message;
  snprintf(last_trace, sizeof last_trace, "%s", trace);
  qor_clear_error_trace(device);
}

static const char *in_temp(const char *name)
{
  static char path[512]; /* the folder and any entry name (255 bytes) */
  snprintf(path, sizeof path, "%s/%s", temp_dir, name);
  return path;
}

static uint64_t double_bits(double value)
{
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

/* The simulator's data files hold one 128-bit little-endian word per value:
   bits 0-61 in the low limb, bits 62-63 in the next. */
static int write_stream_file(const char *name, const uint64_t *words, size_t count)
{
  FILE *file = fopen(in_temp(name), "wb");
  if (file == NULL)
    return -1;
  for (size_t i = 0; i < count; i++) {
    const uint64_t limbs[2] = {words[i] & ((1ull << 62) - 1), words[i] >> 62};
    unsigned char bytes[16];
    for (int k = 0; k < 16; k++)
      bytes[k] = (unsigned char)(limbs[k / 8] >> (8 * (k % 8)));
    fwrite(bytes, 1, 16, file);
  }
  return fclose(file);
}

static size_t read_stream_file(const char *name, uint64_t *words, size_t capacity)
{
  FILE *file = fopen(in_temp(name), "rb");
  if (file == NULL)
    return 0;
  unsigned char bytes[16];
  size_t count = 0;
  while (count < capacity && fread(bytes, 1, 16, file) == 16) {
    uint64_t limbs[2] = {0, 0};
    for (int k = 15; k >= 0; k--)
      limbs[k / 8] = (limbs[k / 8] << 8) | bytes[k];
    words[count++] = (limbs[0] & ((1ull << 62) - 1)) | (limbs[1] << 62);
  }
  fclose(file);
  return count;
}

/* Runs the simulator program in the temporary folder; its exit status. */
static int run_simulator(const char *simulator)
{
  pid_t child = fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    int log;
    if (chdir(temp_dir) != 0
        || (log = open("simulator.log", O_WRONLY | O_CREAT | O_TRUNC, 0600)) < 0
        || dup2(log, 1) < 0 || dup2(log, 2) < 0)
      _exit(126);
    execl(simulator, simulator, (char *)NULL);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The lines of a text file that begin with `prefix`, joined; NULL when the
   file cannot be read. */
static char *lines_with_prefix(const char *name, const char *prefix)
{
  FILE *file = fopen(in_temp(name), "r");
  if (file == NULL)
    return NULL;
  size_t size = 0, capacity = 4096;
  char *text = malloc(capacity);
  char line[512];
  text[0] = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, prefix, strlen(prefix)) != 0)
      continue;
    size_t length = strlen(line);
    if (size + length + 1 > capacity) {
      capacity = 2 * (size + length + 1);
      text = realloc(text, capacity);
    }
    memcpy(text + size, line, length + 1);
    size += length;
  }
  fclose(file);
  return text;
}

/* Removes the folder with whatever the simulator left in it (its result
   file too); the folder holds no subfolders. */
static void remove_temp_dir(void)
{
  DIR *dir = opendir(temp_dir);
  if (dir != NULL) {
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL)
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        unlink(in_temp(entry->d_name));
    closedir(dir);
  }
  if (rmdir(temp_dir) != 0)
    fprintf(stderr, "cannot remove %s: %s\n", temp_dir, strerror(errno));
}

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: %s BLAHKERNEL_SIM\n", argv[0]);
    return 2;
  }
  const char *base = getenv("TMPDIR");
  snprintf(temp_dir, sizeof temp_dir, "%s/sim_blahkernel_XXXXXX",
           base != NULL && strlen(base) < 64 ? base : "/tmp");
  if (mkdtemp(temp_dir) == NULL)
    return 2;

  static uint64_t inputs[3][TRIPLES], expected[TRIPLES + 1], actual[TRIPLES];
  /* Triples with a and b in [-4, 4) and r in [-0.95, 0.95), from a 64-bit
     linear congruential generator (Knuth's MMIX constants). */
  uint64_t state = 987654321;
  for (int i = 0; i < TRIPLES; i++) {
    double values[3];
    for (int k = 0; k < 3; k++) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      values[k] = (double)(state >> 11) / 9007199254740992.0;
    }
    inputs[0][i] = double_bits(8.0 * values[0] - 4.0);
    inputs[1][i] = double_bits(8.0 * values[1] - 4.0);
    inputs[2][i] = double_bits(1.9 * values[2] - 0.95);
  }
  int failures = 0;
  FILE *count_file = fopen(in_temp("kernel_run_cycle_count_mreg.dat"), "wb");
  if (count_file != NULL) {
    for (int k = 0; k < 8; k++)
      fputc((int)(((uint64_t)TRIPLES >> (8 * k)) & 0xFF), count_file);
    fclose(count_file);
  }
  if (write_stream_file("a_data.dat", inputs[0], TRIPLES) != 0
      || write_stream_file("b_data.dat", inputs[1], TRIPLES) != 0
      || write_stream_file("r_data.dat", inputs[2], TRIPLES) != 0 || count_file == NULL
      || run_simulator(argv[1]) != 0
      || read_stream_file("output_data.dat", expected, TRIPLES + 1) != TRIPLES) {
    fprintf(stderr, "the simulator program did not produce %d outputs\n", TRIPLES);
    failures++;
  }

  qor_qorfile_t *qorfile = blahkernel_descriptor();
  qor_device_handle_t *device = qor_open_device_with_error_handler(qorfile, "sim", keep_trace);
  if (device == NULL || last_trace[0] != '\0') {
    fprintf(stderr, "open failed: %s\n", last_trace);
    failures++;
  } else {
    int size = (int)sizeof actual;
    if (qor_redirect_sim_debug_output(device, in_temp("debug.txt")) != 0) {
      fprintf(stderr, "redirecting the debug output failed: %s\n", last_trace);
      failures++;
    }
    int result = qor_run(device, qor_runfor("BlahKernel", TRIPLES),
                         qor_input("a", inputs[0], size), qor_input("b", inputs[1], size),
                         qor_input("r", inputs[2], size), qor_output("output", actual, size),
                         qor_end());
    if (result != 0 || last_trace[0] != '\0') {
      fprintf(stderr, "run failed: %s\n", last_trace);
      failures++;
    }
    int mismatches = 0;
    for (int i = 0; i < TRIPLES; i++)
      if (expected[i] != actual[i] && mismatches++ < 5)
        fprintf(stderr, "triple %d: host %016llx, simulator %016llx\n", i,
                (unsigned long long)actual[i], (unsigned long long)expected[i]);
    failures += mismatches != 0;
    /* Before the device closes: the run's printf text is in the file. */
    char *printed = lines_with_prefix("debug.txt", "Kernel");
    char *simulated = lines_with_prefix("simulator.log", "Kernel");
    if (printed == NULL || simulated == NULL || printed[0] == 0 || strcmp(printed, simulated) != 0) {
      fprintf(stderr, "the kernel's printf text differs from the simulator program's\n");
      failures++;
    }
    free(printed);
    free(simulated);
  }
  if (device != NULL)
    qor_close_device(device);
  qor_destroy(qorfile);
  remove_temp_dir();
  return failures != 0;
}
