/* Capabilities of a descriptor: implementation and device-level queries. */
#ifndef CAPABILITIES_INTERNAL_H
#define CAPABILITIES_INTERNAL_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_capabilities(qor_qorfile_t *qorfile);
void qor_jorl_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value);
void qor_jorl_destroy_capabilities(qor_qorfile_t *qorfile);
char *qor_jorl_build_capabilities_string(const qor_qorfile_t *qorfile);
/* The value, or NULL with error 89 (no descriptor), 154 (no table) or 155
   (no such capability); NULL at once while the handle holds errors. */
const char *qor_jorl_get_capability(qor_device_handle_t *device, const char *name);
/* 1 when the handle, its descriptor or its table is missing or empty. */
int qor_jorl_capabilities_empty(const qor_device_handle_t *device);

/* ---- Device capabilities of the topology text ---- */

/* Capability value texts the device-allocation daemon and the descriptors
   speak: 0 to 8 are words of the topology text, 9 to 24 descriptor values. */
typedef enum {
  VEXA_TOPOL_DEV_CAP_BAD = -1,
  VEXA_TOPOL_DEV_CAP_12GB = 0,
  VEXA_TOPOL_DEV_CAP_24GB,
  VEXA_TOPOL_DEV_CAP_48GB,
  VEXA_TOPOL_DEV_CAP_V5LXT110_2C,
  VEXA_TOPOL_DEV_CAP_V5LXT330_2C,
  VEXA_TOPOL_DEV_CAP_V5SXT240_2C,
  VEXA_TOPOL_DEV_CAP_V6LXT240_2ES,
  VEXA_TOPOL_DEV_CAP_V6SXT315_2ES,
  VEXA_TOPOL_DEV_CAP_V6SXT475_2ES,
  VEXA_TOPOL_DEV_CAP_LARCHREVB,
  VEXA_TOPOL_DEV_CAP_LARCHREVC,
  VEXA_TOPOL_DEV_CAP_ROWANREVA,
  VEXA_TOPOL_DEV_CAP_ROWANREVB,
  VEXA_TOPOL_DEV_CAP_DDR2_NONE,
  VEXA_TOPOL_DEV_CAP_DDR2_12GB,
  VEXA_TOPOL_DEV_CAP_DDR2_24GB,
  VEXA_TOPOL_DEV_CAP_DDR3_12GB,
  VEXA_TOPOL_DEV_CAP_DDR3_24GB,
  VEXA_TOPOL_DEV_CAP_DDR3_48GB,
  VEXA_TOPOL_DEV_CAP_LXT110_2C,
  VEXA_TOPOL_DEV_CAP_LXT240_2ES,
  VEXA_TOPOL_DEV_CAP_LXT330_2C,
  VEXA_TOPOL_DEV_CAP_SXT240_2C,
  VEXA_TOPOL_DEV_CAP_SXT315_2ES,
  VEXA_TOPOL_DEV_CAP_SXT475_2ES
} vexa_topology_device_capability_t;

/* The symbol of a value text (exact comparison); BAD for NULL or any
   other text. */
vexa_topology_device_capability_t qor_jorl_capability_symbol(const char *text);
/* The text of a symbol, or NULL for BAD and unknown numbers. */
const char *qor_jorl_capability_text(vexa_topology_device_capability_t symbol);
/* Topology text of one chip: "D:0:<device>:" and the words that the
   descriptor's card revision, FPGA and memory capabilities (the LARCH
   family when LARCHREV is present, else ROWAN) call for, comma-separated.
   An unrecognised capability or combination prints its message to
   standard error and leaves words out; never fails for that. Allocated
   (the caller frees it); NULL when memory runs out. */
char *qor_jorl_build_topology_string_for_chip(const qor_qorfile_t *qorfile,
                                              const char *device_name);

#ifdef __cplusplus
}
#endif

#endif
