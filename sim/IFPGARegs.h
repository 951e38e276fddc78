#ifndef KELVRASIM_IFPGAREGS_H
#define KELVRASIM_IFPGAREGS_H

#include "sim/ManagerBlockSync.h"

namespace kelvrasim {

// The inter-FPGA control register of a design: block "ifpga" with the 8-bit
// register "ifpga_ctrl", 0 at construction. The design gives it its address
// by the name "ifpga.ifpga_ctrl". The value stays where the host put it; a
// reset keeps it. Touched only by host operations while the simulation
// thread is stopped.
class IFPGARegs : public ManagerBlockSync {
public:
    IFPGARegs();
    ~IFPGARegs() override;

    // Keeps the value.
    void reset() override;
    // Returns false: the block never makes progress.
    bool runCycle() override;
};

// The signal-forwarding enable register: block "SignalForwardingAdapter"
// with the 32-bit register "SFA_FORWARD_EN", 0 at construction, addressed by
// the design as "SignalForwardingAdapter.SFA_FORWARD_EN". Otherwise as
// IFPGARegs.
class SFARegs : public ManagerBlockSync {
public:
    SFARegs();
    ~SFARegs() override;

    // Keeps the value.
    void reset() override;
    // Returns false: the block never makes progress.
    bool runCycle() override;
};

} // namespace kelvrasim

#endif
