// The design container of the BlahKernel simulation model: the host streams
// the kernel's inputs a, b and r through three PCIe sources, each followed
// by a FIFO that the kernel pulls from, and takes the kernel's output from
// the PCIe sink "output". The rest of the design is the standalone
// design's, built by the same function.
#include "simprog/QorFile.h"

#include "sim/Fifos.h"
#include "sim/links/PCIe.h"
#include "simprog/BlahKernelDesign.h"
#include "simprog/QorFileBuilder.h"

namespace kelvrasim {

namespace {

const unsigned kFifoDepth = 16;

} // namespace

QorFile::QorFile(const std::string&)
{
    m_block_map.reserve(10);
    m_constants.reserve(10);
    m_string_constants.reserve(10);

    BlahKernelStreams streams;
    streams.addInputs = [](QorFileBuilder& b, BlahKernelPullEnd (&ends)[3]) {
        const char* const names[3] = {"a", "b", "r"};
        PCIePushSourceSync* sources[3];
        for (int k = 0; k < 3; ++k) {
            sources[k] = &b.createBlock<PCIePushSourceSync>(names[k]);
            b.addBlock(*sources[k], names[k]);
        }
        for (int k = 0; k < 3; ++k) {
            const std::string fifoName = std::string(names[k]) + "_fifo";
            FifoPushToPullSync& fifo = b.createBlock<FifoPushToPullSync>(fifoName, false, kFifoDepth, 64u);
            b.addBlock(fifo, fifoName);
            b.connectStream(*sources[k], names[k], fifo, "input");
            b.addPCIeStream(names[k], QorFile::STREAM_FROM_HOST);
            ends[k] = BlahKernelPullEnd{&fifo, "output"};
        }
    };
    streams.addOutput = [](QorFileBuilder& b) {
        PCIePushSinkSync& sink = b.createBlock<PCIePushSinkSync>("output");
        b.addBlock(sink, "output");
        b.addPCIeStream("output", QorFile::STREAM_TO_HOST);
        return BlahKernelPushEnd{&sink, "output"};
    };
    streams.inputStreams = 3;
    streams.outputStreams = 1;
    QorFileBuilder builder(*this);
    buildBlahKernelDesign(builder, streams);
}

} // namespace kelvrasim
