#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWFloatOps.h"

namespace kelvrasim {

namespace {

typedef HWFloat<11, 41> Float;
typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

} // namespace

// Block 3: Gauss point 4 from the end of its exponential hi_eh_4 to hi_lh_4,
// point 5 whole, the "Kernel LH2" printf of hi_lh_5, hi_lh and hi_prod, the
// delay chain of r, and phi_min from the choice of its input up to its
// exponential unit's e14_low. Every line is read at offset 0, written an
// earlier cycle, so the order of the nodes changes no value; only the
// record's phi_min_ax is a value of this call.
BlahKernelBlock4Vars BlahKernel::execute3(BlahKernelBlock3Vars const& in)
{
    const int64_t c = m_cycle_count;
    compute3Rest(c, in);
    compute3PhiMin(c);
    printf3(c, in.printf_enable);
    return record4(c);
}

void BlahKernel::compute3Rest(int64_t c, BlahKernelBlock3Vars const& in)
{
    BlahKernelBlock3Nodes& n = m_b3;

    // Exp unit 11 (hi_eh_4 = exp(hi_xh_4)) after block 2's conversion,
    // product and int13: the sign tests on hi_xh_4, the split of the
    // record's y (its idx_a as the record gives it) and everything after,
    // with the record's int14, carry increment and bias in e14.
    ExpUnit& eh4 = m_exp[10];
    ExpUnit::Carried eh4In;
    eh4In.y = &in.hi_eh_4_y;
    eh4In.idx_a = &in.hi_eh_4_idx_a;
    eh4In.int14 = &in.hi_eh_4_int14;
    eh4In.carry_inc = &in.hi_eh_4_carry_inc;
    eh4In.bias = &in.hi_eh_4_bias;
    eh4.run(c, m_b2.hi_xh_4.read(c), ExpUnit::ALL_NODES & ~BlahKernelBlock2Nodes::EXP11_NODES_IN_BLOCK2, eh4In);

    // Gauss point 4: hi_lh_4 = hi_lh_3 - hi_wex_4 * ((hi_h8_4 - 1) - hi_aa * hi_rr_4).
    n.hi_rs_4_d162.write(c, m_b2.hi_rs_4.read(c));
    n.hi_q_4.write(c, div_float(eh4.out(c), n.hi_rs_4_d162.read(c)));
    n.hi_qe_4.write(c, div_float(n.hi_q_4.read(c), m_b1.hi_e0_d37.read(c)));
    n.hi_h8_4.write(c, mux2(m_b2.hi_e0z_4.read(c), n.hi_qe_4.read(c), n.c_zero));
    n.hi_h8m1_4.write(c, sub_float(n.hi_h8_4.read(c), n.c_one));
    n.hi_aarr_4.write(c, mul_float(m_b2.hi_aa_d36.read(c), m_b2.hi_rr_4_d184.read(c)));
    n.hi_aarr_4_d105.write(c, n.hi_aarr_4.read(c));
    n.hi_f_4.write(c, sub_float(n.hi_h8m1_4.read(c), n.hi_aarr_4_d105.read(c)));
    n.hi_t_4.write(c, mul_float(m_b2.hi_wex_4.read(c), n.hi_f_4.read(c)));
    n.hi_lh_4.write(c, sub_float(m_b2.hi_lh_3.read(c), n.hi_t_4.read(c)));

    // Gauss point 5 (exp units 12 and 13 whole).
    n.hi_sq_d194.write(c, m_b2.hi_sq_d182.read(c));
    n.hi_r1_5.write(c, mul_float(n.hi_sq_d194.read(c), n.c_gl_x5));
    n.hi_rr_5.write(c, mul_float(n.hi_r1_5.read(c), n.hi_r1_5.read(c)));
    n.hi_rr_5_d172.write(c, n.hi_rr_5.read(c));
    n.hi_xd_5.write(c, div_float(neg_float(m_b0.hi_dd_d49.read(c)), n.hi_rr_5_d172.read(c)));
    m_exp[11].run(c, n.hi_xd_5.read(c));
    n.hi_wex_5.write(c, mul_float(n.c_gl_w5, m_exp[11].out(c)));
    n.hi_wex_5_d24.write(c, n.hi_wex_5.read(c));
    n.hi_e0_d92.write(c, m_b2.hi_e0_d80.read(c));
    n.hi_e0z_5.write(c, lt_float(absFloat(n.hi_e0_d92.read(c)), n.c_e0_bound));
    n.hi_rc_5.write(c, sub_float(n.c_one, n.hi_rr_5.read(c)));
    n.hi_rs_5.write(c, sqrt_float(n.hi_rc_5.read(c)));
    n.hi_rp_5.write(c, add_float(n.c_one, n.hi_rs_5.read(c)));
    n.hi_xh_5.write(c, div_float(neg_float(m_b0.hi_hk_d77.read(c)), n.hi_rp_5.read(c)));
    m_exp[12].run(c, n.hi_xh_5.read(c));
    n.hi_rs_5_d162.write(c, n.hi_rs_5.read(c));
    n.hi_q_5.write(c, div_float(m_exp[12].out(c), n.hi_rs_5_d162.read(c)));
    n.hi_qe_5.write(c, div_float(n.hi_q_5.read(c), m_b1.hi_e0_d49.read(c)));
    n.hi_h8_5.write(c, mux2(n.hi_e0z_5.read(c), n.hi_qe_5.read(c), n.c_zero));
    n.hi_h8m1_5.write(c, sub_float(n.hi_h8_5.read(c), n.c_one));
    n.hi_aarr_5.write(c, mul_float(m_b2.hi_aa_d36.read(c), n.hi_rr_5_d172.read(c)));
    n.hi_aarr_5_d117.write(c, n.hi_aarr_5.read(c));
    n.hi_f_5.write(c, sub_float(n.hi_h8m1_5.read(c), n.hi_aarr_5_d117.read(c)));
    n.hi_t_5.write(c, mul_float(n.hi_wex_5_d24.read(c), n.hi_f_5.read(c)));
    n.hi_lh_5.write(c, sub_float(n.hi_lh_4.read(c), n.hi_t_5.read(c)));
    n.hi_lh_5_d49.write(c, n.hi_lh_5.read(c));

    // The chain of r, read here at +308 and by blocks 4 to 6 along the way.
    n.r_d61.write(c, m_b0.r_d57.read(c));
    n.r_d84.write(c, n.r_d61.read(c));
    n.r_d85.write(c, n.r_d84.read(c));
    n.r_d305.write(c, n.r_d85.read(c));
    n.r_d308.write(c, n.r_d305.read(c));

    // hi_lh = (|r| < 1 ? hi_lh_5 : 0.0); hi_prod = (hi_lh * hi_sq) * hi_e0.
    n.hi_rlt1.write(c, lt_float(absFloat(n.r_d308.read(c)), n.c_one));
    n.hi_rlt1_d250.write(c, n.hi_rlt1.read(c));
    n.hi_lh.write(c, mux2(n.hi_rlt1_d250.read(c), n.c_zero, n.hi_lh_5.read(c)));
    n.hi_sq_d532.write(c, n.hi_sq_d194.read(c));
    n.hi_lhsq.write(c, mul_float(n.hi_lh.read(c), n.hi_sq_d532.read(c)));
    n.hi_e0_d156.write(c, n.hi_e0_d92.read(c));
    n.hi_prod.write(c, mul_float(n.hi_lhsq.read(c), n.hi_e0_d156.read(c)));

}

// phi_min = phi(a < hi_b ? a : hi_b); ties and NaN take hi_b. Its time 0
// is the cycle after the selector.
void BlahKernel::compute3PhiMin(int64_t c)
{
    typedef HWFloat<11, 41> Float;
    BlahKernelBlock3Nodes& n = m_b3;
    n.phi_min_sel.write(c, lt_float(m_b0.a_d178.read(c), m_b0.hi_b_d176.read(c)));
    n.phi_min_x.write(c, mux2(n.phi_min_sel.read(c), m_late.hi_b_d178->read(c), m_late.a_d180->read(c)));
    const Float& phi_min_x = n.phi_min_x.read(c);
    m_phi_min.run(c, phi_min_x, BlahKernelBlock3Nodes::PHI_MIN_NODES_IN_BLOCK3,
                  ExpUnit::ALL_NODES & ~BlahKernelBlock3Nodes::PHI_MIN_EXP_NODES_IN_BLOCK4);
}

void BlahKernel::printf3(int64_t c, const HWOffsetFix<1, 0, UNSIGNED>& enable)
{
    printfNode(LH2_PRINTF_ID, enable, "Kernel LH2 = %f\n", m_b3.hi_lh_5_d49.read(c),
               &BlahKernel::format_string_BlahKernel_3, &BlahKernel::format_string_BlahKernel_4);
}

BlahKernelBlock4Vars BlahKernel::record4(int64_t c) const
{
    const BlahKernelBlock3Nodes& n = m_b3;
    BlahKernelBlock4Vars out;
    out.printf_enable = n.c_printf_enable;
    out.lo_sum0 = n.c_zero;
    out.phi_min_ax = absFloat(n.phi_min_x.read(c));
    out.phi_min_e14_low = m_exp[13].getE14Low(c);
    out.phi_min_x_pos_d = m_exp[13].getXPosD(c);
    return out;
}

} // namespace kelvrasim
