#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWFloatOps.h"

namespace kelvrasim {

// Block 5: the rest of phi_b, phi_ab, r_nz, hk, hs, low-correlation points
// 1 to 3 and point 4 up to the first steps of its exponential unit.
// For point i the term is (gl_w_i * exp((lo_t_i * hk - hs) / lo_s_i)) /
// sqrt(lo_s_i) with lo_t_i = r * gl_x_i and lo_s_i = 1 - lo_t_i * lo_t_i,
// in exactly this association. phi_b's exponential unit takes its select
// and exponent field from its own lines, which the record mirrors.
BlahKernelBlock6Vars BlahKernel::execute5(BlahKernelBlock5Vars const& in)
{
    const int64_t c = m_cycle_count;
    compute5(c, in);
    BlahKernelBlock6Vars out = record6(c);
    out.lo_sum0 = in.lo_sum0;
    out.out_enable = in.out_enable;
    return out;
}

void BlahKernel::compute5(int64_t c, BlahKernelBlock5Vars const& in)
{
    typedef HWFloat<11, 41> Float;
    BlahKernelBlock5Nodes& n = m_b5;
    ExpUnit& lo_ex4 = m_exp[19];

    // phi_b from block 4's cut to its result, with |b| and its exponential
    // unit's select and sign and exponent field from the record.
    NormCdfUnit::Carried phiBIn;
    phiBIn.ax = &in.phi_b_ax;
    phiBIn.exp.select = &in.phi_b_exp_select;
    phiBIn.exp.exp_high = &in.phi_b_exp_high;
    m_phi_b.run(c, m_b4.b_d1.read(c), NormCdfUnit::ALL_NODES & ~BlahKernelBlock4Nodes::PHI_B_NODES_IN_BLOCK4,
                BlahKernelBlock4Nodes::PHI_B_EXP_NODES_IN_BLOCK5, phiBIn);

    n.phi_ab.write(c, mul_float(m_phi_a.out(c), m_phi_b.out(c)));
    n.r_nz.write(c, neq_float(m_b3.r_d305.read(c), n.c_zero));

    // hk = a * b and hs = (a * a + b * b) * 0.5.
    n.hk.write(c, mul_float(m_late.a_d4->read(c), m_b4.b_d2.read(c)));
    n.a_sq.write(c, mul_float(m_late.a->read(c), m_late.a->read(c)));
    n.b_sq.write(c, mul_float(m_b4.b_d1.read(c), m_b4.b_d1.read(c)));
    n.ab_sq.write(c, add_float(n.a_sq.read(c), n.b_sq.read(c)));
    n.hs.write(c, mul_float(n.ab_sq.read(c), n.c_half));
    const Float& hk = n.hk.read(c);
    const Float& hs = n.hs.read(c);

    // Points 1 to 3; point 3 reads hk and hs 12 cycles later.
    const Float& r_d61 = m_late.r_d61->read(c);
    n.lo_point1.run(c, r_d61, n.c_gl_x1, hk, hs, n.c_one, n.c_gl_w1, m_exp[16]);
    n.lo_point2.run(c, r_d61, n.c_gl_x2, hk, hs, n.c_one, n.c_gl_w2, m_exp[17]);
    n.lo_sum2.write(c, add_float(n.lo_point1.lo_term.read(c), n.lo_point2.lo_term.read(c)));
    n.hk_d12.write(c, hk);
    n.hs_d12.write(c, hs);
    n.lo_point3.run(c, m_b3.r_d84.read(c), n.c_half, n.hk_d12.read(c), n.hs_d12.read(c), n.c_one, n.c_gl_w3,
                    m_exp[18]);
    n.lo_sum3.write(c, add_float(n.lo_sum2.read(c), n.lo_point3.lo_term.read(c)));

    // Point 4 up to the product by log2 e of its exponential unit; block 6
    // runs the unit on from the split of y.
    n.lo_t4.write(c, mul_float(m_late.r_d85->read(c), n.c_gl_x4));
    n.hk_d24.write(c, n.hk_d12.read(c));
    n.lo_th4.write(c, mul_float(n.lo_t4.read(c), n.hk_d24.read(c)));
    n.hs_d24.write(c, n.hs_d12.read(c));
    n.lo_num4.write(c, sub_float(n.lo_th4.read(c), n.hs_d24.read(c)));
    n.lo_tsq4.write(c, mul_float(n.lo_t4.read(c), n.lo_t4.read(c)));
    n.lo_s4.write(c, sub_float(n.c_one, n.lo_tsq4.read(c)));
    n.lo_q4.write(c, div_float(n.lo_num4.read(c), n.lo_s4.read(c)));
    lo_ex4.run(c, n.lo_q4.read(c), BlahKernelBlock5Nodes::LO_EX4_NODES_IN_BLOCK5);
}

BlahKernelBlock6Vars BlahKernel::record6(int64_t c) const
{
    BlahKernelBlock6Vars out;
    out.lo_sum0 = m_b3.c_zero;
    out.gl_w4 = m_b5.c_gl_w4;
    out.lo_ex4_y = m_exp[19].getY(c);
    out.lo_ex4_n = ExpUnit::int13Of(out.lo_ex4_y);
    return out;
}

} // namespace kelvrasim
