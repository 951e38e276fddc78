/*
 * Builds the simulated container around a one-kernel design. It creates the host stream blocks,
 * the width converters, the FIFOs and the kernel in one of two layouts and wires them in data-flow
 * order. It then adds the capability, inter-FPGA, signal-forwarding and checksum blocks, the
 * constants and the two PCIe streams. Each block is created and added in one step, so the run
 * order is the call order. The register chain is mapped last because it finds its owning blocks by
 * name, and every block must exist by then.
 */
#include "designs/common/DesignTopology.h"

#include <cstring>
#include <string>

#include <boost/format.hpp>

#include "sim/CapRegs.h"
#include "sim/ChecksumMem.h"
#include "sim/DualAspectMux.h"
#include "sim/DualAspectReg.h"
#include "sim/Fifos.h"
#include "sim/IFPGARegs.h"
#include "sim/KernelManagerBlockSync.h"
#include "sim/PullPushAdapter.h"
#include "sim/SimException.h"
#include "sim/links/PCIe.h"
#include "simprog/QorFileBuilder.h"

namespace kelvrasim {

namespace {

// The host-side word width. Every kernel width must divide it, so the count of kernel words per
// host word is a whole number.
const unsigned kHostWideWidth = 128;
const unsigned kHostNarrowWidth = 64;
// Every FIFO in both topologies has this depth, in words.
const uint64_t kFifoDepth = 512;

// Creates a block, adds it to the run order and records it under its name.
template <class T, class... Args>
T& add(QorFileBuilder& builder, const std::string& name, Args&&... args)
{
    // Creating a block and adding it happen together, so the blocks run in the order the builders
    // call add.
    T& block = builder.createBlock<T>(name, std::forward<Args>(args)...);
    builder.addBlock(block, name);
    return block;
}

template <class T>
T& addFifo(QorFileBuilder& builder, const std::string& name, unsigned width)
{
    // Each FIFO gets the shared depth and the width it is given, widened to 64 bits.
    return add<T>(builder, name, false, kFifoDepth, uint64_t(width));
}

void buildTopologyA(QorFileBuilder& b, const StreamDesign& d, KernelManagerBlockSync& kernel)
{
    const unsigned w = d.kernelWidth;
    // The count of kernel words per 128-bit word: W=32 gives 4 and W=64 gives 2.
    const uint64_t multiple = kHostWideWidth / w;
    PCIePullSourceSyncRowan& source = add<PCIePullSourceSyncRowan>(b, d.inputStream);
    // Splits each 128-bit host word into `multiple` words of W bits for the kernel side.
    DualAspectMuxSync& split = add<DualAspectMuxSync>(b, "Stream_1", uint64_t(w), multiple);
    FifoPushToPullSync& in = addFifo<FifoPushToPullSync>(b, "Stream_10", w);
    // The caller created the kernel but did not add it. Adding it here places it between its two
    // FIFOs in the run order.
    b.addBlock(kernel, d.kernelName);
    FifoPushToPullSync& out = addFifo<FifoPushToPullSync>(b, "Stream_12", w);
    // Packs `multiple` kernel words back into one 128-bit word.
    DualAspectRegSync& join = add<DualAspectRegSync>(b, "Stream_6", uint64_t(w), multiple);
    // Turns the join's pulled output into the pushes the sink takes.
    PullToPushAdapterSync& adapter = add<PullToPushAdapterSync>(b, "Stream_14");
    PCIePushSinkSyncRowan& sink = add<PCIePushSinkSyncRowan>(b, d.outputStream);

    // The connections follow the data path from the host source, through the kernel, to the host
    // sink.
    b.connectStream(source, d.inputStream, split, "input");
    b.connectStream(split, "output", in, "input");
    b.connectStream(in, "output", kernel, d.inputStream);
    b.connectStream(kernel, d.outputStream, out, "input");
    b.connectStream(out, "output", join, "input");
    b.connectStream(join, "output", adapter, "input");
    b.connectStream(adapter, "output", sink, d.outputStream);
}

void buildTopologyB(QorFileBuilder& b, const StreamDesign& d, KernelManagerBlockSync& kernel)
{
    const unsigned w = d.kernelWidth;
    const uint64_t multiple = kHostWideWidth / w;
    // The 64-bit host words per wide word: 128 / 64 = 2.
    const uint64_t hostMultiple = kHostWideWidth / kHostNarrowWidth;
    PCIePushSourceSync& source = add<PCIePushSourceSync>(b, d.inputStream);
    FifoPushToPullSync& hostIn = addFifo<FifoPushToPullSync>(b, "Stream_9", kHostNarrowWidth);
    // Pairs two 64-bit host words into one 128-bit word.
    DualAspectRegSync& widen = add<DualAspectRegSync>(b, "node8_ln111_WrapperNode", uint64_t(kHostNarrowWidth),
                                                      hostMultiple);
    FifoPullToPullSync& wideIn = addFifo<FifoPullToPullSync>(b, "Stream_19", kHostWideWidth);
    DualAspectMuxSync& split = add<DualAspectMuxSync>(b, "Stream_12", uint64_t(w), multiple);
    FifoPushToPullSync& in = addFifo<FifoPushToPullSync>(b, "Stream_21", w);
    b.addBlock(kernel, d.kernelName);
    FifoPushToPullSync& out = addFifo<FifoPushToPullSync>(b, "Stream_23", w);
    DualAspectRegSync& join = add<DualAspectRegSync>(b, "Stream_15", uint64_t(w), multiple);
    FifoPullToPullSync& wideOut = addFifo<FifoPullToPullSync>(b, "Stream_25", kHostWideWidth);
    // Splits each 128-bit word back into two 64-bit host words.
    DualAspectMuxSync& narrow = add<DualAspectMuxSync>(b, "node14_ln111_WrapperNode", uint64_t(kHostNarrowWidth),
                                                       hostMultiple);
    PCIePushSinkSync& sink = add<PCIePushSinkSync>(b, d.outputStream);
    // The host words travel paired into the converters' wide words: a host
    // transfer that ends inside one could never move, so both host blocks
    // take whole wide words only.
    source.setTransferWordWidth(kHostWideWidth);
    sink.setTransferWordWidth(kHostWideWidth);

    b.connectStream(source, d.inputStream, hostIn, "input");
    b.connectStream(hostIn, "output", widen, "input");
    b.connectStream(widen, "output", wideIn, "input");
    b.connectStream(wideIn, "output", split, "input");
    b.connectStream(split, "output", in, "input");
    b.connectStream(in, "output", kernel, d.inputStream);
    b.connectStream(kernel, d.outputStream, out, "input");
    b.connectStream(out, "output", join, "input");
    b.connectStream(join, "output", wideOut, "input");
    b.connectStream(wideOut, "output", narrow, "input");
    b.connectStream(narrow, "output", sink, d.outputStream);
}

// The debug register id of an element name "<kernel>_dbg_...", or -1.
int debugRegisterId(const std::string& kernelName, const std::string& element)
{
    // For kernel "K", the element "K_dbg_x" leaves "dbg_x", which is then matched against the
    // debug register names.
    const std::string prefix = kernelName + "_";
    if (element.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const std::string name = element.substr(prefix.size());
    // A linear search: the first matching name gives the id, and no match gives -1.
    for (int id = 0; id < KernelManagerBlockSync::NUM_DEBUG_REGISTERS; ++id)
        if (KernelManagerBlockSync::Dbg_Reg_Names[id] == name)
            return id;
    return -1;
}

[[noreturn]] void throwChain(const kelvra_chain_register& reg, const boost::format& what)
{
    // The message reads "<register name>: <what>".
    SIM_THROW(SimException(boost::format("%1%: %2%") % reg.name % what.str()));
}

// Gives the kernel every chain register of its block that it lacks, then
// every chain register its address; checks that each one exists.
void mapChain(const StreamDesign& d, KernelManagerBlockSync& kernel, ManagerBlockSync* const* others,
              std::size_t otherCount)
{
    const std::string kernelName = d.kernelName;
    // The debug registers first: the kernel's register reads refresh them.
    for (std::size_t k = 0; k < d.chainCount; ++k) {
        const kelvra_chain_register& reg = d.chain[k];
        const char* dot = std::strchr(reg.name, '.');
        // This pass acts only on registers whose block part is the kernel. Malformed names pass
        // through here and are rejected by the second loop.
        if (dot && std::string(reg.name, dot) == kernelName) {
            const int id = debugRegisterId(kernelName, dot + 1);
            // A negative id means the name is not a debug register. Such a register is left to the
            // second loop.
            if (id >= 0)
                kernel.addDebugRegister(KernelManagerBlockSync::EnumDebugRegisters(id), chainRegisterBits(reg), 0);
        }
    }
    for (std::size_t k = 0; k < d.chainCount; ++k) {
        const kelvra_chain_register& reg = d.chain[k];
        const char* dot = std::strchr(reg.name, '.');
        // Rejects a name with no dot, an empty block part such as ".x", or an empty register part
        // such as "K.".
        if (!dot || dot == reg.name || dot[1] == '\0')
            throwChain(reg, boost::format("a chain register is named <block>.<register>"));
        const std::string block(reg.name, dot);
        const std::string element(dot + 1);
        ManagerBlock* owner = nullptr;
        if (block == kernelName) {
            owner = &kernel;
            // A register the kernel already maps keeps its existing setup. Any other register of
            // the kernel becomes a plain register as wide as its chain type.
            if (!kernel.getMappedReg(element))
                kernel.setupMappedRegister(element, chainRegisterBits(reg));
        } else {
            // The owner is the first of the other blocks whose name matches. The search stops once
            // an owner is found.
            for (std::size_t i = 0; i < otherCount && !owner; ++i)
                if (others[i]->getName() == block)
                    owner = others[i];
            if (!owner)
                throwChain(reg, boost::format("the chain names block '%1%', which the design does not have") % block);
        }
        // Design registers sit above the capability registers, as the
        // design's own address assignment places them.
        if (!owner->assignAddressToMappedRegister(reg.address + 64, element))
            throwChain(reg, boost::format("the block has no such register"));
    }
}

} // namespace

unsigned chainRegisterBits(const kelvra_chain_register& reg)
{
    // A float register is a + b bits wide, so a=8 and b=24 give 32. Every other kind, known or
    // not, is a bits wide.
    switch (reg.kind) {
    case KELVRA_CHAIN_FLOAT:
        return unsigned(reg.a + reg.b);
    case KELVRA_CHAIN_OFFSET_FIX:
    case KELVRA_CHAIN_BITS:
    default:
        return unsigned(reg.a);
    }
}

void buildStreamDesign(QorFileBuilder& b, const StreamDesign& d, KernelManagerBlockSync& kernel)
{
    // Zero is tested first, so the modulo never divides by zero. A width of 48 is rejected because
    // 128 % 48 = 32.
    if (d.kernelWidth == 0 || kHostWideWidth % d.kernelWidth != 0)
        SIM_THROW(SimException(boost::format("the kernel width must divide 128, not %1%") % d.kernelWidth));
    // Any topology other than A builds topology B.
    if (d.topology == StreamTopology::A)
        buildTopologyA(b, d, kernel);
    else
        buildTopologyB(b, d, kernel);

    add<CapRegs>(b, "CapabilityReg", 0, 1, 1, 0, 0, 0, 0, 0, d.chainLength);
    // The inter-FPGA and signal-forwarding blocks are created without a name and added under fixed
    // names. mapChain matches chain entries against these names.
    IFPGARegs& ifpga = b.createBlock<IFPGARegs>();
    b.addBlock(ifpga, "ifpga");
    SFARegs& sfa = b.createBlock<SFARegs>();
    b.addBlock(sfa, "sfa");
    // The design's checksum text is copied into a std::string for the block.
    add<ChecksumMem>(b, "ChecksumMemory", std::string(d.checksum));

    b.setConstant("APP_ID", 0);
    b.setConstant("REV_ID", 0);
    b.setConstant("CHAIN_LENGTH", d.chainLength);
    b.setConstant("IS_SIMULATION", 1);
    b.setConstant("MEC_SUPPORTED", 1);
    b.setConstant("NUM_IFPGA_LINKS", 0);
    b.setStringConstant("BOARD_MODEL", "ROWANQA");

    b.addPCIeStream(d.inputStream, QorFile::STREAM_FROM_HOST);
    b.addPCIeStream(d.outputStream, QorFile::STREAM_TO_HOST);

    // Besides the kernel, only these two blocks can own chain registers. A chain entry that names
    // any other block throws.
    ManagerBlockSync* const others[] = {&ifpga, &sfa};
    mapChain(d, kernel, others, 2);
}

} // namespace kelvrasim
