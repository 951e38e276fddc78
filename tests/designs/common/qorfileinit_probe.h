// The helpers of QorFileInit.h, compiled in the newer edition (streams a and
// c, like AddScalar) and the older one (streams x and y), made reachable
// from a test through these functions.
#ifndef TESTS_DESIGNS_QORFILEINIT_PROBE_H
#define TESTS_DESIGNS_QORFILEINIT_PROBE_H

#include "qor_fpga.h"
#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QORFILEINIT_PROBE_DECLARE(edition)                                                  \
  void edition##_print_version(int year, int num, int point, char patch);                   \
  void edition##_set_reg_from_eq(qor_device_handle_t *device, void *handle, char *name,     \
                                 int value, qor_fpga_t chip);                               \
  /* 1 when checked_get left by its jump, else 0 with the value in *value. */               \
  int edition##_checked_get(qor_device_handle_t *device, const char *name, int *value);     \
  void edition##_parameter_values_string(char **out);                                       \
  void edition##_init_pcie_streams(qor_device_handle_t *device);                            \
  void edition##_upload_runtime_params(qor_device_handle_t *device, qor_fpga_t chip);

QORFILEINIT_PROBE_DECLARE(newer)
QORFILEINIT_PROBE_DECLARE(older)

#ifdef __cplusplus
}
#endif

#endif
