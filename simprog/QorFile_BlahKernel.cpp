// The design container of the standalone BlahKernel design: three file
// sources feed the kernel, whose output goes to a file sink, beside the
// fixed capability, inter-FPGA, signal-forwarding and checksum blocks.
#include "simprog/QorFile.h"

#include "sim/FilePushSink.h"
#include "simprog/BlahKernelDesign.h"
#include "simprog/FilePullSource.h"
#include "simprog/QorFileBuilder.h"

namespace kelvrasim {

QorFile::QorFile(const std::string&)
{
    m_block_map.reserve(10);
    m_constants.reserve(10);
    m_string_constants.reserve(10);

    BlahKernelStreams streams;
    streams.addInputs = [](QorFileBuilder& b, BlahKernelPullEnd (&ends)[3]) {
        const char* const names[3] = {"node1_ln116_WrapperNode", "node4_ln116_WrapperNode",
                                      "node7_ln116_WrapperNode"};
        const char* const files[3] = {"a_data.dat", "b_data.dat", "r_data.dat"};
        for (int k = 0; k < 3; ++k) {
            FilePullSource& source = b.createBlock<FilePullSource>(names[k], files[k], 64u);
            b.addBlock(source, names[k]);
            ends[k] = BlahKernelPullEnd{&source, "output"};
        }
    };
    streams.addOutput = [](QorFileBuilder& b) {
        FilePushSink& sink = b.createBlock<FilePushSink>("node10_ln116_WrapperNode", "output_data.dat", 64u, -1);
        b.addBlock(sink, "node10_ln116_WrapperNode");
        return BlahKernelPushEnd{&sink, "input"};
    };
    streams.inputStreams = 0;
    streams.outputStreams = 0;
    QorFileBuilder builder(*this);
    buildBlahKernelDesign(builder, streams);
}

} // namespace kelvrasim
