/*
 * Keeps a per-QorFile table of ARP client records keyed by TOE name. Init creates the table, add
 * stores a heap record holding the four other names it is given, and destroy frees the table
 * together with every record. Add must come after init.
 */
#include "arp_client_internal.h"

#include <stdlib.h>

#include "device_handle_internal.h"
#include "qorfile_internal.h"

#define ARP_CLIENT_BUCKETS 5

static void free_value(void *value) { free(value); }

void qor_jorl_init_arp_clients(qor_qorfile_t *qorfile)
{
  qor_jorl_require_argument(qorfile, "qor_init_arp_clients", "qorfile");
  qorfile->arp_clients = qor_jorl_new_table(
      ARP_CLIENT_BUCKETS, "Failed to allocate hashtable for QorFile arp client.\n");
}

void qor_jorl_add_arp_client(qor_qorfile_t *qorfile, const char *toe_name,
                             const char *port_name, const char *sfh_name,
                             const char *sth_name, const char *frame_reg)
{
  qor_jorl_require_argument(qorfile, "qor_add_arp_client", "qorfile");
  qor_jorl_require_table(qorfile->arp_clients,
                         "You cannot add an arp client before initialisation.You need to call "
                         "qor_init_arp() first.\n");
  qor_arp_client_t *client =
      qor_jorl_builder_alloc(sizeof *client, "Failed to allocate arp structure.\n");
  *client = (qor_arp_client_t){port_name, sfh_name, sth_name, frame_reg};
  /* A repeated TOE name replaces the earlier record: the old one is fetched before the put and
     freed only after it, so the table never holds a freed pointer. */
  qor_arp_client_t *old = qor_hashtable_get(qorfile->arp_clients, toe_name);
  qor_jorl_table_put(qorfile->arp_clients, toe_name, client);
  free(old);
}

void qor_jorl_destroy_arp_clients(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->arp_clients, free_value);
}
