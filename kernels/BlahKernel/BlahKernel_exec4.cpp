#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWOffsetFixOps.h"

namespace kelvrasim {

// Block 4: the rest of phi_min, hi_result and the "Kernel  Bivarcumnorm"
// printf, hi_regime, phi_a, the first part of phi_b and the output enable.
BlahKernelBlock5Vars BlahKernel::execute4(BlahKernelBlock4Vars const& in)
{
    BlahKernelBlock5Vars out;
    out.lo_sum0 = in.lo_sum0;
    out.out_enable = and_fixed(not_fixed(io_output_force_disabled_value), m_k.k01_true);
    return out;
}

} // namespace kelvrasim
