// The design container of the BlahKernel simulation model: the host streams
// the kernel's inputs a, b and r through three PCIe sources, each followed
// by a FIFO that the kernel pulls from, and takes the kernel's output from
// the PCIe sink "output". Registers, constants and identity are those of
// the standalone BlahKernel design.
#include "simprog/QorFile.h"

#include "kernels/BlahKernel/BlahKernel.h"
#include "sim/CapRegs.h"
#include "sim/ChecksumMem.h"
#include "sim/Fifos.h"
#include "sim/IFPGARegs.h"
#include "sim/links/PCIe.h"
#include "simprog/BlahKernelRegisters.h"

namespace kelvrasim {

namespace {

const unsigned kFifoDepth = 16;

} // namespace

QorFile::QorFile(const std::string&)
{
    PCIePushSourceSync& sourceA = createBlock<PCIePushSourceSync>("a");
    PCIePushSourceSync& sourceB = createBlock<PCIePushSourceSync>("b");
    PCIePushSourceSync& sourceR = createBlock<PCIePushSourceSync>("r");
    FifoPushToPullSync& fifoA = createBlock<FifoPushToPullSync>("a_fifo", false, kFifoDepth, 64u);
    FifoPushToPullSync& fifoB = createBlock<FifoPushToPullSync>("b_fifo", false, kFifoDepth, 64u);
    FifoPushToPullSync& fifoR = createBlock<FifoPushToPullSync>("r_fifo", false, kFifoDepth, 64u);
    BlahKernel& kernel = createBlock<BlahKernel>("BlahKernel");
    PCIePushSinkSync& sink = createBlock<PCIePushSinkSync>("output");
    CapRegs& capRegs = createBlock<CapRegs>("CapabilityReg", 0, 3, 1, 0, 0, 0, 0, 0, BLAHKERNEL_CHAIN_LENGTH);
    IFPGARegs& ifpga = createBlock<IFPGARegs>();
    SFARegs& sfa = createBlock<SFARegs>();
    ChecksumMem& checksum = createBlock<ChecksumMem>("ChecksumMemory", BLAHKERNEL_CHECKSUM);

    m_block_map.reserve(10);
    m_constants.reserve(10);
    m_string_constants.reserve(10);

    addBlock(sourceA, "a");
    addBlock(sourceB, "b");
    addBlock(sourceR, "r");
    addBlock(fifoA, "a_fifo");
    addBlock(fifoB, "b_fifo");
    addBlock(fifoR, "r_fifo");
    addBlock(kernel, "BlahKernel");
    addBlock(sink, "output");
    addBlock(capRegs, "CapabilityReg");
    addBlock(ifpga, "ifpga");
    addBlock(sfa, "sfa");
    addBlock(checksum, "ChecksumMemory");

    addBlahKernelDebugRegisters(kernel);

    setBlahKernelConstants(m_constants);

    connectStream(sourceA, "a", fifoA, "input");
    connectStream(sourceB, "b", fifoB, "input");
    connectStream(sourceR, "r", fifoR, "input");
    connectStream(fifoA, "output", kernel, "a");
    connectStream(fifoB, "output", kernel, "b");
    connectStream(fifoR, "output", kernel, "r");
    connectStream(kernel, "output", sink, "output");
    addPCIeStream("a", STREAM_FROM_HOST);
    addPCIeStream("b", STREAM_FROM_HOST);
    addPCIeStream("r", STREAM_FROM_HOST);
    addPCIeStream("output", STREAM_TO_HOST);

    assignBlahKernelRegisterAddresses(m_design);
}

} // namespace kelvrasim
