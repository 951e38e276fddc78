// The design container of the standalone BlahKernel design: three file
// sources feed the kernel, whose output goes to a file sink, beside the
// fixed capability, inter-FPGA, signal-forwarding and checksum blocks.
#include "simprog/QorFile.h"

#include "kernels/BlahKernel/BlahKernel.h"
#include "sim/CapRegs.h"
#include "sim/ChecksumMem.h"
#include "sim/FilePushSink.h"
#include "sim/IFPGARegs.h"
#include "simprog/BlahKernelRegisters.h"
#include "simprog/FilePullSource.h"

namespace kelvrasim {

QorFile::QorFile(const std::string&)
{
    FilePullSource& sourceA = createBlock<FilePullSource>("node1_ln116_WrapperNode", "a_data.dat", 64u);
    FilePullSource& sourceB = createBlock<FilePullSource>("node4_ln116_WrapperNode", "b_data.dat", 64u);
    FilePullSource& sourceR = createBlock<FilePullSource>("node7_ln116_WrapperNode", "r_data.dat", 64u);
    BlahKernel& kernel = createBlock<BlahKernel>("BlahKernel");
    FilePushSink& sink = createBlock<FilePushSink>("node10_ln116_WrapperNode", "output_data.dat", 64u, -1);
    CapRegs& capRegs = createBlock<CapRegs>("CapabilityReg", 0, 0, 0, 0, 0, 0, 0, 0, BLAHKERNEL_CHAIN_LENGTH);
    IFPGARegs& ifpga = createBlock<IFPGARegs>();
    SFARegs& sfa = createBlock<SFARegs>();
    ChecksumMem& checksum = createBlock<ChecksumMem>("ChecksumMemory", BLAHKERNEL_CHECKSUM);

    m_block_map.reserve(10);
    m_constants.reserve(10);
    m_string_constants.reserve(10);

    addBlock(sourceA, "node1_ln116_WrapperNode");
    addBlock(sourceB, "node4_ln116_WrapperNode");
    addBlock(sourceR, "node7_ln116_WrapperNode");
    addBlock(kernel, "BlahKernel");
    addBlock(sink, "node10_ln116_WrapperNode");
    addBlock(capRegs, "CapabilityReg");
    addBlock(ifpga, "ifpga");
    addBlock(sfa, "sfa");
    addBlock(checksum, "ChecksumMemory");

    addBlahKernelDebugRegisters(kernel);

    setBlahKernelConstants(m_constants);

    connectStream(sourceA, "output", kernel, "a");
    connectStream(sourceB, "output", kernel, "b");
    connectStream(sourceR, "output", kernel, "r");
    connectStream(kernel, "output", sink, "input");

    assignBlahKernelRegisterAddresses(m_design);
}

} // namespace kelvrasim
