/*
 * Keeps a QorFile's mux, demux and fanout switches in three hash tables, one per kind, reached
 * through an offset table so that one set of functions serves all three. Setup calls init for a
 * kind, then add_mdf for each switch and add_mdf_port for each of its ports; misuse or allocation
 * failure at this stage aborts. At run time the set functions find the switch through the device
 * handle, and a failed switch lookup is recorded in the handle instead of aborting. They then
 * write either one port's value (mux, demux) or a bit mask of ports (fanout) to the switch's
 * register, always on FPGA_A for Rowan cards.
 */
#include "manager_internal.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_registers_internal.h"
#include "qorfile_internal.h"

/* Bucket count given to qor_hashtable_init for each kind's table. */
#define NUM_MDF_BUCKETS 30

/* The words of each kind in messages, and its table. */
static const struct {
  const char *object;
  const char *table;
  const char *port;
  /* Byte offset of the kind's table pointer inside qor_qorfile_t; rows are indexed by
     qor_mdf_kind, so their order must match that enum's values. */
  size_t offset;
} kinds[] = {
    {"mux", "muxes", "mux_ip", offsetof(qor_qorfile_t, muxes)},
    {"demux", "demuxes", "demux_op", offsetof(qor_qorfile_t, demuxes)},
    {"fanout", "fanouts", "fanout_op", offsetof(qor_qorfile_t, fanouts)},
};

static qor_hash_table **table_slot(const qor_qorfile_t *qorfile, qor_mdf_kind kind)
{
  /* Adds the offset to the QorFile's address and casts away const, so callers can both read and
     replace the table pointer. */
  return (qor_hash_table **)((char *)qorfile + kinds[kind].offset);
}

void qor_jorl_manager_init_mdfs(qor_qorfile_t *qorfile, qor_mdf_kind kind)
{
  qor_hash_table *table = malloc(sizeof *table);
  /* Failure aborts rather than returning, so setup callers need no error path. */
  if (table == NULL || qor_hashtable_init(table, NUM_MDF_BUCKETS) != 0) {
    fprintf(stderr, "Failed to initialise hashtable for QorFile %s: %s\n", kinds[kind].table,
            strerror(errno));
    abort();
  }
  *table_slot(qorfile, kind) = table;
}

static void free_mdf(void *value)
{
  qor_mdf_t *mdf = value;
  if (mdf == NULL)
    return;
  /* Each port struct is freed, but not the names it points to. */
  qor_list_destroy_cb(&mdf->ports, free);
  free(mdf);
}

void qor_jorl_manager_add_mdf(qor_qorfile_t *qorfile, qor_mdf_kind kind, const char *name,
                              const char *reg_name)
{
  qor_hash_table *table = *table_slot(qorfile, kind);
  qor_jorl_require_table(table,
                         "You cannot add a %s before initialisation. You need to call "
                         "qor_manager_init_%s() first.\n",
                         kinds[kind].object, kinds[kind].table);
  qor_mdf_t *mdf = malloc(sizeof *mdf);
  if (mdf == NULL) {
    fprintf(stderr, "qor_jorl_manager_add_%s(\"%s\", \"%s\"): malloc() failed: %s\n",
            kinds[kind].object, name, reg_name, strerror(errno));
    abort();
  }
  /* Only the pointer is kept, so the register name must stay valid while the table exists. */
  mdf->reg_name = reg_name;
  qor_list_init(&mdf->ports);
  /* Re-adding a name replaces the switch and drops its earlier ports; the old one is freed only
     after the put, so the table never holds a freed pointer. */
  qor_mdf_t *old = qor_hashtable_get(table, name);
  qor_jorl_table_put(table, name, mdf);
  free_mdf(old);
}

void qor_jorl_manager_add_mdf_port(qor_qorfile_t *qorfile, qor_mdf_kind kind, const char *name,
                                   const char *port_name, int reg_value)
{
  qor_hash_table *table = *table_slot(qorfile, kind);
  qor_jorl_require_table(table,
                         "You cannot add a %s input before initialisation. You need to call "
                         "qor_manager_init_%s() first.\n",
                         kinds[kind].object, kinds[kind].table);
  qor_mdf_t *mdf = qor_hashtable_get(table, name);
  if (mdf == NULL) {
    fprintf(stderr, "%s %s not found. You need to add it first\n", kinds[kind].object, name);
    abort();
  }
  qor_mdf_port_t *port = malloc(sizeof *port);
  /* Ports are appended in the order added; because find_port returns the first match, the earliest
     of any duplicate names wins. */
  if (port == NULL || qor_list_add_tail(&mdf->ports, port) == NULL) {
    fprintf(stderr, "qor_jorl_manager_add_%s(\"%s\", \"%s\", %d): malloc() failed: %s\n",
            kinds[kind].port, name, port_name, reg_value, strerror(errno));
    abort();
  }
  port->port_name = port_name;
  port->reg_value = reg_value;
}

void qor_jorl_manager_destroy_muxes(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->muxes, free_mdf);
}

void qor_jorl_manager_destroy_demuxes(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->demuxes, free_mdf);
}

