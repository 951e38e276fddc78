/*
 * Builds the descriptors of the simulated test designs. simulated_design fills in the version, the
 * simulation constants and the embedded image with its size and checksum. Each public descriptor
 * function then adds its registers, any kernel, and a stream-initialising function that binds
 * named PCIe streams. add_rowan_capabilities adds three capability pairs to a descriptor it is
 * given.
 */
#include "test_descriptors.h"


#include "capabilities.h"
#include "constants.h"
#include "kernels.h"
#include "mapped_registers.h"
#include "pcie_streams.h"
#include "type_conversion.h"

/* SHA-256 of the text "Loopback", the checksum the model's design carries. */
static const char checksum[] = "5d114e7f7a1b05d057711541d319b1910b966f445e162534da6858a97feddf87";

/* Binds one PCIe stream named name in direction dir: it allocates a handle, initialises it with
   index 0, opens it, then adds it under the name. */
static void bind(qor_device_handle_t *device, const char *name, int dir)
{
  qor_stream_handle_t *handle = qor_allocate_stream_handle();
  qor_init_stream_handle(device, handle, dir, 0);
  qor_open_pcie_stream(device, handle);
  qor_add_pcie_stream(device, handle, name);
}

/* The loopback descriptor's stream-initialising function: "input" from the host and "output" to
   it. */
static void init_streams(qor_device_handle_t *device)
{
  bind(device, "input", STREAM_FROM_HOST);
  bind(device, "output", STREAM_TO_HOST);
}

/* What every simulated test design has: version, constants and image. */
static qor_qorfile_t *simulated_design(int chain_length, const char *image, const char *end,
                                       const char *image_checksum)
{
  /* BITSTREAM_SIZE is the byte count from image to end. The image and checksum are stored as
     pointers, so their bytes must outlive the descriptor. */
  qor_qorfile_t *qorfile = qor_allocate_qorfile();
  qorfile->kelvra_ver_year = 2011;
  qorfile->kelvra_ver_num = 2;
  qor_init_constants(qorfile);
  qor_add_constant(qorfile, "IS_SIMULATION", 1);
  qor_add_constant(qorfile, "CHAIN_LENGTH", chain_length);
  qor_add_constant(qorfile, "NUM_IFPGA_LINKS", 0);
  qor_add_constant(qorfile, "BITSTREAM_SIZE", (int)(end - image));
  qorfile->bitstream_checksum = (char *)image_checksum;
  qorfile->bitstream = (char *)image;
  return qorfile;
}

qor_qorfile_t *loopback_descriptor(void)
{
  qor_qorfile_t *qorfile = simulated_design(6, loopback_image, loopback_image_end, checksum);
  qor_init_registers(qorfile);
  qor_add_register(qorfile, "control.raise", 0, 1, hwUInt(8));
  qor_add_register(qorfile, "ifpga.ifpga_ctrl", 1, 1, hwUInt(8));
  qor_add_register(qorfile, "SignalForwardingAdapter.SFA_FORWARD_EN", 2, 4, hwUInt(32));
  qor_set_init_pcie_streams_function(qorfile, init_streams);
  return qorfile;
}

static void init_blahkernel_streams(qor_device_handle_t *device)
{
  static const char *const inputs[] = {"a", "b", "r"};
  /* Each input takes its own index (0, 1, 2) in the order of inputs, while the output bound
     through bind takes index 0. */
  for (int i = 0; i < 3; i++) {
    qor_stream_handle_t *handle = qor_allocate_stream_handle();
    qor_init_stream_handle(device, handle, STREAM_FROM_HOST, i);
    qor_open_pcie_stream(device, handle);
    qor_add_pcie_stream(device, handle, inputs[i]);
  }
  bind(device, "output", STREAM_TO_HOST);
}

qor_qorfile_t *blahkernel_descriptor(void)
{
  /* The model's chain is 42 bytes; the checksum is not compared by an open
     through the daemon. */
  qor_qorfile_t *qorfile = simulated_design(42, blahkernel_image, blahkernel_image_end, "");
  qor_init_registers(qorfile);
  qor_add_register(qorfile, "BlahKernel.run_cycle_count", 4, 6, hwUInt(48));
  qor_add_register(qorfile, "SignalForwardingAdapter.SFA_FORWARD_EN", 38, 4, hwUInt(32));
  qor_init_kernels(qorfile);
  qor_add_kernel(qorfile, "BlahKernel", "BlahKernel");
  qor_set_init_pcie_streams_function(qorfile, init_blahkernel_streams);
  return qorfile;
}

/* Three capability pairs, each a capability name and its value. */
void add_rowan_capabilities(qor_qorfile_t *qorfile)
{
  qor_init_capabilities(qorfile);
  qor_add_capability(qorfile, "ROWANREV", "ROWANREVA");
  qor_add_capability(qorfile, "ROWANRAM", "DDR3_24GB");
  qor_add_capability(qorfile, "ROWANFPGA", "SXT475_2ES");
}
