#ifndef KELVRA_DESIGNS_DESIGNTOPOLOGY_H
#define KELVRA_DESIGNS_DESIGNTOPOLOGY_H

#include <cstddef>

#include "designs/common/register_chain.h"

namespace kelvrasim {

class KernelManagerBlockSync;
class QorFileBuilder;

// The two ways in which the one-kernel designs join their kernel to the
// host's streams.
enum class StreamTopology {
    // 128-bit host words: a wide-to-narrow converter and a FIFO into the
    // kernel, a FIFO, a narrow-to-wide converter and a pull-to-push adapter
    // back to the host.
    A,
    // 64-bit host words: a FIFO, a 64-to-128 converter, a FIFO, a 128-to-W
    // converter and a FIFO into the kernel; a FIFO, a W-to-128 converter, a
    // FIFO and a 128-to-64 converter back. The host words are paired, so
    // the host stream blocks take transfers of whole 128-bit words only.
    B
};

// What the container of a one-kernel design is made of besides its kernel.
struct StreamDesign {
    const char* kernelName;
    const char* inputStream;
    const char* outputStream;
    // The kernel side's word width W: 32 or 64 (a divisor of 128).
    unsigned kernelWidth;
    StreamTopology topology;
    // The register chain from the design's generated chain header.
    const kelvra_chain_register* chain;
    std::size_t chainCount;
    int chainLength;
    // The design's identity, 64 hexadecimal digits.
    const char* checksum;
};

// Builds the container of a one-kernel design around its kernel, which the
// caller created (named design.kernelName, with a pull input and a push
// output of the stream names) and has not added: the host stream blocks
// (named after the streams) and the blocks of the topology, named as the
// descriptor's manager graph names them, in data-flow order with the kernel
// among them; the capability registers with the chain length and one stream
// each way, the inter-FPGA, signal-forwarding and "ChecksumMemory" blocks;
// the constants APP_ID, REV_ID, CHAIN_LENGTH, IS_SIMULATION, MEC_SUPPORTED,
// NUM_IFPGA_LINKS and the string constant BOARD_MODEL; the two PCIe streams;
// and every register of the chain at its address. A chain register of the
// kernel that the kernel has not registered itself becomes a plain register
// of the kernel (its debug registers through addDebugRegister) as wide as
// its type.
// Throws: SimException "<chain register>: the chain names block '<block>',
// which the design does not have" or "...: the block has no such register"
// (also for a malformed name); "the kernel width must divide 128, not %1%";
// whatever the blocks' constructors, connections and address assignments
// throw.
void buildStreamDesign(QorFileBuilder& builder, const StreamDesign& design, KernelManagerBlockSync& kernel);

// The width in bits of a chain register's type.
unsigned chainRegisterBits(const kelvra_chain_register& reg);

} // namespace kelvrasim

#endif
