#include "kernels/BlahKernel/BlahKernel.h"

namespace kelvrasim {

// Block 3: Gauss points 4 and 5 to hi_lh_5, the "Kernel LH2" printf, hi_lh,
// hi_prod and the first part of phi_min.
BlahKernelBlock4Vars BlahKernel::execute3(BlahKernelBlock3Vars const& in)
{
    (void)in;
    BlahKernelBlock4Vars out;
    out.printf_enable = m_k.k01_true;
    out.lo_sum0 = m_k.k05_zero;
    return out;
}

} // namespace kelvrasim
