// The host half of the address-generator cross-check, in a translation unit
// of its own: the device layer's transfer items and the simulator's have the
// same names, so no file includes both sides.
#ifndef TESTS_ADDRGEN_HOST_SIDE_H
#define TESTS_ADDRGEN_HOST_SIDE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Pattern {
  const char *what;
  int cmd_size;
  bool three_d;  // through the LINEAR group's linear_3d call, else stride2d
  int nx, ny, nz, z_stride, stride_mode;
  unsigned offset, start;
};

// Fills a memory setting with the pattern, commits it to a mock card and
// returns every address-generator register element ("_Slow_Top", ...) with
// the 32-bit word the card holds. Fails the calling test on any error.
std::vector<std::pair<std::string, uint32_t>> committed_registers(const Pattern &pattern);

#endif
