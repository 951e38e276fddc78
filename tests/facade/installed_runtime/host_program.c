/*
 * A host program as one is built outside the source tree: it sees only the
 * installed public headers and the flags that pkg-config gives. It opens the
 * loopback design on the simulated device layer, sends 4096 bytes through
 * it and checks that the same bytes come back.
 */
#include <stdio.h>
#include <string.h>

#include "daemon.h"
#include "error_handling.h"
#include "run.h"
#include "test_descriptors.h"

int main(void)
{
  qor_qorfile_t *qorfile = loopback_descriptor();
  /* The default handler prints the trace and aborts on any error. */
  qor_device_handle_t *device = qor_open_device(qorfile, "sim");
  unsigned char in[4096], out[4096];
  for (size_t i = 0; i < sizeof in; i++)
    in[i] = (unsigned char)(i * 7u + 3u);
  memset(out, 0, sizeof out);
  int result = qor_run(device, qor_input("input", in, (int)sizeof in),
                       qor_output("output", out, (int)sizeof out), qor_end());
  qor_close_device(device);
  qor_destroy(qorfile);
  /* The loopback design returns every word of "input" on "output". */
  int same = result == 0 && memcmp(in, out, sizeof in) == 0;
  printf("loopback of %zu bytes: %s\n", sizeof in, same ? "unchanged" : "DIFFERS");
  return same ? 0 : 1;
}
