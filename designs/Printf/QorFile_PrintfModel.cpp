// The design container of the Printf simulation model: the kernel
// PrintfKernel between the host streams "x" and "y" in
// the 64-bit host-word topology, with the design's register chain.
#include "simprog/QorFile.h"

#include "designs/Printf/PrintfKernel.h"
#include "designs/common/DesignTopology.h"
#include "simprog/QorFileBuilder.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace kelvrasim {

QorFile::QorFile(const std::string&)
{
    const StreamDesign design = {DESIGN_KERNEL, DESIGN_INPUT_STREAM, DESIGN_OUTPUT_STREAM, DESIGN_WIDTH,
                                 StreamTopology::DESIGN_TOPOLOGY, design_chain, DESIGN_CHAIN_COUNT,
                                 DESIGN_CHAIN_LENGTH, DESIGN_CHECKSUM};
    QorFileBuilder builder(*this);
    buildStreamDesign(builder, design, createBlock<PrintfKernel>(design.kernelName));
}

} // namespace kelvrasim
