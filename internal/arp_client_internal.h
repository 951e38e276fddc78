/* Implementations of the builders of arp_client.h. */
#ifndef ARP_CLIENT_INTERNAL_H
#define ARP_CLIENT_INTERNAL_H

#include "arp_client.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Must run before any add, which refuses a table that does not exist yet. */
void qor_jorl_init_arp_clients(qor_qorfile_t *qorfile);
/* A later call with the same TOE name replaces the earlier record. */
void qor_jorl_add_arp_client(qor_qorfile_t *qorfile, const char *toe_name,
                             const char *port_name, const char *sfh_name,
                             const char *sth_name, const char *frame_reg);
/* Frees every stored record along with the table. */
void qor_jorl_destroy_arp_clients(qor_qorfile_t *qorfile);

#ifdef __cplusplus
}
#endif

#endif
