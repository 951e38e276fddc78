/*
 * Keeps one descriptor per network connection in a hashtable on the qorfile and uses it to get and
 * set MAC addresses and read traffic counters. The builder calls come first: init creates the
 * table, add fills it, and destroy frees it. Each device call checks the handle and any earlier
 * error, then asks checked_network to validate the connection for that operation. It then reads or
 * writes words of the connection's management mapped memory on FPGA_A; the default MAC is instead
 * read from the board. Failures are reported on the device and signalled by 0, -1 or UINT64_MAX.
 */
#include "network_internal.h"

#include <stdlib.h>
#include <string.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "mapped_memories_internal.h"
#include "qorfile_internal.h"

#define NETWORK_BUCKETS 5
/* Word indices in the management memory: the low word holds MAC bits 0-31, and the lower 16 bits
   of the high word hold MAC bits 32-47. */
#define MAC_LOW_WORD 512
#define MAC_HIGH_WORD 576
#define WORD_MASK UINT64_C(0xFFFFFFFF)
/* Applied after WORD_MASK, this keeps bits 16-31 of the existing high word, so a MAC write
   replaces only that word's lower half. */
#define KEPT_HIGH_BITS UINT64_C(0xFFFF0000)
/* Valid statistic indices are 0-33; the mapping in qor_jorl_get_network_statistic turns them into
   words 0-19 and 32-45. */
#define NUM_STATS 34
#define SUPPORTED_PLUGIN "V6TenGigEthernetPlugin"

/* Must run before qor_jorl_add_network, which refuses to add to a table that is not there. */
void qor_jorl_init_network(qor_qorfile_t *qorfile)
{
  qorfile->network =
      qor_jorl_new_table(NETWORK_BUCKETS, "Failed to initialise hashtable for QorFile network.\n");
}

/* Frees only the record, because add stores the caller's plugin and memory strings without copying
   them. */
static void free_network(void *value) { free(value); }

void qor_jorl_add_network(qor_qorfile_t *qorfile, const char *connection, const char *plugin,
                          const char *management_memory)
{
  qor_jorl_require_table(qorfile->network,
                         "You cannot add a network before initialisation. You need to call "
                         "qor_init_network() first.\n");
  /* The record keeps the plugin and memory pointers as given, so those strings must outlive the
     table. */
  qor_network *network =
      qor_jorl_builder_alloc(sizeof *network, "Failed to allocate network structure.\n");
  network->plugin = plugin;
  network->management_memory = management_memory;
  /* Adding a connection twice replaces its record, so the last add wins. The old record is freed
     only after the new one is in the table. */
  qor_network *old = qor_hashtable_get(qorfile->network, connection);
  qor_jorl_table_put(qorfile->network, connection, network);
  free(old);
}

void qor_jorl_destroy_network(qor_qorfile_t *qorfile)
{
  qor_jorl_destroy_table(&qorfile->network, free_network);
}

/* Bit flags that callers OR together to choose which of the later checks checked_network applies. */
enum { NEEDS_MEMORY = 1, NEEDS_KNOWN_PORT = 2, NEEDS_PLUGIN = 4 };

/* The checks of an operation in their fixed order; NULL after reporting. */
static const qor_network *checked_network(qor_device_handle_t *device, const char *connection,
                                          int code, int needs)
{
  qor_qorfile_t *qorfile = device->qorfile;
  if (qorfile == NULL || qorfile->network == NULL) {
    QOR_REPORT_ERROR(device, code, "Failed to retrieve network information from QorFile");
    return NULL;
  }
  /* A NULL connection is looked up as missing and printed as "(null)". Past this check connection
     is non-NULL, so the strcmp calls below are given valid strings. */
  const qor_network *network =
      connection != NULL ? qor_hashtable_get(qorfile->network, connection) : NULL;
  if (network == NULL) {
    QOR_REPORT_ERROR(device, code,
                     "Failed to retrieve network information from QorFile for connection %s\n",
                     connection != NULL ? connection : "(null)");
    return NULL;
  }
  if ((needs & NEEDS_MEMORY)
      && (network->management_memory == NULL || strcmp(network->management_memory, "None") == 0)) {
    QOR_REPORT_ERROR(device, code,
                     "Failed to retrieve network memory information from QorFile for "
                     "connection %s\n",
                     connection);
    return NULL;
  }
  if ((needs & NEEDS_KNOWN_PORT) && strcmp(connection, "CH2_SFP1") != 0
      && strcmp(connection, "CH2_SFP2") != 0) {
    QOR_REPORT_ERROR(device, code, "Unknown connection type: %s\n", connection);
    return NULL;
  }
  if ((needs & NEEDS_PLUGIN)
      && (network->plugin == NULL || strcmp(network->plugin, SUPPORTED_PLUGIN) != 0)) {
    QOR_REPORT_ERROR(device, code, "Unknown network plugin %s on connection %s\n",
                     network->plugin != NULL ? network->plugin : "(null)", connection);
    return NULL;
  }
  return network;
}

