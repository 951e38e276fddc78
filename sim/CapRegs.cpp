// Capability registers of a design.
#include "sim/CapRegs.h"

namespace kelvrasim {

namespace {

// The Data constructor takes the int sign-extended, then cuts it to width.
Data capValue(unsigned width, int value)
{
    return Data(width, static_cast<unsigned long>(static_cast<long>(value)));
}

} // namespace

CapRegs::CapRegs(const std::string& name, int checksum, int numInputStreams, int numOutputStreams, int clkMult,
                 int clkDiv, int flags, int applicationId, int revision, int chainLength)
    : ManagerBlockSync(name)
{
    registerMappedRegister("CHECKSUM_REG", capValue(32, checksum));
    registerMappedRegister("NUM_INPUT_STREAMS", capValue(8, numInputStreams));
    registerMappedRegister("NUM_OUTPUT_STREAMS", capValue(8, numOutputStreams));
    registerMappedRegister("CLK_MULT", capValue(8, clkMult));
    registerMappedRegister("CLK_DIV", capValue(8, clkDiv));
    registerMappedRegister("FLAGS", capValue(8, flags));
    registerMappedRegister("APPLICATION_ID", capValue(8, applicationId));
    registerMappedRegister("REVISION", capValue(16, revision));
    // Stored with its two bytes exchanged, so that the little-endian host
    // view shows the chain length most significant byte first.
    const unsigned chain = static_cast<unsigned>(chainLength);
    registerMappedRegister("CHAIN_LENGTH", capValue(16, int(((chain << 8) & 0xFFFFu) | ((chain >> 8) & 0xFFu))));

    assignAddressToMappedRegister(1, "CHAIN_LENGTH");
    assignAddressToMappedRegister(3, "REVISION");
    assignAddressToMappedRegister(4, "APPLICATION_ID");
    assignAddressToMappedRegister(5, "FLAGS");
    assignAddressToMappedRegister(6, "CLK_DIV");
    assignAddressToMappedRegister(7, "CLK_MULT");
    assignAddressToMappedRegister(8, "NUM_OUTPUT_STREAMS");
    assignAddressToMappedRegister(9, "NUM_INPUT_STREAMS");
    assignAddressToMappedRegister(10, "CHECKSUM_REG");
}

CapRegs::~CapRegs() {}

void CapRegs::reset() {}

bool CapRegs::runCycle()
{
    return false;
}

} // namespace kelvrasim
