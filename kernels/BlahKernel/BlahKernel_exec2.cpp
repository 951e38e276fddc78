#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWFloatOps.h"

namespace kelvrasim {

namespace {

typedef HWFloat<11, 41> Float;
typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

} // namespace

// Block 2: Gauss point 2 from the end of its exponential hi_eh_2 to hi_lh_2,
// point 3 whole and point 4 up to the first steps of the exponential of
// hi_eh_4. Every line is read at offset 0, written an earlier cycle, so the
// order of the nodes changes no value.
BlahKernelBlock3Vars BlahKernel::execute2(BlahKernelBlock2Vars const& in)
{
    const int64_t c = m_cycle_count;
    compute2(c, in);
    BlahKernelBlock3Vars out = record3(c);
    out.printf_enable = in.printf_enable;
    return out;
}

void BlahKernel::compute2(int64_t c, BlahKernelBlock2Vars const& in)
{
    BlahKernelBlock2Nodes& n = m_b2;

    // Exp unit 7 (hi_eh_2 = exp(hi_xh_2)): block 1 ran its nodes up to e14;
    // here the sign tests on hi_xh_2 and the rest, e14 tested against the
    // record's zero exponent.
    ExpUnit::Carried exp7In;
    exp7In.zero_exp = &in.exp_zero14;
    m_exp[6].run(c, m_b1.hi_xh_2.read(c), ExpUnit::ALL_NODES & ~BlahKernelBlock1Nodes::EXP7_NODES_IN_BLOCK1, exp7In);

    // Gauss point 2: hi_lh_2 = hi_lh_1 - hi_wex_2 * ((hi_h8_2 - 1) - hi_aa * hi_rr_2).
    n.hi_rs_2_d162.write(c, m_b1.hi_rs_2.read(c));
    n.hi_q_2.write(c, div_float(m_exp[6].out(c), n.hi_rs_2_d162.read(c)));
    n.hi_qe_2.write(c, div_float(n.hi_q_2.read(c), m_b1.hi_e0_d13.read(c)));
    n.hi_h8_2.write(c, mux2(m_b1.hi_e0z_2.read(c), n.hi_qe_2.read(c), n.c_zero));
    n.hi_h8m1_2.write(c, sub_float(n.hi_h8_2.read(c), n.c_one));
    n.hi_aarr_2.write(c, mul_float(m_b0.hi_aa.read(c), m_b1.hi_rr_2_d184.read(c)));
    n.hi_aarr_2_d105.write(c, n.hi_aarr_2.read(c));
    n.hi_f_2.write(c, sub_float(n.hi_h8m1_2.read(c), n.hi_aarr_2_d105.read(c)));
    n.hi_t_2.write(c, mul_float(m_b1.hi_wex_2.read(c), n.hi_f_2.read(c)));
    n.hi_lh_2.write(c, sub_float(m_b1.hi_lh_1.read(c), n.hi_t_2.read(c)));

    // Gauss point 3, abscissa 0.5 (a product of latency 1).
    n.hi_sq_d181.write(c, m_b1.hi_sq_d158.read(c));
    n.hi_r1_3.write(c, mul_float(n.hi_sq_d181.read(c), n.c_gl_x3));
    n.hi_rr_3.write(c, mul_float(n.hi_r1_3.read(c), n.hi_r1_3.read(c)));
    n.hi_rr_3_d184.write(c, n.hi_rr_3.read(c));
    n.hi_xd_3.write(c, div_float(neg_float(m_b0.hi_dd_d37.read(c)), n.hi_rr_3_d184.read(c)));
    m_exp[7].run(c, n.hi_xd_3.read(c));
    n.hi_wex_3.write(c, mul_float(n.c_gl_w3, m_exp[7].out(c)));
    n.hi_e0_d68.write(c, m_b1.hi_e0_d56.read(c));
    n.hi_e0z_3.write(c, lt_float(absFloat(n.hi_e0_d68.read(c)), n.c_e0_bound));
    n.hi_rc_3.write(c, sub_float(n.c_one, n.hi_rr_3.read(c)));
    n.hi_rs_3.write(c, sqrt_float(n.hi_rc_3.read(c)));
    n.hi_rp_3.write(c, add_float(n.c_one, n.hi_rs_3.read(c)));
    n.hi_xh_3.write(c, div_float(neg_float(m_b0.hi_hk_d53.read(c)), n.hi_rp_3.read(c)));
    m_exp[8].run(c, n.hi_xh_3.read(c));
    n.hi_rs_3_d162.write(c, n.hi_rs_3.read(c));
    n.hi_q_3.write(c, div_float(m_exp[8].out(c), n.hi_rs_3_d162.read(c)));
    n.hi_qe_3.write(c, div_float(n.hi_q_3.read(c), m_b1.hi_e0_d25.read(c)));
    n.hi_h8_3.write(c, mux2(n.hi_e0z_3.read(c), n.hi_qe_3.read(c), n.c_zero));
    n.hi_h8m1_3.write(c, sub_float(n.hi_h8_3.read(c), n.c_one));
    n.hi_aa_d36.write(c, m_b0.hi_aa_d35.read(c));
    n.hi_rr_3_d196.write(c, n.hi_rr_3_d184.read(c));
    n.hi_aarr_3.write(c, mul_float(n.hi_aa_d36.read(c), n.hi_rr_3_d196.read(c)));
    n.hi_aarr_3_d93.write(c, n.hi_aarr_3.read(c));
    n.hi_f_3.write(c, sub_float(n.hi_h8m1_3.read(c), n.hi_aarr_3_d93.read(c)));
    n.hi_t_3.write(c, mul_float(n.hi_wex_3.read(c), n.hi_f_3.read(c)));
    n.hi_lh_3.write(c, sub_float(n.hi_lh_2.read(c), n.hi_t_3.read(c)));

    // Gauss point 4 up to hi_xh_4; block 3 completes it.
    n.hi_sq_d182.write(c, n.hi_sq_d181.read(c));
    n.hi_r1_4.write(c, mul_float(n.hi_sq_d182.read(c), n.c_gl_x4));
    n.hi_rr_4.write(c, mul_float(n.hi_r1_4.read(c), n.hi_r1_4.read(c)));
    n.hi_rr_4_d184.write(c, n.hi_rr_4.read(c));
    n.hi_xd_4.write(c, div_float(neg_float(m_b0.hi_dd_d49.read(c)), n.hi_rr_4_d184.read(c)));
    m_exp[9].run(c, n.hi_xd_4.read(c));
    n.hi_wex_4.write(c, mul_float(n.c_gl_w4, m_exp[9].out(c)));
    n.hi_e0_d80.write(c, n.hi_e0_d68.read(c));
    n.hi_e0z_4.write(c, lt_float(absFloat(n.hi_e0_d80.read(c)), n.c_e0_bound));
    n.hi_rc_4.write(c, sub_float(n.c_one, n.hi_rr_4.read(c)));
    n.hi_rs_4.write(c, sqrt_float(n.hi_rc_4.read(c)));
    n.hi_rp_4.write(c, add_float(n.c_one, n.hi_rs_4.read(c)));
    n.hi_xh_4.write(c, div_float(neg_float(m_b0.hi_hk_d65.read(c)), n.hi_rp_4.read(c)));

    // Exp unit 11 (hi_eh_4 = exp(hi_xh_4)): conversion, product and int13
    // here, the rest in block 3.
    ExpUnit& eh4 = m_exp[10];
    eh4.run(c, n.hi_xh_4.read(c), BlahKernelBlock2Nodes::EXP11_NODES_IN_BLOCK2);
}

BlahKernelBlock3Vars BlahKernel::record3(int64_t c) const
{
    const ExpUnit& eh4 = m_exp[10];
    BlahKernelBlock3Vars out;
    out.printf_enable = m_b0.c_true;
    out.hi_eh_4_y = eh4.getY(c);
    out.hi_eh_4_int14 = eh4.getInt14(c);
    out.hi_eh_4_carry_inc = eh4.getCarryIncrement();
    out.hi_eh_4_bias = eh4.getBias();
    out.hi_eh_4_idx_a = ExpUnit::idxAOf(out.hi_eh_4_y);
    return out;
}

} // namespace kelvrasim
