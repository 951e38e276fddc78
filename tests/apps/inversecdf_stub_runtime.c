/*
 * A stand-in for the host runtime and the InverseCDF design, linked with
 * the inverse-CDF program's unit so that its check can be driven with
 * results of a chosen error: qor_run answers every probability p of stream
 * "p" on stream "q" with qor_inverse_cdf(p) + offset, the offset read from
 * the environment variable STUB_RESULT_OFFSET (strtod, so "nan" works;
 * unset means 0). Nothing else of a device is modelled.
 */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "daemon.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "qor_inverse_cdf.h"
#include "qorfile.h"
#include "run.h"

static char descriptor_token, device_token;

qor_qorfile_t *qor_qorfile_init_InverseCDF(void) { return (qor_qorfile_t *)&descriptor_token; }

qor_device_handle_t *qor_open_device(qor_qorfile_t *qorfile, const char *name)
{
  (void)qorfile, (void)name;
  return (qor_device_handle_t *)&device_token;
}

void qor_set_terminate_on_error(qor_device_handle_t *device) { (void)device; }

void qor_set_scalar_f(qor_device_handle_t *device, const char *name, double value,
                      qor_fpga_t which_chip)
{
  (void)device, (void)name, (void)value, (void)which_chip;
}

qor_polyqor qor_input(const char *name, const void *data, int size)
{
  qor_polyqor action = {.type = INPUT};
  action.u.stream = (qor_stream_t){name, (void *)data, size};
  return action;
}

qor_polyqor qor_output(const char *name, void *data, int size)
{
  qor_polyqor action = {.type = OUTPUT};
  action.u.stream = (qor_stream_t){name, data, size};
  return action;
}

qor_polyqor qor_runfor(const char *name, int count)
{
  qor_polyqor action = {.type = CYCLE};
  action.u.cycle = (qor_cycle_t){name, count};
  return action;
}

qor_polyqor qor_end(void) { return (qor_polyqor){.type = END}; }

int qor_run(const qor_device_handle_t *device, ...)
{
  const double *in = NULL;
  double *out = NULL;
  int count = 0;
  va_list actions;
  va_start(actions, device);
  for (qor_polyqor action = va_arg(actions, qor_polyqor); action.type != END;
       action = va_arg(actions, qor_polyqor)) {
    if (action.type == INPUT && strcmp(action.u.stream.name, "p") == 0) {
      in = action.u.stream.data;
      count = action.u.stream.size / (int)sizeof(double);
    } else if (action.type == OUTPUT && strcmp(action.u.stream.name, "q") == 0) {
      out = action.u.stream.data;
    }
  }
  va_end(actions);
  const char *text = getenv("STUB_RESULT_OFFSET");
  const double offset = text != NULL ? strtod(text, NULL) : 0.0;
  for (int i = 0; in != NULL && out != NULL && i < count; i++)
    out[i] = (double)qor_inverse_cdf((long double)in[i]) + offset;
  return 0;
}

void qor_close_device(qor_device_handle_t *device) { (void)device; }

void qor_destroy(qor_qorfile_t *qorfile) { (void)qorfile; }
