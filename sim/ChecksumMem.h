#ifndef KELVRASIM_CHECKSUMMEM_H
#define KELVRASIM_CHECKSUMMEM_H

#include <string>

#include "sim/ManagerBlockSync.h"

namespace kelvrasim {

// The memory that holds a design's identity checksum for the host: "CHECKSUM",
// 512 entries of 32 bits at the fixed memory address 0x3c0000 (host memory
// addresses 0x3c0000 to 0x3c01ff in both lane modes). The checksum text's
// groups of eight hexadecimal digits fill the entries from 0, the first
// group in entry 0; the rest stay 0. Values stay where the constructor or
// the host put them; a reset keeps them. Touched only by host operations
// while the simulation thread is stopped.
class ChecksumMem : public ManagerBlockSync {
public:
    static const uint32_t ADDRESS = 0x3c0000;
    static const uint DEPTH = 512;

    // Fills entries from the text. Filling stops silently at the first group
    // of eight characters that does not begin with a hexadecimal number
    // (after leading white space); within a group, reading stops at the
    // first character that is no hexadecimal digit.
    // Throws: SimException "Tried to access out-range mapped memory element
    // %1%" for a text of more than 4096 characters.
    ChecksumMem(const std::string& name, const std::string& checksum);
    ~ChecksumMem() override;

    // Keeps every value.
    void reset() override;
    // Returns false: the block never makes progress.
    bool runCycle() override;
};

} // namespace kelvrasim

#endif
