/*
 * Network connections (Ethernet ports) of a design: the descriptor's table
 * of ports with the MAC plugin serving each and the mapped memory through
 * which that MAC is managed, and the operations on a port: its factory MAC
 * address, the MAC address it uses, its statistics counters.
 *
 * Device operations report into the handle's error list (304 default MAC,
 * 305 set MAC, 306 statistic) and then run its handler when the list is
 * not empty. A handle is driven by one thread at a time.
 */
#ifndef KELVRA_NETWORK_H
#define KELVRA_NETWORK_H

#include <net/ethernet.h>
#include <stdint.h>

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_network {
  const char *plugin;            /* not copied */
  const char *management_memory; /* not copied; "None" when the port has none */
} qor_network;

typedef enum {
  Frames_Received_OK = 0,
  Frame_Check_Sequence_errors,
  Broadcast_frames_Received_OK,
  Multicast_Frames_Received_OK,
  _64_byte_Frames_Received_OK,
  _65_127_byte_Frames_Received_OK,
  _128_255_byte_Frames_Received_OK,
  _256_511_byte_Frames_Received_OK,
  _512_1023_byte_Frames_Received_OK,
  _1024_MaxFrameSize_byte_Frames_Received_OK,
  Control_Frames_Received_OK,
  Length_Type_Out_of_Range,
  VLAN_Tagged_Frames_Received_OK,
  Pause_Frames_Received_OK,
  Control_Frames_Received_with_Unsupported_Opcode,
  Oversize_Frames_Received_OK,
  Undersized_Frames_Received,
  Fragment_Frames_Received,
  Number_of_Bytes_Received,
  Number_of_Bytes_Transmitted,
  Frames_Transmitted,
  Broadcast_Frames_Transmitted,
  Multicast_Frames_Transmitted,
  Underrun_Errors,
  Control_Frames_Transmitted_OK,
  _64_byte_Frames_Transmitted_OK,
  _65_127_byte_Frames_Transmitted_OK,
  _128_255_byte_Frames_Transmitted_OK,
  _256_511_byte_Frames_Transmitted_OK,
  _512_1023_byte_Frames_Transmitted_OK,
  _1024_MaxFrameSize_byte_Frames_Transmitted_OK,
  VLAN_Tagged_Frames_Transmitted_OK,
  Pause_Frames_Transmitted_OK,
  Oversize_Frames_Transmitted_OK
} qor_network_stat_t;

/* ---- Descriptor builders (print a message and abort on misuse) ---- */

void qor_init_network(qor_qorfile_t *qorfile);
/* Stores the port under `connection`; a second add replaces it. */
void qor_add_network(qor_qorfile_t *qorfile, const char *connection, const char *plugin,
                     const char *management_memory);
void qor_destroy_network(qor_qorfile_t *qorfile);

/* ---- Device operations ---- */

/* Factory MAC of "CH2_SFP1" or "CH2_SFP2", first byte in bits 40-47;
   0 on failure. */
uint64_t qor_get_default_network_mac_address(qor_device_handle_t *device,
                                             const char *connection);
void qor_get_default_network_mac_address_ether(qor_device_handle_t *device,
                                               const char *connection,
                                               struct ether_addr *mac_address);
/* Sets the MAC the port uses (word 512 the low 32 bits, bits 0-15 of word
   576 the high 16). Returns 0, or -1 when refused or a write failed. */
int qor_set_network_mac_address(qor_device_handle_t *device, const char *connection,
                                const uint64_t mac_address);
/* Byte form: bytes 0-3 in word 512 with byte 0 lowest, bytes 4-5 in word
   576 with byte 4 lowest (not the order of the 64-bit form). */
void qor_set_network_mac_address_ether(qor_device_handle_t *device, const char *connection,
                                       struct ether_addr *mac_address);
/* Counter of a statistic; all bits set on failure. */
uint64_t qor_get_network_statistic(qor_device_handle_t *device, const char *connection,
                                   qor_network_stat_t network_stat);

#ifdef __cplusplus
}
#endif

#endif
