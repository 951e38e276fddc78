#include "kernels/BlahKernel/BlahKernel.h"

#include "sim/hwtypes/HWFloatOps.h"

namespace kelvrasim {

void BlahKernelBlock1Nodes::loadConstants(const BlahKernelConstants& k)
{
    c_zero = k.k05_zero;
    c_one = k.k06_one;
    c_half = k.k08_half;
    c_e0_tiny = k.k47_e0_bound;
    c_gl_x2 = k.k49_gl_x2;
    c_gl_w2 = k.k48_gl_w2;
    c_exp_zero14 = k.k20_exp_min;
}

void BlahKernelBlock1Nodes::resetDelayLines()
{
    const F zero;
    hi_e0_d13.fill(zero);
    hi_e0_d25.fill(zero);
    hi_e0_d37.fill(zero);
    hi_e0_d44.fill(zero);
    hi_e0_d49.fill(zero);
    hi_e0_d56.fill(zero);
    hi_rs_1_d162.fill(zero);
    hi_rr_1_d196.fill(zero);
    hi_aarr_1_d93.fill(zero);
    hi_sq_d158.fill(zero);
    hi_rr_2_d184.fill(zero);
}

// Block 1: hi_e0, Gauss point 1 to hi_lh_1 and the start of point 2.
// For Gauss point N: hi_rs_N = sqrt(1 - hi_rr_N),
// hi_eh_N = exp(-hi_hk/(1 + hi_rs_N)), hi_h8_N = 0 when |hi_e0| < 1e-12
// (each point tests its own delayed copy of hi_e0) else
// hi_eh_N/hi_rs_N/hi_e0, and hi_lh_N = hi_lh_(N-1) - w_N exp(-hi_dd/hi_rr_N)
// (hi_h8_N - 1 - hi_aa hi_rr_N). Stages in the comments, as in block 0.
BlahKernelBlock2Vars BlahKernel::execute1(BlahKernelBlock1Vars const& in)
{
    const int64_t c = m_cycle_count;
    compute1Head(c, in);
    compute1Rest(c);
    BlahKernelBlock2Vars out = record2(c);
    out.printf_enable = in.printf_enable;
    return out;
}

// The end of exponential unit 3 and the node that reads its result.
void BlahKernel::compute1Head(int64_t c, BlahKernelBlock1Vars const& in)
{
    typedef HWFloat<11, 41> F;
    BlahKernelBlock1Nodes& n = m_b1;
    ExpUnit& exp3 = m_exp[2];

    // The end of exponential unit 3, hi_ex_1 (stages 476 to 481), from the
    // copy of m41 on; its input was read by block 0, and the flags ovf_pos,
    // zero_a and ovf_neg come in the record.
    ExpUnit::Carried exp3In;
    exp3In.ovf_pos_d = &in.hi_ex_1_ovf_pos;
    exp3In.ovf_neg_d = &in.hi_ex_1_ovf_neg;
    exp3In.zero_a = &in.hi_ex_1_zero_a;
    exp3.run(c, F(), BlahKernelBlock0Nodes::EXP3_NODES_IN_BLOCK1, exp3In);
    n.hi_wex_1.write(c, mul_float(in.gl_w1, exp3.out(c)));                          // 482
}

void BlahKernel::compute1Rest(int64_t c)
{
    typedef HWFloat<11, 41> F;
    const BlahKernelBlock0Nodes& n0 = m_b0;
    BlahKernelBlock1Nodes& n = m_b1;
    ExpUnit& exp4 = m_exp[3];
    ExpUnit& exp5 = m_exp[4];
    ExpUnit& exp6 = m_exp[5];
    ExpUnit& exp7 = m_exp[6];
    // hi_e0 = exp((-hi_hk)*0.5), exponential unit 4 (stages 364 to 423).
    n.hi_e0_arg.write(c, mul_float(neg_float(n0.hi_hk_d118.read(c)), n.c_half));   // 363
    exp4.run(c, n.hi_e0_arg.read(c));
    const F& hi_e0 = exp4.out(c);
    n.hi_e0z_1.write(c, lt_float(absFloat(n.hi_e0_d44.read(c)), n.c_e0_tiny));  // 467

    // Gauss point 1.
    n.hi_rc_1.write(c, sub_float(n.c_one, n0.hi_rr_1.read(c)));                     // 205
    n.hi_rs_1.write(c, sqrt_float(n.hi_rc_1.read(c)));                              // 217
    n.hi_rp_1.write(c, add_float(n.c_one, n.hi_rs_1.read(c)));                      // 262
    n.hi_xh_1.write(c, div_float(neg_float(n0.hi_hk_d29.read(c)), n.hi_rp_1.read(c)));  // 274
    exp5.run(c, n.hi_xh_1.read(c));                          // 319..378
    n.hi_q_1.write(c, div_float(exp5.out(c), n.hi_rs_1_d162.read(c)));              // 379
    n.hi_qe_1.write(c, div_float(n.hi_q_1.read(c), hi_e0));                         // 424
    n.hi_h8_1.write(c, mux2(n.hi_e0z_1.read(c), n.hi_qe_1.read(c), n.c_zero));      // 469
    n.hi_h8m1_1.write(c, sub_float(n.hi_h8_1.read(c), n.c_one));                    // 470
    n.hi_aarr_1.write(c, mul_float(n0.hi_aa.read(c), n.hi_rr_1_d196.read(c)));      // 389
    n.hi_f_1.write(c, sub_float(n.hi_h8m1_1.read(c), n.hi_aarr_1_d93.read(c)));     // 482
    n.hi_t_1.write(c, mul_float(n.hi_wex_1.read(c), n.hi_f_1.read(c)));             // 494
    n.hi_lh_1.write(c, sub_float(n0.hi_lh0.read(c), n.hi_t_1.read(c)));             // 506

    // Gauss point 2, up to hi_xh_2 and the first part of its exponential
    // unit 7 (stages 331 to 386).
    n.hi_r1_2.write(c, mul_float(n.hi_sq_d158.read(c), n.c_gl_x2));                 // 193
    n.hi_rr_2.write(c, mul_float(n.hi_r1_2.read(c), n.hi_r1_2.read(c)));            // 205
    n.hi_xd_2.write(c, div_float(neg_float(n0.hi_dd_d25.read(c)), n.hi_rr_2_d184.read(c)));  // 389
    exp6.run(c, n.hi_xd_2.read(c));                          // 434..493
    n.hi_wex_2.write(c, mul_float(n.c_gl_w2, exp6.out(c)));                         // 494
    n.hi_e0z_2.write(c, lt_float(absFloat(n.hi_e0_d56.read(c)), n.c_e0_tiny));  // 479
    n.hi_rc_2.write(c, sub_float(n.c_one, n.hi_rr_2.read(c)));                      // 217
    n.hi_rs_2.write(c, sqrt_float(n.hi_rc_2.read(c)));                              // 229
    n.hi_rp_2.write(c, add_float(n.c_one, n.hi_rs_2.read(c)));                      // 274
    n.hi_xh_2.write(c, div_float(neg_float(n0.hi_hk_d41.read(c)), n.hi_rp_2.read(c)));  // 286
    exp7.run(c, n.hi_xh_2.read(c), BlahKernelBlock1Nodes::EXP7_NODES_IN_BLOCK1);

    // Pure delay lines, each fed from its value's line or the line before.
    n.hi_e0_d13.write(c, hi_e0);
    n.hi_e0_d25.write(c, n.hi_e0_d13.read(c));
    n.hi_e0_d37.write(c, n.hi_e0_d25.read(c));
    n.hi_e0_d44.write(c, n.hi_e0_d37.read(c));
    n.hi_e0_d49.write(c, n.hi_e0_d44.read(c));
    n.hi_e0_d56.write(c, n.hi_e0_d49.read(c));
    n.hi_rs_1_d162.write(c, n.hi_rs_1.read(c));
    n.hi_rr_1_d196.write(c, n0.hi_rr_1_d184.read(c));
    n.hi_aarr_1_d93.write(c, n.hi_aarr_1.read(c));
    n.hi_sq_d158.write(c, n0.hi_sq_d146.read(c));
    n.hi_rr_2_d184.write(c, n.hi_rr_2.read(c));
}

BlahKernelBlock2Vars BlahKernel::record2(int64_t) const
{
    BlahKernelBlock2Vars out;
    out.printf_enable = m_b0.c_true;
    out.exp_zero14 = m_b1.c_exp_zero14;
    return out;
}

} // namespace kelvrasim