void qor_jorl_manager_destroy_fanouts(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->fanouts, free_mdf);
}

/* Steps 1 to 3 of every set call: the switch, or NULL. */
static const qor_mdf_t *find_mdf(qor_device_handle_t *device, qor_mdf_kind kind,
                                 const char *name)
{
  /* The handle is checked first, then pending errors, then the QorFile; any earlier failure makes
     the call return NULL. */
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device) || !qor_jorl_require_qorfile(device))
    return NULL;
  const qor_hash_table *table = *table_slot(device->qorfile, kind);
  if (table == NULL) {
    QOR_REPORT_ERROR(device, QOR_ERR_TABLE_NOT_INITIALISED,
                     "You cannot find a %s before initialisation. You need to call "
                     "qor_manager_init_%s() first.",
                     kinds[kind].object, kinds[kind].table);
    return NULL;
  }
  const qor_mdf_t *mdf = qor_hashtable_get(table, name);
  if (mdf == NULL)
    QOR_REPORT_ERROR(device, QOR_ERR_NO_SUCH_TABLE_ENTRY, "There is no QorFile %s called %s",
                     kinds[kind].object, name != NULL ? name : "(null)");
  return mdf;
}

/* The first port of that name, or NULL. */
static const qor_mdf_port_t *find_port(const qor_mdf_t *mdf, const char *port_name)
{
  /* The list head is embedded in the switch, and a node with NULL data ends the walk, so a switch
     with no ports matches nothing. */
  for (const qor_list *node = &mdf->ports; node != NULL && node->data != NULL; node = node->next) {
    const qor_mdf_port_t *port = node->data;
    /* A NULL port name never matches. */
    if (port_name != NULL && strcmp(port->port_name, port_name) == 0)
      return port;
  }
  return NULL;
}

static qor_fpga_t switch_chips(const qor_device_handle_t *device, qor_fpga_t fpga)
{
  /* Rowan cards route every switch write to FPGA_A; other cards use the chip the caller gives. */
  return device->card_type == QOR_CARD_TYPE_ROWAN ? FPGA_A : fpga;
}

int qor_jorl_manager_set_mdf(qor_device_handle_t *device, qor_mdf_kind kind, const char *name,
                             const char *port_name, qor_fpga_t fpga)
{
  const qor_mdf_t *mdf = find_mdf(device, kind, name);
  /* A missing port returns -1 without recording an error in the handle. */
  const qor_mdf_port_t *port = mdf != NULL ? find_port(mdf, port_name) : NULL;
  if (port == NULL)
    return -1;
  /* reg_value is sign-extended, so -1 is written as all 64 bits set. */
  qor_jorl_set_mapped_register(device, mdf->reg_name, (uint64_t)(int64_t)port->reg_value,
                               switch_chips(device, fpga));
  return 0;
}

/* Adds the enable bit of one output; nonzero when it has no port. */
static int add_output(const qor_mdf_t *mdf, const char *op_name, uint32_t *mask)
{
  /* Example: reg_value 35 sets bit 3, and -1 sets bit 31; two outputs on the same bit set it only
     once. */
  const qor_mdf_port_t *port = find_port(mdf, op_name);
  if (port == NULL)
    return -1;
  /* Modulo 32 into 0..31 also for negative values, so no shift is undefined. */
  int bit = ((port->reg_value % 32) + 32) % 32;
  *mask |= UINT32_C(1) << bit;
  return 0;
}

static int write_fanout(qor_device_handle_t *device, const qor_mdf_t *mdf, uint32_t mask,
                        qor_fpga_t fpga)
{
  /* The mask is written unchanged, and the return value is always 0. */
  qor_jorl_set_mapped_register(device, mdf->reg_name, mask, switch_chips(device, fpga));
  return 0;
}

int qor_jorl_manager_set_fanoutv(qor_device_handle_t *device, const char *fanout_name,
                                 qor_fpga_t fpga, const char **op_names)
{
  const qor_mdf_t *mdf = find_mdf(device, QOR_MDF_FANOUT, fanout_name);
  if (mdf == NULL)
    return -1;
  /* The mask starts at 0, so NULL or empty op_names write 0; an unknown output name returns -1
     before anything is written. */
  uint32_t mask = 0;
  for (size_t i = 0; op_names != NULL && op_names[i] != NULL; i++)
    if (add_output(mdf, op_names[i], &mask) != 0)
      return -1;
  return write_fanout(device, mdf, mask, fpga);
}

int qor_jorl_manager_set_fanoutl(qor_device_handle_t *device, const char *fanout_name,
                                 qor_fpga_t fpga, va_list op_names)
{
  const qor_mdf_t *mdf = find_mdf(device, QOR_MDF_FANOUT, fanout_name);
  if (mdf == NULL)
    return -1;
  uint32_t mask = 0;
  /* The arguments must end with a NULL pointer; this consumes the va_list, and va_end stays with
     the caller. */
  for (const char *name = va_arg(op_names, const char *); name != NULL;
       name = va_arg(op_names, const char *))
    if (add_output(mdf, name, &mask) != 0)
      return -1;
  return write_fanout(device, mdf, mask, fpga);
}
