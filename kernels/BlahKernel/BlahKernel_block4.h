#ifndef KELVRASIM_BLAHKERNEL_BLOCK4_H
#define KELVRASIM_BLAHKERNEL_BLOCK4_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 4 of the BlahKernel graph owns: the
// result lines of its operation nodes, its pure delay lines and its
// constant-node registers. Other blocks read its lines directly (at offset 0
// of the current cycle). Owned by the kernel; touched only on the
// simulation thread and by the kernel's reset.
struct BlahKernelBlock4Nodes {
    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k) { (void)k; }

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines() {}
};

} // namespace kelvrasim

#endif
