#ifndef KELVRASIM_BLAHKERNEL_BLOCK3_H
#define KELVRASIM_BLAHKERNEL_BLOCK3_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 3 of the BlahKernel graph owns: the
// end of high-correlation Gauss point 4, point 5 whole, the accumulator
// hi_lh and hi_prod, the choice of phi_min's input and the delay chain of r
// (the exponential units and the normal-CDF unit phi_min hold their own
// lines). A line named X is the result line of X; X_dN delivers X N cycles
// after X's node computed it. Other blocks read these lines directly (at
// offset 0 of the current cycle). Owned by the kernel; touched by the kernel's cycles (on the
// simulation thread or a member of the kernel's team) and its reset.
struct BlahKernelBlock3Nodes {
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    // Where the block partition cuts phi_min: this block runs |x|, its taps,
    // the sign and range tests and the exponential's argument, block 4 the
    // continued fraction, the polynomials and the tail (cf0 with the
    // record's |x|). Of its exponential unit block 4 runs the nodes below
    // (ovf_pos with the record's x_pos_d, zero_a with its e14_low), this
    // block all the others.
    static constexpr NormCdfUnit::NodeSet PHI_MIN_NODES_IN_BLOCK3 = NormCdfUnit::AX | NormCdfUnit::POS
        | NormCdfUnit::POS_D | NormCdfUnit::TAPS | NormCdfUnit::RANGE | NormCdfUnit::ARG;
    static constexpr ExpUnit::NodeSet PHI_MIN_EXP_NODES_IN_BLOCK4 = ExpUnit::X_NEG | ExpUnit::X_NEG_D
        | ExpUnit::OVF_POS | ExpUnit::OVF_NEG | ExpUnit::OVF_POS_D | ExpUnit::OVF_NEG_D | ExpUnit::M41_D
        | ExpUnit::MANT_MUX | ExpUnit::E14_HIGH | ExpUnit::EXP_FIELD | ExpUnit::MANT_FIELD | ExpUnit::ZERO_A
        | ExpUnit::INF_A | ExpUnit::OVF_POS_D2 | ExpUnit::OVF_NEG_D2 | ExpUnit::ZERO_SEL | ExpUnit::INF_SEL
        | ExpUnit::OUT;

    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k)
    {
        c_gl_x5 = k.k52_gl_x5;
        c_gl_w5 = k.k45_gl_w1;
        c_e0_bound = k.k47_e0_bound;
        c_one = k.k06_one;
        c_zero = k.k05_zero;
        c_printf_enable = k.k01_true;
    }

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines()
    {
        const Float zero;
        hi_rs_4_d162.fill(zero);
        hi_aarr_4_d105.fill(zero);
        hi_sq_d194.fill(zero);
        hi_rr_5_d172.fill(zero);
        hi_wex_5_d24.fill(zero);
        hi_e0_d92.fill(zero);
        hi_rs_5_d162.fill(zero);
        hi_aarr_5_d117.fill(zero);
        hi_lh_5_d49.fill(zero);
        r_d61.fill(zero);
        r_d84.fill(zero);
        r_d85.fill(zero);
        r_d305.fill(zero);
        r_d308.fill(zero);
        hi_rlt1_d250.fill(Bit());
        hi_sq_d532.fill(zero);
        hi_e0_d156.fill(zero);
    }

    // Constant nodes.
    Float c_gl_x5;         // abscissa of point 5
    Float c_gl_w5;         // weight of point 5
    Float c_e0_bound;      // 1e-12: below it hi_e0 counts as zero
    Float c_one;
    Float c_zero;          // also the lo_sum0 of block 4's record
    Bit c_printf_enable;   // enable of block 4's printf

    // Gauss point 4, after exp unit 11 (hi_eh_4).
    DelayLine<Float, 118> hi_rs_4_d162;
    DelayLine<Float, 46> hi_q_4;
    DelayLine<Float, 46> hi_qe_4;
    DelayLine<Float, 2> hi_h8_4;
    DelayLine<Float, 13> hi_h8m1_4;
    DelayLine<Float, 13> hi_aarr_4;
    DelayLine<Float, 94> hi_aarr_4_d105;
    DelayLine<Float, 13> hi_f_4;
    DelayLine<Float, 13> hi_t_4;
    DelayLine<Float, 13> hi_lh_4;

    // Gauss point 5 (exp units 12: hi_ex_5 and 13: hi_eh_5).
    DelayLine<Float, 13> hi_sq_d194;
    DelayLine<Float, 13> hi_r1_5;
    DelayLine<Float, 13> hi_rr_5;
    DelayLine<Float, 161> hi_rr_5_d172;
    DelayLine<Float, 46> hi_xd_5;
    DelayLine<Float, 13> hi_wex_5;
    DelayLine<Float, 13> hi_wex_5_d24;
    DelayLine<Float, 13> hi_e0_d92;
    DelayLine<Bit, 3> hi_e0z_5;
    DelayLine<Float, 13> hi_rc_5;
    DelayLine<Float, 46> hi_rs_5;
    DelayLine<Float, 13> hi_rp_5;
    DelayLine<Float, 46> hi_xh_5;
    DelayLine<Float, 118> hi_rs_5_d162;
    DelayLine<Float, 46> hi_q_5;
    DelayLine<Float, 46> hi_qe_5;
    DelayLine<Float, 2> hi_h8_5;
    DelayLine<Float, 13> hi_h8m1_5;
    DelayLine<Float, 13> hi_aarr_5;
    DelayLine<Float, 106> hi_aarr_5_d117;
    DelayLine<Float, 13> hi_f_5;
    DelayLine<Float, 13> hi_t_5;
    DelayLine<Float, 13> hi_lh_5;
    DelayLine<Float, 38> hi_lh_5_d49;  // read by the "Kernel LH2" printf

    // The chain of r for this block and blocks 4 to 6.
    DelayLine<Float, 5> r_d61;
    DelayLine<Float, 24> r_d84;
    DelayLine<Float, 2> r_d85;
    DelayLine<Float, 221> r_d305;
    DelayLine<Float, 4> r_d308;

    // hi_lh = (|r| < 1 ? hi_lh_5 : 0.0), hi_prod = (hi_lh * hi_sq) * hi_e0.
    DelayLine<Bit, 3> hi_rlt1;
    DelayLine<Bit, 249> hi_rlt1_d250;
    DelayLine<Float, 2> hi_lh;
    DelayLine<Float, 339> hi_sq_d532;
    DelayLine<Float, 13> hi_lhsq;
    DelayLine<Float, 65> hi_e0_d156;
    DelayLine<Float, 13> hi_prod;

    // The input of phi_min: a when a < hi_b, else hi_b.
    // Written on a team by the member of blocks 4 and 5: on cache lines of
    // their own.
    alignas(64) DelayLine<Bit, 3> phi_min_sel;
    DelayLine<Float, 2> phi_min_x;
};

} // namespace kelvrasim

#endif
