#ifndef KELVRASIM_BLAHKERNEL_BLOCK6_H
#define KELVRASIM_BLAHKERNEL_BLOCK6_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 6 of the BlahKernel graph owns: the
// end of low-correlation Gauss point 4, point 5 whole, the low-correlation
// sum and result, the final selection between the branches, the output
// conversion and the run-cycle counter's reached bit (exponential units 20
// and 21 and the normal-CDF unit phi_a2 keep their own lines). A line named
// X is the result line of X; X_dN delivers X N cycles after X's node
// computed it. Owned by the kernel; touched by the kernel's cycles (on the
// simulation thread or a member of the kernel's team) and its reset.
//
// Exponential unit 20 (lo_ex4) is cut where block 5 says,
// BlahKernelBlock5Nodes::LO_EX4_NODES_IN_BLOCK5.
struct BlahKernelBlock6Nodes {
    typedef HWFloat<11, 41> F;
    typedef HWFloat<11, 53> F53;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;
    typedef HWOffsetFix<49, 0, UNSIGNED> Count;

    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k)
    {
        c_gl_x5 = k.k52_gl_x5;
        c_gl_w5 = k.k45_gl_w1;
        c_one = k.k06_one;
        c_zero = k.k05_zero;
        c_count_enable = k.k01_true;
        c_write_enable = k.k01_true;
        c_run_step = k.k56_run_step;
        c_run_wrap = k.k54_run_wrap;
        c_run_reset = k.k55_run_reset;
    }

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines()
    {
        const F zero;
        lo_rs4_d117.fill(zero);
        lo_point5.resetDelayLines();
        lo_term5_d57.fill(zero);
        lo_rsum_d109.fill(zero);
        lo_result_d191.fill(zero);
        r_neg_c_d299.fill(Bit());
        hi_result_d24.fill(zero);
    }

    // Constant nodes.
    F c_gl_x5;            // abscissa of point 5
    F c_gl_w5;            // weight of point 5
    F c_one;
    F c_zero;
    Bit c_count_enable;   // the run counter counts every call
    Bit c_write_enable;   // "current_run_cycle_count" is written every call
    Count c_run_step;     // 1
    Count c_run_wrap;     // 2^48: the counter restarts there
    Count c_run_reset;    // 0

    // Gauss point 4, after exponential unit 20.
    DelayLine<F, 13> lo_we4;
    DelayLine<F, 46> lo_rs4;
    DelayLine<F, 73> lo_rs4_d117;
    DelayLine<F, 46> lo_term4;
    DelayLine<F, 13> lo_sum4;

    // Gauss point 5 (exponential unit 21).
    BlahKernelLoPoint<13> lo_point5;
    DelayLine<F, 13> lo_term5_d57;

    // lo_result = phi_ab + r * (r != 0 ? lo_sum : 0.0).
    DelayLine<F, 13> lo_sum;
    DelayLine<F, 2> lo_sum_sel;
    DelayLine<F, 13> lo_rsum;
    DelayLine<F, 98> lo_rsum_d109;
    DelayLine<F, 13> lo_result;
    DelayLine<F, 180> lo_result_d191;

    // The correction for r < 0 and the final selection.
    DelayLine<Bit, 3> r_neg_c;
    DelayLine<Bit, 298> r_neg_c_d299;
    DelayLine<F, 13> hi_result_d24;
    DelayLine<F, 13> hi_neg;
    DelayLine<F, 2> hi_final;
    DelayLine<F, 2> result;
    DelayLine<F53, 3> result_out;

    // Run-cycle counter: whether the counter equalled "run_cycle_count" in
    // the previous call.
    DelayLine<Bit, 2> run_count_reached;
};

} // namespace kelvrasim

#endif
