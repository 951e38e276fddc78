#ifndef KELVRASIM_BLAHKERNEL_BLOCK1_H
#define KELVRASIM_BLAHKERNEL_BLOCK1_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 1 of the BlahKernel graph owns: Gauss
// point 1 of the high-correlation branch from hi_wex_1 to the accumulator
// hi_lh_1, the common factor hi_e0 = exp(-hi_hk/2) and its delayed copies,
// and Gauss point 2 up to hi_xh_2. A line named X is the result line of
// value X; X_dN delivers X N cycles after X's node produced it (the node's
// latency included). Exponential units 4 to 6 and the start of unit 7 keep
// their own lines; hi_e0 itself is unit 4's result line. Owned by the
// kernel; touched by the kernel's cycles (on the
// simulation thread or a member of the kernel's team) and its reset.
struct BlahKernelBlock1Nodes {
    typedef HWFloat<11, 41> F;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    // Exponential unit 7 (hi_eh_2) is cut between blocks 1 and 2: block 1
    // runs these of its nodes (up to e14, without the sign tests and their
    // consequences), block 2 all the others, testing e14 against the zero
    // exponent of the record.
    static constexpr ExpUnit::NodeSet EXP7_NODES_IN_BLOCK1 = ExpUnit::CONVERT | ExpUnit::MULTIPLY | ExpUnit::INT13
        | ExpUnit::IDX_A | ExpUnit::IDX_B | ExpUnit::IDX_C | ExpUnit::D46 | ExpUnit::ROM_C | ExpUnit::D23
        | ExpUnit::PROD_C | ExpUnit::SUM_C | ExpUnit::SUM_C2 | ExpUnit::ROM_B | ExpUnit::P45 | ExpUnit::PROD_B
        | ExpUnit::SUM_B | ExpUnit::SUM_B2 | ExpUnit::ROM_A | ExpUnit::Q46 | ExpUnit::PROD_A | ExpUnit::SUM_A
        | ExpUnit::SUM_A2 | ExpUnit::R47 | ExpUnit::M41 | ExpUnit::CARRY | ExpUnit::E14;

    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k);

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines();

    // Gauss point 1 and hi_e0.
    // Written on a team by the member of block 0: on cache lines of its own.
    alignas(64) DelayLine<F, 13> hi_wex_1;
    alignas(64) DelayLine<F, 2> hi_e0_arg;
    DelayLine<Bit, 3> hi_e0z_1;
    DelayLine<F, 13> hi_rc_1;
    DelayLine<F, 46> hi_rs_1;
    DelayLine<F, 13> hi_rp_1;
    DelayLine<F, 46> hi_xh_1;
    DelayLine<F, 46> hi_q_1;
    DelayLine<F, 46> hi_qe_1;
    DelayLine<F, 2> hi_h8_1;
    DelayLine<F, 13> hi_h8m1_1;
    DelayLine<F, 13> hi_aarr_1;
    DelayLine<F, 13> hi_f_1;
    DelayLine<F, 13> hi_t_1;
    DelayLine<F, 13> hi_lh_1;

    // Gauss point 2.
    DelayLine<F, 13> hi_r1_2;
    DelayLine<F, 13> hi_rr_2;
    DelayLine<F, 46> hi_xd_2;
    DelayLine<F, 13> hi_wex_2;
    DelayLine<Bit, 3> hi_e0z_2;
    DelayLine<F, 13> hi_rc_2;
    DelayLine<F, 46> hi_rs_2;
    DelayLine<F, 13> hi_rp_2;
    DelayLine<F, 46> hi_xh_2;

    // Pure delay lines; chains are fed from the line before.
    DelayLine<F, 13> hi_e0_d13;
    DelayLine<F, 13> hi_e0_d25;
    DelayLine<F, 13> hi_e0_d37;
    DelayLine<F, 8> hi_e0_d44;
    DelayLine<F, 6> hi_e0_d49;
    DelayLine<F, 8> hi_e0_d56;
    DelayLine<F, 118> hi_rs_1_d162;
    DelayLine<F, 13> hi_rr_1_d196;
    DelayLine<F, 82> hi_aarr_1_d93;
    DelayLine<F, 13> hi_sq_d158;
    DelayLine<F, 173> hi_rr_2_d184;

    // Constant-node registers.
    F c_zero;
    F c_one;
    F c_half;
    F c_e0_tiny;   // 1e-12: below it hi_e0 counts as 0
    F c_gl_x2;
    F c_gl_w2;
    HWOffsetFix<14, 0, TWOSCOMPLEMENT> c_exp_zero14;  // unit 7's lower exponent bound, for block 2
};

} // namespace kelvrasim

#endif