uint64_t qor_jorl_get_default_network_mac_address(qor_device_handle_t *device,
                                                  const char *connection)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return 0;
  if (checked_network(device, connection, QOR_ERR_DEFAULT_MAC_ADDRESS, NEEDS_KNOWN_PORT) == NULL)
    return 0;
  /* Only CH2_SFP1 and CH2_SFP2 pass NEEDS_KNOWN_PORT, so CH2_SFP1 becomes port 0 and CH2_SFP2
     becomes port 1. */
  int port = strcmp(connection, "CH2_SFP1") == 0 ? 0 : 1;
  uint64_t mac = 0;
  if (rowan_ch2_get_mac_address(device->board, port, &mac) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_DEFAULT_MAC_ADDRESS, "Failed to read MAC address from CH2");
    /* A return of 0 also means failure, so callers must check the device's error state to tell it
       from a MAC of 0. */
    return 0;
  }
  return mac;
}

void qor_jorl_get_default_network_mac_address_ether(qor_device_handle_t *device,
                                                    const char *connection,
                                                    struct ether_addr *mac_address)
{
  uint64_t mac = qor_jorl_get_default_network_mac_address(device, connection);
  if (qor_jorl_check_for_errors(device) || mac_address == NULL)
    return;
  /* Octet 0 takes MAC bits 40-47. For example, 0x001122334455 gives the octets 00 11 22 33 44 55. */
  for (int i = 0; i < 6; i++)
    mac_address->ether_addr_octet[i] = (uint8_t)(mac >> (40 - 8 * i));
}

/* Writes both MAC words; false when a write or the read failed. */
static bool write_mac_words(qor_device_handle_t *device, const char *memory, uint32_t low,
                            uint16_t high)
{
  /* The low word is written first. If that write fails, the high word is neither read nor changed. */
  qor_jorl_set_mapped_memory_value(device, memory, low, MAC_LOW_WORD, FPGA_A);
  if (qor_jorl_check_for_errors(device))
    return false;
  uint64_t word = 0;
  qor_jorl_get_mapped_memory_value(device, memory, &word, MAC_HIGH_WORD, FPGA_A);
  if (qor_jorl_check_for_errors(device))
    return false;
  /* Read-modify-write: an existing word 0xABCD1234 with high 0x5566 becomes 0xABCD5566. */
  qor_jorl_set_mapped_memory_value(device, memory, ((word & WORD_MASK) & KEPT_HIGH_BITS) | high,
                              MAC_HIGH_WORD, FPGA_A);
  return !qor_jorl_check_for_errors(device);
}

int qor_jorl_set_network_mac_address(qor_device_handle_t *device, const char *connection,
                                     const uint64_t mac_address)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return -1;
  const qor_network *network =
      checked_network(device, connection, QOR_ERR_SET_MAC_ADDRESS, NEEDS_MEMORY | NEEDS_PLUGIN);
  if (network == NULL)
    return -1;
  /* For 0x001122334455, low is 0x22334455 and high is 0x0011. */
  return write_mac_words(device, network->management_memory,
                         (uint32_t)(mac_address & WORD_MASK),
                         (uint16_t)((mac_address >> 32) & 0xFFFF))
             ? 0
             : -1;
}

int qor_jorl_set_network_mac_address_ether(qor_device_handle_t *device,
                                           const char *connection,
                                           const struct ether_addr *mac_address)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return -1;
  const qor_network *network =
      checked_network(device, connection, QOR_ERR_SET_MAC_ADDRESS, NEEDS_MEMORY | NEEDS_PLUGIN);
  if (network == NULL || mac_address == NULL)
    return -1;
  const uint8_t *b = mac_address->ether_addr_octet;
  /* Octet 0 goes into the lowest byte. For the octets 00 11 22 33 44 55, low is 0x33221100 and
     high is 0x5544. */
  uint32_t low = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16
                 | (uint32_t)b[3] << 24;
  uint16_t high = (uint16_t)((unsigned)b[4] | (unsigned)b[5] << 8);
  return write_mac_words(device, network->management_memory, low, high) ? 0 : -1;
}

/* Needs all three checks. Returns UINT64_MAX on any failure, and otherwise the low 32 bits of the
   counter word. */
uint64_t qor_jorl_get_network_statistic(qor_device_handle_t *device, const char *connection,
                                        qor_network_stat_t network_stat)
{
  qor_jorl_check_device_handle(device);
  if (qor_jorl_check_for_errors(device))
    return UINT64_MAX;
  const qor_network *network = checked_network(device, connection, QOR_ERR_NETWORK_STATISTIC,
                                               NEEDS_MEMORY | NEEDS_KNOWN_PORT | NEEDS_PLUGIN);
  if (network == NULL)
    return UINT64_MAX;
  /* The enum is checked as an int, so negative values are rejected along with values of 34 and
     above. */
  int stat = (int)network_stat;
  if (stat < 0 || stat >= NUM_STATS) {
    QOR_REPORT_ERROR(device, QOR_ERR_NETWORK_STATISTIC,
                     "Unknown network statistic requested on connection %s\n", connection);
    return UINT64_MAX;
  }
  /* Receive counters are words 0-19, transmit counters words 32-45. */
  int word = stat < 20 ? stat : stat + 12;
  uint64_t value = 0;
  qor_jorl_get_mapped_memory_value(device, network->management_memory, &value, word, FPGA_A);
  if (qor_jorl_check_for_errors(device))
    return UINT64_MAX;
  return value & WORD_MASK;
}
