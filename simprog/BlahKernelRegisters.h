#ifndef KELVRASIM_BLAHKERNELREGISTERS_H
#define KELVRASIM_BLAHKERNELREGISTERS_H

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvrasim {

class KernelManagerBlockSync;
class ManagerDesignSync;

// The host-visible side of the BlahKernel design that every container of it
// shares, whichever blocks carry its streams: the kernel's debug registers,
// the register map and the design's identity.

// Bytes of design registers: the design's chain length.
const int BLAHKERNEL_CHAIN_LENGTH = 42;
// The design's identity digest, 64 hexadecimal digits.
extern const char* const BLAHKERNEL_CHECKSUM;

// Adds the kernel's sixteen debug registers (all 0) in name order.
// Throws: as KernelManagerBlockSync::addDebugRegister.
void addBlahKernelDebugRegisters(KernelManagerBlockSync& kernel);
// Sets the design's integer constants (identity, chain length, simulation
// and card facts) in a container's constant table.
void setBlahKernelConstants(std::unordered_map<std::string, int32_t>& constants);
// Gives the kernel's registers and those of the "ifpga" and
// "SignalForwardingAdapter" blocks their design addresses 0 to 41.
// Requires: the blocks are in the design and the debug registers added.
// Throws: as ManagerDesignSync::assignMappedRegisterAddress.
void assignBlahKernelRegisterAddresses(const ManagerDesignSync& design);

} // namespace kelvrasim

#endif
