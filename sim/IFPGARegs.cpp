// Inter-FPGA control and signal-forwarding enable registers.
#include "sim/IFPGARegs.h"

namespace kelvrasim {

IFPGARegs::IFPGARegs() : ManagerBlockSync("ifpga")
{
    registerMappedRegister("ifpga_ctrl", Data(8, 0ul));
}

IFPGARegs::~IFPGARegs() {}

void IFPGARegs::reset() {}

bool IFPGARegs::runCycle()
{
    // No pipeline or ports advance here: the register changes only through host writes while the
    // simulation thread is stopped.
    return false;
}

SFARegs::SFARegs() : ManagerBlockSync("SignalForwardingAdapter")
{
    registerMappedRegister("SFA_FORWARD_EN", Data(32, 0ul));
}

SFARegs::~SFARegs() {}

void SFARegs::reset() {}

bool SFARegs::runCycle()
{
    return false;
}

} // namespace kelvrasim
