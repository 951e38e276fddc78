/*
 * Passes the descriptor's ARP-client table operations straight to their internal forms; the
 * argument texts go on as passed and nothing is checked here.
 */
#include "arp_client.h"

#include "arp_client_internal.h"

void qor_init_arp_clients(qor_qorfile_t *qorfile) { qor_jorl_init_arp_clients(qorfile); }

void qor_add_arp_client(qor_qorfile_t *qorfile, const char *toe_name, const char *port_name,
                        const char *sfh_name, const char *sth_name, const char *frame_reg)
{
  qor_jorl_add_arp_client(qorfile, toe_name, port_name, sfh_name, sth_name, frame_reg);
}

void qor_destroy_arp_clients(qor_qorfile_t *qorfile) { qor_jorl_destroy_arp_clients(qorfile); }
