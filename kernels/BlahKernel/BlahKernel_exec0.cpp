#include "kernels/BlahKernel/BlahKernel.h"

namespace kelvrasim {

// Block 0: the input ports, the set-up of the high-correlation branch, phi_dn,
// hi_e1, hi_lh0, the start of Gauss point 1 and the "Kernel LH" printf.
BlahKernelBlock1Vars BlahKernel::execute0()
{
    BlahKernelBlock1Vars out;
    out.printf_enable = m_k.k01_true;
    out.gl_w1 = m_k.k45_gl_w1;
    return out;
}

} // namespace kelvrasim
