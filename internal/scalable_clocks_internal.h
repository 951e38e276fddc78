/* Scalable clocks of a descriptor: implementation. */
#ifndef SCALABLE_CLOCKS_INTERNAL_H
#define SCALABLE_CLOCKS_INTERNAL_H

#include "scalable_clocks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the descriptor a clock table of five buckets. */
void qor_jorl_init_scalable_clocks(qor_qorfile_t *qorfile);
/* Stores or replaces the clock under user_name, keeping the string pointers exactly as passed.
   Init must come first. */
void qor_jorl_add_scalable_clock(qor_qorfile_t *qorfile, const char *user_name,
                                 const char *internal_name, const char *reset,
                                 const char *locked, int build_freq);
/* Frees every clock record and then the table itself. */
void qor_jorl_destroy_scalable_clocks(qor_qorfile_t *qorfile);
/* NULL when the clock is absent, the handle has no descriptor, or errors are pending. The two
   register getters below behave the same way. */
const char *qor_jorl_get_scalable_clock_internal_name(qor_device_handle_t *device,
                                                      const char *user_name);
const char *qor_jorl_get_scalable_clock_reset_reg(qor_device_handle_t *device,
                                                  const char *user_name);
const char *qor_jorl_get_scalable_clock_locked_reg(qor_device_handle_t *device,
                                                   const char *user_name);
/* -1 in those same cases. */
int qor_jorl_get_scalable_clock_build_freq(qor_device_handle_t *device,
                                           const char *user_name);
/* 1 when the clock is present. */
int qor_jorl_scalable_clock_present(qor_device_handle_t *device, const char *user_name);

#ifdef __cplusplus
}
#endif

#endif
