// The BlahKernel design's blocks, registers and identity.
#include "simprog/BlahKernelDesign.h"

#include "kernels/BlahKernel/BlahKernel.h"
#include "sim/CapRegs.h"
#include "sim/ChecksumMem.h"
#include "sim/IFPGARegs.h"
#include "sim/ManagerDesignSync.h"
#include "simprog/QorFileBuilder.h"

namespace kelvrasim {

// SHA-256 of the text "BlahKernel".
const char* const BLAHKERNEL_CHECKSUM = "26ee12ce15113105facec2cce76909a35029f3450403b1c9b129370443c6197c";

namespace {

// Host register map of the kernel: byte addresses below the fixed capability
// registers' base, one register after the other without gaps (a register of
// N bits spans ceil(N/8) addresses). 42 bytes in all: the chain length.
struct RegisterAddress {
    // Byte address of the register's first byte; the gap to the next entry is the register's size,
    // e.g. run_cycle_count at 4 and the next entry at 10 spans 6 bytes.
    unsigned address;
    // Block name and register name joined by a dot.
    const char* name;
};
const RegisterAddress kRegisterAddresses[] = {
    {0, "BlahKernel.io_a_force_disabled"},
    {1, "BlahKernel.io_b_force_disabled"},
    {2, "BlahKernel.io_r_force_disabled"},
    {3, "BlahKernel.io_output_force_disabled"},
    {4, "BlahKernel.run_cycle_count"},
    {10, "BlahKernel.current_run_cycle_count"},
    {16, "BlahKernel.BlahKernel_dbg_ctld_almost_empty"},
    {17, "BlahKernel.BlahKernel_dbg_ctld_done"},
    {18, "BlahKernel.BlahKernel_dbg_ctld_empty"},
    {19, "BlahKernel.BlahKernel_dbg_ctld_read"},
    {20, "BlahKernel.BlahKernel_dbg_ctld_read_pipe_dbg"},
    {22, "BlahKernel.BlahKernel_dbg_ctld_request"},
    {23, "BlahKernel.BlahKernel_dbg_done_out"},
    {24, "BlahKernel.BlahKernel_dbg_fill_level"},
    {26, "BlahKernel.BlahKernel_dbg_flush_level"},
    {28, "BlahKernel.BlahKernel_dbg_flush_start"},
    {29, "BlahKernel.BlahKernel_dbg_flush_start_level"},
    {31, "BlahKernel.BlahKernel_dbg_flushing"},
    {32, "BlahKernel.BlahKernel_dbg_full_level"},
    {34, "BlahKernel.BlahKernel_dbg_out_stall"},
    {35, "BlahKernel.BlahKernel_dbg_out_valid"},
    {36, "BlahKernel.BlahKernel_dbg_stall_vector"},
    {37, "ifpga.ifpga_ctrl"},
    {38, "SignalForwardingAdapter.SFA_FORWARD_EN"},
};

// The kernel's debug registers with their widths, in name order.
struct DebugRegister {
    KernelManagerBlockSync::EnumDebugRegisters id;
    unsigned width;
};
// Widths are in bits and each register takes ceil(width/8) bytes of the map, e.g. DBG_FILL_LEVEL
// with 10 bits takes addresses 24 and 25, so DBG_FLUSH_LEVEL starts at 26.
const DebugRegister kDebugRegisters[] = {
    {KernelManagerBlockSync::DBG_CTLD_ALMOST_EMPTY, 3},
    {KernelManagerBlockSync::DBG_CTLD_DONE, 3},
    {KernelManagerBlockSync::DBG_CTLD_EMPTY, 3},
    {KernelManagerBlockSync::DBG_CTLD_READ, 3},
    {KernelManagerBlockSync::DBG_CTLD_READ_PIPE_DBG, 9},
    {KernelManagerBlockSync::DBG_CTLD_REQUEST, 3},
    {KernelManagerBlockSync::DBG_DONE_OUT, 1},
    {KernelManagerBlockSync::DBG_FILL_LEVEL, 10},
    {KernelManagerBlockSync::DBG_FLUSH_LEVEL, 10},
    {KernelManagerBlockSync::DBG_FLUSH_START, 1},
    {KernelManagerBlockSync::DBG_FLUSH_START_LEVEL, 10},
    {KernelManagerBlockSync::DBG_FLUSHING, 1},
    {KernelManagerBlockSync::DBG_FULL_LEVEL, 10},
    {KernelManagerBlockSync::DBG_OUT_STALL, 1},
    {KernelManagerBlockSync::DBG_OUT_VALID, 1},
    {KernelManagerBlockSync::DBG_STALL_VECTOR, 1},
};

} // namespace

BlahKernel& buildBlahKernelDesign(QorFileBuilder& builder, const BlahKernelStreams& streams)
{
    // Filled by the container's addInputs with the ends for the inputs a, b and r; the connection
    // loop below pairs index k with names[k], so the two orders must agree.
    BlahKernelPullEnd inputs[3];
    streams.addInputs(builder, inputs);
    BlahKernel& kernel = builder.createBlock<BlahKernel>("BlahKernel");
    builder.addBlock(kernel, "BlahKernel");
    const BlahKernelPushEnd output = streams.addOutput(builder);
    // The capability registers get the container's stream counts and BLAHKERNEL_CHAIN_LENGTH,
    // which is also the number of bytes the address table covers, so the two must stay equal.
    CapRegs& capRegs = builder.createBlock<CapRegs>("CapabilityReg", 0, streams.inputStreams, streams.outputStreams,
                                                    0, 0, 0, 0, 0, BLAHKERNEL_CHAIN_LENGTH);
    builder.addBlock(capRegs, "CapabilityReg");
    IFPGARegs& ifpga = builder.createBlock<IFPGARegs>();
    builder.addBlock(ifpga, "ifpga");
    SFARegs& sfa = builder.createBlock<SFARegs>();
    builder.addBlock(sfa, "sfa");
    // The digest string is passed as given; its value is not checked here.
    ChecksumMem& checksum = builder.createBlock<ChecksumMem>("ChecksumMemory", BLAHKERNEL_CHECKSUM);
    builder.addBlock(checksum, "ChecksumMemory");

    // Added before the address loop at the end, because sixteen of the mapped names are these
    // debug registers.
    for (const DebugRegister& reg : kDebugRegisters)
        kernel.addDebugRegister(reg.id, reg.width, 0);

    // CHAIN_LENGTH here repeats the value given to the capability registers above.
    builder.setConstant("APP_ID", 0);
    builder.setConstant("REV_ID", 0);
    builder.setConstant("CHAIN_LENGTH", BLAHKERNEL_CHAIN_LENGTH);
    builder.setConstant("IS_SIMULATION", 1);
    builder.setConstant("MEC_SUPPORTED", 1);
    builder.setConstant("NUM_IFPGA_LINKS", 0);

    // Kernel input names, in the same order as inputs[].
    const char* const names[3] = {"a", "b", "r"};
    for (int k = 0; k < 3; ++k)
        builder.connectStream(*inputs[k].block, inputs[k].port, kernel, names[k]);
    // The kernel's single output goes to the end returned by the container's addOutput.
    builder.connectStream(kernel, "output", *output.block, output.port);

    // Runs last: the names refer to the kernel's registers, its debug registers and the "ifpga"
    // and SignalForwardingAdapter registers, so those must already be in the design.
    for (const RegisterAddress& reg : kRegisterAddresses)
        builder.getManagerDesign().assignMappedRegisterAddress(reg.address, reg.name);
    return kernel;
}

} // namespace kelvrasim
