// The registers and identity of the BlahKernel design.
#include "simprog/BlahKernelRegisters.h"

#include "sim/KernelManagerBlockSync.h"
#include "sim/ManagerDesignSync.h"

namespace kelvrasim {

// SHA-256 of the text "BlahKernel".
const char* const BLAHKERNEL_CHECKSUM = "26ee12ce15113105facec2cce76909a35029f3450403b1c9b129370443c6197c";

namespace {

// Host register map of the kernel: byte addresses below the fixed capability
// registers' base, one register after the other without gaps (a register of
// N bits spans ceil(N/8) addresses). 42 bytes in all: the chain length.
struct RegisterAddress {
    // Byte address of the register's first byte; the gap to the next entry is its size in bytes.
    unsigned address;
    // Block name and register name joined by a dot.
    const char* name;
};
// Entries in address order; the last one, at 38, fills bytes 38 to 41 so that the map ends at the
// chain length 42.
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
// Widths in bits; a register takes ceil(width/8) bytes of the map, e.g. DBG_CTLD_READ_PIPE_DBG
// with 9 bits takes addresses 20 and 21, so DBG_CTLD_REQUEST is at 22.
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

// Adds the table's entries in order, each with initial value 0; call this before
// assignBlahKernelRegisterAddresses, whose table names these debug registers.
void addBlahKernelDebugRegisters(KernelManagerBlockSync& kernel)
{
    for (const DebugRegister& reg : kDebugRegisters)
        kernel.addDebugRegister(reg.id, reg.width, 0);
}

// Writes by key, so an entry of the same name already in the table is overwritten and all other
// entries are left as they are.
void setBlahKernelConstants(std::unordered_map<std::string, int32_t>& constants)
{
    constants["APP_ID"] = 0;
    constants["REV_ID"] = 0;
    constants["CHAIN_LENGTH"] = BLAHKERNEL_CHAIN_LENGTH;
    constants["IS_SIMULATION"] = 1;
    constants["MEC_SUPPORTED"] = 1;
    constants["NUM_IFPGA_LINKS"] = 0;
}

// Assigns each table entry in order through the const design reference, e.g.
// "BlahKernel.run_cycle_count" gets address 4.
void assignBlahKernelRegisterAddresses(const ManagerDesignSync& design)
{
    for (const RegisterAddress& reg : kRegisterAddresses)
        design.assignMappedRegisterAddress(reg.address, reg.name);
}

} // namespace kelvrasim
