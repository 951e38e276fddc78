#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWFloatOps.h"
#include "sim/hwtypes/HWOffsetFixOps.h"

namespace kelvrasim {

// Block 4: the rest of phi_min, hi_result and the "Kernel  Bivarcumnorm"
// printf, hi_regime, phi_a, the first part of phi_b and the output enable.
// phi_min takes the values that cross its cut (|x|, its exponential unit's
// e14_low and x_pos_d) from the record.
BlahKernelBlock5Vars BlahKernel::execute4(BlahKernelBlock4Vars const& in)
{
    const int64_t c = m_cycle_count;
    compute4(c, in);
    printf4(c, in.printf_enable);
    BlahKernelBlock5Vars out = record5(c);
    out.lo_sum0 = in.lo_sum0;
    out.out_enable = outputEnable();
    return out;
}

void BlahKernel::compute4(int64_t c, BlahKernelBlock4Vars const& in)
{
    typedef BlahKernelBlock4Nodes Nodes;
    Nodes& n = m_b4;

    // phi_min, the nodes that block 3 leaves, to its result.
    NormCdfUnit::Carried phiMinIn;
    phiMinIn.ax = &in.phi_min_ax;
    phiMinIn.exp.x_pos_d = &in.phi_min_x_pos_d;
    phiMinIn.exp.e14_low = &in.phi_min_e14_low;
    m_phi_min.run(c, m_b3.phi_min_x.read(c), NormCdfUnit::ALL_NODES & ~BlahKernelBlock3Nodes::PHI_MIN_NODES_IN_BLOCK3,
                  BlahKernelBlock3Nodes::PHI_MIN_EXP_NODES_IN_BLOCK4, phiMinIn);

    n.hi_result.write(c, add_float(m_b3.hi_prod.read(c), m_phi_min.out(c)));

    n.hi_regime.write(c, gte_float(absFloat(m_late.r_d308->read(c)), n.c_regime));
    n.hi_regime_d.write(c, n.hi_regime.read(c));
    n.a_late.write(c, m_late.a_d180->read(c));

    // phi_a whole: x is a as its conversion delivers it.
    m_phi_a.run(c, m_late.a->read(c));

    // phi_b up to its exponential unit's selects: x is b one cycle later.
    n.b_d1.write(c, m_late.b->read(c));
    n.b_d2.write(c, n.b_d1.read(c));
    const HWFloat<11, 41>& b_d1 = n.b_d1.read(c);
    m_phi_b.run(c, b_d1, Nodes::PHI_B_NODES_IN_BLOCK4, ExpUnit::ALL_NODES & ~Nodes::PHI_B_EXP_NODES_IN_BLOCK5);
}

// The printf prints the hi_result of the triple whose other debug texts
// come in the same cycle.
void BlahKernel::printf4(int64_t c, const HWOffsetFix<1, 0, UNSIGNED>& enable)
{
    printfNode(BIVAR_PRINTF_ID, enable, "Kernel  Bivarcumnorm= %f\n", m_b4.hi_result.read(c),
               &BlahKernel::format_string_BlahKernel_5, &BlahKernel::format_string_BlahKernel_6);
}

HWOffsetFix<1, 0, UNSIGNED> BlahKernel::outputEnable() const
{
    return and_fixed(not_fixed(io_output_force_disabled_value), m_k.k01_true);
}

BlahKernelBlock5Vars BlahKernel::record5(int64_t c) const
{
    BlahKernelBlock5Vars out;
    out.lo_sum0 = m_b3.c_zero;
    out.phi_b_ax = absFloat(m_b4.b_d1.read(c));
    out.phi_b_exp_select = m_exp[15].getSelect(c);
    out.phi_b_exp_high = m_exp[15].getExpHigh(c);
    return out;
}

} // namespace kelvrasim
