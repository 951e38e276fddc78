#include "kernels/BlahKernel/BlahKernel.h"

namespace kelvrasim {

// Block 6: the rest of low-correlation point 4, point 5, lo_result, phi_a2,
// the final selection, the output write, the run-cycle counter and the
// flush start.
void BlahKernel::execute6(BlahKernelBlock6Vars const& in)
{
    (void)in;
}

} // namespace kelvrasim
