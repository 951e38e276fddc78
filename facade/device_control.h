/*
 * Control of a simulated device from a host program.
 */
#ifndef KELVRA_DEVICE_CONTROL_H
#define KELVRA_DEVICE_CONTROL_H

#include "qor_device_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sends the printf output of the simulated design's following runs to
   `file` (relative names count from the working directory), replacing what
   the file held; the output of a run is in the file, complete, when
   qor_run returns. Returns 0, or -1 after an error on the handle's list (a
   device that is not simulated, a file that cannot be written) and its
   handler. Aborts on a NULL handle; returns -1 at once while the handle
   holds errors. */
int qor_redirect_sim_debug_output(qor_device_handle_t *device, const char *file);

#ifdef __cplusplus
}
#endif

#endif
