#ifndef KELVRASIM_MEMCTL_FIFOCONFIG_H
#define KELVRASIM_MEMCTL_FIFOCONFIG_H

#include <cstdint>

namespace kelvrasim {

// The shape of one FIFO of the memory-controller model: the word width in
// bits and the capacity in words. A plain record, copied by value.
struct FifoConfig {
    uint64_t width;
    uint64_t depth;
};

} // namespace kelvrasim

#endif
