#ifndef KELVRASIM_CAPREGS_H
#define KELVRASIM_CAPREGS_H

#include <string>

#include "sim/ManagerBlockSync.h"

namespace kelvrasim {

// The capability registers that every design carries and the host reads to
// learn what the design is: chain length, revision, application id, flags,
// clock divider and multiplier, stream counts and checksum, at the fixed
// host byte addresses 1 to 13 (the design's register offset does not apply):
//   1-2 CHAIN_LENGTH (bytes exchanged, so the host reads it big-endian),
//   3-4 REVISION, 4 APPLICATION_ID (overlapping REVISION's upper byte; the
//   answers combine by OR), 5 FLAGS, 6 CLK_DIV, 7 CLK_MULT,
//   8 NUM_OUTPUT_STREAMS, 9 NUM_INPUT_STREAMS, 10-13 CHECKSUM_REG.
// The values stay where the constructor or the host put them; a reset keeps
// them. No stream ports, no work per cycle. Built by a design builder; then
// touched only by host operations while the simulation thread is stopped.
class CapRegs : public ManagerBlockSync {
public:
    // Each value is the int's two's complement cut to its register's width;
    // bits of the chain length above 15 are lost.
    CapRegs(const std::string& name, int checksum, int numInputStreams, int numOutputStreams, int clkMult,
            int clkDiv, int flags, int applicationId, int revision, int chainLength);
    ~CapRegs() override;

    // Keeps every value.
    void reset() override;
    // Returns false: the block never makes progress.
    bool runCycle() override;
};

} // namespace kelvrasim

#endif
