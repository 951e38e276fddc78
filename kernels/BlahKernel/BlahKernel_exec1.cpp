#include "kernels/BlahKernel/BlahKernel.h"

namespace kelvrasim {

// Block 1: hi_e0, Gauss point 1 to hi_lh_1 and the start of point 2.
BlahKernelBlock2Vars BlahKernel::execute1(BlahKernelBlock1Vars const& in)
{
    BlahKernelBlock2Vars out;
    out.printf_enable = in.printf_enable;
    out.exp_zero14 = m_k.k20_exp_min;
    return out;
}

} // namespace kelvrasim
