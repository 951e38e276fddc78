/*
 * The descriptor's ARP-client table: which frame path (network port, the
 * PCIe streams to and from the card, the frame register) belongs to which
 * TCP offload engine. A TCP handle made for an engine with an entry here
 * runs an ARP client on that path.
 */
#ifndef KELVRA_ARP_CLIENT_H
#define KELVRA_ARP_CLIENT_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An entry, keyed by the engine's name; the texts are stored as passed. */
typedef struct qor_arp_client {
  const char *port_name;
  const char *sfh_name;
  const char *sth_name;
  const char *frame_reg_name;
} qor_arp_client_t;

/* ---- Descriptor builders (print a message and abort on misuse) ---- */

void qor_init_arp_clients(qor_qorfile_t *qorfile);
void qor_add_arp_client(qor_qorfile_t *qorfile, const char *toe_name, const char *port_name,
                        const char *sfh_name, const char *sth_name, const char *frame_reg);
void qor_destroy_arp_clients(qor_qorfile_t *qorfile);

#ifdef __cplusplus
}
#endif

#endif
