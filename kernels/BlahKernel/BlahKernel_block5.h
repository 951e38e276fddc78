#ifndef KELVRASIM_BLAHKERNEL_BLOCK5_H
#define KELVRASIM_BLAHKERNEL_BLOCK5_H

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

// The node storage that pipeline block 5 of the BlahKernel graph owns: the
// product phi_ab of the two univariate distribution functions, the bit
// r != 0, hk = a*b and hs = (a*a + b*b)*0.5, and the low-correlation Gauss
// points 1 to 3 (lo_point1 .. lo_point3) with the partial sums lo_sum2 and
// lo_sum3, and point 4 up to its quotient lo_q4 (the exponential units of points 1 to 4 keep their
// own lines). A line named X is the result line of X; the other names are
// those of the values they deliver. Block 6 reads phi_ab, r_nz, lo_sum3,
// hk_d24, hs_d24, lo_s4 and lo_q4 directly (at offset 0 of the current
// cycle). Owned by the kernel; touched by the kernel's cycles (on the
// simulation thread or a member of the kernel's team) and its reset.
struct BlahKernelBlock5Nodes {
    typedef HWFloat<11, 41> Float;
    typedef HWOffsetFix<1, 0, UNSIGNED> Bit;

    // The exponential unit of point 4 is cut between blocks 5 and 6: block 5
    // runs its conversion and product by log2 e, block 6 all the other
    // nodes, with y and its integer part from the record.
    static constexpr ExpUnit::NodeSet LO_EX4_NODES_IN_BLOCK5 = ExpUnit::CONVERT | ExpUnit::MULTIPLY;

    // Copies the block's constants from the pool into its constant-node
    // registers; called once, by the kernel's constructor.
    void loadConstants(const BlahKernelConstants& k)
    {
        c_zero = k.k05_zero;
        c_one = k.k06_one;
        c_half = k.k08_half;
        c_gl_x1 = k.k46_gl_x1;
        c_gl_x2 = k.k49_gl_x2;
        c_gl_x4 = k.k51_gl_x4;
        c_gl_w1 = k.k45_gl_w1;
        c_gl_w2 = k.k48_gl_w2;
        c_gl_w3 = k.k50_gl_w3;
        c_gl_w4 = k.k48_gl_w2;
    }

    // Refills every pure delay line of the block with the default value of
    // its type; result lines and constant-node registers keep their values.
    void resetDelayLines()
    {
        const Float zero;
        lo_point1.resetDelayLines();
        lo_point2.resetDelayLines();
        lo_point3.resetDelayLines();
        hk_d12.fill(zero);
        hs_d12.fill(zero);
        hk_d24.fill(zero);
        hs_d24.fill(zero);
    }

    // Constant nodes.
    Float c_zero;   // the r != 0 test
    Float c_one;    // 1 - lo_t_i * lo_t_i
    Float c_half;   // hs and lo_t3 = r * 0.5 (the abscissa of point 3)
    Float c_gl_x1, c_gl_x2, c_gl_x4;            // abscissae of points 1, 2, 4
    Float c_gl_w1, c_gl_w2, c_gl_w3, c_gl_w4;   // weights of points 1 to 4

    // Product, test and the values shared by the low-correlation points.
    DelayLine<Float, 13> phi_ab;
    DelayLine<Bit, 3> r_nz;
    DelayLine<Float, 13> hk;
    DelayLine<Float, 13> a_sq;
    DelayLine<Float, 13> b_sq;
    DelayLine<Float, 13> ab_sq;
    DelayLine<Float, 2> hs;

    // Points 1 to 3 (exponential units 17 to 19); point 3's abscissa is 0.5,
    // a product of latency 1.
    BlahKernelLoPoint<13> lo_point1;
    BlahKernelLoPoint<13> lo_point2;
    BlahKernelLoPoint<2> lo_point3;
    DelayLine<Float, 13> lo_sum2;
    DelayLine<Float, 13> hk_d12;    // pure
    DelayLine<Float, 13> hs_d12;    // pure
    DelayLine<Float, 13> lo_sum3;

    // Point 4 up to its quotient (exponential unit 20 starts here).
    DelayLine<Float, 13> lo_t4;
    DelayLine<Float, 13> hk_d24;    // pure
    DelayLine<Float, 13> lo_th4;
    DelayLine<Float, 13> hs_d24;    // pure
    DelayLine<Float, 13> lo_num4;
    DelayLine<Float, 13> lo_tsq4;
    DelayLine<Float, 13> lo_s4;
    DelayLine<Float, 46> lo_q4;
};

} // namespace kelvrasim

#endif
