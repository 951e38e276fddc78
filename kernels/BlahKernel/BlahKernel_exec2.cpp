#include "kernels/BlahKernel/BlahKernel.h"

namespace kelvrasim {

// Block 2: Gauss point 2 to hi_lh_2, point 3, and point 4 up to the first
// steps of the exponential unit of hi_eh_4.
BlahKernelBlock3Vars BlahKernel::execute2(BlahKernelBlock2Vars const& in)
{
    BlahKernelBlock3Vars out;
    out.printf_enable = in.printf_enable;
    out.hi_eh_4_carry_inc = m_k.k16_exp_one;
    out.hi_eh_4_bias = m_k.k17_exp_bias;
    return out;
}

} // namespace kelvrasim
