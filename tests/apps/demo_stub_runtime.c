/*
 * A stand-in for the host runtime and the demo designs, linked with a demo
 * program's unit so that its check can be driven with results of a chosen
 * error. qor_run answers by the kernel it is asked to run:
 *   InverseCDFKernel  q[i] = qor_inverse_cdf(p[i]) + STUB_RESULT_OFFSET
 *                     (strtod, so "nan" works; unset means 0);
 *   PassThroughKernel y[i] = x[i] (32-bit words);
 *   AddScalarKernel   c[i] = a[i] + b (floats, b as last written);
 *   PrintfKernel      y[i] = the mean of x[i] and its neighbours (floats);
 *   any other kernel  the input bytes copied, as many as the output holds.
 * With STUB_WRONG_INDEX set, the result at that index becomes
 * STUB_WRONG_VALUE (a float, or a 32-bit word for the pass-through) instead.
 * qor_redirect_sim_debug_output writes nothing: the printf files are the
 * test's. With STUB_DEVICE_LOG set, qor_open_device writes the device name
 * it is given, or "(null)", and a line end to that file. With
 * STUB_FAIL_ALLOC_BYTES set, every malloc of exactly that many bytes made
 * by the program's own code fails (the program links with --wrap=malloc).
 * Nothing else of a device is modelled.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "daemon.h"
#include "designs/common/design_inits.h"
#include "device_control.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "qor_inverse_cdf.h"
#include "qorfile.h"
#include "run.h"

static char descriptor_token, device_token;

void *__real_malloc(size_t size);
void *__wrap_malloc(size_t size);

void *__wrap_malloc(size_t size)
{
  const char *text = getenv("STUB_FAIL_ALLOC_BYTES");
  if (text != NULL && size == (size_t)strtoull(text, NULL, 10))
    return NULL;
  return __real_malloc(size);
}

static float scalar_b;

qor_qorfile_t *qor_qorfile_init_InverseCDF(void) { return (qor_qorfile_t *)&descriptor_token; }
qor_qorfile_t *qor_qorfile_init_PassThrough(void) { return (qor_qorfile_t *)&descriptor_token; }
qor_qorfile_t *qor_qorfile_init_AddScalar(void) { return (qor_qorfile_t *)&descriptor_token; }
qor_qorfile_t *qor_qorfile_init_Printf(void) { return (qor_qorfile_t *)&descriptor_token; }
qor_qorfile_t *qor_qorfile_init_Copula(void) { return (qor_qorfile_t *)&descriptor_token; }
qor_qorfile_t *qor_qorfile_init_ScaleSolution(void) { return (qor_qorfile_t *)&descriptor_token; }

int qor_redirect_sim_debug_output(qor_device_handle_t *device, const char *path)
{
  (void)device, (void)path;
  return 0;
}

qor_device_handle_t *qor_open_device(qor_qorfile_t *qorfile, const char *name)
{
  (void)qorfile;
  const char *log = getenv("STUB_DEVICE_LOG");
  if (log != NULL) {
    FILE *file = fopen(log, "w");
    if (file == NULL || fprintf(file, "%s\n", name != NULL ? name : "(null)") < 0
        || fclose(file) != 0)
      abort();
  }
  return (qor_device_handle_t *)&device_token;
}

void qor_set_terminate_on_error(qor_device_handle_t *device) { (void)device; }

void qor_set_scalar_f(qor_device_handle_t *device, const char *name, double value,
                      qor_fpga_t which_chip)
{
  (void)device, (void)which_chip;
  if (strcmp(name, "AddScalarKernel.b") == 0)
    scalar_b = (float)value;
}

void qor_set_scalar(qor_device_handle_t *device, const char *name, uint64_t value,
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

static double env_number(const char *name, double otherwise)
{
  const char *text = getenv(name);
  return text != NULL ? strtod(text, NULL) : otherwise;
}

int qor_run(const qor_device_handle_t *device, ...)
{
  void *in = NULL, *out = NULL;
  int bytes = 0, out_bytes = 0;
  const char *kernel = "";
  va_list actions;
  va_start(actions, device);
  for (qor_polyqor action = va_arg(actions, qor_polyqor); action.type != END;
       action = va_arg(actions, qor_polyqor)) {
    if (action.type == INPUT) {
      in = action.u.stream.data;
      bytes = action.u.stream.size;
    } else if (action.type == OUTPUT) {
      out = action.u.stream.data;
      out_bytes = action.u.stream.size;
    } else if (action.type == CYCLE) {
      kernel = action.u.cycle.name;
    }
  }
  va_end(actions);
  if (in == NULL || out == NULL)
    return 0;
  const char *wrong = getenv("STUB_WRONG_INDEX");
  const int wrong_index = wrong != NULL ? atoi(wrong) : -1;
  const double wrong_value = env_number("STUB_WRONG_VALUE", 0.0);
  if (strcmp(kernel, "InverseCDFKernel") == 0) {
    const double offset = env_number("STUB_RESULT_OFFSET", 0.0);
    const double *p = in;
    double *q = out;
    for (int i = 0; i < bytes / (int)sizeof(double); i++)
      q[i] = (double)qor_inverse_cdf((long double)p[i]) + offset;
  } else if (strcmp(kernel, "PassThroughKernel") == 0) {
    const uint32_t *x = in;
    uint32_t *y = out;
    for (int i = 0; i < bytes / (int)sizeof(uint32_t); i++)
      y[i] = i == wrong_index ? (uint32_t)(int64_t)wrong_value : x[i];
  } else if (strcmp(kernel, "AddScalarKernel") != 0 && strcmp(kernel, "PrintfKernel") != 0) {
    memcpy(out, in, (size_t)(bytes < out_bytes ? bytes : out_bytes));
  } else {
    const float *x = in;
    float *y = out;
    const int n = bytes / (int)sizeof(float);
    for (int i = 0; i < n; i++) {
      if (strcmp(kernel, "AddScalarKernel") == 0) {
        y[i] = x[i] + scalar_b;
      } else {
        float sum = x[i];
        int count = 1;
        if (i > 0)
          sum += x[i - 1], count++;
        if (i + 1 < n)
          sum += x[i + 1], count++;
        y[i] = sum / (float)count;
      }
      if (i == wrong_index)
        y[i] = (float)wrong_value;
    }
  }
  return 0;
}

void qor_close_device(qor_device_handle_t *device) { (void)device; }

void qor_destroy(qor_qorfile_t *qorfile) { (void)qorfile; }
