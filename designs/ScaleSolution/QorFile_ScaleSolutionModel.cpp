// The design container of the ScaleSolution simulation model: the kernel
// ScaleSolutionKernel between the host streams "input" and "output" in
// the 128-bit host-word topology, with the design's register chain.
#include "simprog/QorFile.h"

#include "designs/ScaleSolution/ScaleSolutionKernel.h"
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
    buildStreamDesign(builder, design, createBlock<ScaleSolutionKernel>(design.kernelName));
}

} // namespace kelvrasim
