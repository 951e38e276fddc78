#ifndef KELVRASIM_BLAHKERNEL_BLOCK2_H
#define KELVRASIM_BLAHKERNEL_BLOCK2_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 2 of the BlahKernel graph owns: the
// end of high-correlation Gauss point 2, point 3 whole and the start of
// point 4 (its exponential units live in the kernel's ExpUnit array). A
// line named X is the result line of X; X_dN delivers X N cycles after X's
// node computed it. Other blocks read these lines directly (at offset 0 of
// the current cycle). Owned by the kernel; touched by the kernel's cycles (on the
// simulation thread or a member of the kernel's team) and its reset.
struct BlahKernelBlock2Nodes {
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    // Exponential unit 11 (hi_eh_4) is cut between blocks 2 and 3: this
    // block runs the conversion, the product y and the integer part int13;
    // block 3 all the others, with y, idx_a, int14, the carry increment and
    // the bias from the record. (Unit 7 is cut where block 1 says,
    // BlahKernelBlock1Nodes::EXP7_NODES_IN_BLOCK1.)
    static constexpr ExpUnit::NodeSet EXP11_NODES_IN_BLOCK2 = ExpUnit::CONVERT | ExpUnit::MULTIPLY | ExpUnit::INT13;

    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k)
    {
        c_gl_x3 = k.k08_half;
        c_gl_x4 = k.k51_gl_x4;
        c_gl_w3 = k.k50_gl_w3;
        c_gl_w4 = k.k48_gl_w2;
        c_e0_bound = k.k47_e0_bound;
        c_one = k.k06_one;
        c_zero = k.k05_zero;
    }

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines()
    {
        const Float zero;
        hi_rs_2_d162.fill(zero);
        hi_aarr_2_d105.fill(zero);
        hi_sq_d181.fill(zero);
        hi_rr_3_d184.fill(zero);
        hi_e0_d68.fill(zero);
        hi_rs_3_d162.fill(zero);
        hi_aa_d36.fill(zero);
        hi_rr_3_d196.fill(zero);
        hi_aarr_3_d93.fill(zero);
        hi_sq_d182.fill(zero);
        hi_rr_4_d184.fill(zero);
        hi_e0_d80.fill(zero);
    }

    // Constant nodes.
    Float c_gl_x3;     // 0.5, abscissa of point 3
    Float c_gl_x4;     // abscissa of point 4
    Float c_gl_w3;     // weight of point 3
    Float c_gl_w4;     // weight of point 4
    Float c_e0_bound;  // 1e-12: below it hi_e0 counts as zero
    Float c_one;
    Float c_zero;

    // Gauss point 2, after exp unit 7 (hi_eh_2).
    DelayLine<Float, 118> hi_rs_2_d162;
    DelayLine<Float, 46> hi_q_2;
    DelayLine<Float, 46> hi_qe_2;
    DelayLine<Float, 2> hi_h8_2;
    DelayLine<Float, 13> hi_h8m1_2;
    DelayLine<Float, 13> hi_aarr_2;
    DelayLine<Float, 94> hi_aarr_2_d105;
    DelayLine<Float, 13> hi_f_2;
    DelayLine<Float, 13> hi_t_2;
    DelayLine<Float, 13> hi_lh_2;

    // Gauss point 3 (exp units 8: hi_ex_3 and 9: hi_eh_3).
    DelayLine<Float, 24> hi_sq_d181;
    DelayLine<Float, 2> hi_r1_3;
    DelayLine<Float, 13> hi_rr_3;
    DelayLine<Float, 173> hi_rr_3_d184;
    DelayLine<Float, 46> hi_xd_3;
    DelayLine<Float, 13> hi_wex_3;
    DelayLine<Float, 13> hi_e0_d68;
    DelayLine<Bit, 3> hi_e0z_3;
    DelayLine<Float, 13> hi_rc_3;
    DelayLine<Float, 46> hi_rs_3;
    DelayLine<Float, 13> hi_rp_3;
    DelayLine<Float, 46> hi_xh_3;
    DelayLine<Float, 118> hi_rs_3_d162;
    DelayLine<Float, 46> hi_q_3;
    DelayLine<Float, 46> hi_qe_3;
    DelayLine<Float, 2> hi_h8_3;
    DelayLine<Float, 13> hi_h8m1_3;
    DelayLine<Float, 2> hi_aa_d36;
    DelayLine<Float, 13> hi_rr_3_d196;
    DelayLine<Float, 13> hi_aarr_3;
    DelayLine<Float, 82> hi_aarr_3_d93;
    DelayLine<Float, 13> hi_f_3;
    DelayLine<Float, 13> hi_t_3;
    DelayLine<Float, 13> hi_lh_3;

    // Gauss point 4 up to hi_xh_4 (exp unit 10: hi_ex_4; exp unit 11 starts).
    DelayLine<Float, 2> hi_sq_d182;
    DelayLine<Float, 13> hi_r1_4;
    DelayLine<Float, 13> hi_rr_4;
    DelayLine<Float, 173> hi_rr_4_d184;
    DelayLine<Float, 46> hi_xd_4;
    DelayLine<Float, 13> hi_wex_4;
    DelayLine<Float, 13> hi_e0_d80;
    DelayLine<Bit, 3> hi_e0z_4;
    DelayLine<Float, 13> hi_rc_4;
    DelayLine<Float, 46> hi_rs_4;
    DelayLine<Float, 13> hi_rp_4;
    DelayLine<Float, 46> hi_xh_4;
};

} // namespace kelvrasim

#endif
