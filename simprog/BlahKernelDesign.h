#ifndef KELVRASIM_BLAHKERNELDESIGN_H
#define KELVRASIM_BLAHKERNELDESIGN_H

#include <functional>
#include <string>

namespace kelvrasim {

class BlahKernel;
class PullSourceSync;
class PushSinkSync;
class QorFileBuilder;

// The BlahKernel design as every container of it builds it, whichever
// blocks carry its streams: the standalone program's container (file
// sources and a file sink) and the simulation model's (PCIe stream blocks
// and FIFOs) differ only in the blocks around the kernel.

// Bytes of design registers: the design's chain length.
const int BLAHKERNEL_CHAIN_LENGTH = 42;
// The design's identity digest, 64 hexadecimal digits.
extern const char* const BLAHKERNEL_CHECKSUM;

// A block port at one end of a kernel stream.
struct BlahKernelPullEnd {
    PullSourceSync* block;
    std::string port;
};
struct BlahKernelPushEnd {
    PushSinkSync* block;
    std::string port;
};

// What a container puts around the kernel.
struct BlahKernelStreams {
    // Creates and adds the blocks that deliver the inputs a, b and r (in
    // this order) and returns the ends the kernel pulls them from.
    std::function<void(QorFileBuilder&, BlahKernelPullEnd (&)[3])> addInputs;
    // Creates and adds the block that takes the kernel's output.
    std::function<BlahKernelPushEnd(QorFileBuilder&)> addOutput;
    // The stream counts that the capability registers report.
    int inputStreams;
    int outputStreams;
};

// Builds the design in the container, in run order: the input blocks, the
// kernel "BlahKernel", the output block, the capability registers (chain
// length 42 and the stream counts), "ifpga", the signal-forwarding block
// (key "sfa") and "ChecksumMemory"; then the kernel's sixteen debug
// registers, the constants (APP_ID 0, REV_ID 0, CHAIN_LENGTH 42,
// IS_SIMULATION 1, MEC_SUPPORTED 1, NUM_IFPGA_LINKS 0), the kernel's
// stream connections and the registers' addresses 0 to 41.
// Returns the kernel.
// Throws: whatever the blocks' constructors, the connections and the
// address assignments throw.
BlahKernel& buildBlahKernelDesign(QorFileBuilder& builder, const BlahKernelStreams& streams);

} // namespace kelvrasim

#endif
