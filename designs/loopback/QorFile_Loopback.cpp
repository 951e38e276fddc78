// The design container of the loopback model: the host's words go from the
// PCIe source "input" through a FIFO to the PCIe sink "output". Beside the
// fixed capability, inter-FPGA, signal-forwarding and checksum blocks it
// carries a control block through which the host raises the design's
// interrupt, stores a text parameter and makes the run fail, so that a
// device layer can be tried against every part of the model interface,
// its error paths included, without a kernel.
#include "simprog/QorFile.h"

#include "sim/CapRegs.h"
#include "sim/ChecksumMem.h"
#include "sim/Fifos.h"
#include "sim/IFPGARegs.h"
#include "sim/ManagerBlockIrqSync.h"
#include "sim/SimException.h"
#include "sim/links/PCIe.h"

namespace kelvrasim {

namespace {

// SHA-256 of the text "Loopback".
const char* const kDesignChecksum = "5d114e7f7a1b05d057711541d319b1910b966f445e162534da6858a97feddf87";

// Design registers, one after the other from 0: the chain length is the
// sum of their bytes (1 + 1 + 4).
struct RegisterAddress {
    unsigned address;
    const char* name;
};
const RegisterAddress kRegisterAddresses[] = {
    {0, "control.raise"},
    {1, "ifpga.ifpga_ctrl"},
    {2, "SignalForwardingAdapter.SFA_FORWARD_EN"},
};
const int kChainLength = 6;
const int kAppId = 7;
const int kRevId = 3;
const unsigned kFifoDepth = 512;

// The host's handles on the run:
// - the 8-bit register "raise": a non-zero write raises the design's
//   interrupt in the next cycle, and the register reads 0 again;
// - the simulation parameter "label": any text, kept until the next one;
// - the simulation parameter "fail": the next cycle throws a SimException
//   with the parameter's value as its message, which ends the run.
class HostControl : public ManagerBlockIrqSync {
public:
    explicit HostControl(const std::string& name) : ManagerBlockIrqSync(name), m_requested(false)
    {
        m_raise = registerMappedRegister("raise", Data(8));
    }

    void mappedElementChanged(MappedElement*) override { m_requested = m_raise->getData().toUInt64() != 0; }
    void setSimParameter(const std::string& name, const std::string& value) override
    {
        if (name == "label")
            m_label = value;
        else if (name == "fail")
            m_failure = value;
    }
    bool getSimParameter(const std::string& name, std::string& value) override
    {
        if (name != "label")
            return false;
        value = m_label;
        return true;
    }
    void reset() override
    {
        ManagerBlockIrqSync::reset();
        m_requested = false;
        m_raise->setData(Data(8));
    }
    bool runCycle() override
    {
        if (!m_failure.empty())
            SIM_THROW(SimException(m_failure));
        if (!m_requested)
            return false;
        m_requested = false;
        m_raise->setData(Data(8));
        signalInterrupt();
        return true;
    }

private:
    MappedRegisterPtr m_raise;
    bool m_requested;
    std::string m_label;
    std::string m_failure;
};

} // namespace

QorFile::QorFile(const std::string&)
{
    PCIePushSourceSync& source = createBlock<PCIePushSourceSync>("input");
    FifoPushToPushSync& fifo = createBlock<FifoPushToPushSync>("fifo", false, kFifoDepth, 64u);
    PCIePushSinkSync& sink = createBlock<PCIePushSinkSync>("output");
    HostControl& control = createBlock<HostControl>("control");
    CapRegs& capRegs = createBlock<CapRegs>("CapabilityReg", 0, 1, 1, 0, 0, 0, kAppId, kRevId, kChainLength);
    IFPGARegs& ifpga = createBlock<IFPGARegs>();
    SFARegs& sfa = createBlock<SFARegs>();
    ChecksumMem& checksum = createBlock<ChecksumMem>("ChecksumMemory", kDesignChecksum);

    m_block_map.reserve(10);
    m_constants.reserve(10);
    m_string_constants.reserve(10);

    addBlock(source, "input");
    addBlock(fifo, "fifo");
    addBlock(sink, "output");
    addBlock(control, "control");
    addBlock(capRegs, "CapabilityReg");
    addBlock(ifpga, "ifpga");
    addBlock(sfa, "sfa");
    addBlock(checksum, "ChecksumMemory");

    m_constants["APP_ID"] = kAppId;
    m_constants["REV_ID"] = kRevId;
    m_constants["CHAIN_LENGTH"] = kChainLength;
    m_constants["IS_SIMULATION"] = 1;
    m_constants["MEC_SUPPORTED"] = 1;
    m_constants["NUM_IFPGA_LINKS"] = 0;

    connectStream(source, "input", fifo, "input");
    connectStream(fifo, "output", sink, "output");
    addPCIeStream("input", STREAM_FROM_HOST);
    addPCIeStream("output", STREAM_TO_HOST);

    for (const RegisterAddress& reg : kRegisterAddresses)
        m_design.assignMappedRegisterAddress(reg.address, reg.name);
}

} // namespace kelvrasim
