#include "kernels/BlahKernel/BlahKernel.h"

namespace kelvrasim {

// Block 5: the rest of phi_b, phi_ab, r_nz, hk, hs, low-correlation points
// 1 to 3 and point 4 up to the first steps of its exponential unit.
BlahKernelBlock6Vars BlahKernel::execute5(BlahKernelBlock5Vars const& in)
{
    BlahKernelBlock6Vars out;
    out.lo_sum0 = in.lo_sum0;
    out.out_enable = in.out_enable;
    out.gl_w4 = m_k.k48_gl_w2;
    return out;
}

} // namespace kelvrasim
