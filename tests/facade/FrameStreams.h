// The PCIe streams of a TOE's frame path in the test descriptors: "toe0_sfh"
// to the card and "toe0_sth" from it, both stream id 2. Installed as a
// descriptor's init_pcie_streams function, run by qor_init_pcie_streams().
#ifndef TESTS_FRAME_STREAMS_H
#define TESTS_FRAME_STREAMS_H

#include "pcie_streams.h"

inline void toe0_frame_streams(qor_device_handle_t *device)
{
  const struct {
    const char *name;
    int dir;
  } streams[] = {{"toe0_sfh", STREAM_FROM_HOST}, {"toe0_sth", STREAM_TO_HOST}};
  for (const auto &s : streams) {
    qor_stream_handle_t *handle = qor_allocate_stream_handle();
    qor_init_stream_handle(device, handle, s.dir, 2);
    qor_open_pcie_stream(device, handle);
    qor_add_pcie_stream(device, handle, s.name);
  }
}

#endif
