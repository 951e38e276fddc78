/*
 * Records a descriptor's scalable clocks in a table keyed by user name. Each entry is a heap
 * record holding the internal name, the reset and locked register names, and the build frequency.
 * Lookups go through the descriptor attached to a device handle. The strings are stored as
 * pointers and are not copied, so they must outlive the table. Each getter returns NULL, or -1 for
 * the frequency, when the clock is absent, the handle has no descriptor, or errors are pending.
 */
#include "scalable_clocks_internal.h"

#include <stdlib.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile_internal.h"

#define NUM_CLOCK_BUCKETS 5

void qor_jorl_init_scalable_clocks(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_scalable_clocks", "qorfile");
  qorfile->scalable_clocks = qor_jorl_new_table(
      NUM_CLOCK_BUCKETS, "Failed to initialise hashtable for QorFile scalable clocks.\n");
}

void qor_jorl_add_scalable_clock(qor_qorfile_t *qorfile, const char *user_name,
                                 const char *internal_name, const char *reset,
                                 const char *locked, int build_freq)
{
  qor_jorl_require_argument(qorfile, "qor_add_scalable_clock", "qorfile");
  qor_jorl_require_table(qorfile->scalable_clocks,
                         "You cannot add a scalable clock before initialisation. You need to "
                         "call qor_init_scalable_clocks() first.\n");
  qor_scalable_clock *clock =
      qor_jorl_builder_alloc(sizeof *clock, "Failed to allocate scalable clock structure.\n");
  clock->internal_name = internal_name;
  clock->reset = reset;
  clock->locked = locked;
  clock->build_freq = build_freq;
  /* The old record is fetched before the put and freed after it, so re-adding a name replaces its
     record without a leak. */
  qor_scalable_clock *old = qor_hashtable_get(qorfile->scalable_clocks, user_name);
  qor_jorl_table_put(qorfile->scalable_clocks, user_name, clock);
  free(old);
}

void qor_jorl_destroy_scalable_clocks(qor_qorfile_t *qorfile)
{
  /* free releases each clock record but not the strings it points to, which this table does not
     own. */
  qor_jorl_destroy_table(&qorfile->scalable_clocks, free);
}

/* The named clock, or NULL (nothing recorded) when absent or when the
   handle holds errors. */
static const qor_scalable_clock *find_clock(qor_device_handle_t *device,
                                            const char *user_name)
{
  qor_jorl_check_device_handle(device);
  /* A handle without a descriptor reads as "no clock", and nothing is reported. */
  if (qor_jorl_check_for_errors(device) || device->qorfile == NULL)
    return NULL;
  return qor_hashtable_get(device->qorfile->scalable_clocks, user_name);
}

const char *qor_jorl_get_scalable_clock_internal_name(qor_device_handle_t *device,
                                                      const char *user_name)
{
  const qor_scalable_clock *clock = find_clock(device, user_name);
  return clock != NULL ? clock->internal_name : NULL;
}

const char *qor_jorl_get_scalable_clock_reset_reg(qor_device_handle_t *device,
                                                  const char *user_name)
{
  const qor_scalable_clock *clock = find_clock(device, user_name);
  return clock != NULL ? clock->reset : NULL;
}

const char *qor_jorl_get_scalable_clock_locked_reg(qor_device_handle_t *device,
                                                   const char *user_name)
{
  const qor_scalable_clock *clock = find_clock(device, user_name);
  return clock != NULL ? clock->locked : NULL;
}

int qor_jorl_get_scalable_clock_build_freq(qor_device_handle_t *device, const char *user_name)
{
  const qor_scalable_clock *clock = find_clock(device, user_name);
  /* -1 stands for "absent", so a clock stored with a build frequency of -1 cannot be told apart
     from a missing one. */
  return clock != NULL ? clock->build_freq : -1;
}

int qor_jorl_scalable_clock_present(qor_device_handle_t *device, const char *user_name)
{
  /* Pending errors also make every clock read as absent. */
  return find_clock(device, user_name) != NULL;
}
