/*
 * Forwards the descriptor's scalable-clock table calls and the per-device field getters. Only the
 * getters run the handle's handler, since they record no error of their own and report only what
 * is already pending.
 */
#include "scalable_clocks.h"

#include "error_handling.h"
#include "error_handling_internal.h"
#include "scalable_clocks_internal.h"

void qor_init_scalable_clocks(qor_qorfile_t *qorfile)
{
  qor_jorl_init_scalable_clocks(qorfile);
}

void qor_add_scalable_clock(qor_qorfile_t *qorfile, const char *user_name,
                            const char *internal_name, const char *reset, const char *locked,
                            int build_freq)
{
  qor_jorl_add_scalable_clock(qorfile, user_name, internal_name, reset, locked, build_freq);
}

void qor_destroy_scalable_clocks(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_scalable_clocks(qorfile);
}

const char *qor_get_scalable_clock_internal_name(qor_device_handle_t *device,
                                                 const char *user_name)
{
  /* When errors are pending, the getter returns NULL and the handler then sees them. */
  const char *text = qor_jorl_get_scalable_clock_internal_name(device, user_name);
  qor_jorl_handle_errors(device);
  return text;
}

const char *qor_get_scalable_clock_reset_reg(qor_device_handle_t *device,
                                             const char *user_name)
{
  const char *text = qor_jorl_get_scalable_clock_reset_reg(device, user_name);
  qor_jorl_handle_errors(device);
  return text;
}

const char *qor_get_scalable_clock_locked_reg(qor_device_handle_t *device,
                                              const char *user_name)
{
  const char *text = qor_jorl_get_scalable_clock_locked_reg(device, user_name);
  qor_jorl_handle_errors(device);
  return text;
}

int qor_get_scalable_clock_build_freq(qor_device_handle_t *device, const char *user_name)
{
  /* Absent clocks give -1, not 0, so callers test for -1. */
  int freq = qor_jorl_get_scalable_clock_build_freq(device, user_name);
  qor_jorl_handle_errors(device);
  return freq;
}
