/*
 * Scalable clocks of a descriptor (5 buckets), keyed by the clock's user
 * name. The device-level getters record no error of their own; the public
 * forms run the handler when the handle holds errors.
 */
#ifndef KELVRA_SCALABLE_CLOCKS_H
#define KELVRA_SCALABLE_CLOCKS_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One clock; the texts are kept pointers. */
typedef struct qor_scalable_clock {
  const char *internal_name;
  const char *reset;  /* name of the clock's reset register */
  const char *locked; /* name of its locked register */
  int build_freq;
} qor_scalable_clock;

/* Creates the table; aborts when it cannot be allocated. */
void qor_init_scalable_clocks(qor_qorfile_t *qorfile);
/* Stores a clock; aborts before qor_init_scalable_clocks() or when out of
   memory. */
void qor_add_scalable_clock(qor_qorfile_t *qorfile, const char *user_name,
                            const char *internal_name, const char *reset,
                            const char *locked, int build_freq);
/* Frees the clock records and the table. */
void qor_destroy_scalable_clocks(qor_qorfile_t *qorfile);
/* The field of the named clock; NULL (or -1) when the table or the clock is
   absent or the handle holds errors. */
const char *qor_get_scalable_clock_internal_name(qor_device_handle_t *device,
                                                 const char *user_name);
const char *qor_get_scalable_clock_reset_reg(qor_device_handle_t *device,
                                             const char *user_name);
const char *qor_get_scalable_clock_locked_reg(qor_device_handle_t *device,
                                              const char *user_name);
int qor_get_scalable_clock_build_freq(qor_device_handle_t *device, const char *user_name);

#ifdef __cplusplus
}
#endif

#endif
