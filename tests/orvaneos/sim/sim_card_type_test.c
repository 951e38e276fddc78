/*
 * The card type of the simulated board follows the descriptor's
 * capabilities as the runtime puts them into the pool's topology text:
 * first read straight from the device layer for topology texts of each
 * family, then through a device open of the loopback descriptor with and
 * without the Rowan capabilities, where only a Rowan card runs the Rowan
 * step of the open (on a card with MEC support, 6 written to the
 * signal-forwarding register).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "daemon.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "orvaneos.h"
#include "test_descriptors.h"

static int failures;

#define CHECK(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      failures++;                                                          \
    }                                                                      \
  } while (0)

/* The card type the layer reports for a board opened from a pool with the
   loopback image and `topology`. */
static orvane_card_type_t card_type_for(const char *topology)
{
  qor_allocation_pool_t *pool = qor_daemon_pool_alloc();
  qor_daemon_bitstream image = {"", (int)(loopback_image_end - loopback_image), loopback_image};
  orvane_card_type_t type = QOR_CARD_TYPE_UNKNOWN;
  int quantum = -1;
  if (qor_daemon_create_pool_with_flags(qor_daemon_connect(NULL), pool, -2, 1, topology, 1,
                                        &image, 0, 0) == 0
      && qor_daemon_allocate_quanta(pool, 1, &quantum, 0) == 1) {
    orvane_context_t *context = qor_context_alloc();
    if (qor_open(context, qor_daemon_pool_device(pool, quantum, 0)) == 0) {
      type = qor_get_card_type(context);
      qor_close(context);
    }
    qor_context_free(context);
    qor_daemon_release_quantum(pool, quantum);
  }
  qor_daemon_release_pool(pool);
  qor_daemon_pool_free(pool);
  return type;
}

static void card_type_from_topology(void)
{
  /* Topology texts as the runtime writes them: "D:0:<device>:" and the
     memory and FPGA-part words of the capabilities; the Rowan family's
     parts are V6 ones, the Larch family's V5 ones. */
  static const struct {
    const char *topology;
    orvane_card_type_t type;
  } cases[] = {
      {"D:0:sim:24GB,V6SXT475_2ES", QOR_CARD_TYPE_ROWAN},
      {"D:0::V6LXT240_2ES", QOR_CARD_TYPE_ROWAN},
      {"D:0:sim:12GB,V5LXT110_2C", QOR_CARD_TYPE_LARCH},
      {"D:0:a:V5SXT240_2C-D:0::V5SXT240_2C-C:0:1:FPGA_ON_LOCAL_CARD", QOR_CARD_TYPE_LARCH},
      {"D:0:sim:", QOR_CARD_TYPE_ALDER},
      {"", QOR_CARD_TYPE_ALDER},
      /* The device name is not a capability word. */
      {"D:0:V6card:", QOR_CARD_TYPE_ALDER},
      {"D:0:ROWAN:12GB", QOR_CARD_TYPE_ALDER},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    orvane_card_type_t type = card_type_for(cases[i].topology);
    if (type != cases[i].type)
      fprintf(stderr, "topology '%s': card type %d, expected %d\n", cases[i].topology, (int)type,
              (int)cases[i].type);
    CHECK(type == cases[i].type);
  }
}

static char last_trace[4096];

static void keep_trace(qor_device_handle_t *device, const char *message, const char *trace)
{
  (void)message;
  snprintf(last_trace, sizeof last_trace, "%s", trace);
  qor_clear_error_trace(device);
}

/* The signal-forwarding register after an open of the loopback descriptor,
   with or without the Rowan capabilities. */
static uint64_t forwarding_after_open(int rowan)
{
  qor_qorfile_t *qorfile = loopback_descriptor();
  if (rowan)
    add_rowan_capabilities(qorfile);
  last_trace[0] = '\0';
  uint64_t value = 0xDEAD;
  qor_device_handle_t *device = qor_open_device_with_error_handler(qorfile, "sim", keep_trace);
  CHECK(device != NULL);
  if (device != NULL) {
    value = qor_read_scalar(device, "SignalForwardingAdapter.SFA_FORWARD_EN", FPGA_A);
    qor_close_device(device);
  }
  if (last_trace[0] != '\0')
    fprintf(stderr, "open: %s\n", last_trace);
  CHECK(last_trace[0] == '\0');
  qor_destroy(qorfile);
  return value;
}

int main(void)
{
  card_type_from_topology();
  /* The Rowan step of the open on a card with MEC support writes 6; no
     other card type writes the register, which the model starts at 0. */
  CHECK(forwarding_after_open(1) == 6);
  CHECK(forwarding_after_open(0) == 0);
  if (failures != 0)
    fprintf(stderr, "%d checks failed\n", failures);
  return failures != 0;
}
